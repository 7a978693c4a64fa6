// The processors a process may run on, from its affinity mask and its
// cgroup's cpu quota, and the helpers that leaves room for.

#include "line_endings/processors.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "common/fd_io.h"

namespace line_endings {
namespace {

// /proc/self/cgroup's text and a cgroup's path: a few hundred bytes.
constexpr std::size_t TEXT_ROOM = 4096;

// Reads a small file whole into text (TEXT_ROOM bytes) as a string; false
// where it cannot be read or does not fit.
bool read_text(const char* name, char* text) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = arcwares::read_full(fd, text, TEXT_ROOM);
  ::close(fd);
  if (got < 0 || static_cast<std::size_t>(got) >= TEXT_ROOM) return false;
  text[got] = '\0';
  return true;
}

// The smallest quota of the process's cgroup and those above it, each of
// which caps it; 0 where none has one.
unsigned cgroup_quota() {
  char text[TEXT_ROOM];
  if (!read_text("/proc/self/cgroup", text)) return 0;
  const char* path = nullptr;
  const std::size_t length = unified_cgroup(text, &path);
  static constexpr char ROOT[] = "/sys/fs/cgroup";
  static constexpr char FILE_NAME[] = "/cpu.max";
  char name[TEXT_ROOM];
  if (length == 0 || sizeof ROOT + length + sizeof FILE_NAME > sizeof name) return 0;
  std::memcpy(name, ROOT, sizeof ROOT - 1);
  std::memcpy(name + sizeof ROOT - 1, path, length);
  std::size_t end = sizeof ROOT - 1 + length;
  unsigned least = 0;
  // From the process's own cgroup up to the one below the root, which has no cpu.max.
  while (end > sizeof ROOT - 1 && name[end - 1] != '/') {
    std::memcpy(name + end, FILE_NAME, sizeof FILE_NAME);
    const unsigned quota = read_text(name, text) ? processors_in_quota(text) : 0;
    if (quota != 0 && (least == 0 || quota < least)) least = quota;
    while (end > sizeof ROOT - 1 && name[end - 1] != '/') --end;
    if (end > sizeof ROOT) --end;
  }
  return least;
}

}  // namespace

unsigned processors_to_run() {
  cpu_set_t allowed;
  const int count = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  const unsigned quota = cgroup_quota();
  const unsigned processors = count > 0 ? static_cast<unsigned>(count) : 1;
  return quota != 0 && quota < processors ? quota : processors;
}

unsigned processors_in_quota(const char* cpu_max) {
  if (std::strncmp(cpu_max, "max", 3) == 0) return 0;
  char* end = nullptr;
  const unsigned long long quota = std::strtoull(cpu_max, &end, 10);
  if (end == cpu_max || *end != ' ') return 0;
  const char* const period_text = end + 1;
  const unsigned long long period = std::strtoull(period_text, &end, 10);
  if (end == period_text || period == 0 || quota == 0) return 0;
  const unsigned long long processors = (quota + period - 1) / period;
  return processors > 4096 ? 4096 : static_cast<unsigned>(processors);
}

std::size_t unified_cgroup(const char* proc_cgroup, const char** path) {
  for (const char* line = proc_cgroup; *line != '\0';) {
    const char* const end = std::strchr(line, '\n');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
    if (length > 3 && std::strncmp(line, "0::/", 4) == 0) {
      *path = line + 3;
      return length - 3;
    }
    line += length + (end != nullptr ? 1 : 0);
  }
  return 0;
}

unsigned helpers_to_start(unsigned processors, unsigned others, unsigned wanted) {
  if (processors <= others) return 0;
  return processors - others < wanted ? processors - others : wanted;
}

}  // namespace line_endings
