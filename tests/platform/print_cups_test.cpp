// Printing to CUPS: a private scheduler on loopback with queues of its own,
// stopped so that jobs wait in its spool where the test reads them. A job
// arrives with its title as PDF; pass-through bytes arrive unchanged as a
// raw job on a raw queue only; the queues appear in the printer list and
// in WIN.INI.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "privatecups.h"
#include "testsupport.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

// This file may be absent on a machine, so each test that uses it checks first and then skips,
// returns early or falls back to the raw queue.
constexpr const char* kGenericPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

// The temporary stream closes at the end of the statement, so the text is on disk before an
// outside tool opens the file.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Reads in binary, so NUL and line-end bytes survive; a file that cannot be opened gives an empty
// string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The spooled documents of a job, in order.
std::vector<std::string> documents(const nbtest::PrivateCups& cups, int job) {
  // File names count from 1, so job 12 has /spool/d00012-001 first. The loop stops at the first
  // number missing, and a job with no files gives an empty list.
  std::vector<std::string> out;
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/spool/d%05d-%03d", job, n);
    if (!fs::exists(cups.dir.path + name)) break;
    out.push_back(slurp(cups.dir.path + name));
  }
  return out;
}

// Holds its own strings, so it stays valid after cupsFreeJobs has released the library's list.
struct Job {
  int id;
  std::string title;
  std::string format;
};

std::vector<Job> jobs_of(const char* queue) {
  // Null makes the library drop the server it has in use and look it up again, so that CUPS_SERVER
  // from SetUp counts.
  cupsSetServer(nullptr);
  cups_job_t* jobs = nullptr;
  // The 0 asks for jobs of every user, and the last argument includes finished ones. On failure n
  // is negative, the loop does not run and the caller sees no jobs.
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
  std::vector<Job> out;
  for (int i = 0; i < n; ++i) out.push_back({jobs[i].id, jobs[i].title, jobs[i].format});
  cupsFreeJobs(n, jobs);
  return out;
}

struct CupsPrintTest : ::testing::Test {
  nbtest::ScopedWinDir windir;
  nbtest::PrivateCups cups;
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the bodies may take a working
    // scheduler for granted.
    if (!cups.ok) GTEST_SKIP() << cups.why;
    setenv("CUPS_SERVER", cups.sock.c_str(), 1);
  }
  void TearDown() override { unsetenv("CUPS_SERVER"); }
};

// Prints two pages, with pass-through bytes on the second if asked. A failed ASSERT leaves only
// this function, and the calling test goes on.
void print_two_pages(HDC dc, const char* title, bool pass_through) {
  DOCINFO di{sizeof(DOCINFO), title, nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);
  HFONT f = CreateFont(50, 30, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEVICE_PRECIS, 0,
                       PROOF_QUALITY, FIXED_PITCH | FF_MODERN, "Courier");
  HGDIOBJ old = SelectObject(dc, f);
  TextOut(dc, 300, 300, "INVOICE 4711", 12);
  EndPage(dc);
  TextOut(dc, 300, 300, "PAGE 2", 6);
  if (pass_through) {
    // The block opens with a 16-bit length, low byte first: 4, followed by four data bytes. Escape
    // returns that 4, not the block's size of 6.
    const char block[] = {4, 0, '\x1b', 'E', 'h', 'i'};
    EXPECT_EQ(Escape(dc, PASSTHROUGH, sizeof block, block, nullptr), 4);
  }
  EndPage(dc);
  SelectObject(dc, old);
  DeleteObject(f);
  ASSERT_GT(EndDoc(dc), 0);
}

TEST_F(CupsPrintTest, JobArrivesAsPdfWithItsTitle) {
  // The test runs with or without the description file. With it the job goes to NBPDF and one PDF
  // is expected; without it the raw queue gets two jobs, the PDF and then the pass-through bytes.
  bool have_ppd = fs::exists(kGenericPpd);
  ASSERT_TRUE(cups.add_queue("NBRAW", "-m raw"));
  if (have_ppd) {
    ASSERT_TRUE(cups.add_queue("NBPDF", std::string("-P ") + kGenericPpd));
  }

  // The queues join the printer list and WIN.INI after the PDF printer.
  auto printers = nbwin::printers::list();
  ASSERT_GE(printers.size(), 2u);
  EXPECT_EQ(printers[0].device, "PDF");
  nbwin::printers::Printer raw;
  // The lower-case name must find the queue added as NBRAW.
  ASSERT_TRUE(nbwin::printers::find("nbraw", raw));
  EXPECT_EQ(raw.kind, nbwin::printers::Kind::Cups);
  EXPECT_TRUE(raw.raw);
  EXPECT_FALSE(raw.local);
  char buf[64];
  GetProfileString("devices", "NBRAW", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "NBPRINT,CUPS:");

  const char* queue = have_ppd ? "NBPDF" : "NBRAW";
  HDC dc = CreateDC("NBPRINT", queue, "CUPS:", nullptr);
  ASSERT_NE(dc, 0);
  print_two_pages(dc, "Payroll \xe9t\xe9", true);  // 1252 text in the title
  DeleteDC(dc);

  auto jobs = jobs_of(queue);
  ASSERT_EQ(jobs.size(), have_ppd ? 1u : 2u);
  // The title reaches CUPS as UTF-8, so each 1252 byte E9 has become the two bytes C3 A9.
  EXPECT_EQ(jobs[0].title, "Payroll \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(jobs[0].format, "application/pdf");
  auto docs = documents(cups, jobs[0].id);
  ASSERT_EQ(docs.size(), 1u);
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(docs[0].rfind("%PDF-", 0), 0u);
  if (nbtest::run_command("command -v pdfinfo").status == 0) {
    std::string path = windir.dir.path + "/got.pdf";
    write(path, docs[0]);
    auto info = nbtest::run_command("pdfinfo '" + path + "'");
    EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
  }
  if (!have_ppd) {
    // On a raw queue the pass-through bytes follow as a raw job.
    EXPECT_EQ(documents(cups, jobs[1].id), std::vector<std::string>{"\x1b" "Ehi"});
  }
}

TEST_F(CupsPrintTest, PrintableAreaFollowsTheQueuesMargins) {
  if (!fs::exists(kGenericPpd)) GTEST_SKIP() << "no generic PDF printer description";
  // Its letter paper prints from 1/4 inch left and right, 1/2 inch top and bottom.
  ASSERT_TRUE(cups.add_queue("NBPDF", std::string("-P ") + kGenericPpd));
  HDC dc = CreateDC("NBPRINT", "NBPDF", "CUPS:", nullptr);
  ASSERT_NE(dc, 0);
  POINT off{}, phys{};
  ASSERT_GT(Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &off), 0);
  ASSERT_GT(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &phys), 0);
  // The page is 2550 units for 8.5 inches, or 300 to the inch, so 1/4 inch is 75 and 1/2 inch 150.
  // The printable width is 2550 - 2 * 75 = 2400 and the height 3300 - 2 * 150 = 3000.
  EXPECT_EQ(off.x, 75);
  EXPECT_EQ(off.y, 150);
  EXPECT_EQ(phys.x, 2550);
  EXPECT_EQ(phys.y, 3300);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2400);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 3000);
  // Landscape turns the margins with the paper.
  DEVMODE dm{};
  // dmFields names the members that count; the rest of the zeroed structure is ignored.
  dm.dmFields = DM_ORIENTATION;
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  ASSERT_EQ(ResetDC(dc, &dm), dc);
  Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &off);
  EXPECT_EQ(off.x, 150);
  EXPECT_EQ(off.y, 75);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 3000);
  // Portrait has to be back before the job starts, because the position checked at the end uses
  // the portrait margins.
  dm.dmOrientation = DMORIENT_PORTRAIT;
  ResetDC(dc, &dm);

  // Device (0, 0) is the printable corner on the paper the job carries.
  DOCINFO di{sizeof(DOCINFO), "corner", nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);
  HFONT f = CreateFont(50, 30, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEVICE_PRECIS, 0,
                       PROOF_QUALITY, FIXED_PITCH | FF_MODERN, "Courier");
  HGDIOBJ old = SelectObject(dc, f);
  TextOut(dc, 0, 0, "CORNER", 6);
  SelectObject(dc, old);
  DeleteObject(f);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  auto jobs = jobs_of("NBPDF");
  ASSERT_EQ(jobs.size(), 1u);
  auto docs = documents(cups, jobs[0].id);
  ASSERT_EQ(docs.size(), 1u);
  if (nbtest::run_command("command -v pdftotext").status != 0) return;
  std::string path = windir.dir.path + "/corner.pdf";
  write(path, docs[0]);
  auto boxes = nbtest::run_command("pdftotext -bbox '" + path + "' -");
  size_t at = boxes.out.find(">CORNER<");
  ASSERT_NE(at, std::string::npos) << boxes.out;
  double x = -1, y = -1;
  // Steps back from the found text to the start of its own word tag. If the scan fails, x and y
  // keep -1 and the checks below fail.
  std::sscanf(boxes.out.c_str() + boxes.out.rfind("<word", at), "<word xMin=\"%lf\" yMin=\"%lf\"", &x, &y);
  // PDF positions are in points, 72 to the inch: 75 / 300 * 72 = 18 across and 150 / 300 * 72 = 36
  // down.
  EXPECT_NEAR(x, 18.0, 1.0);
  EXPECT_NEAR(y, 36.0, 3.0);
}

TEST_F(CupsPrintTest, PassThroughGoesToRawQueuesOnly) {
  ASSERT_TRUE(cups.add_queue("NBRAW", "-m raw"));
  // The device name alone is enough to find the queue.
  HDC dc = CreateDC(nullptr, "NBRAW", nullptr, nullptr);
  ASSERT_NE(dc, 0);
  // Only pass-through: one raw job with exactly the bytes.
  DOCINFO di{sizeof(DOCINFO), "raw only", nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);
  const char block[] = {5, 0, 'A', '\0', 'B', '\x0c', '\xff'};
  // The count passed is 34 though the block has 7 bytes; the result 5 shows that the leading
  // length word decides. The NUL and FF among the data must also arrive unchanged.
  EXPECT_EQ(Escape(dc, PASSTHROUGH, 34, block, nullptr), 5);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  auto jobs = jobs_of("NBRAW");
  // Nothing was drawn, so no PDF job comes before the raw one.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "raw only");
  EXPECT_EQ(documents(cups, jobs[0].id), std::vector<std::string>{std::string("A\0B\x0c\xff", 5)});

  if (!fs::exists(kGenericPpd)) return;
  ASSERT_TRUE(cups.add_queue("NBPDF", std::string("-P ") + kGenericPpd));
  dc = CreateDC("NBPRINT", "NBPDF", "CUPS:", nullptr);
  print_two_pages(dc, "mixed", true);
  DeleteDC(dc);
  jobs = jobs_of("NBPDF");
  // Escape still reported the bytes as taken inside print_two_pages, but a queue that is not raw
  // gets no second job.
  ASSERT_EQ(jobs.size(), 1u);  // the PDF only
  EXPECT_EQ(jobs[0].format, "application/pdf");
}

// The scheduler is stopped only after StartDoc has succeeded, so the failure has to show at
// EndDoc.
TEST_F(CupsPrintTest, AStoppedSchedulerFailsTheJob) {
  ASSERT_TRUE(cups.add_queue("NBRAW", "-m raw"));
  HDC dc = CreateDC("NBPRINT", "NBRAW", "CUPS:", nullptr);
  ASSERT_NE(dc, 0);
  DOCINFO di{sizeof(DOCINFO), "lost", nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);
  TextOut(dc, 10, 10, "x", 1);
  ::kill(cups.pid, SIGTERM);
  ::waitpid(cups.pid, nullptr, 0);
  // The process has been waited for, so its number may pass to another process and must not be
  // kept.
  cups.pid = -1;
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  DeleteDC(dc);
  // A failed job must leave no file behind in the program's own spool directory.
  EXPECT_TRUE(fs::is_empty(windir.dir.path + "/spool"));
}

}  // namespace
