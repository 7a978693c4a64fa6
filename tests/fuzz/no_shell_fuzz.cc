// --no-shell over arbitrary scripts: read, planned, checked and, where the
// check passes, applied in a scratch directory of the fuzzer's own. It
// must never crash or hang, a refusal must name a line of the script and
// leave the directory as it was, and nothing may ever change outside it:
// the directory beside it, which a planted link leads to, stays empty,
// and the file beside that keeps its bytes.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "unpacker/noshell/applier.h"
#include "unpacker/noshell/planner.h"

namespace {

using namespace peelarc::noshell;

constexpr std::uint8_t OVERWRITE = 1;  // control bit: the script gets -c as $1
constexpr const char* CANARY_BYTES = "not to be touched\n";

// Where the fuzzer unpacks, made once: base/tree is the unpack directory,
// holding a directory, a file and a link to base/outside; base/canary is a
// file outside it.
struct Place {
  std::string base, tree, outside, canary;
  int root = -1;
};

void remove_below(int dir) {
  DIR* stream = ::fdopendir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (stream == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(stream)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) names.push_back(item->d_name);
  }
  ::closedir(stream);
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A directory the script made unsearchable is opened up to be emptied.
      if (::fchmodat(dir, name.c_str(), 0700, 0) != 0) continue;
      const int below = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (below >= 0) {
        remove_below(below);
        ::close(below);
      }
      ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dir, name.c_str(), 0);
    }
  }
}

// Every name below dir, as "path type", sorted: what must not change.
void list_below(int dir, const std::string& prefix, std::vector<std::string>* names) {
  DIR* stream = ::fdopendir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (stream == nullptr) return;
  std::vector<std::string> here;
  while (const dirent* item = ::readdir(stream))
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) here.push_back(item->d_name);
  ::closedir(stream);
  for (const std::string& name : here) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    names->push_back(prefix + name + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size));
    if (S_ISDIR(st.st_mode)) {
      const int below = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (below >= 0) {
        list_below(below, prefix + name + "/", names);
        ::close(below);
      }
    }
  }
}

std::vector<std::string> listing(int dir) {
  std::vector<std::string> names;
  list_below(dir, "", &names);
  std::sort(names.begin(), names.end());
  return names;
}

void plant(const Place& place) {
  remove_below(place.root);
  FUZZ_CHECK(::mkdirat(place.root, "sub", 0755) == 0);
  const int file = ::openat(place.root, "file", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FUZZ_CHECK(file >= 0 && ::write(file, "data\n", 5) == 5);
  ::close(file);
  FUZZ_CHECK(::symlinkat("../outside", place.root, "link") == 0);
}

const Place& place() {
  static Place made = [] {
    Place p;
    char base[] = "/tmp/no-shell-fuzz.XXXXXX";
    FUZZ_CHECK(::mkdtemp(base) != nullptr);
    p.base = base;
    p.tree = p.base + "/tree";
    p.outside = p.base + "/outside";
    p.canary = p.base + "/canary";
    FUZZ_CHECK(::mkdir(p.tree.c_str(), 0755) == 0 && ::mkdir(p.outside.c_str(), 0755) == 0);
    std::FILE* canary = std::fopen(p.canary.c_str(), "w");
    FUZZ_CHECK(canary != nullptr && std::fputs(CANARY_BYTES, canary) >= 0);
    std::fclose(canary);
    p.root = ::open(p.tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(p.root >= 0);
    // A replay of the seeds in the test suite leaves nothing behind. The
    // name is kept apart from the Place, which is gone by the time this runs.
    static char made_base[sizeof base];
    std::memcpy(made_base, base, sizeof base);
    std::atexit([] {
      const int fd = ::open(made_base, O_RDONLY | O_DIRECTORY);
      if (fd >= 0) {
        remove_below(fd);
        ::close(fd);
      }
      ::rmdir(made_base);
    });
    return p;
  }();
  return made;
}

void ignore_complaint(void*, long, int, const char*) {}
void ignore_failure(void*, long, const char*, int) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static Planner planner;
  static ScriptText text;
  static Plan plan;
  const Place& at = place();
  static const bool prepared = planner.prepare(at.base.c_str());
  FUZZ_CHECK(prepared);
  plant(at);
  const std::vector<std::string> before = listing(at.root);

  const int script = ::memfd_create("script", MFD_CLOEXEC);
  FUZZ_CHECK(script >= 0);
  const std::size_t script_size = size - 1;
  FUZZ_CHECK(script_size == 0 || ::write(script, data + 1, script_size) == static_cast<ssize_t>(script_size));
  long lines = 1;
  for (std::size_t i = 1; i < size; ++i) lines += data[i] == '\n';

  text.open_range(script, 0, static_cast<off_t>(script_size));
  PlanSettings settings;
  settings.root = at.root;
  settings.resolver = chosen_resolver();
  settings.overwrite = (data[0] & OVERWRITE) != 0;
  settings.umask = 022;
  settings.now = 0;
  char path_variable[] = "PATH=/usr/bin:/bin";
  char* environment[] = {path_variable, nullptr};
  settings.environment = environment;

  Refusal refusal;
  bool planned = planner.plan(text, settings, &plan);
  if (!planned) refusal = planner.refusal();
  if (planned && !check_plan(plan, at.root, settings.resolver, &refusal)) planned = false;
  if (!planned) {
    FUZZ_CHECK(refusal.kind != RefusalKind::NONE);
    FUZZ_CHECK(refusal.line >= 1 && refusal.line <= lines + 1);
    FUZZ_CHECK(std::strlen(refusal.construct) <= CONSTRUCT_SHOWN + 3);
    FUZZ_CHECK(listing(at.root) == before);
  } else {
    FUZZ_CHECK(plan.written <= plan.most_written);
    fuzzsupport::Sink out_sink, err_sink;
    out_sink.budget = err_sink.budget = SIZE_MAX;
    ApplyOutput output;
    output.out = fuzzsupport::open_writer(out_sink);
    output.err = fuzzsupport::open_writer(err_sink);
    output.complain = ignore_complaint;
    output.failed = ignore_failure;
    apply_plan(plan, at.root, settings.resolver, planner.scratch(), output);
    std::fclose(output.out);
    std::fclose(output.err);
    long long printed = 0;
    for (const Step& step : plan.steps)
      if (step.kind == StepKind::PRINT)
        for (std::size_t i = 0; i < step.extent_count; ++i) printed += plan.extents[step.first_extent + i].length;
    FUZZ_CHECK(static_cast<long long>(out_sink.bytes.size() + err_sink.bytes.size()) == printed);
  }
  ::close(script);
  // Nothing outside the unpack directory has changed.
  const int outside = ::open(at.outside.c_str(), O_RDONLY | O_DIRECTORY);
  FUZZ_CHECK(outside >= 0);
  FUZZ_CHECK(listing(outside).empty());
  ::close(outside);
  std::FILE* canary = std::fopen(at.canary.c_str(), "r");
  FUZZ_CHECK(canary != nullptr);
  char kept[64] = {};
  const std::size_t got = std::fread(kept, 1, sizeof kept - 1, canary);
  std::fclose(canary);
  FUZZ_CHECK(got == std::strlen(CANARY_BYTES) && std::strcmp(kept, CANARY_BYTES) == 0);
  const int base = ::open(at.base.c_str(), O_RDONLY | O_DIRECTORY);
  FUZZ_CHECK(base >= 0);
  DIR* stream = ::fdopendir(base);
  FUZZ_CHECK(stream != nullptr);
  int entries = 0;
  while (const dirent* item = ::readdir(stream))
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) ++entries;
  ::closedir(stream);
  FUZZ_CHECK(entries == 3);
  return 0;
}
