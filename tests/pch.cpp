// Compiled once for the precompiled test-framework header the test programs reuse.
