# cmake --preset cross-mips64el: Debian's g++-mips64el-linux-gnuabi64,
# 64-bit MIPS little-endian (n64), tests under qemu-mips64el.
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(ARCWARES_TRIPLET mips64el-linux-gnuabi64)
set(ARCWARES_QEMU_NAME mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
