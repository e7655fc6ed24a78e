// Packets over the broker's socket, and the folder the socket lives in.
#include "desktop/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kernel/dirs.h"

namespace nbwin::desktop::wire {

// Moves whole packets, each with at most one descriptor handed over, and picks the private folder
// for the desktop. Sending either waits for room in the socket or, in the try variant, gives up at
// once. Receiving reads into a per-thread buffer and copies out only packets that arrived
// complete.
bool send_packet(int sock, const std::vector<uint8_t>& data, int fd) {
  iovec iov{const_cast<uint8_t*>(data.data()), data.size()};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))];
  // The receiver gets a descriptor of its own, so the sender still owns `fd` and closes it itself.
  if (fd >= 0) {
    std::memset(ctl, 0, sizeof ctl);
    mh.msg_control = ctl;
    mh.msg_controllen = sizeof ctl;
    cmsghdr* c = CMSG_FIRSTHDR(&mh);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  }
  for (;;) {
    ssize_t n = sendmsg(sock, &mh, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(data.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full socket: wait until the peer reads (it always does, or dies).
      pollfd p{sock, POLLOUT, 0};
      // A second without room, or a signal, only leads to another try; there is no overall time
      // limit.
      if (poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
      if (p.revents & (POLLERR | POLLHUP)) return false;
      continue;
    }
    return false;
  }
}

// False also when the socket is full, so a slow reader can't hold up the caller.
bool try_send_packet(int sock, const std::vector<uint8_t>& data) {
  for (;;) {
    ssize_t n = send(sock, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(data.size());
  }
}

// On success the caller owns `fd` if it isn't -1. On failure `fd` is -1 and `data` is untouched;
// `would_block` tells "nothing yet" from other failures. A `wait_ms` of 0 skips the wait, and a
// negative one waits without limit.
bool recv_packet(int sock, std::vector<uint8_t>& data, int& fd, int wait_ms, bool* would_block) {
  fd = -1;
  if (would_block) *would_block = false;
  if (wait_ms != 0) {
    pollfd p{sock, POLLIN, 0};
    int r;
    do r = poll(&p, 1, wait_ms);
    while (r < 0 && errno == EINTR);
    if (r == 0) {
      if (would_block) *would_block = true;
      return false;
    }
  }
  // One buffer per thread: sizing `data` to the largest packet each time
  // would clear 64 KB on every read.
  static thread_local std::vector<uint8_t> buf(kMaxPacket);
  iovec iov{buf.data(), buf.size()};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int) * 4)];
  mh.msg_control = ctl;
  mh.msg_controllen = sizeof ctl;
  ssize_t n;
  do n = recvmsg(sock, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    if (would_block) *would_block = true;
    return false;
  }
  // Descriptors first, so none leaks whatever the packet turns out to be.
  for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // With 4-byte ints, 8 bytes of payload mean two descriptors: the first is kept and the second
    // closed.
    size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int got;
      std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      if (fd < 0) fd = got;
      else close(got);
    }
  }
  // Covers errors, a closed peer (0), cut-off packets and those under 6 bytes; a descriptor that
  // came along is closed here.
  if (n <= 0 || (mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || n < 6) {
    if (fd >= 0) close(fd);
    fd = -1;
    return false;
  }
  data.assign(buf.begin(), buf.begin() + n);
  return true;
}

namespace {

// mkdir may fail because the folder exists, so the checks below decide. lstat doesn't follow a
// link, so a link is refused even if it leads to a folder.
bool private_dir(const std::string& d) {
  if (d.empty()) return false;
  mkdir(d.c_str(), 0700);
  struct stat sb {};
  if (lstat(d.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != getuid()) return false;
  // Mode 0755 leaves 055 here and is tightened to 0700; 0700 leaves 0 and needs no change.
  if ((sb.st_mode & 077) != 0 && chmod(d.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

// An unusable NB400_DESKTOP_DIR gives an empty string with no fallback, while an unusable XDG
// folder falls through to the user's own.
std::string runtime_dir() {
  if (const char* e = std::getenv("NB400_DESKTOP_DIR"); e && *e)
    return private_dir(e) ? std::string(e) : std::string();
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
    std::string d = std::string(x) + "/nb400";
    if (private_dir(d)) return d;
  }
  std::string d = nbwin::dirs::user_dir() + "/desktop";
  return private_dir(d) ? d : std::string();
}

}  // namespace nbwin::desktop::wire
