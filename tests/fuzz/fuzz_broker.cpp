// Fuzzes the desktop broker's packet handling: two peers send packets cut
// from the input (a byte choosing the peer, a 16-bit length, the packet).
// Every field is bounds-checked before use, a malformed packet drops its
// sender with everything it held, and nothing crashes or leaks.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "desktop/broker/broker_core.h"
#include "desktop/wire.h"

namespace {

// Reads what the broker answered, so its socket never fills.
void drain(int fd) {
  std::vector<uint8_t> buf;
  int got = -1;
  bool wb = false;
  while (nbwin::desktop::wire::recv_packet(fd, buf, got, 0, &wb))
    if (got >= 0) close(got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nbwin::desktop::wire::Kind;
  int sv[2][2];
  int ids[2];
  for (int k = 0; k < 2; ++k) {
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv[k]) != 0) return 0;
    ids[k] = nbdesk::add_client(sv[k][0]);
  }
  size_t at = 0;
  while (at + 3 <= size) {
    int who = data[at] & 1;
    size_t len = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
    at += 3;
    std::vector<uint8_t> packet(data + at, data + at + len);
    at += len;
    if (!nbdesk::has(ids[who])) continue;
    // A new block comes with its memory beside it.
    int fd = -1;
    int kind = packet.size() >= 2 ? packet[0] | (packet[1] << 8) : 0;
    if (kind == static_cast<int>(Kind::BlockNew)) fd = memfd_create("fuzz-block", MFD_CLOEXEC);
    // A program shares its queue page beside its Hello: sealed or, from
    // the second peer, not (the broker must refuse that one).
    if (kind == static_cast<int>(Kind::Hello)) {
      fd = memfd_create("fuzz-queue", MFD_CLOEXEC | MFD_ALLOW_SEALING);
      if (fd >= 0 && ftruncate(fd, nbwin::desktop::wire::kQueuePageSize) == 0 && who == 0)
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
    }
    if (!nbdesk::packet(ids[who], packet, fd)) nbdesk::drop(ids[who]);
    if (fd >= 0) close(fd);
    for (int k = 0; k < 2; ++k) drain(sv[k][1]);
  }
  nbdesk::reset();
  for (int k = 0; k < 2; ++k) close(sv[k][1]);
  return 0;
}
