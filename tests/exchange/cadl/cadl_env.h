// What the CADL tests share besides the DXF tests' design and doubles.
#pragma once
#include <string>
#include <vector>

#include "../dxf/env.h"

/* The records of the store that are entities, views left out. */
std::vector<srec> made_entities();
/* A seed file of a fuzz corpus: tests/fuzz/corpus/<dir>/<name>. */
std::string corpus_path(const char *dir, const char *name);
