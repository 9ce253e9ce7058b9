/*
 * Runs the point importer without a display: the screen modules and the entity store come up once
 * for the whole run, and the fixture empties the store and the queues before each test. Four
 * program functions are replaced at link time, so messages land in errors and forms take their
 * replies from answers. After an import, stored() walks the store record by record into plain
 * structs, keeping NURBS data in two file-level vectors that the next read or TearDown() frees.
 */
#include "env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "screen_read.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/cfg.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "surfaces/nurbs_ent.h"

std::vector<shown> errors;
std::deque<form_answer> answers;
std::vector<uint32_t> forms_seen;
static std::vector<nurbs_curve> curves;
static std::vector<nurbs_surf> surfs;

/* The real screen modules (message file, prompt line) over a headless
** layer, and stores of 64 MB of entities. */
class XyzEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("quirmex", QX_BIN_DIR "/", 1);
        ASSERT_EQ(screen_layer_up(640, 480, nullptr), 0);
        ASSERT_EQ(screen_modules_up(), 0);
        cfg_defaults();
        // The sizes go in after cfg_defaults(), which would otherwise overwrite them, and before
        // db_open().
        cfg_settings()->data_kb = 65536;
        cfg_settings()->disp_kb = 16384;
        cfg_settings()->disp_page_kb = 16;
        ASSERT_EQ(db_open(), 0);
        ASSERT_EQ(ent_hooks_init(), 0);
    }
    void TearDown() override { screen_layer_down(); }
};
static ::testing::Environment *const xyz_env = ::testing::AddGlobalTestEnvironment(new XyzEnv);

extern "C++" {
// With the linker's --wrap option, calls to a symbol go to __wrap_ plus that symbol. Each label
// must therefore match the mangled name of the replaced function exactly, and a changed parameter
// type there needs a new label here.
int dbl_error_args(int, int, const msg_arg *, int) asm("__wrap__Z14msg_error_argsiiPK7msg_argi");
int dbl_form_run(form_item *, int) asm("__wrap__Z8form_runP9form_itemi");
void dbl_device(const char *) asm("__wrap__Z13msg_is_devicePKc");
void dbl_open_failed(const char *) asm("__wrap__Z15msg_open_failedPKc");
}

/* The refusals of a name, by their message numbers. */
void dbl_device(const char *name) { errors.push_back({628, name}); }
void dbl_open_failed(const char *name) { errors.push_back({45, name}); }

// Formats with the real message text, so that tests can search what a user would read. Kind 0
// returns 1, other kinds 0.
int dbl_error_args(int kind, int n, const msg_arg *args, int count)
{
    char text[1024];
    msg_format(text, sizeof text, msg_get(n), args, count);
    errors.push_back({n, text});
    return kind == 0 ? 1 : 0;
}

// Takes one queued answer per form, in order. With none left the form is cancelled and its values
// stay untouched; fields the answer does not name also keep theirs.
int dbl_form_run(form_item *list, int)
{
    forms_seen.push_back(list[0].record);
    if (answers.empty())
        return FORM_CANCELLED;
    form_answer a = answers.front();
    answers.pop_front();
    for (form_item *it = list; it->record; it++) {
        auto v = a.values.find(it->record);
        if (v == a.values.end() || !it->value)
            continue;
        // A one-byte field takes the digits as a number, so "2" stores 2. Other fields take text
        // cut to size characters, and their buffer needs one byte more for the terminator.
        if (it->size == 1)
            *(int8_t *)it->value = (int8_t)std::atoi(v->second.c_str());
        else
            std::snprintf((char *)it->value, it->size + 1, "%s", v->second.c_str());
    }
    return a.result;
}

std::vector<int> error_numbers()
{
    std::vector<int> v;
    for (const shown &s : errors)
        v.push_back(s.n);
    return v;
}

/* The curves and surfaces read back last time freed. */
static void drop_read()
{
    for (nurbs_curve &c : curves)
        nurbs_curve_free(&c);
    for (nurbs_surf &s : surfs)
        nurbs_surf_free(&s);
    curves.clear();
    surfs.clear();
}

void Xyz::SetUp()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    errors.clear();
    answers.clear();
    forms_seen.clear();
    qreset();
}

void Xyz::TearDown()
{
    drop_read();
    EXPECT_TRUE(answers.empty()) << "a form answer was left unused";
}

std::string scratch(const std::string &name, const std::string &bytes)
{
    static std::string dir = "/tmp/qx_xyz_" + std::to_string(getpid());
    return scratch_write(dir, name, bytes);
}

int import_bytes(const std::string &bytes, int kind)
{
    FILE *f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    int r = xyz_import_stream(f, kind);
    std::fclose(f);
    return r;
}

static vec3 getv(uint32_t at)
{
    double d[3];
    ent_get(d, at, 24);
    return {d[0], d[1], d[2]};
}

// Each call first frees the curves and surfaces of the call before, so elements taken from
// stored_curves() or stored_surfs() are dead after any further read, stored_of() included.
std::vector<srec> stored()
{
    std::vector<srec> out;
    drop_read();
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_size_at(off, db_end());
        // A zero size would leave off where it is and the loop would never end.
        if (!size) {
            ADD_FAILURE() << "bad record at " << off;
            break;
        }
        ent_header h;
        ent_header_get(&h, off);
        srec r;
        r.type = h.type;
        uint32_t d = off + ENT_HDR;
        uint16_t n = 0;
        switch (h.type) {
        case ENT_POINT: r.pts = {getv(d)}; break;
        case ENT_LINE: r.pts = {getv(d), getv(d + 24)}; break;
        case ENT_POINT_LIST:
            ent_get(&n, d, 2);
            // The points follow a two-byte count, 24 bytes each, so point 1 starts at d + 26.
            for (uint32_t i = 0; i < n; i++)
                r.pts.push_back(getv(d + 2 + 24 * i));
            break;
        case ENT_POINT_GRID:
            ent_get(&r.rows, d, 2);
            ent_get(&r.cols, d + 2, 2);
            // The cast keeps the product unsigned: 65535 times 65535 does not fit in an int.
            for (uint32_t i = 0; i < (uint32_t)r.rows * r.cols; i++)
                r.pts.push_back(getv(d + 4 + 24 * i));
            break;
        case ENT_SPLINE:
            ent_get(&n, d, 2);
            // Nodes start after the whole ent_spline_rec, counted from off and not from d. They
            // lie 56 bytes apart, and only the first 24 bytes, the position, are read.
            for (uint32_t i = 0; i < n; i++)
                r.pts.push_back(getv(off + sizeof(ent_spline_rec) + 56 * i));
            break;
        case ENT_NURBS_CURVE: {
            nurbs_curve c;
            nurbs_curve_init(&c);
            EXPECT_EQ(nurbs_curve_from_rec(off, &c), 0);
            // The vector's copy now stands for the curve's storage, which drop_read() frees; c
            // must not be freed here as well.
            curves.push_back(c);
            break;
        }
        case ENT_NURBS_SURF: {
            nurbs_surf s;
            nurbs_surf_init(&s);
            EXPECT_EQ(nurbs_surf_from_rec(off, &s), 0);
            surfs.push_back(s);
            break;
        }
        default: break;
        }
        out.push_back(r);
        off += size;
    }
    return out;
}

std::vector<srec> stored_of(uint8_t type)
{
    std::vector<srec> out;
    for (const srec &r : stored())
        if (r.type == type)
            out.push_back(r);
    return out;
}

std::vector<nurbs_curve> &stored_curves()
{
    stored();
    return curves;
}

std::vector<nurbs_surf> &stored_surfs()
{
    stored();
    return surfs;
}

static void put_f32(std::string &s, float v)
{
    char b[4];
    std::memcpy(b, &v, 4);
    s.append(b, 4);
}

std::string grid_file_bits(const std::map<int, uint32_t> &header, const std::vector<float> &words)
{
    std::string s;
    for (int i = 0; i < 21; i++) {
        auto it = header.find(i);
        uint32_t w = it == header.end() ? 0 : it->second;
        char b[4];
        std::memcpy(b, &w, 4);
        s.append(b, 4);
    }
    for (float w : words)
        put_f32(s, w);
    return s;
}

std::string grid_file(const std::map<int, float> &header, const std::vector<float> &words)
{
    std::map<int, uint32_t> bits;
    for (const auto &[i, v] : header) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        bits[i] = w;
    }
    // Set after the caller's words, so a header entry for index 0 has no effect. These are the
    // bits of the float 20.0; grid_file_bits() leaves word 0 to its caller.
    bits[0] = 0x41A00000;
    return grid_file_bits(bits, words);
}
