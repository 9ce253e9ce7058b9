// The CADL tests share the DXF tests' design, doubles and store reader.
#include "../dxf/env.cpp"
