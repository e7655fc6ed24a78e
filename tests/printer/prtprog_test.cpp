// The printer emulator program in this process, headless, end to end over
// the demonstration adapter: hostsim's printer device sends its spooled
// files, the PDF printer's files are read back with pdftotext and pdfinfo;
// stopping and starting again between files, ending a job in the middle,
// the host going away in the middle of a file, the capture file mode, the
// main window's commands and status panels, and the printer choice.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "appclisten.h"
#include "kxpappc.h"
#include "privatecups.h"
#include "prtdevice.h"
#include "prthost.h"
#include "prtrender.h"
#include "prtshell.h"
#include "scramble.h"
#include "testsupport.h"
#include "win/dirs.h"
#include "win/print.h"
#include "win/profile.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_kernel.h"
#include "win/testing_sna.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the \r\n of the settings as written. The stream is a temporary that closes at
// the end of the statement, so the file is complete before the program reads it.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// What the program and its conversation were at, for a failure's message.
std::string diag() {
  const PrtConv& c = prt_conv();
  // The numbers with a slash between them are pairs: jobs ended and aborted, then the error's step
  // and detail.
  std::string out = "state " + std::to_string(c.state) + " up " + std::to_string(c.session_up) + " awaiting " +
                    std::to_string(c.awaiting) + " taken " + std::to_string(c.records_taken) + " pending " +
                    std::to_string(c.pending) + " jobs " + std::to_string(prt_state().jobs_ended) + "/" +
                    std::to_string(prt_state().jobs_aborted) + " error " + std::to_string(c.error.step) + "/" +
                    std::to_string(c.error.detail) + " primary " + std::to_string(c.primary);
  for (const auto& b : nbwin::testing::message_boxes()) out += "\nbox: " + b.text;
  return out;
}

bool have(const char* tool) { return nbtest::run_command(std::string("command -v ") + tool).status == 0; }

std::string pdftext(const std::string& pdf, bool layout = false) {
  return nbtest::run_command(std::string("pdftotext ") + (layout ? "-layout " : "") + "'" + pdf + "' -").out;
}

// Returns -1 when pdfinfo prints no page count, as for a missing file, so a failed read cannot be
// taken for a document with few pages.
int pdf_pages(const std::string& pdf) {
  const std::string info = nbtest::run_command("pdfinfo '" + pdf + "'").out;
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Runs the printer program inside the test process. SetUp lays out the directories and hostsim's
// default settings; a test then writes its devices with configure(), calls start(), and drives the
// message loop itself with run_until(), since nothing else runs it.
class PrinterProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("pdftotext") || !have("pdfinfo")) GTEST_SKIP() << "poppler-utils not installed";
    // The desktop, the dialogs, the message boxes and the program's state outlive a test in the
    // same process, so what the test before left is cleared before anything is set up.
    nbwin::testing::reset_desktop();
    nbwin::testing::reset_dialogs();
    nbwin::testing::clear_message_boxes();
    nbwin::testing::clear_winexec_calls();
    prt_reset();
    // Static, so that it counts on over all tests of the process; device() builds the number into
    // the device's name.
    static int runs = 0;
    run_ = ++runs;
    // Nothing here creates this socket, so only the PDF printer is there until a test sets up a
    // scheduler of its own.
    setenv("CUPS_SERVER", (win_.dir.path + "/no-cups.sock").c_str(), 1);
    cfg_ = nbwin::dirs::user_dir() + "/cfg";
    fs::create_directories(cfg_);
    // C:\WINDOWS stands for the user directory, so this names the same directory as cfg_, once as
    // the program reads it and once as the test writes it.
    write_file(nbwin::dirs::user_dir() + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
    host();
  }
  void TearDown() override {
    // A test may have ended the program itself, so it is shut down here only while it still
    // exists.
    if (prt_state().created) PrinterShutdown();
    nbwin::testing::stop_recording_winexec();
    unsetenv("HOSTSIM_INI");
    unsetenv("CUPS_SERVER");
  }
  // hostsim's settings: its spooled files (none: its own job).
  void host(const std::string& files = "", int disconnect_after = -1) {
    // Rewrites the whole file, so a second call replaces the settings of the one in SetUp. It has
    // to come before the program starts the conversation it is meant for.
    const std::string ini = win_.dir.path + "/hostsim.ini";
    std::string t = "[System]\r\nName=NB400SIM\r\n[Adapter]\r\nPieceSize=300\r\n[Printer]\r\n";
    if (!files.empty()) t += "Files=" + files + "\r\n";
    // A negative number leaves the key out altogether, while 0 would be written.
    if (disconnect_after >= 0) t += "DisconnectAfter=" + std::to_string(disconnect_after) + "\r\n";
    write_file(ini, t);
    setenv("HOSTSIM_INI", ini.c_str(), 1);
  }
  // With extra "Active=No" the section holds Active twice, and No counts because it stands first.
  // The device's name joins the number, the process and the run: device 1, process 41234 and run 7
  // give P1T234R7.
  std::string device(int n, const std::string& extra = "") const {
    // The extra keys first: the first of two equal keys counts.
    // A device name of its own for each test: hostsim goes on with a
    // device's job where its last session left it.
    return "[Device" + std::to_string(n) + "]\r\n" + extra + "DevType=Printer\r\nPrtType=Laser\r\nTitle=Printer " +
           std::to_string(n) + "\r\nCommBindingID=99\r\nVDev1=P" + std::to_string(n) + "T" +
           std::to_string(getpid() % 1000) + "R" + std::to_string(run_) + "\r\nActive=Yes\r\nTimerTick=1\r\n";
  }
  // The list holds the device numbers separated by blanks, and each number needs its [DeviceN]
  // section among the devices.
  void configure(const std::string& devices, const std::string& list = "1") {
    write_file(cfg_ + "/nb400.ini", "[Common]\r\nDevList=" + list +
                                        "\r\n[Printer]\r\nNXLate0x=prtxlate.us\r\nMXLate0x=prtxlate.mul\r\n" + devices);
  }
  bool start(const char* cmd = "/N1") {
    // PrinterStart gets a writable pointer, so the command line is copied; the copy lives only as
    // long as the call.
    std::string c = cmd;
    return PrinterStart(GetModuleHandle(nullptr), c.data(), SW_SHOWNORMAL);
  }
  // The program's loop until `done` holds (at most `seconds`).
  bool run_until(const std::function<bool()>& done, int seconds = 20) {
    // The condition is tested before each pass and once more after the last one. Tests also pass a
    // condition that is never true, just to keep the program running for some seconds; the loop
    // still ends early when a pass reports that the program is over.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int code = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      if (!PrinterLoopPass(code)) return done();
      // A short sleep between passes, so that waiting does not take up a whole processor.
      usleep(200);
    }
    return done();
  }
  // SendMessage returns only when the command has been handled, including a modal dialog that it
  // opens. An answer to such a dialog has to be set up before this call.
  void command(int id) { SendMessage(prt_state().main, WM_COMMAND, static_cast<WPARAM>(id), 0); }
  static std::vector<std::string> pdfs() {
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    // The error code form gives an empty range when the folder does not exist yet, so no PDFs is a
    // normal answer and not an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(nbwin::printers::pdf_folder(), ec))
      if (e.path().extension() == ".pdf") found.push_back({e.last_write_time(), e.path().string()});
    // Sorted by the time of writing and then by path, so files[0] is the job printed first.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
  }
  // Looks for the first and the last line of built-in file n, counted from 1. Both being there
  // shows that the file was cut at neither end; the lines between are not compared.
  static bool contains_file(const std::string& text, int n) {
    const auto lines = hs_builtin_spool_lines(n);
    return text.find(lines.front()) != std::string::npos && text.find(lines.back()) != std::string::npos;
  }

  // The directory belongs to one test, so PDFs, settings and traces of another test cannot be
  // counted by mistake.
  nbtest::ScopedWinDir win_;
  std::string cfg_;
  int run_ = 0;
};

TEST_F(PrinterProgram, PrintsEachSpooledFileOfTheHostsJobAsAJob) {
  configure(device(1));
  ASSERT_TRUE(start());
  // With no Files key hostsim sends its built-in job, which has three spooled files.
  ASSERT_TRUE(run_until([] { return prt_state().jobs_ended >= 3; })) << diag();
  const auto files = pdfs();
  ASSERT_EQ(files.size(), 3u);
  for (int n = 1; n <= 3; ++n) {
    const std::string text = pdftext(files[static_cast<size_t>(n - 1)]);
    EXPECT_TRUE(contains_file(text, n)) << n << ": " << text;
    // A job's end missed between two files would put the next file's first line into this PDF,
    // which the count of files alone would not explain.
    for (int other = 1; other <= 3; ++other) {
      if (other != n) {
        EXPECT_EQ(text.find(hs_builtin_spool_lines(other).front()), std::string::npos);
      }
    }
  }
  // The third file has more lines than a page holds.
  EXPECT_EQ(pdf_pages(files[2]), 2);
  // The host's identity came with the start-up response.
  EXPECT_EQ(prt_status_left(), "NB400SIM");
  EXPECT_EQ(prt_conv().id.host_type, 0x0560);
  EXPECT_EQ(prt_state().menu_state, PrtMenuState::Connected);
  EXPECT_EQ(prt_state().jobs_aborted, 0);
}

TEST_F(PrinterProgram, PrintsThePickListAndTheLibraryListOfRealHosts) {
  NB_REQUIRE_TESTDATA();
  const std::string dir = nbtest::testdata_dir() + "/real-hosts/";
  // The files are sent in the order of the list, so the pick list is the older PDF.
  host(dir + "picklist.scs, " + dir + "scs-print-sbcs.bin");
  // The page layout's grid, as the pick list was made for.
  configure(device(1, "CPI=OverrideHost\r\n"));
  ASSERT_TRUE(start());
  // Twice the usual time, as the real files are longer than the built-in ones.
  ASSERT_TRUE(run_until([] { return prt_state().jobs_ended >= 2; }, 40));
  const auto files = pdfs();
  ASSERT_EQ(files.size(), 2u);
  const std::string pick = pdftext(files[0], true);
  EXPECT_EQ(pdf_pages(files[0]), 5);
  EXPECT_NE(pick.find("PICK LIST"), std::string::npos);
  EXPECT_NE(pick.find("pub400.com"), std::string::npos);
  const std::string libl = pdftext(files[1], true);
  for (const char* want : {"Library List", "System Library", "General Purpose Library", "L I S T I N G"})
    EXPECT_NE(libl.find(want), std::string::npos) << want << "\n" << libl;
}

TEST_F(PrinterProgram, StoppedBetweenFilesItGoesOnWithTheNextFileWhenStartedAgain) {
  configure(device(1));
  ASSERT_TRUE(start());
  ASSERT_TRUE(run_until([] { return prt_state().jobs_ended >= 1; }));
  // The stop command asks a question inside command(), so the answer is set up first. It is posted
  // and not sent, so the dialog's own loop takes it.
  nbwin::testing::on_next_modal([](HWND dlg) { PostMessage(dlg, WM_COMMAND, 100, 0); });
  command(kCmdStop);
  EXPECT_FALSE(prt_connected());
  EXPECT_TRUE(run_until([] { return prt_state().menu_state == PrtMenuState::Disconnected; }));
  // Paused: nothing more arrives.
  const uint32_t taken = prt_conv().records_taken;
  // Runs the loop for a full second with a condition that never holds; the count of records must
  // be the same afterwards.
  run_until([] { return false; }, 1);
  EXPECT_EQ(prt_conv().records_taken, taken);
  command(kCmdStart);
  // The count of ended jobs goes on over the stop, so 3 includes the file printed before it.
  ASSERT_TRUE(run_until([] { return prt_state().jobs_ended >= 3; }));
  const auto files = pdfs();
  // Exactly three files show that the restart neither lost a file nor printed one twice.
  ASSERT_EQ(files.size(), 3u);
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(contains_file(pdftext(files[static_cast<size_t>(n - 1)]), n)) << n;
}

TEST_F(PrinterProgram, TheErrorReplyEndsTheJobInTheMiddleAndTheHostGoesOn) {
  configure(device(1));
  ASSERT_TRUE(start());
  // An open job means that the first file has begun and not ended, which is the only moment when
  // the error reply can cut it.
  ASSERT_TRUE(run_until([] { return prt::job().open; }));
  command(kCmdErrorReply);
  ASSERT_TRUE(run_until([] { return prt_state().jobs_ended >= 3; }));
  const auto files = pdfs();
  // The cut job still counts as ended and leaves its PDF, so there are three files, the first with
  // its opening line but not its last.
  ASSERT_EQ(files.size(), 3u);
  const std::string first = pdftext(files[0]);
  EXPECT_NE(first.find(hs_builtin_spool_lines(1).front()), std::string::npos);
  EXPECT_EQ(first.find(hs_builtin_spool_lines(1).back()), std::string::npos) << first;
  EXPECT_TRUE(contains_file(pdftext(files[1]), 2));
  EXPECT_TRUE(contains_file(pdftext(files[2]), 3));
}

TEST_F(PrinterProgram, TheHostGoingAwayInTheMiddleOfAFileIsReportedAndKeepsNoHalfJob) {
  // Overrides the settings from SetUp, so that the host drops the conversation early.
  host("", 1);
  configure(device(1));
  std::string step, status;
  nbwin::testing::on_next_modal([&](HWND dlg) {
    // The text is read before EndDialog, as the dialog's controls go away with it. The handler
    // writes to a local of the test, which lives until the wait below is over.
    step = nbwin::testing::dlg_text(dlg, 104);
    EndDialog(dlg, 100);
  });
  ASSERT_TRUE(start());
  ASSERT_TRUE(run_until([] { return prt_state().jobs_aborted >= 1; }));
  EXPECT_EQ(step, prt_text(1009));
  EXPECT_FALSE(prt_connected());
  EXPECT_EQ(prt_state().menu_state, PrtMenuState::Disconnected);
  EXPECT_EQ(prt_conv().error.status, 1094u);
  // A job the host breaks off is dropped: it counts as aborted and not as ended, and leaves no
  // PDF. This is the difference from the error reply, where the shortened job is kept.
  EXPECT_TRUE(pdfs().empty());
  EXPECT_EQ(prt_state().jobs_ended, 0);
}

TEST_F(PrinterProgram, TheCaptureFilePrintsWithoutAHost) {
  const auto job = hs_builtin_spool_job();
  const std::string cap = win_.dir.path + "/capture.scs";
  // The job's files are counted from 0 here and from 1 in contains_file, so job[2] is the file
  // that is looked for as 3.
  write_file(cap, std::string(job[2].scs.begin(), job[2].scs.end()));
  // Active=No keeps the program from connecting, so the only bytes to print are those of the
  // capture file.
  configure(device(1, "Active=No\r\n"));
  ASSERT_TRUE(start(("/N1 /D " + cap).c_str()));
  ASSERT_TRUE(run_until([] { return prt_state().jobs_ended >= 1; }));
  EXPECT_FALSE(prt_connected());
  const auto files = pdfs();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(contains_file(pdftext(files[0]), 3));
}

TEST_F(PrinterProgram, TheCaptureFileOfTheRealPickList) {
  NB_REQUIRE_TESTDATA();
  configure(device(1, "Active=No\r\nCPI=OverrideHost\r\n"));
  const std::string cap = nbtest::testdata_dir() + "/real-hosts/picklist.scs";
  // The switches are written in lower case here and in capitals in the test before, so both forms
  // have to work.
  ASSERT_TRUE(start(("/n1 /d " + cap).c_str()));
  ASSERT_TRUE(run_until([] { return prt_state().jobs_ended >= 1; }, 40));
  const auto files = pdfs();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(pdf_pages(files[0]), 5);
  EXPECT_NE(pdftext(files[0]).find("PICK LIST"), std::string::npos);
}

TEST_F(PrinterProgram, TheMainWindowsPanelsToolbarAndCommands) {
  configure(device(1, "Active=No\r\n"));
  ASSERT_TRUE(start());
  PrtState& s = prt_state();
  // The client size at the start is the measure for all later ones: each panel or toolbar change
  // is checked against it and taken back.
  RECT r0;
  GetClientRect(s.main, &r0);
  EXPECT_EQ(r0.right, s.metrics.panel_w - 1);
  EXPECT_EQ(r0.bottom, kToolbarHeight + kCollapsedHeight + 5);
  // The buttons' pictures, with the window's colour in their corners, and
  // the line to the host broken by the icon while not connected.
  nbwin::testing::run_until_idle();
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(nbwin::testing::pixel(s.buttons[0], 0, 0), window);
  EXPECT_EQ(nbwin::testing::pixel(s.buttons[0], 15, 30), RGB(128, 128, 128));
  EXPECT_EQ(nbwin::testing::pixel(s.buttons[0], 2, 2), RGB(192, 192, 192));
  const int line_y = kToolbarHeight + GetSystemMetrics(SM_CYICON) - 1;
  EXPECT_EQ(nbwin::testing::pixel(s.main, 60, line_y), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_NE(nbwin::testing::pixel(s.main, r0.right - 60, line_y), window);
  // Status buttons: a click opens the button's panel, a second click closes it.
  const struct {
    // Each row holds a button, the panel it opens and a text that one of the panel's lines must
    // contain.
    int button, panel;
    const char* value;
  } rows[] = {{kBtnSession, kPanelSession, "IBM 3812"},
              {kBtnOptions, kPanelOptions, "Off"},
              {kBtnPrinter, kPanelNetwork, "PDF"}};
  for (const auto& row : rows) {
    command(row.button);
    EXPECT_EQ(s.set.print_status_shown, row.panel);
    RECT r;
    GetClientRect(s.main, &r);
    EXPECT_EQ(r.bottom, kToolbarHeight + s.metrics.expanded_h + 5);
    const auto lines = prt_panel_lines();
    ASSERT_FALSE(lines.empty());
    bool found = false;
    for (const auto& l : lines) found = found || l.find(row.value) != std::string::npos;
    EXPECT_TRUE(found) << row.value;
    // The second click also puts the window back to its collapsed height, which the next row
    // starts from.
    command(row.button);
    EXPECT_EQ(s.set.print_status_shown, 0);
    GetClientRect(s.main, &r);
    EXPECT_EQ(r.bottom, r0.bottom);
  }
  // The toolbar hidden: the window shrinks by its height, the buttons move up.
  RECT b0;
  GetWindowRect(s.buttons[0], &b0);
  // The command is a switch: this one hides the toolbar and the second one shows it again, as the
  // later steps expect it.
  command(kCmdToolbar);
  RECT r1, b1;
  GetClientRect(s.main, &r1);
  GetWindowRect(s.buttons[0], &b1);
  EXPECT_EQ(r1.bottom, r0.bottom - kToolbarHeight);
  EXPECT_EQ(b1.top, b0.top - kToolbarHeight);
  command(kCmdToolbar);
  // Save settings switched off is written at once.
  command(kCmdSaveSettings);
  char v[8];
  // Read from the file itself and not from the program's state, since it is the writing that is
  // tested.
  GetPrivateProfileString("DEVICE1", "SaveSettings", "", v, sizeof v, s.config_file.c_str());
  EXPECT_STREQ(v, "No");
  // Switched on again, because the exit at the end is expected to write ToolbarOn back.
  command(kCmdSaveSettings);
  // Not connected: start is offered, stop is not; the status line says so.
  EXPECT_EQ(s.menu_state, PrtMenuState::Disconnected);
  EXPECT_EQ(prt_status_right(), prt_text(22065));
  EXPECT_EQ(prt_status_left(), prt_text(22026));
  // The next-window command with this window alone does nothing.
  command(kCmdNextWindow);
  // Help mode: the next command opens its help instead of running.
  command(kCmdHelpMode);
  // Run as a command this would hide the toolbar; that it is still shown proves that help mode
  // took it.
  command(kCmdToolbar);
  EXPECT_TRUE(s.toolbar_shown);
  // The Window menu lists this printer session, checked.
  HMENU win_menu = GetSubMenu(GetMenu(s.main), 4);
  // The menu's entries are made when it is about to open, so the message is sent before they are
  // counted.
  SendMessage(s.main, WM_INITMENUPOPUP, win_menu, 4);
  ASSERT_EQ(GetMenuItemCount(win_menu), 3);
  EXPECT_EQ(GetMenuState(win_menu, 1, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  // Exit: not connected, no question; the settings are written back.
  PostMessage(s.main, WM_CLOSE, 0, 0);
  // Gives the posted close two seconds to be handled and the settings time to be written.
  EXPECT_FALSE(run_until([] { return false; }, 2));
  // The path is spelled out, so the reading does not lean on the state of a program that has
  // ended.
  GetPrivateProfileString("DEVICE1", "ToolbarOn", "", v, sizeof v, "C:\\WINDOWS\\cfg\\nb400.ini");
  EXPECT_STREQ(v, "Yes");
}

TEST_F(PrinterProgram, AConnectedSessionAsksBeforeExit) {
  configure(device(1));
  ASSERT_TRUE(start());
  // The question comes only for a session that is up, so the test waits for that before it asks to
  // exit.
  ASSERT_TRUE(run_until([] { return prt_conv().session_up; }));
  // Answers with command 101 where the stop test gives 100; here the session has to stay up.
  nbwin::testing::on_next_modal([](HWND dlg) { PostMessage(dlg, WM_COMMAND, 101, 0); });
  command(kCmdExit);
  EXPECT_TRUE(run_until([] { return false; }, 1) || prt_state().created);
  EXPECT_TRUE(prt_conv().session_up);
}

TEST_F(PrinterProgram, OtherProgramsQuestions) {
  configure(device(1, "Active=No\r\n"));
  ASSERT_TRUE(start());
  PrtState& s = prt_state();
  // A registered message has the same number in all programs that use its name, so these are the
  // numbers another program would send.
  const UINT query = RegisterWindowMessage("VLMQUERY"), close = RegisterWindowMessage("VLMQUERYCLOSE");
  EXPECT_EQ(SendMessage(s.main, query, 1, 0), 0);
  // A modal dialog of the program is up: the window is disabled.
  EnableWindow(s.main, FALSE);
  EXPECT_EQ(SendMessage(s.main, close, 0xFFFF, 0), 1);
  // 0 refuses the end of the Windows session, and a message box names the printer session that
  // stands in the way.
  EXPECT_EQ(SendMessage(s.main, WM_QUERYENDSESSION, 0, 0), 0);
  ASSERT_FALSE(nbwin::testing::message_boxes().empty());
  EXPECT_NE(nbwin::testing::message_boxes().back().text.find("Printer 1"), std::string::npos);
  EXPECT_TRUE(run_until([] { return false; }, 1) || s.created);
  // The close request sent to the disabled window must not have ended the program later on either,
  // hence the second of running before it.
  EXPECT_TRUE(s.created);
  EnableWindow(s.main, TRUE);
  EXPECT_EQ(SendMessage(s.main, WM_QUERYENDSESSION, 0, 0), 1);
  // Enabled, a forced close ends the program without a question.
  EXPECT_EQ(SendMessage(s.main, close, 0xFFFF, 0), 1);
  // The program ends in its own loop and not within the message, so the loop has to run until it
  // is gone.
  run_until([] { return !prt_state().created; }, 3);
  EXPECT_FALSE(s.created);
}

TEST_F(PrinterProgram, TheLaunchCheckHandsDisplayDevicesToTheDisplayEmulator) {
  // Device 3 is a display and device 5 a printer. The command line asks for 3, so this program
  // does not start and passes the same number on.
  configure("[Device3]\r\nDevType=Display\r\n" + device(5), "3 5");
  // From here on program starts are recorded, and their command lines can be compared.
  nbwin::testing::record_winexec();
  EXPECT_FALSE(start("/N3"));
  const auto calls = nbwin::testing::winexec_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cmdline, "nb400dsp.exe /n3");
}

TEST_F(PrinterProgram, TheConfigurationProgramIsTheDisplayEmulators) {
  // No printer device configured: the configuration program is started.
  configure("", "");
  nbwin::testing::record_winexec();
  EXPECT_FALSE(start(""));
  auto calls = nbwin::testing::winexec_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cmdline, "nb400dsp.exe /N255 /FN /cfg");
  // The first start's call is cleared, so that the count of three below holds the menu commands
  // alone.
  nbwin::testing::clear_winexec_calls();
  prt_reset();
  // The menu's configuration commands.
  configure(device(1, "Active=No\r\n"));
  ASSERT_TRUE(start());
  // The three commands run one after the other, so their order here is the order of the recorded
  // calls.
  for (int id : {kCmdConfigNew, kCmdConfigRun, kCmdConfigure}) command(id);
  calls = nbwin::testing::winexec_calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].cmdline, "nb400dsp.exe /N255 /FN /cfg");
  EXPECT_EQ(calls[1].cmdline, "nb400dsp.exe /n255 /cfg");
  EXPECT_EQ(calls[2].cmdline, "nb400dsp.exe /N255 /FO /cfg");
}

// The job-end rules: a file's X'00' record, the time-out after the last
// line, or neither (the job ends when the program does).
TEST_F(PrinterProgram, JobEndRules) {
  const struct {
    const char* keys;
    // PDFs complete while the session still runs. With neither rule the job stays open, so the
    // last row has 0 here and its one file only after the exit.
    int pdfs_while_running;
    int pdfs_after_exit;
    const char* trace_word;  // the job end in the trace
  } rows[] = {
      {"AutoSeparate=Yes\r\nTimerSeparate=No\r\n", 3, 3, "Cmd=CLOSEPM-AUTO"},
      {"AutoSeparate=No\r\nTimerSeparate=Yes\r\nTimeOut=1\r\n", 1, 1, "Cmd=CLOSEPM-TIME"},
      {"AutoSeparate=No\r\nTimerSeparate=No\r\n", 0, 1, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.keys);
    // The rows share one test and one directory, so the PDFs of the row before are removed or they
    // would be counted again.
    fs::remove_all(nbwin::printers::pdf_folder());
    prt_reset();
    // hostsim keeps a place for each device name, so with the old name the next row would go on
    // after the job that was already sent.
    run_ += 100;  // a device of its own for each row
    configure(device(1, std::string(r.keys) + "Trace=Yes\r\n"));
    ASSERT_TRUE(start());
    // The whole job taken and 1.5 s with nothing more.
    ASSERT_TRUE(run_until([] { return prt_conv().records_taken >= 9; }));
    // This has to outlast the time-out of the second row, whose PDF is counted before the program
    // ends.
    run_until([] { return false; }, 2);
    EXPECT_EQ(static_cast<int>(pdfs().size()), r.pdfs_while_running);
    // The session is connected, so closing the window asks first; the answer has to be ready
    // before the close is handled.
    nbwin::testing::on_next_modal([](HWND dlg) { PostMessage(dlg, WM_COMMAND, 100, 0); });
    PostMessage(prt_state().main, WM_CLOSE, 0, 0);
    run_until([] { return !prt_state().created; }, 5);
    ASSERT_FALSE(prt_state().created);
    const auto files = pdfs();
    ASSERT_EQ(static_cast<int>(files.size()), r.pdfs_after_exit);
    // The trace lies in the configuration directory.
    std::ifstream trace(cfg_ + "/SESSID01.TRC", std::ios::binary);
    const std::string t((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    EXPECT_NE(t.find("Cmd=ALLOCATE"), std::string::npos);
    // An empty word would be found in any text, so the last row is left to the next check.
    if (*r.trace_word) {
      EXPECT_NE(t.find(r.trace_word), std::string::npos);
    }
    // Both sides must agree: a CLOSEPM stands in the trace exactly when the row names one. For the
    // last row neither side has it, and the comparison is true with true.
    EXPECT_EQ(t.find("CLOSEPM") == std::string::npos, !*r.trace_word);
    // One job holds every file it took, in order.
    if (files.size() == 1) {
      const std::string text = pdftext(files[0]);
      for (int n = 1; n <= 3; ++n) EXPECT_TRUE(contains_file(text, n)) << n;
    }
  }
}

TEST_F(PrinterProgram, APrinterOnAnotherPortIsCorrectedAndAMissingOneAsked) {
  // The printer exists but on a different port. The name decides, and the port is put right
  // without a question.
  configure(device(1, "Active=No\r\nPCPrinter=PDF,NBPRINT,LPT1:\r\n"));
  ASSERT_TRUE(start());
  EXPECT_EQ(prt_state().set.pc_printer, "PDF,NBPRINT,PDF:");
  EXPECT_TRUE(nbwin::testing::message_boxes().empty());
  // A second start in the same test needs the first program ended and its state cleared.
  PrinterShutdown();
  prt_reset();
  // Not installed: the question; Yes takes the default printer.
  configure(device(1, "Active=No\r\nPCPrinter=Gone,NBPRINT,LPT1:\r\n"));
  // The question comes up during the start, so the answer is set before it.
  nbwin::testing::answer_message_box(IDYES);
  ASSERT_TRUE(start());
  EXPECT_EQ(prt_state().set.pc_printer, nbwin::printers::default_device());
  ASSERT_FALSE(nbwin::testing::message_boxes().empty());
  EXPECT_NE(nbwin::testing::message_boxes().back().text.find("Gone"), std::string::npos);
}

TEST_F(PrinterProgram, PrintsOnACupsPrinterChosenInTheSelectionDialog) {
  nbtest::PrivateCups cups;
  if (!cups.ok) GTEST_SKIP() << cups.why;
  ASSERT_TRUE(cups.add_queue("NBQ", "-m raw"));
  // Takes the place of the socket from SetUp, and before the start, so that the program finds the
  // queue.
  setenv("CUPS_SERVER", cups.sock.c_str(), 1);
  configure(device(1, "Active=No\r\n"));
  ASSERT_TRUE(start());
  // The dialog lists the PDF printer and the queue; the queue is chosen.
  std::vector<std::string> listed;
  // Runs inside the print set-up command. The list is complete when command() returns, so it can
  // be checked right after it.
  nbwin::testing::on_next_modal([&](HWND dlg) {
    HWND list = nbwin::testing::dlg_item(dlg, 102);
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char line[256];
      SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
      listed.push_back(line);
      // Compares only the beginning, as a line of the list may hold more than the printer's name.
      if (std::string(line).rfind("NBQ", 0) == 0) SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
    SendMessage(dlg, WM_COMMAND, 100, 0);
  });
  command(kCmdPrintSetup);
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(prt_state().set.pc_printer, "NBQ,NBPRINT,CUPS:");
  EXPECT_EQ(prt::device().device, "NBQ");
  // The device is not active by itself, so that the printer can be chosen first and the host's job
  // then goes to the queue.
  command(kCmdStart);
  ASSERT_TRUE(run_until([] { return prt_state().jobs_ended >= 1; }));
  // The queue is stopped: the job waits in the scheduler's spool.
  ASSERT_TRUE(run_until([&] {
    // A spool directory that cannot be read yet counts as holding no document, and the wait goes
    // on.
    std::error_code ec;
    for (auto& e : fs::directory_iterator(cups.dir.path + "/spool", ec))
      if (e.path().filename().string().rfind("d", 0) == 0) return true;
    return false;
  }, 5));
  std::string doc;
  for (auto& e : fs::directory_iterator(cups.dir.path + "/spool"))
    if (e.path().filename().string().rfind("d", 0) == 0) doc = e.path().string();
  EXPECT_TRUE(contains_file(pdftext(doc), 1));
  // The job must have gone to the queue alone and not to the PDF printer as well.
  EXPECT_TRUE(pdfs().empty());
}

// The same job over the SNA stand-in: partner LU, mode, user id and the
// stored password go with the allocate to hostsim's APPC listener.
TEST_F(PrinterProgram, PrintsOverTheSnaStandIn) {
  nbwin::testing::sna_reset();
  HsAppcOptions o;
  ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", o.settings));
  HsAppcServer* server = hs_appc_start(o);
  ASSERT_NE(server, nullptr);
  // The port is known only once the listener runs, so it is handed on here, before the program
  // makes its connection.
  nbwin::testing::sna_set_partner_port(hs_appc_port(server));
  std::string stored;
  // The password is stored in its scrambled form, as the settings file keeps it. That the host
  // accepts the sign-on below shows that the program turns it back before it is sent.
  ASSERT_EQ(scramble_value(o.settings.users[o.settings.demo_user], stored), ScrambleStatus::Ok);
  // These keys stand before the device's own, so CommBindingID=9 counts and not the 99 that
  // device() adds.
  configure(device(1, "CommBindingID=9\r\nAPPCPLUAlias=NB400SIM\r\nAPPCUserID=" + o.settings.demo_user +
                          "\r\nAPPCPassword=" + stored + "\r\nAPPCPromptLogon=No\r\n"));
  ASSERT_TRUE(start()) << diag();
  EXPECT_TRUE(run_until([] { return prt_state().jobs_ended >= 3; })) << diag();
  const auto convs = hs_appc_conversations(server);
  ASSERT_FALSE(convs.empty());
  EXPECT_EQ(convs.back().user, o.settings.demo_user);
  EXPECT_EQ(convs.back().mode, "QPCSUPP");
  EXPECT_FALSE(convs.back().security_failed);
  const auto files = pdfs();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(contains_file(pdftext(files[2]), 3));
  // The program goes first: stopping the listener while a conversation is open would look to it
  // like a host that went away.
  PrinterShutdown();
  hs_appc_stop(server);
  nbwin::testing::sna_reset();
}

// Two printer programs at once, each its own process, each on its device.
TEST(PrinterPrograms, TwoSessionsAtOncePrintTheirOwnJobs) {
  // No fixture here, as the sessions are processes of their own and the test process only writes
  // their settings and reads their output.
  if (!have("pdftotext")) GTEST_SKIP() << "poppler-utils not installed";
  nbtest::ScopedWinDir win;
  const std::string cfg = win.dir.path + "/cfg";
  fs::create_directories(cfg);
  write_file(win.dir.path + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
  std::string ini = "[Common]\r\nDevList=1 2\r\n[Printer]\r\nNXLate0x=prtxlate.us\r\nMXLate0x=prtxlate.mul\r\n";
  // Each device has its own name and title. The name keeps the two jobs apart at the host, the
  // title keeps the PDFs apart in the folder they share.
  for (int n = 1; n <= 2; ++n)
    ini += "[Device" + std::to_string(n) + "]\r\nDevType=Printer\r\nPrtType=Laser\r\nTitle=Twin " + std::to_string(n) +
           "\r\nCommBindingID=99\r\nVDev1=TWIN" + std::to_string(n) + "\r\nActive=Yes\r\n";
  write_file(cfg + "/nb400.ini", ini);
  write_file(win.dir.path + "/hostsim.ini", "[System]\r\nName=NB400SIM\r\n");
  const std::string walk = nbtest::program_dir() + "/nb400prtwalk";
  // The settings are given on the command line, so the environment of the test process stays as it
  // is. Both programs get the same Windows directory and so the same PDF folder.
  const std::string env = "env -u DISPLAY NB400_DESKTOP=none NB400PRT_JOBS=3 CUPS_SERVER=" + win.dir.path +
                          "/none.sock HOSTSIM_INI=" + win.dir.path + "/hostsim.ini NB400_WINDIR=" + win.dir.path + " ";
  // The first program runs in the background while the second starts, so the two overlap. The wait
  // keeps the shell until both have ended, and without operands it returns 0, so success is read
  // from the two output files instead.
  const auto r = nbtest::run_command("(" + env + walk + " /N1 > " + win.dir.path + "/one.out 2>&1 & " + env + walk +
                                     " /N2 > " + win.dir.path + "/two.out 2>&1 & wait)");
  (void)r;
  std::ifstream one(win.dir.path + "/one.out"), two(win.dir.path + "/two.out");
  const std::string out1((std::istreambuf_iterator<char>(one)), std::istreambuf_iterator<char>());
  const std::string out2((std::istreambuf_iterator<char>(two)), std::istreambuf_iterator<char>());
  EXPECT_NE(out1.find("3 jobs printed, 0 dropped"), std::string::npos) << out1;
  EXPECT_NE(out2.find("3 jobs printed, 0 dropped"), std::string::npos) << out2;
  for (int n = 1; n <= 2; ++n) {
    const std::string base = win.dir.path + "/PDF/Twin " + std::to_string(n);
    // Jobs with the same title get a number from the second on: "Twin 1.pdf", "Twin 1 (2).pdf" and
    // "Twin 1 (3).pdf".
    for (const std::string& f : {base + ".pdf", base + " (2).pdf", base + " (3).pdf"}) {
      ASSERT_TRUE(fs::exists(f)) << f;
      EXPECT_NE(pdftext(f).find("HOSTSIM SPOOLED FILE"), std::string::npos) << f;
    }
  }
}

}  // namespace
