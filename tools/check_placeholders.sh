#!/bin/sh
# A weak stand-in that shares its name with a real function hides the real
# one: the linker takes the stand-in's member and never pulls the module's.
# Fails with the names when any stand-in of pending.cpp is also defined
# strongly elsewhere in the core library.
set -eu
lib="$1"
nm -A --defined-only "$lib" 2>/dev/null | awk '
    { split($1, p, ":"); member = p[2]; type = $2; name = $3 }
    member ~ /pending\.cpp\.o$/ && (type == "W" || type == "V") { weak[name] = 1; next }
    type ~ /^[TDBR]$/ { strong[name] = member }
    END {
        bad = 0
        for (n in weak) if (n in strong) { print "stand-in hides the real " n " of " strong[n]; bad = 1 }
        exit bad
    }'
