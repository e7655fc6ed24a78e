/*
 * Launches the X server and client tools as child processes and talks to them through pipes.
 * start_server goes first: it records the server's pid and the viewer connection that viewer()
 * hands out, and sets the environment. run_tool and start_tool both fork through spawn; run_tool
 * then collects output inside loop_until, so window messages are still handled while it waits.
 */
#include "xsession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "desktop/x11/x11_internal.h"
#include "win/testing.h"
#include "win/user.h"

extern char** environ;

namespace xtest {
namespace {

// Zero means no server; stop_server tests for it because kill with pid 0 would signal the test's
// own process group.
pid_t g_server = 0;
Display* g_viewer = nullptr;

// The connection is closed before the server dies, as Xlib ends the process when it finds its
// connection lost. Resetting both globals makes a second call harmless.
void stop_server() {
  if (g_viewer) XCloseDisplay(g_viewer);
  g_viewer = nullptr;
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
  }
  g_server = 0;
}

// A negative in_fd gives the child /dev/null as input, and a negative out_fd leaves it the test's
// own stdout. Returns -1 if fork fails.
pid_t spawn(const std::vector<std::string>& argv, int in_fd, int out_fd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    // dup2 copies lack the close-on-exec flag, so descriptors 0 and 1 survive exec while the
    // callers' O_CLOEXEC pipe ends vanish from the tool.
    dup2(in_fd >= 0 ? in_fd : null_in, 0);
    if (out_fd >= 0) dup2(out_fd, 1);
    execvp(args[0], args.data());
    // _exit skips the atexit handlers; a plain exit would run stop_server in the child and kill
    // the shared server.
    _exit(127);
  }
  return pid;
}

}  // namespace

bool start_server(std::string& why) {
  if (g_viewer) return true;
  int fds[2];
  // No O_CLOEXEC here: the server must inherit the write end, whose number it gets as an argument.
  if (pipe(fds) != 0) {
    why = "pipe";
    return false;
  }
  // -displayfd: the server takes the first free display number and writes
  // it back, so parallel test binaries never clash.
  std::string fd = std::to_string(fds[1]);
  std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp", "-noreset"};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&g_server, "Xvfb", &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's write end closed, a server that dies early shows up as end of file instead
  // of a full timeout.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    why = "Xvfb could not be started";
    return false;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Reads up to the newline, so "99" and a newline become display ":99". The ten seconds apply to
  // each wait, not to the whole number.
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty()) {
    stop_server();
    why = "Xvfb gave no display number";
    return false;
  }
  std::string display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);
  setenv("NB400_DESKTOP", "x11", 1);
  g_viewer = XOpenDisplay(display.c_str());
  if (!g_viewer) {
    stop_server();
    why = "no connection to " + display;
    return false;
  }
  std::atexit(&stop_server);
  return true;
}

Display* viewer() { return g_viewer; }

Window xwin(HWND hwnd) { return nbwin::desktop::x11::xwin_of(hwnd); }

// The condition is tested before the deadline, so it runs at least once even with a timeout of 0.
bool loop_until(const std::function<bool()>& done, int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    nbwin::testing::run_until_idle();
    if (done()) return true;

    if (std::chrono::steady_clock::now() > until) return false;
    // A tool's exit brings no message: wait briefly, not for one.
    poll(nullptr, 0, 5);
  }
}

int start_tool(const std::vector<std::string>& argv, const std::string& input) {
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn(argv, in[0], -1);
  close(in[0]);
  if (!input.empty()) {
    ssize_t n = write(in[1], input.data(), input.size());
    (void)n;
  }
  close(in[1]);
  return pid;
}

void stop_tool(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The status is the tool's exit code, 127 if exec failed, and -1 if it could not be started, was
// ended by a signal or ran out of time.
Run run_tool(const std::vector<std::string>& argv, const std::string& input, int timeout_ms) {
  Run r;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return r;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return r;
  }
  pid_t pid = spawn(argv, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return r;
  }
  if (!input.empty()) {
    ssize_t n = write(in[1], input.data(), input.size());
    (void)n;
  }
  close(in[1]);
  // Reads must return at once when the pipe is empty, or the callback would hold up the message
  // loop.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  int status = 0;
  bool exited = false;
  // The tool may be waiting on us (a selection we serve): keep the loop
  // going while it runs.
  loop_until(
      [&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        // Drains again after the exit is seen, for output written between the last read and the
        // end of the tool.
        if (exited) {
          while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
        }
        return exited;
      },
      timeout_ms);
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  r.status = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace xtest
