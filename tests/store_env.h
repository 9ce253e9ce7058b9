// A test program's whole run on the headless layer with an open design store
// of the given sizes: the environment the store, curve and import tests
// share. Subclasses add their module's own start and end.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "database/db_v.h"
#include "database/dl.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"

class StoreEnv : public ::testing::Environment {
public:
    StoreEnv(int32_t data_kb, int32_t disp_kb) : data_kb_(data_kb), disp_kb_(disp_kb) {}
    void SetUp() override
    {
        /* another environment of the program (the whole program up) came
           first: the platform, hooks and store are its own, and starting
           them again here would take its window and events away */
        owned_ = plat_backend() == PLAT_AUTO;
        if (!owned_)
            return;
        plat_options opt = {};
        opt.backend = PLAT_HEADLESS;
        ASSERT_EQ(plat_init(&opt), 0);
        ASSERT_EQ(plat_window_create("QUIRMEX", 0, 0, 640, 480), 0);
        mem_init();
        hook_init();
        cfg_defaults();
        cfg_settings()->data_kb = data_kb_;
        cfg_settings()->disp_kb = disp_kb_;
        cfg_settings()->disp_page_kb = 16;
        ASSERT_EQ(db_open(), 0);
        ASSERT_EQ(ent_hooks_init(), 0);
    }
    void TearDown() override
    {
        if (!owned_)
            return;
        event e{};
        e.type = EVT_EXIT;
        evt_dispatch(&e);
        plat_shutdown();
    }

private:
    int32_t data_kb_, disp_kb_;
    bool    owned_ = false;
};
