#!/usr/bin/env bash
# Runs every benchmark program of a build (BUILD/bench/bench_*) once in its
# check mode (--check: each case once, no timing loop), JOBS programs at a
# time (default: the cores), each program's output in
# BUILD/bench/check/<name>.log. Fails when a program fails a check (a row
# ending in an error), ends with any other status than 0 or runs past LIMIT
# seconds (default 600); the table at the end gives each program's status
# and seconds.
#     tools/bench-check.sh build-release [JOBS] [LIMIT]
set -uo pipefail
build="$(cd "$1" && pwd)"; jobs="${2:-$(nproc)}"; limit="${3:-600}"
logs="$build/bench/check"
rm -rf "$logs"
mkdir -p "$logs"
one() {
    local b="$1" name rc start secs checks
    name=$(basename "$b")
    start=$(date +%s)
    timeout --kill-after=10 "$limit" "$b" --check >"$logs/$name.log" 2>&1
    rc=$?
    secs=$(( $(date +%s) - start ))
    checks=$(grep -c '^CHECK FAILED' "$logs/$name.log")
    if [ "$rc" -ne 0 ] || [ "$checks" -ne 0 ]; then
        printf '%-28s FAILED (status %d, %d checks failed) %5d s\n' "$name" "$rc" "$checks" "$secs"
        grep -E '^CHECK FAILED|ERROR OCCURRED|quirmex:|Assertion|abort' "$logs/$name.log" | head -5 | sed 's/^/    /'
    else
        printf '%-28s ok %5d s\n' "$name" "$secs"
    fi > "$logs/$name.result"
}
export -f one
export logs limit
start=$(date +%s)
find "$build/bench" -maxdepth 1 -name 'bench_*' -type f -perm -u+x -print0 | sort -z |
    xargs -0 -n 1 -P "$jobs" bash -c 'one "$0"'
cat "$logs"/*.result
failed=$(grep -l FAILED "$logs"/*.result | wc -l)
echo "benchmark checks: $failed program(s) failed, $(( $(date +%s) - start )) s with $jobs at a time; logs in $logs"
[ "$failed" -eq 0 ]
