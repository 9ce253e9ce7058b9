#!/usr/bin/env bash
# Installs the comparison library of the benchmarks (OpenCASCADE's modeling
# data packages) when it is missing. Without root it says so and the
# benchmarks run without their comparison.
set -uo pipefail
pkgs=(libocct-modeling-data-dev libocct-foundation-dev)
missing=()
for p in "${pkgs[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "benchmark comparison library missing: ${missing[*]} (sudo apt-get install ${missing[*]})" >&2
    exit 0
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq && apt-get install -y -qq "${missing[@]}" ||
    echo "benchmark comparison library could not be installed; benchmarks run without it" >&2
exit 0
