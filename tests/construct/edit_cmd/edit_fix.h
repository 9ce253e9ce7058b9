/*
** edit_fix.h -- what the Edit group's tests share: the store's bytes, the
** records of lines and arcs, points at the three sizes, and the messages
** the commands showed.
*/
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "kernel/arcline.h"
#include "program_view.h"

inline const double edit_sizes[] = {1e-3, 1.0, 1e3};

inline vec3 ev(double x, double y, double z = 0) { return {x, y, z}; }

/* A script line that clicks where the world point is shown, and the wait
** that lets the program take it. */
inline std::string edit_click(const vec3 &at) { return "click " + program_at(at) + " left\nwait 150\n"; }

/* The whole store as bytes: what an error must leave alone. */
inline std::vector<uint8_t> edit_store()
{
    std::vector<uint8_t> b(db_end());
    if (!b.empty())
        ent_get(b.data(), 0, (uint32_t)b.size());
    return b;
}

struct edit_seg {
    vec3 p[2];
};
inline edit_seg edit_line(int32_t h)
{
    edit_seg l;
    ent_get(l.p, ent_offset(h, 0, nullptr) + ENT_HDR, sizeof l.p);
    return l;
}
inline arc_rec edit_arc(int32_t h)
{
    arc_rec a;
    ent_get(&a, ent_offset(h, 0, nullptr) + ENT_HDR, sizeof a);
    return a;
}
inline arc_rec edit_circle(const vec3 &c, double r, double sweep = 2 * M_PI)
{
    arc_rec a{};
    a.c = c;
    a.n = ev(0, 0, 1);
    a.s = ev(1, 0, 0);
    a.sweep = sweep;
    a.r = r;
    return a;
}
inline void edit_expect_pt(const vec3 &a, const vec3 &b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

/* The texts of the errors shown, caught from their popups; each is
** answered by a key at once, as the user would. */
struct edit_msgs {
    static std::vector<std::string> &texts()
    {
        static std::vector<std::string> t;
        return t;
    }
    static int on_popup(event *e)
    {
        const popup_req *r = static_cast<const popup_req *>(evt_ptr_get(e, 0));
        if (r && r->text) {
            texts().push_back(r->text);
            event k{};
            k.type = EVT_KEY;
            evt_key_set(&k, ' ', 0, 0, 0);
            qenter(&k);
        }
        return 0;
    }
    edit_msgs()
    {
        texts().clear();
        hook_add(EVT_POPUP_OPEN, HOOK_FIRST, on_popup);
    }
    ~edit_msgs() { hook_remove(EVT_POPUP_OPEN, HOOK_FIRST, on_popup); }
    /* Whether the error shown last (and only) is message n. */
    static bool only(int n)
    {
        std::string want = msg_get(n);
        return texts().size() == 1 && texts()[0].compare(0, want.size(), want) == 0;
    }
};
