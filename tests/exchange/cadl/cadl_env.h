// What the CADL tests share besides the DXF tests' design and doubles.
#pragma once
#include <vector>

#include "../dxf/env.h"

/* The records of the store that are entities, views left out. */
std::vector<srec> made_entities();
