#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (make fuzz) for SECONDS each,
# starting from its seeds. New inputs collect in BUILD/fuzz/corpus/<name>/,
# crashing ones in BUILD/fuzz/crashes/; a crash stops the run with its report.
# The targets' own reports (boxes, compiler errors) are kept off the terminal.
set -euo pipefail
# absolute: a target may change its directory (the configuration reader
# looks in the current one first)
build="$(cd "$1" && pwd)"; secs="${2:-60}"
mkdir -p "$build/fuzz/crashes"
# the targets find the display driver and the support files here
export QX_BIN_DIR="$build/bin"
# the font library's process-long caches are no leak of ours
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/.." && pwd)/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
found=0
for h in "$build"/fuzz/fuzz_*; do
    [ -x "$h" ] || continue
    found=1
    name=$(basename "$h"); name=${name#fuzz_}
    work="$build/fuzz/corpus/$name"
    mkdir -p "$work"
    dirs=()
    # seeds: folders are read as they are, single files copied in
    while IFS= read -r s; do
        [ -z "$s" ] && continue
        if [ -d "$s" ]; then dirs+=("$s"); elif [ -f "$s" ]; then cp "$s" "$work/seed_$(basename "$s")"; fi
    done < "$build/fuzz/$name.seeds"
    echo "== $name: $secs s"
    "$h" "$work" "${dirs[@]}" -max_total_time="$secs" -artifact_prefix="$build/fuzz/crashes/$name-" \
        -print_final_stats=1 -close_fd_mask=2
done
[ $found -eq 1 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }
