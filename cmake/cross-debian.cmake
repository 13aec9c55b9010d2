# What the Debian multiarch cross builds share; the toolchain file names METEOBCN_TARGET_TRIPLET
# (the GNU triplet) and METEOBCN_TARGET_QEMU (the qemu-user program for it) first.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${METEOBCN_TARGET_TRIPLET})
set(CMAKE_C_COMPILER ${METEOBCN_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${METEOBCN_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${METEOBCN_TARGET_TRIPLET})

# The target's libraries and headers are the multiarch ones under /usr; programs (pkg-config,
# python3, gzip) stay the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${METEOBCN_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Target programs run under qemu-user: ctest, test discovery and the wrappers the tests start the
# programs through. Their loader and libraries are the multiarch ones of the root (-L /), never
# those of the cross compiler's /usr/TRIPLET: that loader beside the multiarch libc is two builds
# of glibc in one process, and a fork in it loops.
set(CMAKE_CROSSCOMPILING_EMULATOR ${METEOBCN_TARGET_QEMU} -L /)
