/*
** fake_fw.cpp -- test doubles of the pool, the Esc poll, assertions and the
** message display for the NURBS kernel tests.
*/
#include "curves/fw/fake_fw.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "framework/cmd.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"

// Keeps what the kernel asks for in plain globals and a set of live blocks: emalloc enters a
// block, efree_any takes it out, and the assertion and message doubles add to their records and
// return to the caller. A test clears messages and assertions with fake_reset; the allocation
// count and the live blocks outlast it, so they are compared with a value taken earlier.
std::vector<fake_msg> fake_msgs;
int                   fake_asserts     = 0;
long                  fake_alloc_calls = 0;

static std::set<void *> &fake_blocks()
{
    static std::set<void *> b;
    return b;
}

long fake_live_blocks()
{
    return (long)fake_blocks().size();
}

void fake_reset()
{
    fake_msgs.clear();
    fake_asserts = 0;
}

void *emalloc(uint32_t size)
{
    fake_alloc_calls++;
    // A zero size counts as a call but never enters the set, so efree_any must pass EMEM_EMPTY
    // over.
    if (size == 0)
        return EMEM_EMPTY;
    void *p = std::malloc(size);
    fake_blocks().insert(p);
    return p;
}

void emalloc_pair(uint32_t size1, uint32_t size2, void **b1, void **b2)
{
    *b1 = emalloc(size1);
    *b2 = emalloc(size2);
}

void efree_any(void *block)
{
    if (!block || block == EMEM_EMPTY)
        return;
    // erase gives 0 for a pointer not in the set, such as one already freed; aborting keeps it
    // from std::free.
    if (fake_blocks().erase(block) != 1) {
        std::fprintf(stderr, "efree_any: not a pool block %p\n", block);
        std::abort();
    }
    std::free(block);
}

void assert_fail(const char *, const char *, int)
{
    fake_asserts++;
}

int check_abort()
{
    return 0;
}

/* The texts the kernel formats, with the conversions it passes. */
const char *msg_get(int n)
{
    switch (n) {
    case 912: return "912:%d:%d:%g";
    case 914: return "914:%d:%d:%g";
    case 916: return "916:%d";
    default:  return "";
    }
}

int msg_error_text(int kind, const char *format, ...)
{
    char    buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    fake_msgs.push_back({kind, buf});
    return 1;
}
