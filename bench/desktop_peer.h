// The desktop benches' second program: this same executable started again
// with a flag, joined to the bench's private desktop, and its first line.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "desktop/client.h"

extern char** environ;

// Starts "/proc/self/exe <flag>" with its output on a pipe and waits for
// the first line it prints (without the newline). Any failure ends the bench.
inline pid_t start_self(const char* name, const char* flag, std::string& first_line) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  char self_exe[] = "/proc/self/exe";
  std::string arg0 = name, arg1 = flag;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self_exe, &fa, nullptr, argv, environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  first_line.clear();
  char c;
  while (first_line.size() < 63 && read(fds[0], &c, 1) == 1 && c != '\n') first_line.push_back(c);
  close(fds[0]);
  return pid;
}

// Ends the second program, leaves the desktop and removes its folder.
inline void leave_desktop(pid_t peer, const std::string& dir) {
  kill(peer, SIGTERM);
  waitpid(peer, nullptr, 0);
  nbwin::desktop::disconnect();
  unlink((dir + "/desktop.lock").c_str());
  unlink((dir + "/desktop.sock").c_str());
  rmdir(dir.c_str());
}
