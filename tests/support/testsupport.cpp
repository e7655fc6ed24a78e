/*
 * Finds the test folders, and gives tests scratch directories, temporary environment values, hex
 * parsing and shell commands. The scoped objects save a variable's old value when built and put it
 * back when destroyed, so nested ones must end in reverse order. The environment belongs to the
 * whole process, so child commands inherit the changes.
 */
#include "testsupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace nbtest {

namespace fs = std::filesystem;

std::string testdata_dir() {
  fs::path p = fs::path(NB_SOURCE_DIR).parent_path() / "shared" / "testdata";
  std::error_code ec;
  return fs::is_directory(p, ec) ? p.string() : std::string();
}

std::string fixtures_dir() { return (fs::path(NB_SOURCE_DIR) / "tests" / "fixtures").string(); }

std::string program_dir() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

ScratchDir::ScratchDir() {
  std::string tmpl = (fs::temp_directory_path() / "nbtest-XXXXXX").string();
  // mkdtemp() fills in the X's in place; on failure `path` stays empty and the destructor removes
  // nothing.
  if (char* p = mkdtemp(tmpl.data())) path = p;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path.empty()) fs::remove_all(path, ec);
}

namespace {

// `had_old` tells a variable set to an empty string from one not set at all, which restore_env()
// must unset.
void set_env(const char* name, const std::string& value, std::string& old, bool& had_old) {
  if (const char* o = std::getenv(name)) {
    old = o;
    had_old = true;
  }
  setenv(name, value.c_str(), 1);
}

void restore_env(const char* name, const std::string& old, bool had_old) {
  if (had_old)
    setenv(name, old.c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

ScopedWinDir::ScopedWinDir() { set_env("NB400_WINDIR", dir.path, old, had_old); }
// The variable is restored before the member `dir` deletes its folder.
ScopedWinDir::~ScopedWinDir() { restore_env("NB400_WINDIR", old, had_old); }

ScopedProgDir::ScopedProgDir(const std::string& dir) { set_env("NB400_PROGDIR", dir, old, had_old); }
ScopedProgDir::~ScopedProgDir() { restore_env("NB400_PROGDIR", old, had_old); }

std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  // The pending high digit, or -1 when none. For "1F", 1 is held, then 1 << 4 | 15 gives 31.
  // Blanks leave it alone, so "1 F" gives the same byte; an unpaired last digit adds nothing.
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

CommandRun run_command(const std::string& cmd) {
  CommandRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace nbtest
