#!/usr/bin/env bash
# Configures and builds everything in build/ (or $BUILD_DIR). Extra arguments go to cmake's
# configure step, e.g. -DMETEOBCN_SANITIZE=ON. Warnings are errors here (METEOBCN_WERROR). The
# benches are built too, so that they keep building; running them stays by hand (bench/). JOBS
# (default: every processor) sets the parallelism of the build and of the tests (scripts/test.sh). Under
# sudo it installs the packages as root and builds as the user who called sudo.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
# shellcheck source=invoking_user.sh
source "$root/scripts/invoking_user.sh"
# shellcheck source=configure.sh
source "$root/scripts/configure.sh"
as_invoking_user test "$0" "$@"
writable_build_dir "$build_dir"

"$root/scripts/setup.sh"
configure_build "$build_dir" -DMETEOBCN_TESTS=ON -DMETEOBCN_BENCH=ON "$@"
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}"
