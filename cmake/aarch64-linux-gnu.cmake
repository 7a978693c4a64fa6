# cmake --preset cross-aarch64: Debian's g++-aarch64-linux-gnu, tests under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ARCWARES_TRIPLET aarch64-linux-gnu)
set(ARCWARES_QEMU_NAME aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
