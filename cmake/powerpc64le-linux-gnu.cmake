# cmake --preset cross-ppc64el: Debian's g++-powerpc64le-linux-gnu, 64-bit
# POWER little-endian, tests under qemu-ppc64le.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(ARCWARES_TRIPLET powerpc64le-linux-gnu)
set(ARCWARES_QEMU_NAME ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
