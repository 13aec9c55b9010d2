#!/usr/bin/env bash
# Builds everything (scripts/build.sh, same arguments and $BUILD_DIR) and runs every test.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"

BUILD_DIR="$build_dir" "$root/scripts/build.sh" "$@"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 300 </dev/null
