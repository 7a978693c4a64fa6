# What a cross build with one of Debian's cross compilers needs, for the
# toolchain files beside this one, which set ARCWARES_TRIPLET and
# CMAKE_SYSTEM_PROCESSOR first: the compilers and binutils named by the
# triplet, the target's libraries from Debian's multiarch directories
# (/usr/lib/<triplet>, from packages such as libseccomp-dev:arm64) and the
# tests run through qemu-user, since no binfmt_misc handler is registered
# for the target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${ARCWARES_TRIPLET}-g++)
set(CMAKE_C_COMPILER ${ARCWARES_TRIPLET}-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE ${ARCWARES_TRIPLET})

# pkg-config must see the target's .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ARCWARES_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(ARCWARES_QEMU qemu-${ARCWARES_QEMU_NAME} REQUIRED)
# The programs run on the target's multiarch run time (libc6, libstdc++6,
# libseccomp2 for the target), the libraries the package depends on. Not
# on the cross compiler's root /usr/<triplet>: its dynamic loader is an
# older build than the multiarch libc6 that libseccomp2 brings, which the
# loader finds first through /etc/ld.so.cache, and a program loaded by the
# one with the other hangs or crashes in the child of every fork.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ARCWARES_QEMU} -L /)
# How the emulator is told the argv[0] a program is started with: peelarc
# names itself by it in its diagnostics.
set(ARCWARES_EMULATOR_ARGV0_OPTION -0)
