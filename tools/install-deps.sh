#!/usr/bin/env bash
# Installs the Debian packages the build, the program and its tests need,
# only those that are missing; given package names, those instead.
# Needs root to install; says what to do otherwise.
set -euo pipefail
pkgs=(cmake ninja-build g++ make pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev libpolyclipping-dev
      libsdl2-dev libpng-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
      xvfb xauth lld)
[ $# -gt 0 ] && pkgs=("$@")
missing=()
for p in "${pkgs[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}" >&2
    echo "run as root, or: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
