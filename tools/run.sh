#!/usr/bin/env bash
# Starts the program from its build directory: in a window when a display is
# there, headless otherwise (to the main menu, a screenshot, then quit).
set -euo pipefail
bin="$1"; shift || true
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$bin/quirmex" "$@"
fi
echo "no display: running headless; screenshot in $bin/quirmex-shot.png"
exec "$bin/quirmex" --headless --screenshot="$bin/quirmex-shot.png" "$@"
