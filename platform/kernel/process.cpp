// WinExec: starts a program of the system from the program directory.
//
// The first word of the command line names the program; the tail is split
// into argv by the desktop C runtime's rules (blanks separate, double quotes
// group, backslashes escape only quotes). posix_spawn runs the program
// directly: no shell ever sees the line, so host or INI text cannot turn
// into shell commands.
//
// Console programs of the system (the DOS helper and its command.com) have
// no window: the show command does not apply, and on a graphical desktop
// they run in a terminal window of their own, as a DOS box did.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kernel/dirs.h"
#include "win/process.h"
#include "win/testing_kernel.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The desktop's WinExec results.
constexpr UINT kOutOfMemory = 0;
constexpr UINT kFileNotFound = 2;
constexpr UINT kAccessDenied = 5;
constexpr UINT kNoMemory = 8;
constexpr UINT kBadExe = 11;

struct State {
  bool recording = false;
  UINT record_result = 33;
  std::vector<nbwin::testing::WinExecCall> calls;
};

State& state() {
  static State s;
  return s;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits a command tail the way the desktop's C runtime built argv.
std::vector<std::string> split_tail(std::string_view s) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = s.size();
  for (;;) {
    while (i < n && is_blank(s[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !is_blank(s[i]))) {
      if (s[i] == '\\') {
        size_t k = 0;
        while (i + k < n && s[i + k] == '\\') ++k;
        if (i + k < n && s[i + k] == '"') {
          arg.append(k / 2, '\\');
          i += k;
          if (k % 2) {  // an odd count escapes the quote
            arg += '"';
            ++i;
          }
        } else {
          arg.append(k, '\\');
          i += k;
        }
        continue;
      }
      if (s[i] == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += s[i++];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// The program word: up to the first blank, or a quoted name.
std::string_view program_word(std::string_view line, std::string_view& tail) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  size_t start = i, end;
  if (i < line.size() && line[i] == '"') {
    start = ++i;
    while (i < line.size() && line[i] != '"') ++i;
    end = i;
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && !is_blank(line[i])) ++i;
    end = i;
  }
  tail = line.substr(i);
  while (!tail.empty() && is_blank(tail.front())) tail.remove_prefix(1);
  return line.substr(start, end - start);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The host file name of a program word: the base name with any DOS or Unix
// directory dropped, ".EXE" or no extension, in lower case; a ".COM"
// program keeps its extension (command.com). "" when the word names no
// program of the system.
std::string host_name(std::string_view word) {
  size_t cut = word.find_last_of("\\/:");
  if (cut != std::string_view::npos) word.remove_prefix(cut + 1);
  std::string_view stem = word;
  bool com = false;
  if (size_t dot = word.rfind('.'); dot != std::string_view::npos) {
    std::string_view ext = word.substr(dot + 1);
    com = same_ignoring_case(ext, "com");
    if (!ext.empty() && !com && !same_ignoring_case(ext, "exe")) return "";
    stem = word.substr(0, dot);
  }
  if (stem.empty() || stem == "." || stem == "..") return "";
  std::string name;
  for (char c : stem) name += ascii_lower(c);
  return com ? name + ".com" : name;
}

// The text-mode programs of the system.
bool is_console(const std::string& name) { return name == "nb400pco" || name == "command.com"; }

// A terminal window program on the PATH when there is a graphical desktop;
// "" when there is none (the console program then shares ours).
std::string terminal_program() {
  const char* display = std::getenv("DISPLAY");
  const char* path = std::getenv("PATH");
  if (!display || !*display || !path) return "";
  std::error_code ec;
  for (const char* term : {"x-terminal-emulator", "xterm"}) {
    std::string_view rest = path;
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (folder.empty() || folder.front() != '/') continue;  // no relative folders
      fs::path candidate = fs::path(folder) / term;
      if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
        return candidate.string();
    }
  }
  return "";
}

// Finds `name` in the program directory, ignoring case; "" when absent.
std::string find_program(const std::string& name) {
  const std::string dir = nbwin::dirs::program_dir();
  std::error_code ec;
  fs::path exact = fs::path(dir) / name;
  if (fs::is_regular_file(exact, ec)) return exact.string();
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string file = entry.path().filename().string();
    if (same_ignoring_case(file, name) && entry.is_regular_file(ec)) return entry.path().string();
  }
  return "";
}

UINT spawn_error(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case EACCES:
    case EPERM: return kAccessDenied;
    case ENOEXEC: return kBadExe;
    case ENOMEM:
    case EAGAIN: return kNoMemory;
    default: return kOutOfMemory;
  }
}

// `console`: a program with no window, given no show command.
UINT spawn(const std::string& path, const std::vector<std::string>& argv, UINT cmd_show,
           std::string_view tail, bool console) {
  std::vector<std::string> env_strings;
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    if (v.rfind("NB400_CMDSHOW=", 0) == 0 || v.rfind("NB400_CMDLINE=", 0) == 0) continue;
    env_strings.emplace_back(v);
  }
  if (!console) {
    env_strings.push_back("NB400_CMDSHOW=" + std::to_string(cmd_show));
    env_strings.push_back("NB400_CMDLINE=" + std::string(tail));
  }
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  pid_t pid = 0;
  int err = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argp.data(), envp.data());
  if (err) return spawn_error(err);
  // The desktop never waits for what it starts; a waiter per child keeps it
  // from lingering as a zombie without touching anyone else's children.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // Any value of 32 or more reads as success; this one is stable per child.
  return 32 + static_cast<UINT>(pid) % (0x10000 - 32);
}

}  // namespace

extern "C" UINT WinExec(LPCSTR cmdline, UINT cmd_show) {
  std::string_view line = cmdline ? cmdline : "";
  std::string_view tail;
  std::string_view word = program_word(line, tail);
  std::string name = host_name(word);
  std::string path = name.empty() ? "" : find_program(name);

  nbwin::testing::WinExecCall call;
  call.cmdline = std::string(line);
  call.cmd_show = cmd_show;
  call.program = path;
  UINT result = kFileNotFound;
  if (!path.empty()) {
    call.argv.push_back(path);
    for (auto& a : split_tail(tail)) call.argv.push_back(std::move(a));
    call.console = is_console(name);
    if (call.console) call.terminal = terminal_program();
    State& s = state();
    if (s.recording) {
      result = s.record_result;
    } else if (access(path.c_str(), X_OK) != 0) {
      result = kAccessDenied;
    } else if (!call.terminal.empty()) {
      // "-e" takes the program and its arguments as they are, no shell.
      std::vector<std::string> argv = {call.terminal, "-e"};
      argv.insert(argv.end(), call.argv.begin(), call.argv.end());
      result = spawn(call.terminal, argv, cmd_show, tail, true);
      if (result < 32) result = spawn(path, call.argv, cmd_show, tail, true);
    } else {
      result = spawn(path, call.argv, cmd_show, tail, call.console);
    }
  }
  if (state().recording) {
    call.result = result;
    state().calls.push_back(std::move(call));
  }
  return result;
}

namespace nbwin::testing {

void record_winexec(UINT result) {
  state().recording = true;
  state().record_result = result;
}

void stop_recording_winexec() { state().recording = false; }
std::vector<WinExecCall> winexec_calls() { return state().calls; }
void clear_winexec_calls() { state().calls.clear(); }

}  // namespace nbwin::testing
