// Printing to CUPS: a private scheduler on loopback with queues of its own,
// stopped so that jobs wait in its spool where the test reads them. A job
// arrives with its title as PDF; pass-through bytes arrive unchanged as a
// raw job on a raw queue only; the queues appear in the printer list and
// in WIN.INI.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGenericPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A scheduler of our own: its configuration, spool and socket in a scratch
// folder, listening on a free loopback port; stopped and removed after.
struct PrivateCups {
  nbtest::ScratchDir dir;
  pid_t pid = -1;
  std::string sock;
  bool ok = false;
  std::string why;

  PrivateCups() {
    if (::access("/usr/sbin/cupsd", X_OK) != 0) {
      why = "cupsd not installed";
      return;
    }
    const std::string& d = dir.path;
    for (const char* sub : {"spool", "tmp", "cache", "state", "logs"}) fs::create_directory(d + "/" + sub);
    sock = d + "/cups.sock";
    write(d + "/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(free_port()) + "\n" +
                                 "Listen " + sock + "\n" +
                                 "LogLevel warn\nWebInterface No\nBrowsing Off\n"
                                 "DefaultAuthType None\nDefaultEncryption Never\n"
                                 "<Location />\n Order allow,deny\n Allow all\n</Location>\n"
                                 "<Policy default>\n <Limit All>\n  Order deny,allow\n"
                                 "  Allow all\n </Limit>\n</Policy>\n");
    write(d + "/cups-files.conf", "ServerRoot " + d + "\nRequestRoot " + d + "/spool\n" +
                                      "TempDir " + d + "/tmp\nCacheDir " + d + "/cache\n" +
                                      "StateDir " + d + "/state\nErrorLog " + d +
                                      "/logs/error_log\nAccessLog " + d + "/logs/access_log\n" +
                                      "PageLog " + d + "/logs/page_log\n" +
                                      "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                      "FileDevice Yes\nSystemGroup root\n");
    pid = ::fork();
    if (pid == 0) {
      std::string c = d + "/cupsd.conf", s = d + "/cups-files.conf";
      ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", c.c_str(), "-s", s.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !fs::exists(sock); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(sock)) {
      why = "cupsd did not start: " + slurp(d + "/logs/error_log");
      return;
    }
    ok = true;
  }
  ~PrivateCups() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int st = 0;
      ::waitpid(pid, &st, 0);
    }
  }
  // A queue that accepts jobs and keeps them (stopped).
  bool add_queue(const std::string& name, const std::string& model_args) {
    std::string env = "CUPS_SERVER=" + sock + " ";
    auto r = nbtest::run_command(env + "lpadmin -p " + name + " -E -v file:///dev/null " +
                                 model_args + " 2>&1 && " + env + "cupsdisable " + name + " 2>&1");
    return r.status == 0;
  }
  // The spooled documents of a job, in order.
  std::vector<std::string> documents(int job) const {
    std::vector<std::string> out;
    for (int n = 1;; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/spool/d%05d-%03d", job, n);
      if (!fs::exists(dir.path + name)) break;
      out.push_back(slurp(dir.path + name));
    }
    return out;
  }
};

struct Job {
  int id;
  std::string title;
  std::string format;
};

std::vector<Job> jobs_of(const char* queue) {
  cupsSetServer(nullptr);
  cups_job_t* jobs = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
  std::vector<Job> out;
  for (int i = 0; i < n; ++i) out.push_back({jobs[i].id, jobs[i].title, jobs[i].format});
  cupsFreeJobs(n, jobs);
  return out;
}

struct CupsPrintTest : ::testing::Test {
  nbtest::ScopedWinDir windir;
  PrivateCups cups;
  void SetUp() override {
    if (!cups.ok) GTEST_SKIP() << cups.why;
    setenv("CUPS_SERVER", cups.sock.c_str(), 1);
  }
  void TearDown() override { unsetenv("CUPS_SERVER"); }
};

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
    const char block[] = {4, 0, '\x1b', 'E', 'h', 'i'};
    EXPECT_EQ(Escape(dc, PASSTHROUGH, sizeof block, block, nullptr), 4);
  }
  EndPage(dc);
  SelectObject(dc, old);
  DeleteObject(f);
  ASSERT_GT(EndDoc(dc), 0);
}

TEST_F(CupsPrintTest, JobArrivesAsPdfWithItsTitle) {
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
  EXPECT_EQ(jobs[0].title, "Payroll \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(jobs[0].format, "application/pdf");
  auto docs = cups.documents(jobs[0].id);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].rfind("%PDF-", 0), 0u);
  if (nbtest::run_command("command -v pdfinfo").status == 0) {
    std::string path = windir.dir.path + "/got.pdf";
    write(path, docs[0]);
    auto info = nbtest::run_command("pdfinfo '" + path + "'");
    EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
  }
  if (!have_ppd) {
    // On a raw queue the pass-through bytes follow as a raw job.
    EXPECT_EQ(cups.documents(jobs[1].id), std::vector<std::string>{"\x1b" "Ehi"});
  }
}

TEST_F(CupsPrintTest, PassThroughGoesToRawQueuesOnly) {
  ASSERT_TRUE(cups.add_queue("NBRAW", "-m raw"));
  HDC dc = CreateDC(nullptr, "NBRAW", nullptr, nullptr);
  ASSERT_NE(dc, 0);
  // Only pass-through: one raw job with exactly the bytes.
  DOCINFO di{sizeof(DOCINFO), "raw only", nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);
  const char block[] = {5, 0, 'A', '\0', 'B', '\x0c', '\xff'};
  EXPECT_EQ(Escape(dc, PASSTHROUGH, 34, block, nullptr), 5);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  auto jobs = jobs_of("NBRAW");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "raw only");
  EXPECT_EQ(cups.documents(jobs[0].id), std::vector<std::string>{std::string("A\0B\x0c\xff", 5)});

  if (!fs::exists(kGenericPpd)) return;
  ASSERT_TRUE(cups.add_queue("NBPDF", std::string("-P ") + kGenericPpd));
  dc = CreateDC("NBPRINT", "NBPDF", "CUPS:", nullptr);
  print_two_pages(dc, "mixed", true);
  DeleteDC(dc);
  jobs = jobs_of("NBPDF");
  ASSERT_EQ(jobs.size(), 1u);  // the PDF only
  EXPECT_EQ(jobs[0].format, "application/pdf");
}

TEST_F(CupsPrintTest, AStoppedSchedulerFailsTheJob) {
  ASSERT_TRUE(cups.add_queue("NBRAW", "-m raw"));
  HDC dc = CreateDC("NBPRINT", "NBRAW", "CUPS:", nullptr);
  ASSERT_NE(dc, 0);
  DOCINFO di{sizeof(DOCINFO), "lost", nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);
  TextOut(dc, 10, 10, "x", 1);
  ::kill(cups.pid, SIGTERM);
  ::waitpid(cups.pid, nullptr, 0);
  cups.pid = -1;
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  DeleteDC(dc);
  EXPECT_TRUE(fs::is_empty(windir.dir.path + "/spool"));
}

}  // namespace
