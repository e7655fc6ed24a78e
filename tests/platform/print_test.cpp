// Printing to the PDF printer: documents read back with pdftotext and
// pdfinfo, page sizes after ResetDC, the escapes, aborted jobs, the printer
// list as WIN.INI answers it, and device modes through the driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

// Each test prints into a scratch per-user folder and sees no CUPS.
struct PrintTest : ::testing::Test {
  // Gives each test its own per-user folder. The printed files land in its PDF subfolder, so the
  // exact file lists below can be compared without regard to earlier runs.
  nbtest::ScopedWinDir windir;
  std::string old_server;
  // Keeps apart a variable that was unset and one that was set to an empty string: old_server is
  // empty in both cases, but TearDown must unset the first and restore the second.
  bool had_server = false;
  void SetUp() override {
    if (const char* s = std::getenv("CUPS_SERVER")) {
      old_server = s;
      had_server = true;
    }
    // Names a socket in the fresh folder that nothing here creates, so no print server answers
    // there. PrinterListAnswersWinIni depends on this when it expects exactly one printer,
    // whatever the machine has installed.
    setenv("CUPS_SERVER", (windir.dir.path + "/no-cups.sock").c_str(), 1);
  }
  // googletest runs this after a failed ASSERT too, so the changed variable does not leak into
  // later tests of the same process.
  void TearDown() override {
    if (had_server)
      setenv("CUPS_SERVER", old_server.c_str(), 1);
    else
      unsetenv("CUPS_SERVER");
  }
  std::string folder() const { return windir.dir.path + "/PDF"; }
  // Returns bare file names. A folder that does not exist gives an empty list, so a test can check
  // that nothing was printed without caring whether the folder was made. Sorting is needed because
  // directory_iterator promises no order, and callers index the result.
  std::vector<std::string> files() const {
    std::vector<std::string> v;
    if (fs::exists(folder()))
      for (auto& e : fs::directory_iterator(folder())) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

// The shell's "command -v" exits with 0 when it finds the tool. Tests skip on a false answer
// instead of failing on a machine without it.
bool have(const char* tool) {
  return nbtest::run_command(std::string("command -v ") + tool).status == 0;
}

// Quotes a path so that the blank in "Quarterly report.pdf" does not split it into two shell
// words. The text must not hold a single quote itself, as that would end the quoting.
std::string sh_arg(const std::string& s) { return "'" + s + "'"; }

// A positive height is the cell height; a width of 0 leaves the width to the font mapper. Every
// face is asked for with the same pitch and family flags. The caller owns the handle, and must
// select it out of the DC before deleting it.
HFONT font(const char* face, int height, int width, int weight = FW_NORMAL) {
  return CreateFont(height, width, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, OUT_DEVICE_PRECIS, 0,
                    PROOF_QUALITY, FIXED_PITCH | FF_MODERN, face);
}

void text(HDC dc, int x, int y, const char* s) { TextOut(dc, x, y, s, static_cast<int>(std::strlen(s))); }

// A line of pdfinfo's answer ("Pages:           3").
std::string info_field(const std::string& info, const std::string& key) {
  std::istringstream in(info);
  std::string line;
  // The key must match from the start of the line up to the colon, including inner padding. That
  // is why callers write "Page    1 size" with pdfinfo's own run of blanks.
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) {
      // For "Pages:           3" and the key "Pages" this cuts the first 6 characters; the blanks
      // then go as well, leaving "3".
      std::string v = line.substr(key.size() + 1);
      return v.substr(v.find_first_not_of(' '));
    }
  // An absent key reads as empty text, so the caller's comparison fails and shows the value it
  // wanted.
  return {};
}

TEST_F(PrintTest, DocumentOfSeveralPagesReadsBackInPlace) {
  if (!have("pdftotext") || !have("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  HDC dc = CreateDC("NBPRINT", "PDF", "PDF:", nullptr);
  ASSERT_NE(dc, 0);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  // Every pixel position and point conversion in this test is worked out for 300 dpi.
  EXPECT_EQ(dpi, 300);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  // 8.5 in x 300 = 2550 and 11 in x 300 = 3300: the printable area is the whole sheet, without
  // margins.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2550);  // letter at 300 dpi
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 3300);

  // The title does double duty: it names the output file and comes back as the PDF's Title, both
  // checked below.
  DOCINFO di{sizeof(DOCINFO), "Quarterly report", nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);

  // Page 1: three faces, a ruled line, a frame and a small bitmap.
  ASSERT_GT(StartPage(dc), 0);
  // At 300 dpi a cell 30 wide and 50 high gives 10 characters and 6 lines per inch, so column n of
  // a line starts at x + 30n.
  HFONT mono = font("Courier", 50, 30);
  HFONT sans = font("Helv", 60, 0, FW_BOLD);
  HFONT serif = font("Tms Rmn", 60, 0);
  Rectangle(dc, 250, 250, 2300, 1000);  // a frame, filled white, under the text
  // The DC's first font is kept so that it can go back before the three created fonts are deleted.
  HGDIOBJ old = SelectObject(dc, mono);
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  EXPECT_EQ(tm.tmAveCharWidth, 30);
  EXPECT_EQ(tm.tmHeight, 50);
  EXPECT_EQ(tm.tmDigitizedAspectY, 300);
  SetBkMode(dc, TRANSPARENT);
  // Both lines put their second word in column 9: "ACCOUNT" plus 2 blanks, and "1001" plus 5. It
  // therefore starts at 300 + 9 * 30 = 570 pixels, which the box check below uses.
  text(dc, 300, 300, "ACCOUNT  AMOUNT");
  text(dc, 300, 350, "1001     250.00");
  SelectObject(dc, sans);
  text(dc, 300, 600, "Summary");
  SelectObject(dc, serif);
  text(dc, 300, 900, "Prepared for the board");
  MoveToEx(dc, 300, 420, nullptr);
  LineTo(dc, 2250, 420);
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bm = CreateCompatibleBitmap(dc, 8, 8);
  ASSERT_NE(bm, 0);
  HGDIOBJ oldbm = SelectObject(mem, bm);
  RECT all{0, 0, 8, 8};
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // Enlarges 8 pixels to 200, a factor of 25, in an area below the frame's bottom edge at 1000.
  EXPECT_TRUE(StretchBlt(dc, 2000, 1200, 200, 200, mem, 0, 0, 8, 8, SRCCOPY));
  // A bitmap must not be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(mem, oldbm);
  DeleteObject(bm);
  DeleteDC(mem);
  ASSERT_GT(EndPage(dc), 0);

  // Page 2 portrait, page 3 landscape after a device-mode change between
  // pages.
  StartPage(dc);
  // The last font selected on page 1 was the serif one.
  SelectObject(dc, mono);
  text(dc, 300, 300, "PAGE TWO");
  EndPage(dc);
  DEVMODE dm{};
  // dmFields tells which members count. Just the orientation is flagged, so the zero paper size in
  // the structure is not a request and the page stays letter.
  dm.dmFields = DM_ORIENTATION;
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  // Success returns the same handle. The call stands between EndPage and StartPage, so page 3 is
  // the first to take the new mode.
  ASSERT_EQ(ResetDC(dc, &dm), dc);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 3300);
  StartPage(dc);
  // Selected again so that the check on page 3 does not depend on which selections ResetDC keeps.
  SelectObject(dc, mono);
  text(dc, 300, 300, "PAGE THREE LANDSCAPE");
  EndPage(dc);
  SelectObject(dc, old);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  DeleteObject(mono);
  DeleteObject(sans);
  DeleteObject(serif);

  // Compares the whole list: one job gives one file, with no raw file beside it because nothing
  // was passed through.
  ASSERT_EQ(files(), std::vector<std::string>{"Quarterly report.pdf"});
  std::string pdf = folder() + "/Quarterly report.pdf";
  auto info = nbtest::run_command("pdfinfo " + sh_arg(pdf));
  ASSERT_EQ(info.status, 0);
  EXPECT_EQ(info_field(info.out, "Pages"), "3");
  EXPECT_EQ(info_field(info.out, "Title"), "Quarterly report");
  // Without a page range pdfinfo reports the size of the first page; with -f and -l it prints a
  // numbered size line for each page asked for.
  auto page = [&](int n) {
    return nbtest::run_command("pdfinfo -f " + std::to_string(n) + " -l " + std::to_string(n) +
                               " " + sh_arg(pdf));
  };
  // 2550 pixels * 72 / 300 = 612 points and 3300 * 72 / 300 = 792. Page 3 has the same two numbers
  // swapped.
  EXPECT_EQ(info_field(page(1).out, "Page    1 size"), "612 x 792 pts (letter)");
  EXPECT_EQ(info_field(page(3).out, "Page    3 size"), "792 x 612 pts (letter)");

  // Text where it was drawn: each word's box in points (300 dpi: 1 pixel
  // is 0.24 pt), the fixed-pitch line on its cells.
  auto first = nbtest::run_command("pdftotext -f 1 -l 1 -layout " + sh_arg(pdf) + " -");
  ASSERT_EQ(first.status, 0);
  for (const char* s : {"Summary", "Prepared for the board", "ACCOUNT", "250.00"})
    EXPECT_NE(first.out.find(s), std::string::npos) << s << " in " << first.out;
  auto boxes = nbtest::run_command("pdftotext -f 1 -l 1 -bbox " + sh_arg(pdf) + " -");
  // Finds the word by its closing tag, then searches backwards for the "<word" that opens the same
  // element and reads the box's left and top from it. If the word is missing, x and y stay as they
  // were.
  auto word_x = [&](const std::string& w, double& x, double& y) {
    size_t at = boxes.out.find(">" + w + "</word>");
    if (at == std::string::npos) return false;
    size_t open = boxes.out.rfind("<word", at);
    std::sscanf(boxes.out.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\"", &x, &y);
    return true;
  };
  struct Word { const char* text; int px; int py; };
  // In points, "AMOUNT" is expected at x = 570 * 0.24 = 136.8 and "250.00" at y = 350 * 0.24 = 84.
  for (Word w : {Word{"ACCOUNT", 300, 300}, Word{"AMOUNT", 300 + 9 * 30, 300},
                 Word{"250.00", 300 + 9 * 30, 350}, Word{"Summary", 300, 600}}) {
    double x = -1, y = -1;
    ASSERT_TRUE(word_x(w.text, x, y)) << w.text << boxes.out;
    // 1.5 points is about 6 pixels, far less than a 30-pixel cell, so text shifted by one column
    // fails.
    EXPECT_NEAR(x, w.px * 72.0 / 300, 1.5) << w.text;
    // Looser than x, since the top of a box depends on the font's ascent, yet 4 points is still
    // well below the 12 points between two text lines.
    EXPECT_NEAR(y, w.py * 72.0 / 300, 4.0) << w.text;
  }
  auto third = nbtest::run_command("pdftotext -f 3 -l 3 " + sh_arg(pdf) + " -");
  EXPECT_NE(third.out.find("PAGE THREE LANDSCAPE"), std::string::npos);
}

// Gathers names into the vector passed through data. The low two bits of lfPitchAndFamily hold the
// pitch and the higher ones the family, hence the mask. Returning nonzero continues the
// enumeration, and EnumFonts hands back the last value returned, which is why the caller expects
// 1.
int CALLBACK collect_face(const LOGFONT* lf, const TEXTMETRIC*, int type, LPARAM data) {
  auto* faces = reinterpret_cast<std::vector<std::string>*>(data);
  if ((lf->lfPitchAndFamily & 3) == FIXED_PITCH && lf->lfCharSet == ANSI_CHARSET)
    faces->push_back(std::string(lf->lfFaceName) + (type == DEVICE_FONTTYPE ? " device" : " truetype"));
  return 1;
}

TEST_F(PrintTest, PrinterOffersFixedPitchFaces) {
  HDC dc = CreateIC("NBPRINT", "PDF", "PDF:", nullptr);
  std::vector<std::string> faces;
  EXPECT_EQ(EnumFonts(dc, nullptr, collect_face, reinterpret_cast<LPARAM>(&faces)), 1);
  EXPECT_EQ(faces, (std::vector<std::string>{"Courier device", "DejaVu Sans Mono truetype"}));
  // By size: a 10-pitch, 6-lines-per-inch cell at 300 dpi is exactly that.
  HFONT f = font("Courier", 50, 30);
  HGDIOBJ old = SelectObject(dc, f);
  SIZE sz{};
  // Ten characters of 30 pixels make 300, one inch; the height of 50 is a sixth of an inch.
  GetTextExtentPoint(dc, "0123456789", 10, &sz);
  EXPECT_EQ(sz.cx, 300);
  EXPECT_EQ(sz.cy, 50);
  SelectObject(dc, old);
  DeleteObject(f);
  DeleteDC(dc);
}

TEST_F(PrintTest, EscapesDriveAJobAndKeepPassThroughBytes) {
  if (!have("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  // No driver name and a lower-case device name: the printer is found by its device alone,
  // ignoring case.
  HDC dc = CreateDC(nullptr, "pdf", nullptr, nullptr);
  ASSERT_NE(dc, 0);
  struct Case { int escape; int supported; };
  for (Case c : {Case{NEWFRAME, 1}, Case{STARTDOC, 1}, Case{ENDDOC, 1}, Case{SETABORTPROC, 1},
                 Case{GETPHYSPAGESIZE, 1}, Case{GETPRINTINGOFFSET, 1}, Case{PASSTHROUGH, 1},
                 Case{NEXTBAND, 0}, Case{GETCOLORTABLE, 0}}) {
    // QUERYESCSUPPORT reads the escape number as a 16-bit word, low byte first. One byte and a
    // zero are enough because the numbers in the table fit in a byte.
    char word[2] = {static_cast<char>(c.escape), 0};
    EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, word, nullptr) != 0, c.supported != 0) << c.escape;
  }
  // The offset starts at -1 so that the zeros expected below must have been written by the call.
  POINT size{}, offset{-1, -1};
  ASSERT_GT(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size), 0);
  EXPECT_EQ(size.x, 2550);
  EXPECT_EQ(size.y, 3300);
  ASSERT_GT(Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset), 0);
  EXPECT_EQ(offset.x, 0);
  EXPECT_EQ(offset.y, 0);

  // Pass-through outside a job has nowhere to go.
  char block[2 + 5] = {5, 0, 'X', 'Y', 'Z', '\x1b', '\x0c'};
  // The block starts with its own 16-bit length, low byte first: 5, followed by five data bytes.
  EXPECT_LT(Escape(dc, PASSTHROUGH, sizeof block, block, nullptr), 0);

  const char* name = "Session A/../../x";  // a host-given title stays in the folder
  ASSERT_GT(Escape(dc, STARTDOC, static_cast<int>(std::strlen(name)), name, nullptr), 0);
  // No StartPage was called: drawing after STARTDOC opens the first page by itself.
  text(dc, 100, 100, "first");
  // The count argument of 34 does not match the block. The length word inside the block decides,
  // so five bytes are taken and 5 is returned.
  EXPECT_EQ(Escape(dc, PASSTHROUGH, 34, block, nullptr), 5);
  ASSERT_GT(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 0);
  // This page gets no NEWFRAME; ENDDOC finishes it, which makes the page count 2.
  text(dc, 100, 100, "second");
  ASSERT_GT(Escape(dc, ENDDOC, 0, nullptr, nullptr), 0);
  DeleteDC(dc);

  auto names = files();
  ASSERT_EQ(names.size(), 2u);
  // The raw bytes go to a file with the same base name. Sorting puts .pdf before .raw, which fixes
  // the two indexes.
  EXPECT_EQ(names[0], "Session A_x.pdf");
  EXPECT_EQ(names[1], "Session A_x.raw");
  std::ifstream raw(folder() + "/" + names[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(raw)), {});
  // The data arrives without its length word, and control bytes come through unchanged.
  EXPECT_EQ(bytes, std::string("XYZ\x1b\x0c", 5));
  auto info = nbtest::run_command("pdfinfo " + sh_arg(folder() + "/" + names[0]));
  EXPECT_EQ(info_field(info.out, "Pages"), "2");

  // A second job of the same title never replaces the first.
  dc = CreateDC("NBPRINT.DRV", "PDF", "PDF:", nullptr);
  ASSERT_GT(Escape(dc, STARTDOC, static_cast<int>(std::strlen(name)), name, nullptr), 0);
  text(dc, 100, 100, "again");
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  // Three and not four: this job passed no raw bytes, so it adds just a PDF. The number goes
  // before the extension.
  EXPECT_EQ(files().size(), 3u);
  EXPECT_TRUE(fs::exists(folder() + "/Session A_x (2).pdf"));
}

TEST_F(PrintTest, ModeChangedOnADrawnPageStartsWithTheNext) {
  if (!have("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  HDC dc = CreateDC("NBPRINT", "PDF", "PDF:", nullptr);
  DOCINFO di{sizeof(DOCINFO), "turns", nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);
  text(dc, 100, 100, "portrait");
  DEVMODE dm{};
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  dm.dmPaperSize = DMPAPER_LEGAL;
  // The page already has text on it, so it keeps its letter size and the new mode waits for the
  // next page.
  ASSERT_EQ(ResetDC(dc, &dm), dc);
  // Legal is 14 inches long: 14 x 300 = 4200 across in landscape.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4200);  // the metrics change at once
  text(dc, 100, 200, "still the first page");
  EndPage(dc);
  // Starts page 2 without a StartPage call, now in the new mode.
  text(dc, 100, 100, "landscape");
  // The orientation is no longer flagged, so the unknown paper size is the one thing this call
  // asks for.
  dm.dmFields = DM_PAPERSIZE;
  dm.dmPaperSize = 999;  // unknown: refused, nothing changes
  EXPECT_EQ(ResetDC(dc, &dm), 0);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4200);
  // Page 2 is still open here; EndDoc completes it.
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  std::string pdf = folder() + "/turns.pdf";
  auto info = nbtest::run_command("pdfinfo -f 1 -l 2 " + sh_arg(pdf));
  EXPECT_EQ(info_field(info.out, "Page    1 size"), "612 x 792 pts (letter)");
  // Legal landscape: 14 * 72 = 1008 by 8.5 * 72 = 612.
  EXPECT_EQ(info_field(info.out, "Page    2 size"), "1008 x 612 pts");
}

// The abort procedure has no parameter for user data, so the counter and the limit are globals. A
// test must set both before its job starts.
int g_abort_calls = 0;
int g_abort_after = 0;
// Counts first, then compares: with a limit of 2 the first call gives 1 < 2, TRUE, and the second
// 2 < 2, FALSE. A code of 0 means that no error is being reported.
BOOL CALLBACK abort_after(HDC, int code) {
  EXPECT_EQ(code, 0);
  return ++g_abort_calls < g_abort_after;
}

TEST_F(PrintTest, AbortedJobsPrintNothing) {
  // The abort procedure runs between pages; FALSE cancels the job there.
  HDC dc = CreateDC("NBPRINT", "PDF", "PDF:", nullptr);
  g_abort_calls = 0;
  g_abort_after = 2;
  // The escape takes the procedure through its data pointer, hence the cast to a string type.
  ASSERT_GT(Escape(dc, SETABORTPROC, 0, reinterpret_cast<LPCSTR>(&abort_after), nullptr), 0);
  DOCINFO di{sizeof(DOCINFO), "cancelled", nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);
  text(dc, 10, 10, "one");
  EXPECT_GT(EndPage(dc), 0);
  text(dc, 10, 10, "two");
  EXPECT_EQ(EndPage(dc), SP_APPABORT);
  EXPECT_EQ(g_abort_calls, 2);
  // The abort already ended the job, so there is nothing left to finish and no file may appear.
  EXPECT_LT(EndDoc(dc), 0);
  EXPECT_TRUE(files().empty());

  // AbortDoc in the middle, and a DC deleted with its job open.
  ASSERT_GT(SetAbortProc(dc, nullptr), 0);
  ASSERT_GT(StartDoc(dc, &di), 0);
  text(dc, 10, 10, "three");
  EXPECT_GT(AbortDoc(dc), 0);
  ASSERT_GT(StartDoc(dc, &di), 0);
  text(dc, 10, 10, "four");
  DeleteDC(dc);
  EXPECT_TRUE(files().empty());
  // Looks for leftovers of the unfinished jobs. fs::is_empty throws on a missing path, so the
  // spool folder must exist by now.
  EXPECT_TRUE(fs::is_empty(windir.dir.path + "/spool"));

  // An information context answers but never prints.
  HDC ic = CreateIC("NBPRINT", "PDF", "PDF:", nullptr);
  ASSERT_NE(ic, 0);
  EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSX), 300);
  EXPECT_LT(StartDoc(ic, &di), 0);
  DeleteDC(ic);
}

TEST_F(PrintTest, PrinterListAnswersWinIni) {
  char buf[256];
  // The fixture writes no win.ini, so this answer comes from the printer list, in WIN.INI's form
  // of name, driver and port.
  GetProfileString("windows", "device", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "PDF,NBPRINT,PDF:");
  GetProfileString("devices", "PDF", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "NBPRINT,PDF:");
  // A null key lists the key names, each ended by a NUL. The count takes in that NUL but not the
  // extra one closing the list: "PDF" plus 1 is 4.
  int n = GetProfileString("devices", nullptr, "", buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), std::string("PDF\0", 4));
  GetProfileString("devices", "LaserJet", "none", buf, sizeof buf);
  EXPECT_STREQ(buf, "none");
  // Other WIN.INI entries still come from the file.
  WriteProfileString("windows", "Beep", "yes");
  GetProfileString("windows", "Beep", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "yes");

  auto printers = nbwin::printers::list();
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_TRUE(printers[0].is_default);
  EXPECT_EQ(printers[0].kind, nbwin::printers::Kind::Pdf);
  // Both the device and its driver must match: first an unknown device, then a known device under
  // another driver's name.
  EXPECT_EQ(CreateDC("NBPRINT", "LaserJet", "LPT1:", nullptr), 0);
  EXPECT_EQ(CreateDC("PSCRIPT", "PDF", "PDF:", nullptr), 0);
}

TEST_F(PrintTest, DeviceModeIsKeptPerPrinterThroughTheDriver) {
  nbtest::ScopedProgDir prog(nbtest::program_dir());
  HINSTANCE drv = LoadLibrary("NBPRINT.DRV");
  // A result below 32 is an error code, not a handle.
  ASSERT_GE(drv, 32);
  auto ext =
      reinterpret_cast<LPFNDEVMODE>(reinterpret_cast<void*>(GetProcAddress(drv, "ExtDeviceMode")));
  ASSERT_NE(ext, nullptr);
  // With mode 0 the driver answers how many bytes a caller must provide for a device mode.
  EXPECT_EQ(ext(0, drv, nullptr, "PDF", "PDF:", nullptr, nullptr, 0), int(sizeof(DEVMODE)));

  DEVMODE cur{};
  ASSERT_EQ(ext(0, drv, &cur, "PDF", "PDF:", nullptr, nullptr, DM_COPY), IDOK);
  EXPECT_STREQ(cur.dmDeviceName, "PDF");
  EXPECT_EQ(cur.dmSpecVersion, DM_SPECVERSION);
  EXPECT_EQ(cur.dmSize, sizeof(DEVMODE));
  EXPECT_EQ(cur.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(cur.dmPrintQuality, DMRES_MEDIUM);

  // The merge the printer emulator asks for: paper, orientation and bin.
  DEVMODE in{};
  in.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_DEFAULTSOURCE;
  in.dmOrientation = DMORIENT_LANDSCAPE;
  in.dmPaperSize = DMPAPER_A4;
  in.dmDefaultSource = DMBIN_TRACTOR;
  DEVMODE merged{};
  ASSERT_EQ(ext(0, drv, &merged, "PDF", "PDF:", &in, nullptr, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(merged.dmPaperSize, DMPAPER_A4);
  // Widths are in tenths of a millimetre, so 2100 is A4's 210 mm. The driver fills this in from
  // the paper size alone, and landscape does not swap it.
  EXPECT_EQ(merged.dmPaperWidth, 2100);
  // Not kept without DM_UPDATE ...
  DEVMODE again{};
  ext(0, drv, &again, "PDF", "PDF:", nullptr, nullptr, DM_COPY);
  EXPECT_EQ(again.dmPaperSize, cur.dmPaperSize);
  // ... kept with it, and a DC made afterwards follows it.
  ASSERT_EQ(ext(0, drv, nullptr, "PDF", "PDF:", &in, nullptr, DM_IN_BUFFER | DM_UPDATE), IDOK);
  HDC dc = CreateDC("NBPRINT", "PDF", "PDF:", nullptr);
  // 297 mm / 25.4 * 300 = 3507.9, rounded to 3508; 210 mm gives 2480.3, so 2480.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 3508);  // A4 landscape at 300 dpi
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 2480);
  DeleteDC(dc);

  // Values the driver does not know are refused and change nothing.
  struct Bad { DWORD field; int16_t value; };
  for (Bad b : {Bad{DM_ORIENTATION, 3}, Bad{DM_PAPERSIZE, 0}, Bad{DM_PAPERSIZE, 200},
                Bad{DM_DEFAULTSOURCE, 99}, Bad{DM_COPIES, 0}, Bad{DM_PRINTQUALITY, -7}}) {
    DEVMODE m{};
    m.dmFields = b.field;
    // Every member gets the bad value but one field is flagged, so a refusal can be put down to
    // that field.
    m.dmOrientation = m.dmPaperSize = m.dmDefaultSource = m.dmCopies = m.dmPrintQuality = b.value;
    // DM_UPDATE is set on purpose: a value wrongly accepted would be stored and could show up in
    // the device mode read below.
    EXPECT_LT(ext(0, drv, nullptr, "PDF", "PDF:", &m, nullptr, DM_IN_BUFFER | DM_UPDATE), 0)
        << b.field;
  }
  DEVMODE after{};
  ext(0, drv, &after, "PDF", "PDF:", nullptr, nullptr, DM_COPY);
  EXPECT_EQ(after.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(after.dmPaperSize, DMPAPER_A4);
  EXPECT_LT(ext(0, drv, &after, "Nowhere", "LPT1:", nullptr, nullptr, DM_COPY), 0);
  FreeLibrary(drv);
}

}  // namespace
