// The CADL tests share the DXF tests' design, doubles and store reader.
#include "../dxf/env.cpp"
#include "cadl_env.h"

std::vector<srec> made_entities()
{
    std::vector<srec> out;
    for (const srec &r : store_walk())
        if (r.type != ENT_VIEW)
            out.push_back(r);
    return out;
}

std::string corpus_path(const char *dir, const char *name)
{
    return source_dir() + "/tests/fuzz/corpus/" + dir + "/" + name;
}
