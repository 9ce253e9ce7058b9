#!/usr/bin/env bash
# Installs the Debian packages the build, the program and its tests need,
# only those that are missing; given package names, those instead.
# Needs root to install; says what to do otherwise.
set -euo pipefail
pkgs=(cmake ninja-build g++ make pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev libpolyclipping-dev
      libsdl2-dev libpng-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
      libcairo2-dev libcups2-dev libx11-dev
      xvfb xauth lld)
# The tests read the sample post's programs with a real control's RS274/NGC
# interpreter (its rs274 program), installed without its recommends, where
# the distribution has it; the test skips without it. The text tests read
# TrueType outlines a second time with fontTools, in four faces (DejaVu and
# Liberation); they skip a face, or the comparison, that is not there. The
# DXF writer's tests read every file written a second time with ezdxf, and
# the DXF export benchmark writes the same drawing with it. The STL tests
# read every file a second time with admesh. The plot tests render the
# plotter files with hp2xx; the print tests read the pages back with
# poppler's tools; the clipboard tests read the offered formats with xclip
# and every image a second time with PIL.
# Those come with --test, what the test build needs besides the rest.
extra=()
if [ "${1:-}" = --test ]; then
    extra=(linuxcnc-uspace python3-fonttools fonts-liberation python3-ezdxf admesh hp2xx poppler-utils xclip python3-pil)
    shift
fi
[ $# -gt 0 ] && pkgs=("$@") && extra=()
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for p in "${pkgs[@]}"; do
    installed "$p" || missing+=("$p")
done
missing_extra=()
for p in "${extra[@]}"; do
    installed "$p" || missing_extra+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_extra[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} ${missing_extra[*]}" >&2
    echo "run as root, or: sudo apt-get install ${missing[*]}" \
         "&& sudo apt-get install --no-install-recommends ${missing_extra[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    apt-get install -y -qq "${missing[@]}"
fi
for p in "${missing_extra[@]}"; do
    if apt-cache show "$p" >/dev/null 2>&1; then
        echo "installing: $p"
        apt-get install -y -qq --no-install-recommends "$p"
    else
        echo "$p is not in this distribution: the tests that need it skip" >&2
    fi
done
