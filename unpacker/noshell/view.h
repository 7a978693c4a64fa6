#pragma once

// The planner's view of the unpack directory: what is there (asked of the
// directory itself, without following links, and remembered), with what
// the plan so far would change laid over it. Paths are relative to the
// unpack directory and normalized ("" is the directory itself).

#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "unpacker/noshell/beneath.h"

namespace peelarc::noshell {

enum class EntryType {
  ABSENT,     // nothing there (or removed by the plan)
  FILE,
  DIRECTORY,
  LINK,       // a symbolic link: never gone through, never changed
  SPECIAL,    // a device, FIFO or socket
};

// A run of a file's bytes: of the scratch file, or of a file as it was
// before the archive (origin names where it was then).
struct Piece {
  bool original = false;
  std::string origin;
  off_t offset = 0;
  off_t length = 0;
};

struct Entry {
  EntryType type = EntryType::ABSENT;
  mode_t mode = 0;        // permission bits
  nlink_t links = 1;      // names the file has, as found
  bool existed = false;   // the directory held this entry before the archive
  bool planned = false;   // the plan has changed it
  std::vector<Piece> pieces;  // a file's bytes, in order
  off_t size() const;
};

class View {
 public:
  // Starts over for an archive, over the directory root.
  void reset(int root, Resolver resolver);

  // Finds path. Gives 0 with *entry (which may be ABSENT), or an errno:
  // ENOTDIR where a component is a file, ELOOP where it is a symbolic
  // link, or what the directory said.
  int look(const std::string& path, Entry** entry);

  // The entry at path, to be changed by the plan; its parent must be a directory.
  Entry& change(const std::string& path);

  // Moves the entry at from to to (a file), leaving from absent.
  void move(const std::string& from, const std::string& to);

  // The names in the directory at path, sorted; gives an errno or 0.
  int list(const std::string& path, std::vector<std::string>* names);

  int root() const { return root_; }
  Resolver resolver() const { return resolver_; }

 private:
  // The entry the directory itself holds at path, remembered.
  Entry& found(const std::string& path);

  int root_ = -1;
  Resolver resolver_ = Resolver::WALK;
  // Found by a prefix's bytes without a string of its own.
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace peelarc::noshell
