// The PC file service through the replay tool: hostsim's PC file program is
// the host, its request screens and screen reads become R lines, and the S
// lines the tool prints are the display's replies, which the program takes
// as a host takes them. A script cannot wait for an answer, so each host
// turn re-runs the whole script so far on a freshly prepared drive; the
// replies of earlier turns must come out the same every time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pcfilehost.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
Bytes every_byte(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
  return b;
}
std::string to_hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) {
    s.push_back(d[v >> 4]);
    s.push_back(d[v & 15]);
  }
  return s;
}
Bytes long_body(uint8_t op, int sub, const std::string& path) {
  Bytes b = {op};
  if (sub >= 0) b.push_back(static_cast<uint8_t>(sub));
  const Bytes e = hs_ebcdic(path);
  b.insert(b.end(), e.begin(), e.end());
  b.push_back(0x40);
  return b;
}
PcfhJob job(PcfhKind kind, const std::string& pc, const std::string& host = "",
            const std::string& to = "", bool short_form = false) {
  PcfhJob j;
  j.kind = kind;
  j.pc_path = pc;
  j.host_name = host;
  j.new_path = to;
  j.short_form = short_form;
  return j;
}
PcfhJob raw(const Bytes& body, int at, int length) {
  PcfhJob j;
  j.kind = PcfhKind::Raw;
  j.request = body;
  j.answer_at = at;
  j.answer_length = length;
  return j;
}

// A host program and the replay tool as its display.
struct ReplayRun {
  PcfhHost host;
  nbtest::ScratchDir dir;
  std::string script = "# hostsim's PC file program\n";
  std::vector<std::string> replies;  // S lines the host has had
  std::function<void(const std::string&)> prepare;  // fills a fresh per-user folder
  std::string windir;                // the folder of the last run
  std::string limits;                // shell commands before the tool (ulimit)
  int runs = 0;

  // Runs the jobs to their end; false (with the reason) when they stall.
  ::testing::AssertionResult run() {
    pcfh_start(host);
    while (!pcfh_idle(host)) {
      if (host.output.empty()) return ::testing::AssertionFailure() << "the host waits for a reply that never came";
      if (runs > 400) return ::testing::AssertionFailure() << "no end after " << runs << " turns";
      while (!host.output.empty()) {
        script += "R " + to_hex(host.output.front().record) + "\n";
        host.output.pop_front();
      }
      windir = dir.path + "/run" + std::to_string(runs++);
      fs::create_directories(windir + "/c");
      if (prepare) prepare(windir);
      const std::string path = dir.path + "/script.txt";
      std::ofstream(path) << script;
      const nbtest::CommandRun r =
          nbtest::run_command(limits + "NB400_WINDIR='" + windir + "' " + NB_REPLAY + " " + path + " 2>&1");
      if (r.status != 0) return ::testing::AssertionFailure() << "replay: " << r.out;
      std::vector<std::string> s;
      std::stringstream ss(r.out);
      for (std::string l; std::getline(ss, l);) {
        if (l.rfind("E ", 0) == 0) return ::testing::AssertionFailure() << "replay reported " << l;
        if (l.rfind("S ", 0) == 0) s.push_back(l);
      }
      if (s.size() < replies.size() || !std::equal(replies.begin(), replies.end(), s.begin()))
        return ::testing::AssertionFailure() << "the same script gave other replies on turn " << runs;
      for (size_t i = replies.size(); i < s.size(); ++i) {
        const Bytes b = nbtest::hex(s[i].substr(2));
        pcfh_inbound(host, b);
      }
      replies = s;
    }
    return ::testing::AssertionSuccess();
  }
  std::string c(const std::string& name) const { return windir + "/c/" + name; }
  std::vector<PcfhAnswer> answers_of(uint8_t op) const {
    std::vector<PcfhAnswer> a;
    for (const PcfhAnswer& x : host.answers)
      if (x.op == op) a.push_back(x);
    return a;
  }
};

struct OperationsCase {
  const char* name;
  bool short_form, alternate;
};

class ReplayOperations : public ::testing::TestWithParam<OperationsCase> {};

// Create, write in blocks, read back, rename and delete, each as the host
// does it, and the drive afterwards.
TEST_P(ReplayOperations, EachOperationServedFromTheScript) {
  const OperationsCase& oc = GetParam();
  const Bytes data = every_byte(2600);  // two whole blocks and a part
  ReplayRun r;
  r.host.alternate = oc.alternate;
  r.host.files["SRC"] = data;
  // Short names lie in the root of C:, long ones where they say.
  const std::string first = oc.short_form ? "C:DATA.BIN" : "C:\\DATA.BIN";
  const std::string renamed = oc.short_form ? "C:COPY.BIN" : "C:\\COPY.BIN";
  pcfh_add(r.host, raw(long_body(26, -1, "C:\\NEW.DAT"), 792, 2));
  pcfh_add(r.host, job(PcfhKind::WriteToPc, first, "SRC", "", oc.short_form));
  pcfh_add(r.host, job(PcfhKind::SendToHost, first, "BACK", "", oc.short_form));
  pcfh_add(r.host, job(PcfhKind::Rename, first, "", "COPY.BIN", oc.short_form));
  pcfh_add(r.host, job(PcfhKind::SendToHost, renamed, "AGAIN", "", oc.short_form));
  pcfh_add(r.host, job(PcfhKind::Delete, "C:\\NEW.DAT"));
  ASSERT_TRUE(r.run());

  ASSERT_EQ(r.host.results.size(), 6u);
  for (size_t i = 0; i < r.host.results.size(); ++i) EXPECT_TRUE(r.host.results[i].ok) << "job " << i;
  EXPECT_EQ(r.host.answers.front().bytes, (Bytes{0, 0})) << "the create";
  EXPECT_EQ(r.host.negative_responses, 0);
  // The write went in three blocks, each answered, and the read came back in three.
  const auto writes = r.answers_of(15);
  ASSERT_EQ(writes.size(), 3u);
  for (const PcfhAnswer& a : writes) EXPECT_EQ(a.bytes, (Bytes{0, 0}));
  const auto reads = r.answers_of(14);
  ASSERT_EQ(reads.size(), 6u) << "three blocks for each of the two reads";
  struct Want {
    uint8_t status;
    int count;
  };
  const Want want[] = {{0, 1024}, {0, 1024}, {3, 552}};
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(reads[i].bytes.size(), 4u + 1024u);
    EXPECT_EQ(reads[i].bytes[1], want[i % 3].status);
    EXPECT_EQ(reads[i].bytes[2] << 8 | reads[i].bytes[3], want[i % 3].count);
  }
  EXPECT_EQ(r.host.results[2].reported_size, data.size());
  EXPECT_EQ(r.host.files["BACK"], data);
  EXPECT_EQ(r.host.files["AGAIN"], data);

  const std::string where = r.windir + "/c/";
  EXPECT_EQ(read_file(where + "COPY.BIN"), data);
  EXPECT_FALSE(fs::exists(where + "DATA.BIN"));
  EXPECT_FALSE(fs::exists(r.c("NEW.DAT")));
}

INSTANTIATE_TEST_SUITE_P(PcFile, ReplayOperations,
                         ::testing::Values(OperationsCase{"long_names", false, false},
                                           OperationsCase{"short_names_alternate_coding", true, true}),
                         [](const ::testing::TestParamInfo<OperationsCase>& i) { return std::string(i.param.name); });

// The failures a host meets: each answers the failure status, and nothing
// lands where it must not.
TEST(ReplayFailures, EachAnswersTheFailureStatus) {
  struct Case {
    const char* name;
    std::vector<PcfhJob> jobs;
    uint8_t failed_op;                 // of the last job (0: check the raw answers)
    std::vector<Bytes> answers;        // raw answers, in order
    bool needs_full = false;
  };
  Bytes oversize = {15, 0x05, 0x00};
  oversize.resize(3 + 1024, 0xC1);
  Bytes fits = {15, 0x00, 0x03, 0xC1, 0xC2, 0xC3};
  const std::vector<Case> cases = {
      {"a missing file", {job(PcfhKind::SendToHost, "C:\\NOPE.BIN", "X")}, 27, {}},
      {"a path outside the drive", {job(PcfhKind::WriteToPc, "C:\\..\\ESCAPE.BIN", "SRC")}, 27, {}},
      {"a path outside the drive from a directory",
       {job(PcfhKind::WriteToPc, "C:\\sub\\..\\..\\ESCAPE.BIN", "SRC")}, 27, {}},
      {"an unmapped drive", {job(PcfhKind::WriteToPc, "Q:\\X.BIN", "SRC")}, 27, {}},
      {"an oversize count",
       {raw(long_body(27, 1, "C:\\COUNT.DAT"), 793, 10), raw(oversize, 1817, 2), raw(fits, 1817, 2),
        raw({12}, 647, 2)},
       0,
       {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0xFF}, {0, 0}, {0, 0}}},
      {"a full disk", {job(PcfhKind::WriteToPc, "C:\\FULL.DAT", "SRC")}, 15, {}, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ReplayRun r;
    r.host.files["SRC"] = every_byte(1500);
    // A file size limit of one block stands for the full disk: the second
    // block's write fails (the signal ignored, the write returns EFBIG).
    if (tc.needs_full) r.limits = "trap '' XFSZ; ulimit -f 1; ";
    r.prepare = [](const std::string& w) { fs::create_directories(w + "/c/sub"); };
    for (const PcfhJob& j : tc.jobs) pcfh_add(r.host, j);
    ASSERT_TRUE(r.run());
    ASSERT_EQ(r.host.results.size(), tc.jobs.size());
    EXPECT_EQ(r.host.negative_responses, 0);
    if (tc.failed_op) {
      const PcfhResult& res = r.host.results.back();
      EXPECT_FALSE(res.ok);
      EXPECT_EQ(res.status, 0xFF);
      EXPECT_EQ(res.failed_op, tc.failed_op);
      EXPECT_TRUE(r.host.files.count("X") == 0) << "nothing arrived";
    } else {
      ASSERT_EQ(r.host.answers.size(), tc.answers.size());
      for (size_t i = 0; i < tc.answers.size(); ++i) EXPECT_EQ(r.host.answers[i].bytes, tc.answers[i]) << i;
      EXPECT_EQ(read_file(r.c("COUNT.DAT")), (Bytes{0xC1, 0xC2, 0xC3})) << "the oversize block wrote nothing";
    }
    EXPECT_FALSE(fs::exists(r.windir + "/ESCAPE.BIN"));
    EXPECT_FALSE(fs::exists(r.dir.path + "/ESCAPE.BIN"));
    EXPECT_FALSE(fs::exists(r.c("X.BIN")));
  }
}

}  // namespace
