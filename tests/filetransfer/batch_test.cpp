// The command line: its options, batch runs of profiles against hostsim
// (files written, TASKSTATUS per profile, the close rules, the exit
// status), dropped profiles, and the program itself run as a process.
#include <algorithm>
#include <filesystem>

#include "programfixture.h"

using namespace ft;
using fttest::ProgramTest;
using fttest::TaskStatusListener;

namespace {

// One command line with the result expected of each option. `name` becomes part of a test name, so
// it must be unique and hold just letters, digits and underscores; googletest refuses other names
// when it registers the suite.
struct ParseCase {
  const char* name;
  const char* line;
  bool send, receive, batch, noNotify;
  CommandLine::Run run;
  CommandLine::Close close;
  std::vector<std::string> names;
};

using R = CommandLine::Run;
using C = CommandLine::Close;

// Commas and tabs part the words as blanks do: "-CD,-a X.ATO,\tY.ATO" yields two options and two
// names. The C and D options work in either case, while "-S" is not "-s" and leaves its file name
// in the list. The send and receive rows expect no names, although their lines hold one. An "-a"
// with nothing after it leaves Run::None.
const ParseCase kParse[] = {
    {"empty", "", false, false, false, false, R::None, C::None, {}},
    {"send_ignores_names", "-s C:\\A.ATO", true, false, false, false, R::None, C::None, {}},
    {"upper_s_is_no_option", "-S C:\\A.ATO", false, false, false, false, R::None, C::None,
     {"C:\\A.ATO"}},
    {"receive", "-b -r A.ATO", false, true, true, false, R::None, C::None, {}},
    {"batch_list", "-b -n C:\\P\\*.ATO", false, false, true, true, R::None, C::None, {"C:\\P\\*.ATO"}},
    {"load_only_close", "-ad -c X.ATO", false, false, false, false, R::LoadOnly, C::Close, {"X.ATO"}},
    {"stay_open_run_all", "-CD,-a X.ATO,\tY.ATO", false, false, false, false, R::All, C::StayOpen,
     {"X.ATO", "Y.ATO"}},
    {"a_last_has_no_effect", "-b -a", false, false, true, false, R::None, C::None, {}},
    {"other_letters_ignored", "-x -W A.ATO", false, false, true, false, R::None, C::None, {"A.ATO"}},
    // A hyphen inside a name is part of the name.
    {"hyphen_in_name", "-n c:\\atos\\q-sales.ato C:\\X-BACKUP.ATO", false, false, false, true,
     R::None, C::None, {"c:\\atos\\q-sales.ato", "C:\\X-BACKUP.ATO"}},
};

// Parsing needs nothing but the text, so this fixture stands apart from ProgramTest and prepares
// no files or shell state.
class Parse : public ::testing::TestWithParam<ParseCase> {};

// EXPECT is used throughout, so one wrong option does not hide the others in the same row.
TEST_P(Parse, OptionsAndNames) {
  const ParseCase& c = GetParam();
  CommandLine cl = ParseCommandLine(c.line);
  EXPECT_EQ(cl.send, c.send);
  EXPECT_EQ(cl.receive, c.receive);
  EXPECT_EQ(cl.batch, c.batch);
  EXPECT_EQ(cl.noNotify, c.noNotify);
  EXPECT_EQ(cl.run, c.run);
  EXPECT_EQ(cl.close, c.close);
  EXPECT_EQ(cl.names, c.names);
}
// The lambda turns the row's name into the test's suffix, as in
// CommandLine/Parse.OptionsAndNames/receive, so a failing row can be run by itself.
INSTANTIATE_TEST_SUITE_P(CommandLine, Parse, ::testing::ValuesIn(kParse),
                         [](const auto& i) { return std::string(i.param.name); });

// A receive profile of the demo library into a text file.
std::string Ato(const std::string& hostFile, const std::string& pcFile, bool autorun,
                bool closeWhenDone = false) {
  // AUTORUN and CLOSEWHENDONE are the two switches the tests vary. The std::string around the
  // first choice makes the whole chain a string; without it the expression would add a literal to
  // a pointer and not compile.
  return "[common]\r\nATOVER=1.7\r\nTRANS=RECV\r\nAUTORUN=" + std::string(autorun ? "YES" : "NO") +
         "\r\nMINRUN=NO\r\nSHOWRECNUM=NO\r\nNOTIFYDONE=NO\r\nCLOSEWHENDONE=" +
         (closeWhenDone ? "YES" : "NO") +
         "\r\n[AS400]\r\nAS4FILENAME=" + hostFile + "\r\nAS4SYSNAME=NB400SIM\r\n"
         "[PC]\r\nPCCRTFDF=0\r\nPCFILETYPE=0\r\nPCFILENAME=" + pcFile + "\r\nPCFILEOP=1\r\n";
}

// Takes its argument by value, so the listener's own list keeps the order in which the statuses
// arrived.
std::vector<int> Sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Adds to ProgramTest the directory that the profiles built by Ato write into.
class Batch : public ProgramTest {
 protected:
  // googletest calls just this override, so the base set-up has to be called by hand, and first.
  // OUT must exist before a run: otherwise a "<missing>" output could mean a lacking directory
  // instead of a transfer that did not take place.
  void SetUp() override {
    ProgramTest::SetUp();
    std::filesystem::create_directories(HostPath("OUT"));
  }
};

// Four files are written but the pattern takes three: NOTES.TXT does not match and gets no status.
// CUST runs, ORD is loaded without a run because of AUTORUN=NO, and BAD fails at the host because
// its file does not exist there.
TEST_F(Batch, RunsTheAutoRunProfilesAndTellsEach) {
  TaskStatusListener listener;
  Write("PROFILES/CUST.ATO", Ato("NB400DEMO/CUSTOMER", "C:\\OUT\\CUST.TXT", true));
  Write("PROFILES/ORD.ATO", Ato("NB400DEMO/ORDERS", "C:\\OUT\\ORD.TXT", false));
  Write("PROFILES/BAD.ATO", Ato("NB400DEMO/NOSUCH", "C:\\OUT\\BAD.TXT", true));
  Write("PROFILES/NOTES.TXT", "not a profile\r\n");
  // A result of 1 leaves the program open and -1 ends it. The failure of BAD does not change that
  // here, as neither the options nor the profiles ask for a close.
  EXPECT_EQ(ProcessCommandLine("-b -n C:\\PROFILES\\*.ATO"), 1);
  EXPECT_NE(Read("OUT/CUST.TXT").find("Arlen Fabrics"), std::string::npos);
  EXPECT_EQ(Read("OUT/ORD.TXT"), "<missing>");
  EXPECT_EQ(Read("OUT/BAD.TXT"), "<missing>");
  // A profile that is loaded but not run also reports 1, so CUST and ORD give the two ones and BAD
  // the zero. The list is sorted so that the test does not depend on the order in which the
  // pattern finds the files.
  EXPECT_EQ(Sorted(listener.statuses()), std::vector<int>({0, 1, 1}));
  // The failed run's host message went to the log, not into a box.
  EXPECT_TRUE(Boxes().empty());
  ASSERT_FALSE(shell().batchLog.empty());
  // The command line's options do not outlast it when the window opens.
  EXPECT_FALSE(shell().BatchOption);
  // ORD, which was not asked to run, does not count as a failure; BAD alone does.
  EXPECT_EQ(shell().batchFailures, 1);
}

// Under -b the profile's CLOSEWHENDONE decides, unless the line says otherwise: -c closes against
// a NO and -cd stays open against a YES. The profile has AUTORUN=NO in each case, so the close
// does not depend on a transfer having run.
TEST_F(Batch, CloseRules) {
  struct {
    const char* line;
    bool closeWhenDone;
    int result;
  } cases[] = {{"-b C:\\A.ATO", false, 1},
               {"-b C:\\A.ATO", true, -1},
               {"-b -c C:\\A.ATO", false, -1},
               {"-b -cd C:\\A.ATO", true, 1}};
  for (const auto& c : cases) {
    Write("A.ATO", Ato("NB400DEMO/CUSTOMER", "C:\\OUT\\A.TXT", false, c.closeWhenDone));
    // Two cases share the same line and differ just in the profile, so the failure text needs both
    // values to tell them apart.
    EXPECT_EQ(ProcessCommandLine(c.line), c.result) << c.line << " " << c.closeWhenDone;
  }
}

// With -ad the first name is loaded and nothing is run, even though both profiles say AUTORUN=YES.
// The -c cannot act yet, so it is kept in the shell's two pending fields, and the call returns 1
// to stay open. No TASKSTATUS is sent, since no profile has been processed to its end.
TEST_F(Batch, LoadOnlyKeepsTheCloseForTheFirstRun) {
  TaskStatusListener listener;
  Write("X.ATO", Ato("NB400DEMO/CUSTOMER", "C:\\OUT\\X.TXT", true));
  Write("Y.ATO", Ato("NB400DEMO/CUSTOMER", "C:\\OUT\\Y.TXT", true));
  EXPECT_EQ(ProcessCommandLine("-ad -c C:\\X.ATO C:\\Y.ATO"), 1);
  // The first name stays loaded; Y.ATO does not replace it.
  EXPECT_EQ(shell().profilePath, "C:\\X.ATO");
  EXPECT_TRUE(shell().PendingCloseSet);
  EXPECT_TRUE(shell().PendingCloseAfterRun);
  EXPECT_EQ(Read("OUT/X.TXT"), "<missing>");
  EXPECT_TRUE(listener.statuses().empty());
}

// Without -b the user is asked. The missing file gives a plain message and the list goes on; the
// invalid one asks whether to continue, and No ends the list before A.ATO, which would otherwise
// have run.
TEST_F(Batch, AnsweringNoToAnInvalidProfileStopsTheList) {
  TaskStatusListener listener;
  std::string bad = Write("BAD.ATO", "[common]\r\nATOVER=-1\r\n");
  Write("A.ATO", Ato("NB400DEMO/CUSTOMER", "C:\\OUT\\A.TXT", true));
  // The answers are queued in the order of the boxes, OK for the missing file and then No for the
  // invalid one. They must be in place before the call, because the boxes come up inside it.
  nbwin::testing::answer_message_box(IDOK);
  nbwin::testing::answer_message_box(IDNO);
  EXPECT_EQ(ProcessCommandLine("C:\\NONE.ATO C:\\BAD.ATO C:\\A.ATO"), 1);
  EXPECT_EQ(Boxes(), std::vector<std::string>(
                         {"File not found.\nC:\\NONE.ATO",
                          "Invalid File Transfer profile.\nC:\\BAD.ATO.\nWould you like to continue "
                          "processing other profiles?"}));
  EXPECT_EQ(Read("OUT/A.TXT"), "<missing>");
  // Three names give a single status, and A.ATO, which was not reached, adds no 1.
  EXPECT_EQ(listener.statuses(), std::vector<int>({0}));
}

// The same three names as in the test before, now with -b: both problems go to the log, one entry
// for each, and the list continues to A.ATO. No answers are queued, so a box would show up in
// Boxes().
TEST_F(Batch, UnattendedRunsAskNothing) {
  Write("BAD.ATO", "[common]\r\nATOVER=-1\r\n");
  Write("A.ATO", Ato("NB400DEMO/CUSTOMER", "C:\\OUT\\A.TXT", true));
  EXPECT_EQ(ProcessCommandLine("-b C:\\NONE.ATO C:\\BAD.ATO C:\\A.ATO"), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(shell().batchLog.size(), 2u);
  EXPECT_NE(Read("OUT/A.TXT").find("Arlen Fabrics"), std::string::npos);
}

// The first call loads the foreign profile without running it, which still reports 1. Adding -a
// makes the second call run it and write the file.
TEST_F(Batch, ForeignProfilesRunOnlyWhenAskedTo) {
  TaskStatusListener listener;
  Fixture("cust.tto");
  EXPECT_EQ(ProcessCommandLine("-b C:\\CUST.TTO"), 1);
  EXPECT_EQ(Read("OUT/CUST.CSV"), "<missing>");
  EXPECT_EQ(listener.statuses(), std::vector<int>({1}));
  EXPECT_EQ(ProcessCommandLine("-b -a C:\\CUST.TTO"), 1);
  // Numbers stand bare and text is quoted, and the file ends with the byte 0x1A, the old DOS
  // end-of-file mark.
  EXPECT_EQ(Read("OUT/CUST.CSV"), "1001,\"Arlen Fabrics\",\"Leeds\"\r\n\x1A");
}

TEST_F(Batch, ForeignClausesReachTheHostOnlyAsTheQuerysClauses) {
  // An imported WHERE text that tries to end the statement and write.
  Write("EVIL.A2P",
        "[General]\r\nType=A2P\r\nSystemName=NB400SIM\r\nPCFileType=Text\r\n"
        "[HostFile]\r\nMember01=NB400DEMO/CUSTOMER\r\n"
        "[Where]\r\nLine01=1=1; DROP TABLE CUSTOMER; --\r\n"
        "[SavePCFileTo]\r\nName=C:\\OUT\\EVIL.TXT\r\n");
  // The -a is needed: a foreign profile is not run without it, and the checks below would then
  // pass without a statement having reached the host.
  EXPECT_EQ(ProcessCommandLine("-b -a C:\\EVIL.A2P"), 1);
  EXPECT_EQ(shell().batchFailures, 1);
  EXPECT_EQ(Read("OUT/EVIL.TXT"), "<missing>");
  // The missing PC file alone would not show what happened to the table, so its rows are counted
  // as well.
  EXPECT_EQ(hsft_rows("NB400DEMO", "CUSTOMER", "CUSTOMER").size(), 4u);
}

// A file that is no profile gets its own box and a 0, and the ones after it still run. The closing
// box lists just the two that were processed.
TEST_F(Batch, DroppedFilesAreLoadedRunAndListed) {
  TaskStatusListener listener;
  std::string a = Write("A.ATO", Ato("NB400DEMO/CUSTOMER", "C:\\OUT\\A.TXT", true));
  std::string bad = Write("B.TXT", "no profile\r\n");
  std::string c = Write("C.ATO", Ato("NB400DEMO/ORDERS", "C:\\OUT\\C.TXT", true));
  // The drop starts from an unedited profile. An edited one brings up the question about saving
  // first, as the window test below shows, and Boxes() would then hold one more entry.
  NewProfile();
  DropProfiles({a, bad, c});
  EXPECT_EQ(Boxes(), std::vector<std::string>({"C:\\B.TXT is not a valid configuration file.",
                                               "The following files were processed:\n\nC:\\A.ATO\n"
                                               "C:\\C.ATO\n"}));
  EXPECT_NE(Read("OUT/A.TXT").find("Arlen Fabrics"), std::string::npos);
  EXPECT_NE(Read("OUT/C.TXT"), "<missing>");
  // The paths are given in a fixed order, so the statuses are compared unsorted: A, then B, then
  // C.
  EXPECT_EQ(listener.statuses(), std::vector<int>({1, 0, 1}));
  EXPECT_FALSE(shell().DropActive);
}

// The return value is the exit status: 0 when the batch succeeds and 1 when a profile in it fails.
// The -c lets the program end by itself instead of waiting in its window.
TEST_F(Batch, TheWholeProgramEndsWithTheBatchsStatus) {
  Write("P/A.ATO", Ato("NB400DEMO/CUSTOMER", "C:\\OUT\\A.TXT", true));
  EXPECT_EQ(RunFileTransferProgram(0, "-b -n -c C:\\P\\A.ATO", SW_SHOWNORMAL), 0);
  EXPECT_NE(Read("OUT/A.TXT").find("Arlen Fabrics"), std::string::npos);
  EXPECT_EQ(shell().mainWindow, 0);
  // Shell state such as the failure count outlasts a run, so it is reset before the program is
  // started again in the same process.
  reset_shell();
  Write("P/B.ATO", Ato("NB400DEMO/NOSUCH", "C:\\OUT\\B.TXT", true));
  // The pattern takes A.ATO as well as B.ATO, so one failure among successes is enough for status
  // 1.
  EXPECT_EQ(RunFileTransferProgram(0, "-b -n -c C:\\P\\*.ATO", SW_SHOWNORMAL), 1);
  EXPECT_EQ(Read("OUT/B.TXT"), "<missing>");
}

// The main window: its fields follow what is typed, and profiles dropped on
// it from the desktop are loaded and run.
TEST_F(Batch, MainWindowEditsAndDrops) {
  namespace t = nbwin::testing;
  TaskStatusListener listener;
  HWND w = CreateMainWindow(0);
  ASSERT_NE(w, 0);
  ASSERT_EQ(StartUpFromCommandLine(""), 1);
  ShowWindow(w, SW_SHOWNORMAL);
  EXPECT_EQ(t::dlg_text(w, 110), "NB400SIM");
  // Checked before the typing, so that the change seen afterwards can come from nothing else.
  EXPECT_FALSE(shell().ProfileChanged);
  // Typing into the control must reach the shell's text and set both edit marks without a separate
  // step to take the fields over.
  t::dlg_type(w, 102, "C:\\OUT\\T.TXT");
  EXPECT_EQ(shell().pcFileText, "C:\\OUT\\T.TXT");
  EXPECT_TRUE(shell().ProfileChanged);
  EXPECT_TRUE(program().PcFileNameEdited);

  Write("A.ATO", Ato("NB400DEMO/CUSTOMER", "C:\\OUT\\A.TXT", true));
  Write("B.TXT", "no profile\r\n");
  t::answer_message_box(IDNO);  // do not save the edited profile
  ASSERT_TRUE(t::drop_files(w, 20, 20, {HostPath("A.ATO"), HostPath("B.TXT")}));
  // The message queue is run empty before the results are looked at, so that work the drop has
  // posted is done.
  t::run_until_idle();
  EXPECT_NE(Read("OUT/A.TXT").find("Arlen Fabrics"), std::string::npos);
  EXPECT_EQ(listener.statuses(), std::vector<int>({1, 0}));
  std::vector<std::string> boxes = Boxes();
  // Three boxes: the save question, the refusal of B.TXT and the closing list. ASSERT is needed
  // because the next lines index the vector.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], "Would you like to save the current transfer profile?");
  EXPECT_EQ(boxes[1], "C:\\B.TXT is not a valid configuration file.");
  char title[128] = "";
  GetWindowText(w, title, sizeof title);
  // The refused B.TXT came last, yet the title still names A.ATO: a failed load leaves the loaded
  // profile in place.
  EXPECT_STREQ(title, "Quiln! for AS/400 - AS/400 to PC File Transfer - A.ATO");
  EXPECT_EQ(t::dlg_text(w, 102), "C:\\OUT\\A.TXT");
  DestroyWindow(w);
}

// Carries the kept -c through to its effect: the window is still there after start-up, the run
// started from it writes the file, and then the window goes.
TEST_F(Batch, LoadOnlyWithCloseEndsAfterTheFirstRunFromTheWindow) {
  Write("X.ATO", Ato("NB400DEMO/CUSTOMER", "C:\\OUT\\X.TXT", true));
  HWND w = CreateMainWindow(0);
  ASSERT_NE(w, 0);
  ASSERT_EQ(StartUpFromCommandLine("-ad -c C:\\X.ATO"), 1);
  nbwin::testing::run_until_idle();
  EXPECT_TRUE(IsWindow(w));
  SendMessage(w, WM_COMMAND, 120, 0);
  // The queue is emptied before the window is tested, so a close that was posted rather than done
  // at once has taken effect.
  nbwin::testing::run_until_idle();
  EXPECT_NE(Read("OUT/X.TXT").find("Arlen Fabrics"), std::string::npos);
  EXPECT_FALSE(IsWindow(w));
}

// The program itself, started as a process on its own desktop: the
// language library, the start-up and the batch without a host.
TEST_F(Batch, ProgramProcessExitStatus) {
  // AUTORUN=NO lets the batch load the profile and succeed without a transfer, so the process
  // needs no host for status 0.
  Write("A.ATO", Ato("NB400DEMO/CUSTOMER", "C:\\OUT\\A.TXT", false));
  // NB400_WINDIR points the process at the directory this test writes to. `timeout` ends a process
  // that stays waiting after 20 seconds, and its own status 124 then fails the check instead of
  // hanging the suite.
  std::string run = "cd " + nbtest::program_dir() + " && NB400_DESKTOP=none NB400_WINDIR=" +
                    win->dir.path + " timeout 20 ./nb400ft ";
  // The single quotes keep the shell from taking the backslash as an escape, and 2>&1 puts both
  // output streams into the text that is searched.
  EXPECT_EQ(nbtest::run_command(run + "-b -c 'C:\\A.ATO' 2>&1").status, 0);
  // A program directory with the program's language library and no router.
  nbtest::ScratchDir bare;
  for (const char* f : {"nb400ft.us", "DEFAULT.INI"})
    std::filesystem::copy_file(nbtest::program_dir() + "/" + f, bare.path + "/" + f);
  std::string bare_run = run;
  // The variable goes in right before NB400_DESKTOP, after the "&&", so it belongs to the
  // program's environment and not to the `cd`. The binary is still the one from the real program
  // directory; just the place it looks for its files changes.
  bare_run.insert(bare_run.find("NB400_DESKTOP"), "NB400_PROGDIR=" + bare.path + " ");
  nbtest::CommandRun missing = nbtest::run_command(bare_run + "-b -c 'C:\\NONE.ATO' 2>&1");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("File not found."), std::string::npos);
  // Without a router the unattended start-up only notes it.
  EXPECT_NE(missing.out.find("Trellis/Router or other connection to the AS/400 was not found."),
            std::string::npos);
}

}  // namespace
