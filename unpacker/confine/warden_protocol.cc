// The one pair of calls that carries every message between peelarc and its
// warden, with the descriptors it hands over.
#include "unpacker/confine/warden_protocol.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace peelarc {

// Filled by position, so the values must stay in the order in which Layers declares its fields.
Layers layers_of(const WardenRecord& setup) {
  return {setup.landlock_abi, setup.syscall_filter != 0, setup.namespaces != 0, setup.reaper != 0,
          setup.processes_capped != 0};
}

WardenRecord setup_record(const Layers& layers) {
  // The step stays NONE, which await_warden takes to mean that the setup succeeded.
  WardenRecord setup = {WardenMessage::SETUP};
  setup.landlock_abi = layers.landlock_abi;
  setup.syscall_filter = layers.syscall_filter;
  setup.namespaces = layers.namespaces;
  setup.reaper = layers.reaper;
  setup.processes_capped = layers.processes_capped;
  return setup;
}

bool send_message(int control, const WardenRecord& record, const int* fds, int count) {
  iovec part = {const_cast<WardenRecord*>(&record), sizeof record};
  // Room for MOST_HANDED descriptors: a larger count would make the copy below run past the end.
  char space[CMSG_SPACE(MOST_HANDED * sizeof(int))] = {};
  msghdr message = {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (count > 0) {
    const std::size_t size = static_cast<std::size_t>(count) * sizeof(int);
    message.msg_control = space;
    // CMSG_SPACE counts the padding after the data, CMSG_LEN below does not: for three descriptors
    // on 64-bit Linux, 32 and 28 bytes.
    message.msg_controllen = CMSG_SPACE(size);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(size);
    std::memcpy(CMSG_DATA(header), fds, size);
  }
  // A peer that has gone must not end the sender with SIGPIPE.
  ssize_t sent;
  while ((sent = ::sendmsg(control, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent == static_cast<ssize_t>(sizeof record);
}

// Writes to record before anything is checked, so after a false its contents mean nothing;
// await_warden resets its own for that reason. fds is written only on success.
bool receive_message(int control, WardenMessage expected, WardenRecord* record, int* fds, int count) {
  char space[CMSG_SPACE(MOST_HANDED * sizeof(int))];
  iovec part = {record, sizeof *record};
  msghdr message = {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = space;
  // Offers the full room even when count is 0, so that unexpected descriptors are seen, counted
  // and closed.
  message.msg_controllen = sizeof space;
  ssize_t got;
  while ((got = ::recvmsg(control, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (got < 0) return false;
  // Every descriptor that came is either handed on or closed here.
  int arrived = 0, held[MOST_HANDED];
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // The length less the aligned header gives the number: (28 - 16) / 4 = 3 on 64-bit Linux.
    const auto n = static_cast<int>((header->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    for (int i = 0; i < n; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + static_cast<std::size_t>(i) * sizeof(int), sizeof fd);
      // Padding can let a fourth descriptor through: 32 bytes less a header of 16 hold four ints.
      if (arrived < MOST_HANDED)
        held[arrived] = fd;
      else
        ::close(fd);
      // Counts those closed too, so that a surplus fails the comparison with count.
      ++arrived;
    }
  }
  const bool whole = got == static_cast<ssize_t>(sizeof *record) && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
  if (!whole || record->kind != expected || arrived != count) {
    for (int i = 0; i < arrived && i < MOST_HANDED; ++i) ::close(held[i]);
    // An end of stream is no error to recvmsg, so errno is set here for the caller.
    if (got == 0) errno = EPIPE;
    return false;
  }
  if (count > 0) std::memcpy(fds, held, static_cast<std::size_t>(count) * sizeof(int));
  return true;
}

}  // namespace peelarc
