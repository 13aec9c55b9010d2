#!/usr/bin/env bash
# Builds everything (scripts/build.sh, same arguments, $BUILD_DIR and $JOBS) and runs every test; under
# sudo both as the user who called sudo, once the packages are installed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
# shellcheck source=invoking_user.sh
source "$root/scripts/invoking_user.sh"
as_invoking_user test "$0" "$@"

BUILD_DIR="$build_dir" "$root/scripts/build.sh" "$@"
ctest --test-dir "$build_dir" --output-on-failure -j"${JOBS:-$(nproc)}" --timeout 300 </dev/null
