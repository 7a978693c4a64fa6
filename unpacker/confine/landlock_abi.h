#pragma once

// The kernel's Landlock interface, as its user-space ABI documents it
// (versions 1 to 7). Kept here rather than taken from <linux/landlock.h>,
// whose copy on older systems lacks the network, truncation and scoping
// parts and has a ruleset record too short to carry them.

#include <cstdint>
#include <sys/syscall.h>

namespace peelarc::landlock {

// System call numbers: the C library's where it knows them, else those of
// the common table (444 to 446 on all but a few old architectures).
#ifdef __NR_landlock_create_ruleset
inline constexpr long SYS_CREATE_RULESET = __NR_landlock_create_ruleset;
inline constexpr long SYS_ADD_RULE = __NR_landlock_add_rule;
inline constexpr long SYS_RESTRICT_SELF = __NR_landlock_restrict_self;
#else
inline constexpr long SYS_CREATE_RULESET = 444;
inline constexpr long SYS_ADD_RULE = 445;
inline constexpr long SYS_RESTRICT_SELF = 446;
#endif

// landlock_create_ruleset flag: give the highest ABI version instead.
inline constexpr unsigned CREATE_RULESET_VERSION = 1U << 0;

// Rule type for landlock_add_rule: a file or a directory and all beneath it.
inline constexpr int RULE_PATH_BENEATH = 1;

// File-system access rights.
inline constexpr std::uint64_t ACCESS_FS_EXECUTE = 1ULL << 0;
inline constexpr std::uint64_t ACCESS_FS_WRITE_FILE = 1ULL << 1;
inline constexpr std::uint64_t ACCESS_FS_READ_FILE = 1ULL << 2;
inline constexpr std::uint64_t ACCESS_FS_READ_DIR = 1ULL << 3;
inline constexpr std::uint64_t ACCESS_FS_REMOVE_DIR = 1ULL << 4;
inline constexpr std::uint64_t ACCESS_FS_REMOVE_FILE = 1ULL << 5;
inline constexpr std::uint64_t ACCESS_FS_MAKE_CHAR = 1ULL << 6;
inline constexpr std::uint64_t ACCESS_FS_MAKE_DIR = 1ULL << 7;
inline constexpr std::uint64_t ACCESS_FS_MAKE_REG = 1ULL << 8;
inline constexpr std::uint64_t ACCESS_FS_MAKE_SOCK = 1ULL << 9;
inline constexpr std::uint64_t ACCESS_FS_MAKE_FIFO = 1ULL << 10;
inline constexpr std::uint64_t ACCESS_FS_MAKE_BLOCK = 1ULL << 11;
inline constexpr std::uint64_t ACCESS_FS_MAKE_SYM = 1ULL << 12;
inline constexpr std::uint64_t ACCESS_FS_REFER = 1ULL << 13;     // ABI 2
inline constexpr std::uint64_t ACCESS_FS_TRUNCATE = 1ULL << 14;  // ABI 3
inline constexpr std::uint64_t ACCESS_FS_IOCTL_DEV = 1ULL << 15; // ABI 5

// Network access rights (ABI 4).
inline constexpr std::uint64_t ACCESS_NET_BIND_TCP = 1ULL << 0;
inline constexpr std::uint64_t ACCESS_NET_CONNECT_TCP = 1ULL << 1;

// Scopes (ABI 6): what a confined process may not reach outside its domain.
inline constexpr std::uint64_t SCOPE_ABSTRACT_UNIX_SOCKET = 1ULL << 0;
inline constexpr std::uint64_t SCOPE_SIGNAL = 1ULL << 1;

// struct landlock_ruleset_attr. A kernel older than a field takes the
// record as long as the fields it does not know are 0.
struct RulesetAttr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;  // ABI 4
  std::uint64_t scoped;              // ABI 6
};

// struct landlock_path_beneath_attr, packed as the kernel lays it out.
struct [[gnu::packed]] PathBeneathAttr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

static_assert(sizeof(RulesetAttr) == 24);
static_assert(sizeof(PathBeneathAttr) == 12);

}  // namespace peelarc::landlock
