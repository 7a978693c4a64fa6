# cmake --preset cross-s390x: Debian's g++-s390x-linux-gnu, tests under
# qemu-s390x; the one big-endian target.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ARCWARES_TRIPLET s390x-linux-gnu)
set(ARCWARES_QEMU_NAME s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
