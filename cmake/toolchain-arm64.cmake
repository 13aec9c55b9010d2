# Cross build for arm64 (a 64-bit Raspberry Pi OS or Debian) with Debian's multiarch: the compiler
# of g++-aarch64-linux-gnu, the libraries of the :arm64 packages beside the host's, the tests run
# under qemu-user. scripts/cross.sh arm64 configures with it.
set(METEOBCN_TARGET_TRIPLET aarch64-linux-gnu)
set(METEOBCN_TARGET_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
