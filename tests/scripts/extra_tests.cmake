# The checks that run this folder's scripts or the installed programs,
# included by tests/CMakeLists.txt: the staged install and installed_test
# against it, the release tarball's script, the hardening of each program,
# and the examples of the README and of every man page, run as a user would
# type them.

# An installed peelarc must find its message catalogues under the prefix it
# was configured for. install_staged configures this source tree again with
# a prefix inside the build tree, builds and installs it there; the tests of
# installed_test then run the installed programs.
set(ARCWARES_STAGE ${CMAKE_BINARY_DIR}/staged)
# The staged tree is built as this one is: its generator and build tool, its
# compiler and toolchain, the flags a packager gave, and -Werror only where
# this build has it.
set(staged_options -G ${CMAKE_GENERATOR} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
    -DARCWARES_WERROR=${ARCWARES_WERROR} -DARCWARES_SANITIZE=${ARCWARES_SANITIZE})
foreach(variable CMAKE_MAKE_PROGRAM CMAKE_BUILD_TYPE CMAKE_TOOLCHAIN_FILE)
  if(${variable})
    list(APPEND staged_options "-D${variable}=${${variable}}")
  endif()
endforeach()
add_test(NAME install_staged
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/install_staged.sh ${CMAKE_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/staged-build ${ARCWARES_STAGE} ${staged_options})
set_tests_properties(install_staged PROPERTIES FIXTURES_SETUP staged TIMEOUT 900)

add_executable(installed_test all_programs/installed_test.cc all_programs/installed_completion_test.cc)
target_link_libraries(installed_test PRIVATE arcwares_test_support GTest::gtest_main GTest::gmock)
target_compile_definitions(installed_test PRIVATE ARCWARES_STAGE="${ARCWARES_STAGE}")
gtest_discover_tests(installed_test DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES FIXTURES_REQUIRED staged)

# The release tarball's script on a repository of its own, with and without
# a tag.
add_test(NAME dist_check COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/dist_check.sh ${CMAKE_SOURCE_DIR}/packaging/dist.sh)
set_tests_properties(dist_check PROPERTIES SKIP_RETURN_CODE 77)

# The built programs carry the hardening that is switched on.
if(ARCWARES_HARDENING)
  set(checks pie relro)
  if(ARCWARES_FORTIFY AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(APPEND checks fortify)
  endif()
  if(ARCWARES_HAVE_CF_PROTECTION AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    list(APPEND checks cet)
  endif()
  foreach(program peelarc hashbill glyphwall crstrip crplus gzfind)
    set(program_checks ${checks})
    # gzfind keeps no array and no address-taken variable on its stack, so
    # the strong stack protector has no frame to guard there.
    if(NOT program STREQUAL "gzfind")
      list(APPEND program_checks canary)
    endif()
    add_test(NAME hardening_${program}
             COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/hardening_check.sh $<TARGET_FILE:${program}> ${program_checks})
    # A cross build's binutils, which read the target's object format (not
    # clang's llvm- tools natively: their output is not what the check reads).
    if(CMAKE_CROSSCOMPILING)
      set_tests_properties(hardening_${program} PROPERTIES
                           ENVIRONMENT "READELF=${CMAKE_READELF};OBJDUMP=${CMAKE_OBJDUMP};NM=${CMAKE_NM}")
    endif()
  endforeach()
endif()

# Every man page's examples, run as a user would try them, print what the
# page shows (the readme_examples harness, given a page).
foreach(page unpacker/peelarc block_banner/hashbill big_banner/glyphwall line_endings/crstrip line_endings/crplus
             payload_finder/gzfind)
  get_filename_component(name ${page} NAME)
  add_test(NAME man_examples_${name}.1
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/readme_examples.sh ${CMAKE_SOURCE_DIR}/${page}.1 ${CMAKE_SOURCE_DIR}
                   $<TARGET_FILE:peelarc> $<TARGET_FILE:hashbill> $<TARGET_FILE:glyphwall>
                   $<TARGET_FILE:crstrip> $<TARGET_FILE:crplus> $<TARGET_FILE:gzfind>)
  if(ARCWARES_TEST_LAUNCHER)
    set_tests_properties(man_examples_${name}.1 PROPERTIES ENVIRONMENT
                         "ARCWARES_TEST_LAUNCHER=${ARCWARES_TEST_LAUNCHER};ARCWARES_TEST_LAUNCHER_ARGV0=${ARCWARES_EMULATOR_ARGV0_OPTION}")
  endif()
endforeach()

# Every example block of the README marked as tested prints what the README shows.
add_test(NAME readme_examples
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/readme_examples.sh ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}
                 $<TARGET_FILE:peelarc> $<TARGET_FILE:hashbill> $<TARGET_FILE:glyphwall>
                 $<TARGET_FILE:crstrip> $<TARGET_FILE:crplus> $<TARGET_FILE:gzfind>)
# The commands of the README start the programs through the launcher too.
if(ARCWARES_TEST_LAUNCHER)
  set_tests_properties(readme_examples PROPERTIES ENVIRONMENT
                        "ARCWARES_TEST_LAUNCHER=${ARCWARES_TEST_LAUNCHER};ARCWARES_TEST_LAUNCHER_ARGV0=${ARCWARES_EMULATOR_ARGV0_OPTION}")
endif()

# A big-endian target's C library reads only locales compiled in its own
# byte order, and the host's C.UTF-8 is little-endian: the tests get one
# compiled for the target in the build tree, through LOCPATH (the cross
# test preset sets it), or German messages fall back to English.
if(CMAKE_CROSSCOMPILING AND CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
  find_program(ARCWARES_LOCALEDEF localedef REQUIRED)
  set(locale ${CMAKE_BINARY_DIR}/locale/C.UTF-8)
  add_custom_command(OUTPUT ${locale}/LC_CTYPE
    # localedef's status is 1 for mere warnings: the compiled locale is what counts.
    COMMAND sh -c [[$1 --big-endian --no-archive -c -i C -f UTF-8 "$2"; test -s "$2/LC_CTYPE"]]
            sh ${ARCWARES_LOCALEDEF} ${locale}
    VERBATIM
    COMMENT "Compiling the C.UTF-8 locale for a big-endian target")
  add_custom_target(big_endian_locale ALL DEPENDS ${locale}/LC_CTYPE)
endif()
