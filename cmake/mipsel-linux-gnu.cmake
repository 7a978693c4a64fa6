# cmake --preset cross-mipsel: Debian's g++-mipsel-linux-gnu, 32-bit MIPS
# little-endian (o32), tests under qemu-mipsel.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(ARCWARES_TRIPLET mipsel-linux-gnu)
set(ARCWARES_QEMU_NAME mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
