// Looking paths up in the view: the plan's entries first, then the directory.
#include "unpacker/noshell/view.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peelarc::noshell {

off_t Entry::size() const {
  off_t total = 0;
  for (const Piece& piece : pieces) total += piece.length;
  return total;
}

void View::reset(int root, Resolver resolver) {
  root_ = root;
  resolver_ = resolver;
  entries_.clear();
}

Entry& View::found(const std::string& path) {
  auto known = entries_.find(path);
  if (known != entries_.end()) return known->second;
  Entry& entry = entries_[path];
  struct stat st;
  if (stat_beneath(resolver_, root_, path.c_str(), &st) != 0) {
    // Whatever keeps the directory from telling is taken as nothing there.
    entry.type = EntryType::ABSENT;
    return entry;
  }
  entry.existed = true;
  entry.mode = st.st_mode & 07777;
  entry.links = st.st_nlink;
  if (S_ISREG(st.st_mode)) {
    entry.type = EntryType::FILE;
    Piece whole;
    whole.original = true;
    whole.origin = path;
    whole.length = st.st_size;
    entry.pieces.push_back(whole);
  } else if (S_ISDIR(st.st_mode)) {
    entry.type = EntryType::DIRECTORY;
  } else if (S_ISLNK(st.st_mode)) {
    entry.type = EntryType::LINK;
  } else {
    entry.type = EntryType::SPECIAL;
  }
  return entry;
}

int View::look(const std::string& path, Entry** entry) {
  // Directories never stop being directories in a plan (the dialect
  // removes and moves only files), so what was found once still holds.
  auto known = entries_.find(path);
  if (known != entries_.end()) {
    *entry = &known->second;
    return 0;
  }
  // Each directory on the way is looked at before what it holds, so a link
  // is met as a link and never followed.
  bool parent_new = false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = path.find('/', from);
    const std::string_view prefix(path.data(), slash == std::string::npos ? path.size() : slash);
    Entry* at;
    auto prefix_known = entries_.find(prefix);
    if (prefix_known != entries_.end()) {
      at = &prefix_known->second;
    } else if (parent_new) {
      at = &entries_[std::string(prefix)];
    } else {
      at = &found(std::string(prefix));
    }
    if (slash == std::string::npos) {
      *entry = at;
      return 0;
    }
    if (at->type == EntryType::LINK) return ELOOP;
    if (at->type == EntryType::ABSENT) return ENOENT;
    if (at->type != EntryType::DIRECTORY) return ENOTDIR;
    parent_new = !at->existed;
    from = slash + 1;
  }
}

Entry& View::change(const std::string& path) {
  Entry* entry;
  if (look(path, &entry) != 0) entry = &entries_[path];
  entry->planned = true;
  return *entry;
}

void View::move(const std::string& from, const std::string& to) {
  Entry moved = change(from);
  Entry& gone = change(from);
  gone.type = EntryType::ABSENT;
  gone.pieces.clear();
  Entry& target = change(to);
  const bool existed = target.existed;
  target = moved;
  target.existed = existed;
  target.planned = true;
}

int View::list(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  Entry* dir;
  int error = look(path, &dir);
  if (error != 0) return error;
  if (dir->type != EntryType::DIRECTORY) return dir->type == EntryType::ABSENT ? ENOENT : ENOTDIR;
  const std::string prefix = path.empty() ? "" : path + "/";
  if (dir->existed) {
    const int fd = open_beneath(resolver_, root_, path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
      const int saved = errno;
      ::close(fd);
      return saved;
    }
    while (const dirent* item = ::readdir(stream)) {
      const std::string name = item->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    ::closedir(stream);
  }
  // What the plan made there, beside what was there before.
  for (auto at = entries_.lower_bound(prefix); at != entries_.end() && at->first.compare(0, prefix.size(), prefix) == 0;
       ++at) {
    const std::string rest = at->first.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names->push_back(rest);
  }
  std::sort(names->begin(), names->end());
  names->erase(std::unique(names->begin(), names->end()), names->end());
  // Drop the names the plan has removed.
  std::vector<std::string> kept;
  for (const std::string& name : *names) {
    Entry* entry;
    if (look(prefix + name, &entry) == 0 && entry->type != EntryType::ABSENT) kept.push_back(name);
  }
  names->swap(kept);
  return 0;
}

}  // namespace peelarc::noshell
