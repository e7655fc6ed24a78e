// nb400desk: the per-user desktop broker. One runs while any program of
// the suite runs; the first program starts it (under the lock file) and it
// ends a moment after the last one leaves. What it holds and how it
// answers is broker_core.cpp; this is its socket loop.
//
// Every peer must run as our user (SO_PEERCRED).
//
// Usage: nb400desk FOLDER (the folder of the socket and lock file).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/broker/broker_core.h"
#include "desktop/wire.h"

namespace {

constexpr int kLingerMs = 300;

int g_listen = -1;
int g_lock = -1;
std::string g_sock_path;
volatile sig_atomic_t g_end_session = 0;

void on_term(int) { g_end_session = 1; }

void accept_client() {
  int fd = accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    close(fd);
    return;
  }
  nbdesk::add_client(fd);
}

// Everything waiting on this peer, so a burst is one wake-up.
void read_peer(int id, int sock) {
  std::vector<uint8_t> buf;  // its own: a drain may come back in here
  while (nbdesk::has(id)) {
    int fd = -1;
    bool wb = false;
    if (!nbwin::desktop::wire::recv_packet(sock, buf, fd, 0, &wb)) {
      if (!wb) nbdesk::drop(id);
      return;
    }
    bool ok = nbdesk::packet(id, buf, fd);
    if (fd >= 0) close(fd);
    if (!ok) {
      nbdesk::drop(id);
      return;
    }
  }
}

void drain(int except) {
  for (const auto& [id, sock] : nbdesk::clients())
    if (id != except && nbdesk::has(id)) read_peer(id, sock);
}

// With no program left: end, unless one is starting (it holds the lock)
// or already waits to be accepted.
bool may_end() {
  if (flock(g_lock, LOCK_EX | LOCK_NB) != 0) return false;
  pollfd p{g_listen, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    flock(g_lock, LOCK_UN);
    return false;
  }
  unlink(g_sock_path.c_str());
  nbdesk::remove_segments();
  return true;  // the lock goes with the process
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nbwin::desktop::wire;
  if (argc != 2) {
    std::fprintf(stderr, "usage: nb400desk FOLDER\n");
    return 2;
  }
  std::string dir = argv[1];
  g_sock_path = dir + "/desktop.sock";
  g_lock = open((dir + "/desktop.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (g_lock < 0) return 1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (g_sock_path.size() >= sizeof addr.sun_path) return 1;
  std::memcpy(addr.sun_path, g_sock_path.c_str(), g_sock_path.size() + 1);
  g_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (g_listen < 0) return 1;
  unlink(g_sock_path.c_str());  // the starter holds the lock: any socket here is stale
  mode_t old = umask(077);
  int b = bind(g_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (b != 0 || listen(g_listen, 64) != 0) return 1;
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTERM, on_term);
  signal(SIGHUP, on_term);
  // The starter waits for this line before it connects.
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  bool ever = false;
  nbdesk::set_drain(&drain);
  for (;;) {
    if (g_end_session) {
      g_end_session = 0;
      nbdesk::start_end_session();
    }
    std::vector<pollfd> fds;
    fds.push_back({g_listen, POLLIN, 0});
    std::vector<std::pair<int, int>> peers = nbdesk::clients();
    for (const auto& [id, fd] : peers) fds.push_back({fd, POLLIN, 0});
    int timeout = -1;
    if (peers.empty()) timeout = ever ? kLingerMs : 10000;
    int n = poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && peers.empty()) {
      if (may_end()) return 0;
      continue;
    }
    if (fds[0].revents & POLLIN) accept_client();
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      ever = true;
      read_peer(peers[i - 1].first, peers[i - 1].second);
    }
  }
}
