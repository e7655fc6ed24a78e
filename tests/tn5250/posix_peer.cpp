// The far end of the socket tests, on plain POSIX sockets.
#include "posix_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peer {

// Gives the tests a blocking TCP peer whose connections are plain descriptors owned by the caller,
// who ends them with close_fd or reset_fd. Waits go through poll, so a silent other side costs at
// most the given milliseconds.
int listen_loopback(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Borrows a port from a short-lived listener; 0 means none could be made.
uint16_t closed_port() {
  uint16_t port = 0;
  const int fd = listen_loopback(&port);
  if (fd >= 0) ::close(fd);
  return port;
}

int accept_one(int listen_fd, int ms) {
  pollfd p{listen_fd, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return -1;
  return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// Loops because send may take only part; MSG_NOSIGNAL turns a broken connection into false instead
// of a signal.
bool write_all(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

long read_some(int fd, void* data, size_t n, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return -1;
  return static_cast<long>(::recv(fd, data, n, 0));
}

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

// Lingering with a zero time makes close drop the connection with a reset.
void reset_fd(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

}  // namespace peer
