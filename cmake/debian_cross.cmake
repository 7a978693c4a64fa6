# What a cross build with one of Debian's cross compilers needs, for the
# toolchain files beside this one, which set ARCWARES_TRIPLET (the
# compiler's prefix), ARCWARES_QEMU_NAME and CMAKE_SYSTEM_PROCESSOR first:
# the compilers and binutils named by the triplet, the target's libraries
# from Debian's multiarch directories (/usr/lib/<multiarch>, from packages
# such as libseccomp-dev:armhf) and the tests run through qemu-user, since
# no binfmt_misc handler is registered for the target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${ARCWARES_TRIPLET}-g++)
set(CMAKE_C_COMPILER ${ARCWARES_TRIPLET}-gcc)

# The compiler's name and Debian's library directory differ where the
# compiler names a processor (i686-linux-gnu) and Debian the architecture
# (i386-linux-gnu): the compiler knows the directory it was built for.
execute_process(COMMAND ${ARCWARES_TRIPLET}-gcc -print-multiarch
                OUTPUT_VARIABLE ARCWARES_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_LIBRARY_ARCHITECTURE ${ARCWARES_MULTIARCH})

# pkg-config must see the target's .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ARCWARES_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# A target whose programs this kernel starts itself (i386 on an x86_64
# kernel with IA32 emulation) needs no emulator, and its tests meet the
# kernel's own Landlock, seccomp and namespaces. A program built by the
# cross compiler is tried once to find out.
if(ARCWARES_NATIVE_WHEN_THE_KERNEL_CAN AND NOT DEFINED CACHE{ARCWARES_KERNEL_RUNS_TARGET})
  set(probe ${CMAKE_BINARY_DIR}/kernel_runs_target)
  execute_process(COMMAND sh -c [[echo 'int main(void) { return 0; }' | "$1" -x c - -o "$2" && "$2"]]
                          sh ${ARCWARES_TRIPLET}-gcc ${probe}
                  RESULT_VARIABLE probe_status OUTPUT_QUIET ERROR_QUIET)
  if(probe_status EQUAL 0)
    set(ARCWARES_KERNEL_RUNS_TARGET ON CACHE BOOL "This kernel starts the target's programs itself")
  else()
    set(ARCWARES_KERNEL_RUNS_TARGET OFF CACHE BOOL "This kernel starts the target's programs itself")
  endif()
endif()

if(NOT ARCWARES_KERNEL_RUNS_TARGET)
  find_program(ARCWARES_QEMU qemu-${ARCWARES_QEMU_NAME} REQUIRED)
  # The programs run on the target's multiarch run time (libc6, libstdc++6,
  # libseccomp2 for the target), the libraries the package depends on. Not
  # on the cross compiler's root /usr/<triplet>: its dynamic loader is an
  # older build than the multiarch libc6 that libseccomp2 brings, which the
  # loader finds first through /etc/ld.so.cache, and a program loaded by
  # the one with the other hangs or crashes in the child of every fork.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ARCWARES_QEMU} -L /)
  # How the emulator is told the argv[0] a program is started with: peelarc
  # names itself by it in its diagnostics.
  set(ARCWARES_EMULATOR_ARGV0_OPTION -0)
endif()
