#!/usr/bin/env bash
# Configures and builds everything in build/ (or $BUILD_DIR). Extra arguments go to cmake's
# configure step, e.g. -DMETEOBCN_SANITIZE=ON. Warnings are errors here (METEOBCN_WERROR). The
# benches are built too, so that they keep building; running them stays by hand (bench/).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DMETEOBCN_WERROR=ON -DMETEOBCN_TESTS=ON -DMETEOBCN_BENCH=ON "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
