// WinExec: program lookup in the program directory, argv splitting, the
// show command, error results; and one real start of a program.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"
#include "win/process.h"
#include "win/testing_kernel.h"

namespace {

void write_file(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

// A program directory of its own, with a few programs in it.
struct ProgramDir : ::testing::Test {
  nbtest::ScratchDir dir;
  nbtest::ScopedProgDir prog{dir.path};

  void SetUp() override {
    write_file(dir.path + "/nb400prt", "#!/bin/sh\n", 0755);
    write_file(dir.path + "/NB400FT", "#!/bin/sh\n", 0755);  // found ignoring case
    write_file(dir.path + "/readme", "text\n", 0644);        // not executable
    mkdir((dir.path + "/jotboard").c_str(), 0755);          // a directory is no program
    nbwin::testing::clear_winexec_calls();
  }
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
  nbwin::testing::record_winexec(40);
  for (const auto& c : cases) {
    nbwin::testing::clear_winexec_calls();
    EXPECT_EQ(WinExec(c.cmdline, 5), c.result) << c.cmdline;
    auto calls = nbwin::testing::winexec_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cmdline, c.cmdline);
    EXPECT_EQ(calls[0].cmd_show, 5u);
    if (*c.program) {
      EXPECT_EQ(calls[0].program, dir.path + "/" + c.program) << c.cmdline;
      ASSERT_FALSE(calls[0].argv.empty());
      EXPECT_EQ(calls[0].argv[0], calls[0].program);
      EXPECT_EQ(std::vector<std::string>(calls[0].argv.begin() + 1, calls[0].argv.end()), c.args)
          << c.cmdline;
    } else {
      EXPECT_EQ(calls[0].program, "") << c.cmdline;
      EXPECT_TRUE(calls[0].argv.empty());
    }
  }
  EXPECT_EQ(WinExec(nullptr, 1), 2u);
}

TEST_F(ProgramDir, StartsTheProgramWithArgvAndShowCommand) {
  std::string out = dir.path + "/out.txt";
  write_file(dir.path + "/echoargs",
             "#!/bin/sh\n"
             "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo;"
             "  echo \"show=$NB400_CMDSHOW\"; echo \"tail=$NB400_CMDLINE\"; } > \"$OUTFILE.tmp\"\n"
             "mv \"$OUTFILE.tmp\" \"$OUTFILE\"\n",
             0755);
  setenv("OUTFILE", out.c_str(), 1);
  setenv("NB400_CMDSHOW", "99", 1);  // a stale value from our own start is replaced
  UINT r = WinExec("ECHOARGS.EXE /N7 \"two words\" $HOME;x", 4);
  unsetenv("OUTFILE");
  unsetenv("NB400_CMDSHOW");
  ASSERT_GE(r, 32u);
  std::string got;
  for (int i = 0; i < 500 && got.empty(); ++i) {
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    got = ss.str();
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got,
            "[/N7][two words][$HOME;x]\n"
            "show=4\n"
            "tail=/N7 \"two words\" $HOME;x\n");
}

TEST_F(ProgramDir, FailuresAnswerBelow32) {
  EXPECT_EQ(WinExec("nosuch.exe", 1), 2u);
  EXPECT_EQ(WinExec("readme", 1), 5u);    // present but not executable
  EXPECT_EQ(WinExec("jotboard", 1), 2u);  // a directory
  write_file(dir.path + "/garbage", "\x7f" "ELF not really", 0755);
  EXPECT_EQ(WinExec("garbage.exe", 1), 11u);
}

}  // namespace
