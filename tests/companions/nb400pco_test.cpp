// The DOS helper and its command interpreter as programs: the banner and
// the argument table, the gate on host commands, the confirmation, commands
// that run without a shell, and the key wait.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"
#include "windows.h"

namespace {

// Runs the helper and the interpreter as child processes and compares their exit codes and exact
// output. run() feeds the prepared keys through a pipe, waits for the end and returns what was
// printed. The fixture lays out a configuration file and a tools folder under a scratch Windows
// folder, and each test picks the device through the environment it passes. A recorder script
// placed in the tools folder shows whether a command ran and with which arguments.
struct Outcome {
  int status = -1;  // exit code, -1 when it did not end in time
  std::string out, err;
};

// Returns only when no process holds the write end any more, so run() closes its own copies before
// it gets here.
std::string slurp(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Runs a program of the build with `input` on its standard input; with
// keep_open the input stays open, so only the keys given can end a wait.
Outcome run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const std::string& input, bool keep_open = false) {
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // The child must not keep the parent's ends. With its own copy of in[1] it would never see the
  // end of its input.
  for (int fd : {in[1], out[0], err[0]}) posix_spawn_file_actions_addclose(&fa, fd);
  // The pointer arrays below point into these strings, so both vectors are filled completely
  // first; growing them later could move the text.
  std::vector<std::string> a = args, e;
  std::map<std::string, std::string> all = env;
  // The child gets this environment alone and nothing else from the test's own, so a device is set
  // only when the caller passes one. These three entries replace any the caller gave.
  all["NB400_WINDIR"] = getenv("NB400_WINDIR");
  all["NB400_TESTING"] = "1";
  all["PATH"] = "/usr/bin:/bin";
  for (auto& [k, v] : all) e.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  std::string prog = nbtest::program_dir() + "/" + args[0];
  EXPECT_EQ(posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  if (!keep_open) close(in[1]);
  Outcome r;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  // Output is read only after the program has ended, so it must fit in the pipe buffers. A program
  // that filled one would block here until the deadline.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      // Replaces the status left by SIGKILL, so a timeout is reported as -1 and not as the -2 used
      // for a program ended by a signal.
      status = -1;
      break;
    }
    usleep(5000);
  }
  // Closed only after the program has ended, so the end of input can't be what ended its key wait.
  if (keep_open) close(in[1]);
  r.out = slurp(out[0]);
  r.err = slurp(err[0]);
  close(out[0]);
  close(err[0]);
  r.status = status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : -2);
  return r;
}

const std::string kBanner = "QUILN! for AS/400 \nDazedero Zezavodod\n\n";
// In inputs such as "yk" the first key answers the confirmation and the second this prompt.
const std::string kClosing = "\nPress any key to continue...\n";

class Helper : public ::testing::Test {
 protected:
  void SetUp() override {
    // C: is the per-user folder's c/; the configuration lives in C:\CFG.
    std::string c = windir.dir.path + "/c";
    mkdir(c.c_str(), 0700);
    mkdir((c + "/cfg").c_str(), 0700);
    mkdir((c + "/tools").c_str(), 0700);
    cfg = c + "/cfg/NB400.INI";
    tools = c + "/tools";
    // The folder is made as cfg and named here as CFG, so the tests rely on path lookup that
    // ignores case.
    WriteProfileString("Nimbo!AS400", "ConfigDir", "C:\\CFG");
    write_ini("[Device1]\r\nHostPCCommands=Yes\r\n[Device2]\r\nHostPCCommands=No\r\n"
              "[Common]\r\nPCCommandPath=C:\\TOOLS\r\n");
  }
  void write_ini(const std::string& text) { std::ofstream(cfg, std::ios::binary) << text; }
  // A program in the configured folder that writes its arguments, one a
  // line, into args.txt beside it.
  void add_recorder(const std::string& name) {
    std::string path = tools + "/" + name;
    // The script finds its folder from $0, so args.txt lands in the tools folder whatever the
    // working directory is. The quoted "$@" keeps arguments apart, and the stream is closed at the
    // end of the statement, before anything runs the script.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\necho recorded\n";
    chmod(path.c_str(), 0700);
  }
  // A missing file gives an empty string, which the tests read as "nothing ran". That holds
  // because they always pass the recorder an argument, so a run leaves at least one line.
  std::string recorded() {
    std::ifstream in(tools + "/args.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  nbtest::ScopedWinDir windir;
  std::string cfg, tools;
  const std::map<std::string, std::string> enabled{{"NB400_PCCMD_DEVICE", "1"}};
};

TEST_F(Helper, ArgumentsOtherThanARunRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string middle;
  } cases[] = {
      {{"nb400pco"}, "This program is automatically executed by QUILN! for AS/400 \n"},
      {{"nb400pco", "T", "foldername", "filename"}, "Error: Text Assist is not supported.\n"},
      {{"nb400pco", "s", "ECHO hi"}, "Error: Command line parameter 's' is not recognized\n"},
      {{"nb400pco", "Xyz"}, "Error: Command line parameter 'Xyz' is not recognized\n"},
  };
  for (const Case& c : cases) {
    // One key is enough, because these paths print their message without asking for a
    // confirmation.
    Outcome r = run(c.args, enabled, "k");
    EXPECT_EQ(r.status, 0) << c.args.size();
    EXPECT_EQ(r.out, kBanner + c.middle + kClosing) << c.middle;
  }
}

TEST_F(Helper, RunsAnAllowedCommandAfterShowingIt) {
  Outcome r = run({"nb400pco", "Start", "ECHO hello from the host"}, enabled, "yk");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner +
                       "The host asks to run: ECHO hello from the host\nRun this command (Y/N)? \n"
                       "hello from the host\n" +
                       kClosing);
}

TEST_F(Helper, RefusesWhenHostCommandsAreNotEnabled) {
  add_recorder("RECORD");
  // In order: no device, a device set to No, a device without a section, and a malformed number
  // that must not be read as device 1.
  const std::map<std::string, std::string> cases[] = {
      {}, {{"NB400_PCCMD_DEVICE", "2"}}, {{"NB400_PCCMD_DEVICE", "3"}}, {{"NB400_PCCMD_DEVICE", "1;"}}};
  for (const auto& env : cases) {
    // The "y" is ready in the input, so the refusal does not come from a missing confirmation; the
    // question isn't even printed.
    Outcome r = run({"nb400pco", "S", "RECORD x"}, env, "yk");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "Error: Host PC commands are not enabled for this session.\n" + kClosing);
  }
  EXPECT_EQ(recorded(), "") << "nothing ran";
}

TEST_F(Helper, TheUserCanDeclineTheCommand) {
  add_recorder("RECORD");
  Outcome r = run({"nb400pco", "S", "RECORD x"}, enabled, "nk");
  EXPECT_NE(r.out.find("The command was not run.\n"), std::string::npos);
  EXPECT_EQ(recorded(), "");
}

TEST_F(Helper, ProgramsRunByNameWithTheirArgumentsAndNoShell) {
  add_recorder("record.exe");
  Outcome r = run({"nb400pco", "S", "record a;b $HOME `id` >out"}, enabled, "yk");
  EXPECT_NE(r.out.find("recorded\n"), std::string::npos) << r.out;
  // The arguments arrive as typed: the semicolon did not split the command, $HOME and the
  // backquotes were not expanded, and >out did not redirect. The name was typed without .exe and
  // still found the file.
  EXPECT_EQ(recorded(), "a;b\n$HOME\n`id`\n>out\n");
  // Names with a path, and programs outside the configured folders, are not found.
  for (const char* text : {"C:\\TOOLS\\RECORD", "../tools/record.exe", "sh -c id"}) {
    // PATH does contain sh, so its failure shows that the search does not use PATH.
    Outcome bad = run({"nb400pco", "S", text}, enabled, "yk");
    EXPECT_NE(bad.out.find("Bad command or file name\n"), std::string::npos) << text;
  }
}

TEST_F(Helper, RunWithoutACommandStillClosesAndWaits) {
  Outcome r = run({"nb400pco", "S"}, enabled, "yk");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "The host asks to run: \nRun this command (Y/N)? \n" + kClosing);
}

TEST_F(Helper, AMissingInterpreterIsReportedOnTheErrorOutput) {
  nbtest::ScratchDir empty;
  std::string link = empty.path + "/nb400pco";
  ASSERT_EQ(symlink((nbtest::program_dir() + "/nb400pco").c_str(), link.c_str()), 0);
  std::map<std::string, std::string> env = enabled;
  // This folder holds a link to the helper but no command.com, so starting the interpreter fails
  // while the helper still reaches its closing prompt.
  env["NB400_PROGDIR"] = empty.path;
  Outcome r = run({"nb400pco", "S", "ECHO x"}, env, "yk");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Unable to run COMMAND.COM: No such file or directory\n");
  EXPECT_NE(r.out.find(kClosing), std::string::npos);
}

TEST_F(Helper, OneKeyPressEndsTheWaitEvenAFunctionKey) {
  // Each input is one key, though two of them take several bytes. The explicit length 2 is needed
  // because the string would otherwise end at its leading zero byte. A helper that waited for more
  // would hit the time limit and give status -1.
  for (const std::string& input : {std::string("x"), std::string("\x1b[11~"), std::string("\0;", 2)}) {
    Outcome r = run({"nb400pco", "T"}, enabled, input, /*keep_open=*/true);
    EXPECT_EQ(r.status, 0) << "the helper ended on one key";
  }
}

TEST_F(Helper, InterpreterInternalCommands) {
  // Byte 0x1A is the DOS end-of-file mark, so TYPE must stop before "trailing"; it also turns each
  // CR LF into a plain newline.
  std::ofstream(tools + "/note.txt", std::ios::binary) << "line one\r\nline two\r\n\x1Atrailing";
  // ECHO drops only the one blank after its name: "ECHO  two  blanks" prints " two  blanks", with
  // the second blank kept.
  struct Case {
    std::string line, out;
  } cases[] = {
      {"ECHO  two  blanks", " two  blanks\n"},
      {"echo", "ECHO is on\n"},
      {"REM nothing", ""},
      {"TYPE C:\\TOOLS\\NOTE.TXT", "line one\nline two\n"},
      {"TYPE C:\\TOOLS\\NONE.TXT", "File not found - C:\\TOOLS\\NONE.TXT\n"},
      {"NOSUCH", "Bad command or file name\n"},
  };
  for (const Case& c : cases) {
    // Called directly, the interpreter needs neither a device nor a confirmation, so both the
    // environment and the input are empty.
    Outcome r = run({"command.com", "/c", c.line}, {}, "");
    EXPECT_EQ(r.out, c.out) << c.line;
  }
}

}  // namespace
