# cmake --preset cross-armhf: Debian's g++-arm-linux-gnueabihf, 32-bit ARM
# with the hard-float calling convention, tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(ARCWARES_TRIPLET arm-linux-gnueabihf)
set(ARCWARES_QEMU_NAME arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
