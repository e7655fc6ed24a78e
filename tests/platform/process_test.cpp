// WinExec: program lookup in the program directory, argv splitting, the
// show command, error results; and one real start of a program.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"
#include "win/process.h"
#include "win/user.h"
#include "win/testing_kernel.h"

namespace {

// The temporary stream is closed at the end of its statement, so the text is on disk before the
// mode changes, and no open writer is left that would stop the system from executing the file. The
// chmod gives the exact mode, whatever the umask is.
void write_file(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

// A program directory of its own, with a few programs in it.
struct ProgramDir : ::testing::Test {
  nbtest::ScratchDir dir;
  // Built from dir.path, so it must be declared after dir; members are destroyed in reverse order,
  // so the folder outlives this setting.
  nbtest::ScopedProgDir prog{dir.path};

  void SetUp() override {
    write_file(dir.path + "/nb400prt", "#!/bin/sh\n", 0755);
    write_file(dir.path + "/NB400FT", "#!/bin/sh\n", 0755);  // found ignoring case
    write_file(dir.path + "/readme", "text\n", 0644);        // not executable
    mkdir((dir.path + "/jotboard").c_str(), 0755);          // a directory is no program
    nbwin::testing::clear_winexec_calls();
  }
  // Recording outlasts a single call. It is switched off here, even after a failed ASSERT, so that
  // the next test starts real programs.
  void TearDown() override {
    nbwin::testing::stop_recording_winexec();
    nbwin::testing::clear_winexec_calls();
  }
};

TEST_F(ProgramDir, LooksUpAndSplitsAsTheDesktopDid) {
  struct Case {
    const char* cmdline;
    const char* program;  // file name found, "" for none
    std::vector<std::string> args;
    UINT result;
  };
  // Backslashes matter just before a quote. Two and a quote give one backslash and open a quoted
  // part, so a\\"b c" becomes a\b c; three and a quote give a backslash and a literal quote.
  // Elsewhere, as in C:\dir\file.txt, they are plain characters. Shell signs such as ; and $( )
  // are ordinary text.
  const Case cases[] = {
      {"nb400prt.exe /N3", "nb400prt", {"/N3"}, 40},
      {"NB400PRT.EXE /N3 /C", "nb400prt", {"/N3", "/C"}, 40},
      {"nb400prt", "nb400prt", {}, 40},
      {"  nb400prt.   a  b ", "nb400prt", {"a", "b"}, 40},
      {"C:\\NB400\\NB400FT.EXE -s", "NB400FT", {"-s"}, 40},  // directory dropped
      {"P:nb400ft.exe -r", "NB400FT", {"-r"}, 40},
      {"/usr/bin/nb400ft -r", "NB400FT", {"-r"}, 40},
      {"\"nb400prt.exe\" x", "nb400prt", {"x"}, 40},
      {"nb400prt \"a b\" c", "nb400prt", {"a b", "c"}, 40},
      {"nb400prt a\"b c\"d", "nb400prt", {"ab cd"}, 40},
      {"nb400prt \\\"x\\\"", "nb400prt", {"\"x\""}, 40},
      {"nb400prt a\\\\\"b c\"", "nb400prt", {"a\\b c"}, 40},
      {"nb400prt a\\\\\\\"b", "nb400prt", {"a\\\"b"}, 40},
      {"nb400prt C:\\dir\\file.txt", "nb400prt", {"C:\\dir\\file.txt"}, 40},
      {"nb400prt \"\" x", "nb400prt", {"", "x"}, 40},
      {"nb400prt \"unterminated arg", "nb400prt", {"unterminated arg"}, 40},
      {"nb400prt ;rm -rf / $(x) `y` | z", "nb400prt", {";rm", "-rf", "/", "$(x)", "`y`", "|", "z"}, 40},
      {"AUTOSIGN.EXE", "", {}, 2},
      {"COMMAND.COM /c dir", "", {}, 2},
      {"nb400prt.com", "", {}, 2},
      {"nb400prt.bat", "", {}, 2},
      {"jotboard.exe /PAD", "", {}, 2},
      {"..\\..\\bin\\sh", "", {}, 2},
      {"..", "", {}, 2},
      {"", "", {}, 2},
      {"   ", "", {}, 2},
      {"readme", "readme", {}, 40},  // recording skips the start itself
  };
  // While recording, a program that is found answers 40 without being started; a failed lookup
  // still answers 2.
  nbwin::testing::record_winexec(40);
  for (const auto& c : cases) {
    // Cleared for each case so that exactly one entry is expected, at index 0.
    nbwin::testing::clear_winexec_calls();
    EXPECT_EQ(WinExec(c.cmdline, 5), c.result) << c.cmdline;
    auto calls = nbwin::testing::winexec_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cmdline, c.cmdline);
    EXPECT_EQ(calls[0].cmd_show, 5u);
    if (*c.program) {
      // The path carries the name as it is spelled on disk, not as it was typed: NB400PRT.EXE
      // finds nb400prt.
      EXPECT_EQ(calls[0].program, dir.path + "/" + c.program) << c.cmdline;
      ASSERT_FALSE(calls[0].argv.empty());
      EXPECT_EQ(calls[0].argv[0], calls[0].program);
      EXPECT_EQ(std::vector<std::string>(calls[0].argv.begin() + 1, calls[0].argv.end()), c.args)
          << c.cmdline;
    } else {
      // A failed lookup is recorded as well, with no program and no arguments.
      EXPECT_EQ(calls[0].program, "") << c.cmdline;
      EXPECT_TRUE(calls[0].argv.empty());
    }
  }
  EXPECT_EQ(WinExec(nullptr, 1), 2u);
}

TEST_F(ProgramDir, StartsTheProgramWithArgvAndShowCommand) {
  std::string out = dir.path + "/out.txt";
  // Prints each argument in brackets, which shows where one ends. The output goes to a .tmp file
  // that is then renamed, so the waiting loop sees either no file or a complete one.
  write_file(dir.path + "/echoargs",
             "#!/bin/sh\n"
             "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo;"
             "  echo \"show=$NB400_CMDSHOW\"; echo \"tail=$NB400_CMDLINE\"; } > \"$OUTFILE.tmp\"\n"
             "mv \"$OUTFILE.tmp\" \"$OUTFILE\"\n",
             0755);
  setenv("OUTFILE", out.c_str(), 1);
  setenv("NB400_CMDSHOW", "99", 1);  // a stale value from our own start is replaced
  UINT r = WinExec("ECHOARGS.EXE /N7 \"two words\" $HOME;x", 4);
  // The started program received its environment at the start, so the variables can go before it
  // has finished.
  unsetenv("OUTFILE");
  unsetenv("NB400_CMDSHOW");
  ASSERT_GE(r, 32u);
  std::string got;
  // WinExec does not wait for the program. This polls up to 500 times with 10 ms pauses, about
  // five seconds, before the comparison fails on empty text.
  for (int i = 0; i < 500 && got.empty(); ++i) {
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    got = ss.str();
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The arguments arrive split and unquoted, while the tail keeps the command line's own quotes.
  // $HOME stays as written because no shell expands it.
  EXPECT_EQ(got,
            "[/N7][two words][$HOME;x]\n"
            "show=4\n"
            "tail=/N7 \"two words\" $HOME;x\n");
}

// Reads a file some program writes, waiting until it appears.
std::string read_when_there(const std::string& path) {
  // Empty content counts as not there yet. After about five seconds the result is returned empty,
  // and the caller's comparison reports it.
  std::string got;
  for (int i = 0; i < 500 && got.empty(); ++i) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    got = ss.str();
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return got;
}

// Sets an environment variable for one test, or unsets it (nullptr).
struct ScopedEnv {
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. had_
    // tells an unset variable from an empty one.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }
  std::string name_, old_;
  bool had_ = false;
};

// A script that writes its arguments and the show command it was given.
const char* kArgsScript =
    "#!/bin/sh\n"
    "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo;"
    "  echo \"show=$NB400_CMDSHOW\"; } > \"$OUTFILE.tmp\"\n"
    "/bin/mv \"$OUTFILE.tmp\" \"$OUTFILE\"\n";

TEST_F(ProgramDir, ConsoleProgramsAreFoundAndGetATerminalWindowOnAGraphicalDesktop) {
  nbtest::ScratchDir bin;
  write_file(dir.path + "/nb400pco", "#!/bin/sh\n", 0755);
  write_file(dir.path + "/command.com", "#!/bin/sh\n", 0755);
  write_file(bin.path + "/x-terminal-emulator", "#!/bin/sh\n", 0755);
  struct Case {
    const char* cmdline;
    const char* display;  // nullptr: none
    const char* path;     // "bin": the folder with a terminal program
    const char* program;
    std::vector<std::string> args;
    bool console;
    bool terminal;
  };
  // A terminal window needs three things at once: a console program, a DISPLAY that is not empty,
  // and a terminal program on PATH. The rows take away one at a time and expect the program to be
  // found all the same.
  const Case cases[] = {
      {"NB400PCO.EXE S \"dir /w\"", nullptr, "bin", "nb400pco", {"S", "dir /w"}, true, false},
      {"NB400PCO.EXE S \"dir /w\"", ":5", "bin", "nb400pco", {"S", "dir /w"}, true, true},
      {"NB400PCO.EXE T foldername filename", ":5", "/nonexistent", "nb400pco",
       {"T", "foldername", "filename"}, true, false},
      {"NB400PCO.EXE S x", "", "bin", "nb400pco", {"S", "x"}, true, false},
      {"COMMAND.COM /c dir", ":5", "bin", "command.com", {"/c", "dir"}, true, true},
      {"command /c dir", ":5", "bin", "", {}, false, false},  // a .COM keeps its extension
      {"nb400prt.exe /N1", ":5", "bin", "nb400prt", {"/N1"}, false, false},
  };
  nbwin::testing::record_winexec(40);
  for (const auto& c : cases) {
    ScopedEnv display("DISPLAY", c.display);
    std::string path_value = std::string(c.path) == "bin" ? bin.path : c.path;
    // Lives for one pass of the loop, so each case starts again from the real PATH.
    ScopedEnv path("PATH", path_value.c_str());
    nbwin::testing::clear_winexec_calls();
    EXPECT_EQ(WinExec(c.cmdline, SW_SHOWMINIMIZED), *c.program ? 40u : 2u) << c.cmdline;
    auto calls = nbwin::testing::winexec_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, *c.program ? dir.path + "/" + c.program : "") << c.cmdline;
    // argv holds the helper's own arguments even when a terminal is used; the terminal is reported
    // separately.
    if (*c.program) {
      EXPECT_EQ(std::vector<std::string>(calls[0].argv.begin() + 1, calls[0].argv.end()), c.args);
    }
    EXPECT_EQ(calls[0].console, c.console) << c.cmdline;
    EXPECT_EQ(calls[0].terminal, c.terminal ? bin.path + "/x-terminal-emulator" : "") << c.cmdline;
  }
  // The calls that follow must really start something.
  nbwin::testing::stop_recording_winexec();

  // Started for real: the terminal window runs the helper with its
  // arguments as they are; no show command reaches either.
  std::string out = dir.path + "/out.txt";
  // Replaces the empty terminal script with one that writes down how it was called.
  write_file(bin.path + "/x-terminal-emulator", kArgsScript, 0755);
  {
    ScopedEnv outfile("OUTFILE", out.c_str());
    ScopedEnv display("DISPLAY", ":5");
    // PATH now holds just the scratch folder, so our terminal is the one found. The script calls
    // /bin/mv by its full path for the same reason.
    ScopedEnv path("PATH", bin.path.c_str());
    ASSERT_GE(WinExec("NB400PCO.EXE S \"dir /w\"", SW_SHOWMINIMIZED), 32u);
    // The terminal gets -e, the helper's full path and its arguments, with "dir /w" still in one
    // piece.
    EXPECT_EQ(read_when_there(out), "[-e][" + dir.path + "/nb400pco][S][dir /w]\nshow=\n");
  }
  // With no graphical desktop it shares ours.
  std::remove(out.c_str());
  // Now the helper itself reports its arguments. The first must be T; a terminal in between would
  // have put -e there.
  write_file(dir.path + "/nb400pco", kArgsScript, 0755);
  {
    ScopedEnv outfile("OUTFILE", out.c_str());
    ScopedEnv display("DISPLAY", nullptr);
    ASSERT_GE(WinExec("NB400PCO.EXE T foldername filename", SW_SHOWNORMAL), 32u);
    EXPECT_EQ(read_when_there(out), "[T][foldername][filename]\nshow=\n");
  }
}

TEST_F(ProgramDir, FailuresAnswerBelow32) {
  // The results are the classic codes: 2 for file not found, 5 for access denied, 11 for a bad
  // program format.
  EXPECT_EQ(WinExec("nosuch.exe", 1), 2u);
  EXPECT_EQ(WinExec("readme", 1), 5u);    // present but not executable
  EXPECT_EQ(WinExec("jotboard", 1), 2u);  // a directory
  // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
  // of the escape.
  write_file(dir.path + "/garbage", "\x7f" "ELF not really", 0755);
  // The file has its execute bit, so the lookup succeeds and the failure comes from the start
  // itself, which WinExec still reports to its caller.
  EXPECT_EQ(WinExec("garbage.exe", 1), 11u);
}

}  // namespace
