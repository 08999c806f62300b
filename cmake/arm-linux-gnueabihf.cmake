# Cross build for the camera's 32-bit Arm core (Linux, hard-float EABI) with
# Debian's arm-linux-gnueabihf toolchain.  Executables run on the desktop
# through qemu-arm, so ctest and GoogleTest's test discovery work unchanged:
#
#   cmake -S . -B build-arm -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
#
# The firmware build (the library alone, only g++-arm-linux-gnueabihf needed):
#
#   cmake -S . -B build-fw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
#         -DIVS_QR_BUILD_TESTS=OFF -DIVS_QR_BUILD_BENCH=OFF -DIVS_QR_BUILD_TOOLS=OFF
#   cmake --build build-fw && DESTDIR=staging cmake --install build-fw --component device
#
# The CPU defaults to the Cortex-A7 with NEON; override with
# -DIVS_QR_ARM_FLAGS="-mcpu=... -mfpu=... -mfloat-abi=hard".
# Compiling and linking use the cross runtime in /usr/arm-linux-gnueabihf.
# Running uses Debian's armhf multiarch packages (dpkg --add-architecture
# armhf; libc6:armhf, libstdc++6:armhf, libqrencode-dev:armhf, ...), which
# live in /lib and /usr/lib/arm-linux-gnueabihf: once libc6:armhf is there,
# the armhf loader finds that libc through the system's library cache, so
# loader, libc and libstdc++ must all come from the same (multiarch) tree,
# or threads crash on a loader/libc mismatch.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(IVS_QR_ARM_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${IVS_QR_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${IVS_QR_ARM_TRIPLE}-g++)

set(IVS_QR_ARM_FLAGS "-mcpu=cortex-a7 -mfpu=neon-vfpv4 -mfloat-abi=hard"
    CACHE STRING "Target CPU flags for the 32-bit Arm build")
# 64-bit file offsets and inode numbers: under qemu-arm the host's
# directories hand out 64-bit values, which the 32-bit readdir/stat reject
# with EOVERFLOW (the test tools and qrscan read folders).  The library itself
# uses no file interfaces.
set(CMAKE_C_FLAGS_INIT "${IVS_QR_ARM_FLAGS} -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "${IVS_QR_ARM_FLAGS} -D_FILE_OFFSET_BITS=64")

# Cross runtime first, then the multiarch tree of the host (headers in
# /usr/include, armhf libraries in /usr/lib/arm-linux-gnueabihf).  Programs
# (pkg-config, the shell) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${IVS_QR_ARM_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the target, not for the desktop.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${IVS_QR_ARM_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Run target executables (tests, test discovery) under qemu, with the
# multiarch tree as the target's root (/lib/ld-linux-armhf.so.3 and the
# libraries beside it).  A firmware build of the library alone runs nothing
# and needs no qemu.
find_program(IVS_QR_QEMU_ARM qemu-arm)
if(IVS_QR_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${IVS_QR_QEMU_ARM} -L /)
endif()
