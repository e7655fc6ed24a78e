// The program start: joins the desktop, works out hPrevInstance, the
// command line and the show command; task handles and task-exit notices.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/client.h"
#include "kernel/handles.h"
#include "win/module.h"
#include "win/task.h"
#include "win/user.h"

namespace {

// Takes a program from main's arguments to what WinMain needs, and passes task exits on to
// registered callbacks. NbStartProgram runs first: it joins the desktop, then settles the command
// line and show command, which the environment can override. The state lives in one static object,
// shared by the start, the task handle and the notice list.
struct State {
  std::string cmd_line;
  HTASK alone_task = 0;  // the task handle of a program not on a desktop
  struct Notice {
    int id;
    TASKEXITPROC proc;
    LPARAM data;
  };
  std::vector<Notice> notices;
  int next = 1;
  bool relaying = false;
};

State& st() {
  static State s;
  return s;
}

// Drops the folder and lowers A to Z, so "/opt/Suite/WRITE" and "write" count as the same program.
std::string program_name(const char* argv0) {
  std::string n = argv0 ? argv0 : "";
  size_t slash = n.find_last_of('/');
  if (slash != std::string::npos) n = n.substr(slash + 1);
  for (char& c : n)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return n;
}

// Skips argv[0] and quotes arguments that are empty or hold a space: a b, an empty one and c
// become "a b" "" c.
std::string joined_arguments(int argc, char** argv) {
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) out += ' ';
    std::string a = argv[i];
    if (a.find(' ') != std::string::npos || a.empty()) out += '"' + a + '"';
    else out += a;
  }
  return out;
}

void relay_exit(uint16_t task, void*) {
  std::vector<State::Notice> v = st().notices;  // a notice may unregister itself
  for (const State::Notice& n : v) n.proc(static_cast<HTASK>(task), n.data);
}

}  // namespace

extern "C" {

void NbStartProgram(int argc, char** argv, NbStartInfo* info) {
  State& s = st();
  HINSTANCE instance = GetModuleHandle(nullptr);
  const char* alone = std::getenv("NB400_DESKTOP");
  if (!(alone && std::strcmp(alone, "none") == 0))
    nbwin::desktop::connect(program_name(argc > 0 ? argv[0] : nullptr), instance);
  // What WinExec passed is this program's alone: its own children must not
  // see it.
  const char* tail = std::getenv("NB400_CMDLINE");
  s.cmd_line = tail ? tail : joined_arguments(argc, argv);
  const char* show = std::getenv("NB400_CMDSHOW");
  int cmd_show = show && *show ? std::atoi(show) : SW_SHOWNORMAL;
  // Removed only after both values were copied or converted, as getenv's pointers need not outlive
  // this.
  unsetenv("NB400_CMDLINE");
  unsetenv("NB400_CMDSHOW");
  if (info) {
    info->instance = instance;
    info->prev_instance = nbwin::desktop::prev_instance();
    // Points into the static state, so it stays valid after this call returns.
    info->cmd_line = s.cmd_line.data();
    info->cmd_show = cmd_show;
  }
}

void NbEndProgram(void) { nbwin::desktop::disconnect(); }

HTASK GetCurrentTask(void) {
  if (uint16_t t = nbwin::desktop::task()) return t;
  State& s = st();
  // Allocated on the first call and kept, so a program without a desktop sees one unchanging
  // handle.
  if (!s.alone_task) s.alone_task = nbwin::handles::alloc(nbwin::handles::Kind::Other, &s);
  return s.alone_task;
}

int RegisterTaskExitNotice(TASKEXITPROC proc, LPARAM data) {
  if (!proc) return 0;
  State& s = st();
  // One desktop registration serves the whole list; it stays in place even when the list becomes
  // empty.
  if (!s.relaying) {
    nbwin::desktop::on_task_exit(&relay_exit, nullptr);
    s.relaying = true;
  }
  // Ids start at 1, which leaves 0 to mean that no notice was registered.
  int id = s.next++;
  s.notices.push_back({id, proc, data});
  return id;
}

void UnregisterTaskExitNotice(int id) {
  auto& v = st().notices;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->id == id) {
      v.erase(it);
      return;
    }
}

}  // extern "C"
