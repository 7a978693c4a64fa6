#pragma once

// How many threads a long stream's conversion may start: as many as the
// processors this process may run on can run at once, and no more than
// pay for the place the stream goes.

#include <cstddef>

namespace line_endings {

// Processors the calling process may run on: those of its affinity mask,
// no more than its cgroup's cpu quota grants where one is set. At least 1.
unsigned processors_to_run();

// The processors a cgroup's cpu.max ("QUOTA PERIOD" in microseconds, or
// "max PERIOD") grants, a part of one counted as one; 0 for no quota or
// text that is not such a line.
unsigned processors_in_quota(const char* cpu_max);

// The cgroup of the unified hierarchy in /proc/self/cgroup's text (its
// "0::PATH" line): the length of PATH at *path, or 0 where there is none.
std::size_t unified_cgroup(const char* proc_cgroup, const char** path);

// Helpers to start beside `others` threads that run anyway, on `processors`
// processors, where `wanted` would pay: as many as can run at once, at
// most `wanted`.
unsigned helpers_to_start(unsigned processors, unsigned others, unsigned wanted);

}  // namespace line_endings
