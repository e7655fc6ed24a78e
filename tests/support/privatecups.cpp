/*
 * Runs a cupsd child for a test, with its files in a scratch folder. The constructor writes both
 * configuration files, forks the scheduler and waits for its socket file; on success `ok` is set,
 * otherwise `why` says what stopped it. add_queue() then reaches that scheduler through `sock`, so
 * `ok` needs checking first. The destructor ends the child.
 */
#include "privatecups.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace nbtest {
namespace {

// Binding with port 0 makes the kernel choose a free port, which getsockname() reads back. The
// socket is closed so that cupsd can bind the number itself; 0 comes back if either call fails.
int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

PrivateCups::PrivateCups() {
  if (::access("/usr/sbin/cupsd", X_OK) != 0) {
    why = "cupsd not installed";
    return;
  }
  const std::string& d = dir.path;
  for (const char* sub : {"spool", "tmp", "cache", "state", "logs"}) fs::create_directory(d + "/" + sub);
  sock = d + "/cups.sock";
  write(d + "/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(free_port()) + "\nListen " + sock +
                               "\nLogLevel warn\nWebInterface No\nBrowsing Off\n"
                               "DefaultAuthType None\nDefaultEncryption Never\n"
                               "<Location />\n Order allow,deny\n Allow all\n</Location>\n"
                               "<Policy default>\n <Limit All>\n  Order deny,allow\n"
                               "  Allow all\n </Limit>\n</Policy>\n");
  write(d + "/cups-files.conf", "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nTempDir " + d +
                                    "/tmp\nCacheDir " + d + "/cache\nStateDir " + d +
                                    "/state\nErrorLog " + d + "/logs/error_log\nAccessLog " + d +
                                    "/logs/access_log\nPageLog " + d + "/logs/page_log\n"
                                    "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                    "FileDevice Yes\nSystemGroup root\n");
  // -f keeps cupsd in the foreground, so `pid` is the scheduler itself and can be signalled later.
  // If execl() fails, _exit() ends the child without running the test's exit handlers.
  pid = ::fork();
  if (pid == 0) {
    std::string c = d + "/cupsd.conf", s = d + "/cups-files.conf";
    ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", c.c_str(), "-s", s.c_str(), nullptr);
    ::_exit(127);
  }
  // At most 100 waits of 50 ms, about 5 seconds.
  for (int i = 0; i < 100 && !fs::exists(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!fs::exists(sock)) {
    why = "cupsd did not start: " + slurp(d + "/logs/error_log");
    return;
  }
  ok = true;
}

// Waiting for the child here matters: `dir` is destroyed after this body, so the folder goes only
// once cupsd has exited.
PrivateCups::~PrivateCups() {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    int st = 0;
    ::waitpid(pid, &st, 0);
  }
}

bool PrivateCups::add_queue(const std::string& name, const std::string& model_args) {
  // A shell assignment covers one command only, so it prefixes both lpadmin and cupsdisable.
  std::string env = "CUPS_SERVER=" + sock + " ";
  CommandRun r = run_command(env + "lpadmin -p " + name + " -E -v file:///dev/null " + model_args +
                             " 2>&1 && " + env + "cupsdisable " + name + " 2>&1");
  return r.status == 0;
}

}  // namespace nbtest
