// How a block source reads, and the rule for what follows each block.

#include "line_endings/block_source.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"

namespace line_endings {

namespace {

int last_errno() { return errno != 0 ? errno : EIO; }

ssize_t pread_retrying(int fd, char* buffer, std::size_t size, off_t at) {
  ssize_t got;
  do got = ::pread(fd, buffer, size, at);
  while (got < 0 && errno == EINTR);
  return got;
}

off_t offset_of(const BlockSource& source, unsigned long long seq) {
  return source.base + static_cast<off_t>((seq - source.first) * source.block_size);
}

}  // namespace

BlockSource reads_in_turn(int fd, std::size_t block_size) { return {SourceWay::IN_TURN, fd, block_size, 0, 0}; }

BlockSource choose_block_source(int in_fd, int out_fd, std::size_t block_size, unsigned long long seq,
                                std::size_t got) {
  const BlockSource in_turn = reads_in_turn(in_fd, block_size);
  // A file read short is at its end or growing: read on in turn.
  struct stat status;
  if (got != block_size || ::fstat(in_fd, &status) != 0 || !S_ISREG(status.st_mode)) return in_turn;
  // Into a pipe or a socket each write waits for the reader at the other
  // end, which then competes with the reading threads for processors
  // (bench/README.md, "Where the time goes").
  if (::fstat(out_fd, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return in_turn;
  const off_t at = ::lseek(in_fd, 0, SEEK_CUR);
  if (at < 0) return in_turn;
  return {SourceWay::AT_OFFSETS, in_fd, block_size, seq, at};
}

bool read_by_converter(const BlockSource& source, unsigned long long seq) {
  return source.way == SourceWay::AT_OFFSETS && seq >= source.first;
}

void read_block(const BlockSource& source, Slot& block, char* into) {
  const ssize_t got = read_by_converter(source, block.seq)
                          ? pread_retrying(source.fd, into, source.block_size, offset_of(source, block.seq))
                          : arcwares::read_retrying(source.fd, into, source.block_size);
  block.bytes_in = got > 0 ? static_cast<std::size_t>(got) : 0;
  block.errnum = got < 0 ? last_errno() : 0;
}

Following following(const BlockSource& source, const Slot& block) {
  if (block.errnum != 0) return Following::END_OF_STREAM;
  if (!read_by_converter(source, block.seq))
    return block.bytes_in > 0 ? Following::NEXT_BLOCK : Following::END_OF_STREAM;
  // The file's end, or a file still growing: what was read at offsets
  // beyond it is not the stream.
  return block.bytes_in < source.block_size ? Following::PLAIN_READS : Following::NEXT_BLOCK;
}

int resume_plain_reads(const BlockSource& source, const Slot& last) {
  if (source.way != SourceWay::AT_OFFSETS) return 0;
  const off_t after = offset_of(source, last.seq) + static_cast<off_t>(last.bytes_in);
  return ::lseek(source.fd, after, SEEK_SET) < 0 ? last_errno() : 0;
}

void leave_offset_after(const BlockSource& source, unsigned long long first_untaken) {
  if (source.way != SourceWay::AT_OFFSETS) return;
  // None read at an offset: the offset stands where they would have begun.
  const unsigned long long end = first_untaken > source.first ? first_untaken : source.first;
  ::lseek(source.fd, offset_of(source, end), SEEK_SET);
}

}  // namespace line_endings
