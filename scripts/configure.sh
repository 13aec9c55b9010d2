# shellcheck shell=bash
# Sourced by scripts/build.sh and scripts/demo.sh: the one configuration of a build directory, so
# that a build made by either is the other's too (the demo's programs are not built again for the
# tests). Warnings are errors here (METEOBCN_WERROR); BUILD_TYPE (default RelWithDebInfo).

# configure_build DIR CMAKE-ARGUMENTS...: configures DIR from this tree, the arguments after the
# common ones (the tests and benches on or off: they add targets, and change no program's flags).
configure_build() {
  local dir=$1 tree
  shift
  tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cmake -S "$tree" -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DMETEOBCN_WERROR=ON "$@" >/dev/null
}
