// Real spool data from IBM i hosts through the interpreter, the composer and
// the text renderer of scsdump.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "testsupport.h"
#include "textrender.h"

namespace {

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string real(const char* name) { return nbtest::testdata_dir() + "/real-hosts/" + name; }

TEST(ScsRealData, DisplayLibraryListPrintsItsReport) {
  NB_REQUIRE_TESTDATA();
  auto bytes = read_bytes(real("scs-print-sbcs.bin"));
  ASSERT_FALSE(bytes.empty());
  scstext::Options o;
  auto pages = scstext::run(bytes, o);
  ASSERT_EQ(pages.size(), 1u);
  std::string all;
  for (const auto& [n, text] : pages[0].lines) {
    all += text;
    all += '\n';
  }
  const char* expected[] = {
      "Library List",
      "5770SS1 V7R5M0 220415",
      "QSYS        SYS                    System Library",
      "MARO1       CUR                    MARO (*CURLIB your current library)",
      "QGPL        USR                    General Purpose Library",
      "Library     Type       Device      Text Description",
      "E N D  O F  L I S T I N G",
      "http://pub400.com",
  };
  // The host's page header has two blanks before the date, which the
  // listing of expected texts writes as one: compare with blank runs folded.
  auto fold = [](std::string s) {
    std::string out;
    for (char c : s)
      if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    return out;
  };
  for (const char* e : expected)
    EXPECT_TRUE(all.find(e) != std::string::npos || fold(all).find(fold(e)) != std::string::npos) << e;
  EXPECT_NE(all.find("QSYS        SYS                    System Library"), std::string::npos);
  EXPECT_EQ(pages[0].lines.begin()->first, 1);
}

TEST(ScsRealData, PickListPageOneMatchesLineForLine) {
  NB_REQUIRE_TESTDATA();
  auto bytes = read_bytes(real("picklist.scs"));
  std::ifstream f(real("picklist.page1.expected.txt"));
  ASSERT_TRUE(bytes.size() > 0 && f);
  std::map<int, std::string> want;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    want[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
  }
  scstext::Options o;
  o.ccsid = 273;
  auto pages = scstext::run(bytes, o);
  ASSERT_EQ(pages.size(), 5u);
  std::map<int, std::string> got;
  for (const auto& [n, text] : pages[0].lines) {
    size_t end = text.find_last_not_of(' ');
    if (end != std::string::npos) got[n] = scstext::to_utf8(text.substr(0, end + 1));
  }
  EXPECT_EQ(got, want);
  // Every page starts at its first line with the same frame.
  for (const auto& p : pages) {
    ASSERT_FALSE(p.lines.empty());
    EXPECT_EQ(p.lines.begin()->first, 1) << "page " << p.number;
    EXPECT_EQ(p.lines.rbegin()->first, 66) << "page " << p.number;
  }
}

TEST(ScsRealData, ToolOutputFormat) {
  scstext::Page p;
  p.number = 1;
  p.lines.set(3, "  x\xC4  ");
  p.lines.set(5, "   ");
  EXPECT_EQ(scstext::format({p}), "PAGE 1\nLINE 3:   x\xC3\x84\n");
  // A line longer than the tool makes in one piece, and pages after it.
  scstext::Page q;
  q.number = 2;
  const std::string wide = std::string(700, '\xC4') + std::string(1000, 'y');
  q.lines.set(1, wide);
  q.lines.set(7, "z");
  std::string want = "PAGE 1\nLINE 3:   x\xC3\x84\nPAGE 2\nLINE 1: ";
  for (int i = 0; i < 700; ++i) want += "\xC3\x84";
  want += std::string(1000, 'y') + "\nLINE 7: z\n";
  // A page all of ASCII, trailing blanks dropped as on the others.
  scstext::Page plain;
  plain.number = 3;
  plain.lines.set(2, "  ab  ");
  plain.lines.set(4, "c");
  want += "PAGE 3\nLINE 2:   ab\nLINE 4: c\n";
  EXPECT_EQ(scstext::format({p, q, plain}), want);
}

}  // namespace

namespace {

using Ran = nbtest::CommandRun;

Ran run_tool(const std::string& args) {
  return nbtest::run_command(nbtest::program_dir() + "/scsdump " + args + " 2>/dev/null");
}

TEST(ScsDumpTool, PrintsPagesAndRefusesBadArguments) {
  nbtest::ScratchDir dir;
  std::string file = dir.path + "/two.scs";
  {
    std::ofstream f(file, std::ios::binary);
    // "AB", new line, form feed, "C" at column 3 on page 2, a final form feed.
    f << "\xC1\xC2\x15\x0C\x34\xC0\x03\xC3\x0C";
  }
  Ran r = run_tool(file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "PAGE 1\nLINE 1: AB\nPAGE 2\nLINE 1:   C\n");
  r = run_tool("--model 5224 --ccsid 500 --cpi 10 --lpi 6 --width 80 --length 60 " + file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 18), "PAGE 1\nLINE 1: AB\n");
  struct Bad {
    const char* args;
  } bad[] = {{"--model 3813"}, {"--cpi"}, {"--width 0"}, {"--bogus"}, {""}, {"/nonexistent/file"},
             {"--ccsid 9"}};
  for (const Bad& b : bad) {
    std::string a = b.args;
    if (a.rfind("--", 0) == 0 && a != "--bogus") a += " " + file;
    EXPECT_EQ(run_tool(a).status, 2) << b.args;
  }
}

}  // namespace
