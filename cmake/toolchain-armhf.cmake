# Cross build for armhf (32-bit Raspberry Pi OS or Debian, ARMv7 with hardware floating point) with
# Debian's multiarch, as toolchain-arm64.cmake. Debian 12's armhf time_t and off_t are 32 bits
# unless asked for 64: the program keeps the clock past 2038-01-19 and reads large files. The
# libraries it calls pass neither (scripts/time64_check.sh checks), except cpp-httplib: see web/.
set(METEOBCN_TARGET_TRIPLET arm-linux-gnueabihf)
set(METEOBCN_TARGET_QEMU qemu-arm)
set(CMAKE_CXX_FLAGS_INIT "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
