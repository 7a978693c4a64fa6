# An installed peelarc must find its message catalogues under the prefix it
# was configured for. install_staged configures this source tree again with
# a prefix inside the build tree, builds and installs it there; the tests of
# installed_test then run the installed programs.
set(ARCWARES_STAGE ${CMAKE_BINARY_DIR}/staged)
add_test(NAME install_staged
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install_staged.sh ${CMAKE_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/staged-build ${ARCWARES_STAGE} ${CMAKE_CXX_COMPILER} ${ARCWARES_SANITIZE})
set_tests_properties(install_staged PROPERTIES FIXTURES_SETUP staged TIMEOUT 900)

add_executable(installed_test installed_test.cc)
target_link_libraries(installed_test PRIVATE arcwares_test_support GTest::gtest_main GTest::gmock)
target_compile_definitions(installed_test PRIVATE ARCWARES_STAGE="${ARCWARES_STAGE}")
gtest_discover_tests(installed_test DISCOVERY_TIMEOUT 60 PROPERTIES FIXTURES_REQUIRED staged)
