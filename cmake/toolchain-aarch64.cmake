# Builds for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu), against the arm64 libraries that multiarch puts in
# /usr/lib/aarch64-linux-gnu (libicu-dev:arm64, libgtest-dev:arm64, ...), and
# runs the programs it builds under qemu-aarch64: the tests, and the listing
# of GoogleTest cases that finds them.
#   cmake -S . -B build-arm64 --toolchain cmake/toolchain-aarch64.cmake -DSCRIVANE_BUILD_UI=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Programs (code generators, checking tools) are this machine's; libraries,
# headers and CMake packages only the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

find_program(SCRIVANE_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The cross toolchain's C library and loader are the fallback for libraries
# that are not installed through multiarch.
set(CMAKE_CROSSCOMPILING_EMULATOR "${SCRIVANE_QEMU_AARCH64};-L;/usr/aarch64-linux-gnu")
