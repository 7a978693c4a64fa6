# cmake --preset cross-armel: Debian's g++-arm-linux-gnueabi, 32-bit ARM
# with soft-float calls (ARMv5TE), where 64-bit atomics need libatomic;
# tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(ARCWARES_TRIPLET arm-linux-gnueabi)
set(ARCWARES_QEMU_NAME arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
