#!/usr/bin/env bash
# Builds the Debian package of one architecture as a user gets it: amd64 (this machine's, the
# default), arm64 or armhf (cross, cmake/toolchain-ARCH.cmake). A release build without -Werror and
# without the tests, then cpack -G DEB; the build's output goes to standard error, the .deb's path
# to standard output. PACKAGE_BUILD_DIR (default build-package/, build-package-ARCH/ for a cross
# build) and JOBS (default: every processor) shape the build.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
native=$(dpkg --print-architecture)
arch=${1:-$native}
configure=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DMETEOBCN_TESTS=OFF)
if [[ "$arch" == "$native" ]]; then
  build="${PACKAGE_BUILD_DIR:-$root/build-package}"
elif [[ -f "$root/cmake/toolchain-$arch.cmake" ]]; then
  build="${PACKAGE_BUILD_DIR:-$root/build-package-$arch}"
  configure+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake")
else
  echo "usage: scripts/deb.sh [$native | arm64 | armhf]" >&2
  exit 2
fi

cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" >&2
rm -f "$build"/meteobcn_*.deb
# dpkg-shlibdeps finds the dependencies among the libraries of the package's architecture.
(cd "$build" && DEB_HOST_ARCH="$arch" cpack -G DEB >&2)
debs=("$build"/meteobcn_*_"$arch".deb)
if [[ ${#debs[@]} -ne 1 || ! -f "${debs[0]}" ]]; then
  echo "deb: cpack made no single meteobcn_*_$arch.deb in $build" >&2
  exit 1
fi
echo "${debs[0]}"
