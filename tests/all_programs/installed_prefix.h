#pragma once

// Where installed_test finds the installed programs and their files.

#include <cstdlib>
#include <string>

namespace testsupport {

// The staged install of the build tree, or ARCWARES_INSTALLED_PREFIX when it
// is set (/usr, to test an installed package: the CPack one, or the one
// debhelper builds from debian/).
inline std::string installed_prefix() {
  const char* prefix = std::getenv("ARCWARES_INSTALLED_PREFIX");
  return prefix != nullptr && *prefix != '\0' ? prefix : ARCWARES_STAGE;
}

}  // namespace testsupport
