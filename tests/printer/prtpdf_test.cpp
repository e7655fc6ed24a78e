// Host spool files printed on the desktop's printers: the PDF printer's
// files read back with pdftotext and pdfinfo, and the same job on a CUPS
// queue of the test's own scheduler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "privatecups.h"
#include "prtout_fixture.h"
#include "testsupport.h"
#include "textrender.h"

namespace fs = std::filesystem;

namespace prttest {
namespace {

// A file that cannot be opened gives an empty vector and no error, so the tests assert that the
// bytes are not empty before they print them.
Bytes read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string real(const char* name) { return nbtest::testdata_dir() + "/real-hosts/" + name; }

// `command -v` exits with 0 only when the shell finds the tool; the tests skip themselves on any
// other status.
bool have(const char* tool) { return nbtest::run_command(std::string("command -v ") + tool).status == 0; }

// A clock that stands still. Each reading is 0, so what a run does cannot depend on how long it
// takes.
uint32_t frozen() { return 0; }

// The read position in a byte vector that it does not own; the vector has to live until
// scs::close_capture.
struct Mem {
  const Bytes* b;
  size_t pos = 0;
};
// Hands out at most max bytes from the position and moves on by what it copied, so a short count
// marks the tail and 0 the end. With 700 bytes and a max of 512 the calls return 512, 188 and then
// 0.
int mem_read(void* ctx, uint8_t* buf, int max) {
  Mem& m = *static_cast<Mem*>(ctx);
  size_t n = std::min(static_cast<size_t>(max), m.b->size() - m.pos);
  std::memcpy(buf, m.b->data() + m.pos, n);
  m.pos += n;
  return static_cast<int>(n);
}

// A word of pdftotext -bbox, in device pixels at 300 dpi.
struct Word {
  int page;
  // The upper left corner of the word's box; the regular expression in words_of matches the other
  // corner but does not capture it.
  double x, y;
  std::string text;
};

std::string unescape(std::string s) {
  // The ampersand comes last. Replaced first, it would turn the escaped text "&amp;lt;" into
  // "&lt;" and the later pass into "<", though the page shows "&lt;".
  const std::pair<const char*, const char*> ents[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                                      {"&#39;", "'"}, {"&amp;", "&"}};
  for (auto [from, to] : ents)
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
  return s;
}

std::vector<Word> words_of(const std::string& pdf) {
  auto r = nbtest::run_command("pdftotext -bbox '" + pdf + "' -");
  std::vector<Word> out;
  int page = 0;
  // Matches one word element to a line, the way pdftotext -bbox writes them. If the tool fails,
  // nothing matches and the result is empty, which the callers notice as missing words.
  std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">(.*)</word>)re");
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // A page's tag comes before its words, so the count is already right for them and the first
    // page is 1.
    if (line.find("<page ") != std::string::npos) ++page;
    std::smatch m;
    // The boxes are in points, 72 to the inch, and are scaled to 300 dots an inch: 36 points
    // become 150 pixels.
    if (std::regex_search(line, m, word))
      out.push_back({page, std::stod(m[1]) * 300 / 72, std::stod(m[2]) * 300 / 72, unescape(m[3])});
  }
  return out;
}

// UTF-8 characters of a word, one per cell.
std::vector<std::string> cells_of(const std::string& s) {
  std::vector<std::string> v;
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells the length of the character: 0xC3 starts two bytes, 0xE2 three and 0xF0
    // four. Anything below 0xC0 counts as one byte, so the loop moves on even over a stray
    // continuation byte.
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    v.push_back(s.substr(i, n));
    i += n;
  }
  return v;
}

// The words of one page laid out on the text grid.
std::map<int, std::string> page_grid(const std::vector<Word>& words, int page, double x0, double y0,
                                     double cell_w, double line_h) {
  // Rows are kept as cells and not as one string, because a character of several bytes would shift
  // the columns after it.
  std::map<int, std::vector<std::string>> rows;
  for (const Word& w : words) {
    if (w.page != page) continue;
    int line = static_cast<int>(std::lround((w.y - y0) / line_h)) + 1;
    int col = static_cast<int>(std::lround((w.x - x0) / cell_w)) + 1;
    auto& row = rows[line];
    auto cells = cells_of(w.text);
    // The row grows with blanks up to the word's last cell, so gaps between words come out as
    // spaces whatever order the words arrive in.
    if (row.size() < col - 1 + cells.size()) row.resize(col - 1 + cells.size(), " ");
    for (size_t i = 0; i < cells.size(); ++i) row[col - 1 + i] = cells[i];
  }
  std::map<int, std::string> out;
  for (auto& [n, row] : rows) {
    std::string s;
    for (auto& c : row) s += c;
    out[n] = s;
  }
  return out;
}

std::string pdfinfo(const std::string& pdf) { return nbtest::run_command("pdfinfo '" + pdf + "'").out; }

// Prints on the PDF printer of a Windows directory made for the test. The layout is a member
// because the tests compute the text grid from it after print() has returned.
struct PdfPrint : ::testing::Test {
  nbtest::ScopedWinDir windir;
  scs::PageLayout layout;
  void SetUp() override {
    if (!have("pdftotext") || !have("pdfinfo")) GTEST_SKIP() << "poppler-utils not installed";
    // Nothing here creates this socket, so the queues of the machine's own scheduler cannot become
    // the default printer.
    setenv("CUPS_SERVER", (windir.dir.path + "/no-cups.sock").c_str(), 1);
  }
  // These settings belong to the process, not to the fixture. The renderer also holds a pointer to
  // the layout member, which goes away with the fixture, so it has to be taken out here.
  void TearDown() override {
    prt::reset_job();
    prt::reset_device(prt::Surface{});
    scs::set_renderer(nullptr, nullptr);
    scs::set_clock(nullptr);
    unsetenv("CUPS_SERVER");
  }
  // The session's print set-up on the default printer, then the bytes
  // through the interpreter and the renderer, and the job's end.
  void print(const Bytes& bytes, int ccsid, bool host_formatting, const char* title,
             const std::string& pc_printer = "") {
    prt::reset_device(prt::gdi_surface());
    prt::reset_job();
    prt::Device& d = prt::device();
    d.title = title;
    d.pc_printer = pc_printer;
    layout = scs::default_layout(host_formatting);
    // A failed ASSERT in this helper leaves only the helper, not the test. That is why the tests
    // assert for themselves that the PDF exists.
    ASSERT_EQ(prt::SessionPrintSetup(layout, ""), 1);
    scs::XlateTable main{}, alt{};
    ASSERT_TRUE(scstext::xlate_for(ccsid, main));
    scs::install_default_tables();
    scs::set_model(scs::kModel3812);
    scs::set_translation(main, alt);
    scs::set_hex_dump(false);
    // The override is the opposite of host formatting: either the host sets the pitch or the
    // layout's own pitch holds.
    scs::set_cpi_override(!host_formatting);
    scs::ScsReset();
    scs::reset_input();
    scs::set_clock(frozen);
    scs::set_renderer(prt::render_fn, &layout);
    // The capture reads through this local, so it has to be closed before print() returns.
    Mem m{&bytes};
    scs::open_capture(mem_read, &m);
    // A pass that leaves the activity count unchanged ends the loop even if work is still
    // reported, so input that stalls cannot hang the test. The guard bounds the loop in any case.
    for (int guard = 0; guard < 1000000; ++guard) {
      uint32_t before = scs::activity();
      scs::set_run_start(0);
      scs::ScsRun(layout);
      if (!scs::ScsHasWork(layout) || scs::activity() == before) break;
    }
    // The job is ended only after the last pass, so that the lines of the final page are in it
    // before the tests read the file.
    prt::PrintJobEnd(layout);
    scs::close_capture();
  }
  // The job's title names the file, so this takes the same title that was given to print().
  std::string pdf(const char* title) const { return windir.dir.path + "/PDF/" + title + ".pdf"; }
};

std::map<int, std::string> expected_page1() {
  std::ifstream f(real("picklist.page1.expected.txt"));
  std::map<int, std::string> want;
  for (std::string line; std::getline(f, line);) {
    // Blank lines and lines starting with # are notes. The others hold a line number, a bar and
    // the text: "12|ABC" becomes entry 12 with "ABC". Only the first bar divides, so the text may
    // hold bars too.
    if (line.empty() || line[0] == '#') continue;
    size_t bar = line.find('|');
    want[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
  }
  return want;
}

std::map<int, std::string> trimmed(std::map<int, std::string> g) {
  // For a row of blanks alone the search gives npos, and adding 1 wraps it to 0, so the whole row
  // is erased.
  for (auto& [n, s] : g) s.erase(s.find_last_not_of(' ') + 1);
  return g;
}

TEST_F(PdfPrint, PickListPrintsItsFivePagesOnTheLayoutGrid) {
  NB_REQUIRE_TESTDATA();
  Bytes bytes = read_bytes(real("picklist.scs"));
  ASSERT_FALSE(bytes.empty());
  print(bytes, 273, false, "picklist");
  ASSERT_TRUE(fs::exists(pdf("picklist")));
  std::string info = pdfinfo(pdf("picklist"));
  // pdfinfo pads its labels to a fixed column, so the blanks are part of what is looked for.
  EXPECT_NE(info.find("Pages:           5"), std::string::npos) << info;
  EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
  // 132 columns and 66 lines inside the 0.80-inch margins.
  EXPECT_EQ(layout.chars_per_line, 132);
  EXPECT_EQ(layout.lines_per_page, 66);
  auto words = words_of(pdf("picklist"));
  auto got = trimmed(page_grid(words, 1, layout.left_edge, layout.top_edge, layout.font.width,
                               prt::LayoutLineHeight(layout)));
  // Whole maps are compared, so a line too many on the page fails as well as a missing or shifted
  // one.
  EXPECT_EQ(got, expected_page1());
  // The other pages have the same frame: their first and last lines.
  for (int p = 2; p <= 5; ++p) {
    auto g = page_grid(words, p, layout.left_edge, layout.top_edge, layout.font.width,
                       prt::LayoutLineHeight(layout));
    // An empty map has no first or last entry, so this has to stop the test before the next two
    // checks read them.
    ASSERT_FALSE(g.empty()) << p;
    EXPECT_EQ(g.begin()->first, 1) << p;
    EXPECT_EQ(g.rbegin()->first, 66) << p;
    EXPECT_NE(g[1].find("PICK LIST"), std::string::npos) << g[1];
  }
}

TEST_F(PdfPrint, LibraryListPrintsInHostFormatting) {
  NB_REQUIRE_TESTDATA();
  Bytes bytes = read_bytes(real("scs-print-sbcs.bin"));
  ASSERT_FALSE(bytes.empty());
  print(bytes, 37, true, "liblist");
  ASSERT_TRUE(fs::exists(pdf("liblist")));
  // The host asks for landscape, draft quality and 10 pitch, and formats
  // an 11-inch page: what passes the 8.5-inch paper goes on a second page.
  std::string info = pdfinfo(pdf("liblist"));
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("792 x 612 pts"), std::string::npos) << info;
  // At 150 dots an inch a column of 10 pitch is 15 dots wide, and 110 of them make the 1650 dots
  // expected of the right edge below.
  EXPECT_EQ(prt::device().dpi_x, 150);
  // Every line the composer made is on the page as it made it (blank runs
  // folded: pdftotext spaces words by their distance).
  auto fold = [](const std::string& t) {
    std::string out;
    for (char c : t)
      if (!(c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n'))) out += c;
    return out;
  };
  std::string text = fold(nbtest::run_command("pdftotext -layout '" + pdf("liblist") + "' -").out);
  scstext::Options o;
  auto pages = scstext::run(bytes, o);
  // The composer makes one page where the PDF has two, so the lines are looked for in the text of
  // the whole file and not page by page.
  ASSERT_EQ(pages.size(), 1u);
  int checked = 0;
  // 110 columns of 10 pitch fit across.
  EXPECT_EQ(layout.right_edge, 1650);
  for (const auto& [n, line] : pages[0].lines) {
    // The cut is made before the conversion to UTF-8, where a character may take several bytes and
    // 110 would no longer count columns.
    std::string want = fold(scstext::to_utf8(line.substr(0, 110)));
    while (!want.empty() && want.back() == ' ') want.pop_back();
    // An empty string is found in any text, so a blank line would count as checked without proving
    // anything.
    if (want.empty() || want == "Page") continue;
    EXPECT_NE(text.find(want), std::string::npos) << "line " << n << ": " << want;
    ++checked;
  }
  // Keeps the test from passing when hardly any line was left to compare.
  EXPECT_GT(checked, 10);
}

TEST_F(PdfPrint, PitchesAndAttributesAsMeasuredInThePdf) {
  // This test does not use print(): the lines are built by hand and go straight to
  // prt::RenderLine, so each control sits at a known column.
  prt::reset_device(prt::gdi_surface());
  prt::reset_job();
  prt::device().title = "attrs";
  layout = scs::default_layout(true);
  ASSERT_EQ(prt::SessionPrintSetup(layout, ""), 1);
  scs::install_default_tables();
  scs::ScsReset();
  prt::job().flush_composer = false;
  struct Row {
    Bytes control;
    double cpi;
  } rows[] = {{{0xF0, 0x3C, 10}, 10}, {{0xF0, 0x3C, 12}, 12}, {{0xF0, 0x3C, 15}, 15}};
  for (const Row& r : rows) {
    // The blanks between the letters make pdftotext report each letter as a word, which gives
    // eight positions in every other column.
    FakeLine l("A B C D E F G H");
    l.at(1, r.control);
    prt::RenderLine(layout, l.view());
  }
  FakeLine bold("BOLD plain");
  // Bold starts at column 1 and ends at column 5, which covers the four letters of BOLD. The pitch
  // is given again because the row before asked for 15.
  bold.at(1, {0xF0, 0x3C, 10, 0xF0, 0x0F}).at(5, {0xF0, 0x10});
  prt::RenderLine(layout, bold.view());
  FakeLine under("UNDER");
  under.at(1, {0xF0, 0x03}).at(6, {0xF0, 0x04});
  prt::RenderLine(layout, under.view());
  FakeLine over("XYZ");
  over.overstrike(2, '/');
  prt::RenderLine(layout, over.view());
  prt::PrintJobEnd(layout);
  std::string file = pdf("attrs");
  ASSERT_TRUE(fs::exists(file));
  auto words = words_of(file);
  // Each letter of a pitch row starts at its column: (column - 1) / cpi inch.
  for (int row = 0; row < 3; ++row) {
    std::vector<double> xs;
    // A line is 50 pixels high, so y divided by 50 and rounded gives the row, counted from 0; the
    // length test leaves out the words of the later lines.
    for (const Word& w : words)
      if (std::lround(w.y / 50) == row && w.text.size() == 1) xs.push_back(w.x);
    ASSERT_EQ(xs.size(), 8u) << row;
    // Letter i stands in column 2i + 1. At 12 pitch the letter D, i = 3, is in column 7 and starts
    // at 6 * 300 / 12 = 150 pixels.
    for (int i = 0; i < 8; ++i)
      EXPECT_NEAR(xs[static_cast<size_t>(i)], 2 * i * 300 / rows[row].cpi, 2.0) << row << " " << i;
  }
  auto fonts = nbtest::run_command("pdffonts '" + file + "'").out;
  EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
  // The overstrike lies over its column's character.
  double y_slash = -1, x_slash = -1;
  for (const Word& w : words)
    if (w.text.find('/') != std::string::npos) {
      x_slash = w.x;
      y_slash = w.y;
    }
  // Three pitch rows, the bold one and the underlined one come before it, so the overstruck line
  // is number 5 from 0. With no slash found y stays -1 and fails here.
  EXPECT_NEAR(y_slash, 5 * 50, 25);
  // Column 2 starts at 30 pixels in 10 pitch. The slash may be a word of its own there or part of
  // a word that starts further left, so only an upper bound can be asked for.
  EXPECT_LE(x_slash, 30 + 2.0);
  // Underlined text has a rule under it: a row of dark pixels in the lower
  // part of its line as long as the word, where the first row has none.
  if (have("pdftoppm")) {
    std::string stem = windir.dir.path + "/attrs";
    ASSERT_EQ(nbtest::run_command("pdftoppm -r 75 -gray -f 1 -l 1 -singlefile '" + file + "' '" + stem + "'").status, 0);
    std::ifstream in(stem + ".pgm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxv = 0;
    in >> magic >> w >> h >> maxv;
    // One whitespace byte stands between the PGM header and the pixels; left in the stream, it
    // would shift the whole picture by a pixel.
    in.get();
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
    ASSERT_EQ(magic, "P5");
    // The longest run of dark pixels across the lower half of a line (12.5
    // pixels a line at 75 dpi, 7.5 a cell).
    auto longest = [&](int line) {
      int best = 0;
      for (int y = line * 25 / 2 + 6; y < (line + 1) * 25 / 2 + 1 && y < h; ++y) {
        int run = 0;
        for (int x = 0; x < 60 && x < w; ++x) {
          // A light pixel sets the run back to 0, so letters with gaps between them do not add up
          // to a rule.
          run = px[static_cast<size_t>(y) * w + x] < 128 ? run + 1 : 0;
          best = std::max(best, run);
        }
      }
      return best;
    };
    // Five cells are 37.5 pixels long; 30 leaves room for soft ends, while a single letter stays
    // within its cell of 7.5 and so below the 10 of the next check.
    EXPECT_GE(longest(4), 30);  // UNDER: five cells
    EXPECT_LT(longest(0), 10);
  }
}

TEST(CupsPrint, TheSameJobOnACupsQueue) {
  NB_REQUIRE_TESTDATA();
  if (!have("pdfinfo")) GTEST_SKIP() << "poppler-utils not installed";
  nbtest::ScopedWinDir windir;
  nbtest::PrivateCups cups;
  if (!cups.ok) GTEST_SKIP() << cups.why;
  ASSERT_TRUE(cups.add_queue("NBQ", "-m raw"));
  // Set before the print set-up, so that the printer is looked up in the test's own scheduler.
  setenv("CUPS_SERVER", cups.sock.c_str(), 1);
  Bytes bytes = read_bytes(real("picklist.scs"));
  prt::reset_device(prt::gdi_surface());
  prt::reset_job();
  prt::device().title = "picklist on cups";
  prt::device().pc_printer = "NBQ,NBPRINT,CUPS:";
  prt::device().page_rotation = DMORIENT_PORTRAIT;
  scs::PageLayout layout = scs::default_layout(false);
  ASSERT_EQ(prt::SessionPrintSetup(layout, ""), 1);
  EXPECT_EQ(prt::device().device, "NBQ");
  scs::XlateTable main{}, alt{};
  ASSERT_TRUE(scstext::xlate_for(273, main));
  scs::install_default_tables();
  scs::set_translation(main, alt);
  scs::set_cpi_override(true);
  scs::ScsReset();
  scs::reset_input();
  scs::set_clock(frozen);
  scs::set_renderer(prt::render_fn, &layout);
  Mem m{&bytes};
  scs::open_capture(mem_read, &m);
  // The same loop as in PdfPrint::print, with the same ends: no work left, or a pass that changed
  // nothing.
  for (int guard = 0; guard < 1000000; ++guard) {
    uint32_t before = scs::activity();
    scs::set_run_start(0);
    scs::ScsRun(layout);
    if (!scs::ScsHasWork(layout) || scs::activity() == before) break;
  }
  prt::PrintJobEnd(layout);
  scs::close_capture();
  // The renderer points to this test's local layout, so it is taken out before the layout goes
  // away.
  scs::set_renderer(nullptr, nullptr);
  scs::set_clock(nullptr);
  prt::reset_device(prt::Surface{});
  unsetenv("CUPS_SERVER");
  // The queue is stopped: the job waits in the scheduler's spool.
  std::vector<std::string> docs;
  // CUPS names the documents in its spool with a leading d and the control files with a c, so the
  // prefix picks the documents.
  for (auto& e : fs::directory_iterator(cups.dir.path + "/spool"))
    if (e.path().filename().string().rfind("d", 0) == 0) docs.push_back(e.path().string());
  // The five pages have to arrive as one document, not as one for each page.
  ASSERT_EQ(docs.size(), 1u);
  std::string info = pdfinfo(docs[0]);
  EXPECT_NE(info.find("Pages:           5"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           picklist on cups"), std::string::npos) << info;
  EXPECT_NE(nbtest::run_command("pdftotext '" + docs[0] + "' -").out.find("PICK LIST"), std::string::npos);
}

}  // namespace
}  // namespace prttest
