// Test support shared by every test binary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nbtest {

// ../shared/testdata beside the source tree, or "" when it is absent.
std::string testdata_dir();
// A test's own fixtures directory in the source tree (tests/fixtures).
std::string fixtures_dir();
// The build's program directory (programs, modules, .res files).
std::string program_dir();

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
};

// Points the platform's per-user folder (NB400_WINDIR) at a fresh scratch
// directory for the life of the object, so tests never touch the real one.
struct ScopedWinDir {
  ScopedWinDir();
  ~ScopedWinDir();
  ScratchDir dir;
  std::string old;
  bool had_old = false;
};

// Points the program directory (NB400_PROGDIR) at `dir` for the life of the
// object, then puts back what was there.
struct ScopedProgDir {
  explicit ScopedProgDir(const std::string& dir);
  ~ScopedProgDir();
  ScopedProgDir(const ScopedProgDir&) = delete;
  ScopedProgDir& operator=(const ScopedProgDir&) = delete;
  std::string old;
  bool had_old = false;
};

// Bytes from hex digits; anything else between them (blanks) is passed over.
std::vector<uint8_t> hex(const std::string& text);

// A shell command's standard output and exit status (-1 when it could not
// be started or did not exit normally).
struct CommandRun {
  int status = -1;
  std::string out;
};
CommandRun run_command(const std::string& cmd);

}  // namespace nbtest

// Skips the current test when the shared real-host recordings are absent.
#define NB_REQUIRE_TESTDATA()                                          \
  do {                                                                 \
    if (nbtest::testdata_dir().empty()) GTEST_SKIP() << "no testdata"; \
  } while (0)
