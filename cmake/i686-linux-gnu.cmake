# cmake --preset cross-i386: Debian's g++-i686-linux-gnu, 32-bit x86. Its
# libraries live in /usr/lib/i386-linux-gnu, a name the compiler gives.
# Where the kernel runs i386 programs itself (IA32 emulation), the tests
# run them so, with the kernel's own Landlock, seccomp and namespaces;
# elsewhere under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ARCWARES_TRIPLET i686-linux-gnu)
set(ARCWARES_QEMU_NAME i386)
set(ARCWARES_NATIVE_WHEN_THE_KERNEL_CAN ON)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
