// The PC file service: its cell coding, whole transfers with hostsim's PC
// file program (both directions, renames, deletes, in every naming form and
// coding), the failure answers, the service's closed state, parking and the
// request area on a wide screen.
#include <csignal>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>

#include "pcfile_fixture.h"
#include "s5250sts.h"

namespace pcftest {
namespace {

// Eight cells form a group: one flags cell, then seven data cells. Flags bit 0x40 belongs to the
// first data cell and 0x01 to the seventh. A set bit carries the byte as is; for a clear bit the
// decoder adds 0x80, modulo 256.
TEST(PcFileCoding, DecodesGroupsAndEncodesAnswers) {
  struct Case {
    const char* name;
    Bytes cells;
    Bytes bytes;
  };
  // In the mixed case flags 0xA0 has bit 0x40 clear, so 0x80 + 0x80 wraps to 0x00; bit 0x20 is
  // set, so 0xFF stays; the other five are clear, so each 0x40 becomes 0xC0. Flags bit 0x80 has no
  // data cell and changes no byte.
  const Case decode[] = {
      {"all carried as is", {0x7F, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7},
       {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7}},
      {"all carried plus 0x80", {0x00, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7},
       {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}},
      {"mixed", {0xA0, 0x80, 0xFF, 0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0xFF, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0}},
  };
  for (const Case& c : decode) {
    SCOPED_TRACE(c.name);
    Bytes out(7);
    EXPECT_EQ(pcf_decode(c.cells, 8, out), 7);
    EXPECT_EQ(out, c.bytes);
  }
  // Whole groups until the cell count is covered: 30 cells are 4 groups.
  Bytes cells(32, 0x7F), out(40);
  // The result counts bytes, not cells: 4 groups of 7 make 28, though cell 30 ends inside the
  // fourth group and the output has room for 40.
  EXPECT_EQ(pcf_decode(cells, 30, out), 28);

  struct Enc {
    const char* name;
    Bytes bytes;
    bool alternate;
    Bytes cells;
  };
  // The normal coding sets bit 0x80 in the flags cell, so 00 FF gives 0x80 | 0x20 = 0xA0. The
  // alternate coding keeps 0xFF out of the cells: the byte 0xFF goes as 0x7F with its bit clear,
  // and a flags cell of 0xFF drops to 0x7F. A last group may be short: the eighth byte 0xC1 adds
  // just 0xC0 and 0xC1.
  const Enc encode[] = {
      {"00 FF", {0x00, 0xFF}, false, {0xA0, 0x80, 0xFF}},
      {"00 FF alternate", {0x00, 0xFF}, true, {0x80, 0x80, 0x7F}},
      {"seven as is", {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46}, false,
       {0xFF, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46}},
      {"a flags cell of 0xFF in the alternate coding", {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46}, true,
       {0x7F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46}},
      {"a second group of one", {1, 2, 3, 4, 5, 6, 7, 0xC1}, false,
       {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0xC0, 0xC1}},
  };
  for (const Enc& e : encode) {
    SCOPED_TRACE(e.name);
    // Eight spare cells, so the length is judged by the returned count and not by the end of the
    // buffer.
    Bytes got(e.cells.size() + 8, 0);
    ASSERT_EQ(pcf_encode(e.bytes, e.alternate, got), static_cast<int>(e.cells.size()));
    got.resize(e.cells.size());
    EXPECT_EQ(got, e.cells);
  }
  Bytes small(2);
  // Seven bytes need eight cells. With room for two the result is 0, not a partial count.
  EXPECT_EQ(pcf_encode(Bytes(7, 0x41), false, small), 0) << "cells that do not fit";
}

TEST(PcFileCoding, RoundTripsBothWaysWithTheHost) {
  std::mt19937 rng(7);
  // The lengths sit at the edges of groups: 6, 7 and 8 around one group, 28 and 1029 whole groups.
  // 1028 is the length of a read answer, 4 bytes of head and 1024 of data. The fixed seed repeats
  // the same bytes on each run.
  for (int n : {1, 6, 7, 8, 28, 1028, 1029}) {
    SCOPED_TRACE(n);
    Bytes b(static_cast<size_t>(n));
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    for (bool alt : {false, true}) {
      Bytes cells(static_cast<size_t>(n + n / 7 + 1));
      const int k = pcf_encode(b, alt, cells);
      // One flags cell for each group begun: 8 bytes take 8 + 14 / 7 = 10 cells, which fills the
      // buffer above exactly, and 7 bytes take 8.
      ASSERT_EQ(k, n + (n + 6) / 7);
      for (int i = 0; i < k; ++i) ASSERT_GE(cells[static_cast<size_t>(i)], 0x40) << "no attribute or order bytes";
      Bytes back;
      ASSERT_TRUE(pcfh_decode(cells, 0, n, back));
      EXPECT_EQ(back, b);
    }
    // The host's coding (whole groups) read by the session.
    Bytes cells = pcfh_encode(b);
    // Padding to whole groups makes the cells stand for more bytes than were sent: one byte
    // becomes a group of seven. The output holds n bytes, so the decoder must stop at its end.
    cells.resize((cells.size() + 7) / 8 * 8, 0x40);
    Bytes back(static_cast<size_t>(n));
    pcf_decode(cells, static_cast<int>(cells.size()), back);
    EXPECT_EQ(back, b);
  }
}

TEST(PcFileNames, ShortAndLongFormsBuildDosPaths) {
  s5250_reset_model();
  auto e = [](const std::string& s) { return hs_ebcdic(s); };
  struct Short {
    uint8_t drive;
    std::string chars;  // 11 characters
    bool ok;
    const char* path;
  };
  // The drive byte counts from 1 for A to 26 for Z, so 0 and 27 fail. The 11 characters are eight
  // of name and three of extension, and each part ends at its first blank: "AB CD   X Y" gives
  // AB.X. A blank name part fails, and so do backslashes and colons, which would turn the name
  // into a path.
  const Short shorts[] = {
      {3, "REPORT  TXT", true, "C:\\REPORT.TXT"},
      {4, "DATA    BIN", true, "D:\\DATA.BIN"},
      {3, "AB CD   X Y", true, "C:\\AB.X"},
      {3, "        TXT", false, ""},
      {0, "REPORT  TXT", false, ""},
      {27, "REPORT  TXT", false, ""},
      {3, "..\\WIN  INI", false, ""},
      {3, "A:B     TXT", false, ""},
  };
  for (const Short& s : shorts) {
    SCOPED_TRACE(s.chars);
    std::string out;
    EXPECT_EQ(pcf_short_name(s.drive, e(s.chars), out), s.ok);
    if (s.ok) {
      EXPECT_EQ(out, s.path);
    }
  }
  struct Long {
    std::string chars;
    bool ok;
    const char* path;
  };
  const Long longs[] = {
      {"notes.txt", true, "C:\\notes.txt"},
      {"D:\\dir\\file.dat", true, "D:\\dir\\file.dat"},
      {"\\root.dat", true, "\\root.dat"},
      {"/up/x.y z", true, "/up/x.y"},
      {"C:rel.dat", true, "C:rel.dat"},
      {"", false, ""},
      {std::string(125, 'a'), true, ""},
      {std::string(126, 'a'), false, ""},  // with C:\ more than 128
  };
  for (const Long& l : longs) {
    SCOPED_TRACE(l.chars);
    std::string out;
    EXPECT_EQ(pcf_long_name(e(l.chars), out), l.ok);
    // An accepted case with an empty path, the 125-character one, checks acceptance alone.
    if (l.ok && *l.path) {
      EXPECT_EQ(out, l.path);
    }
  }
  struct Target {
    const char* old_path;
    std::string chars;
    const char* path;
  };
  // A new name without a directory takes the directory of the old path, even when it repeats the
  // drive as in D:b.txt. A name with a directory or a leading slash stands by itself. An old path
  // without a directory, D:a.txt, passes on just its drive.
  const Target targets[] = {
      {"C:\\WINDOWS\\a.txt", "b.txt", "C:\\WINDOWS\\b.txt"},
      {"D:\\dir\\a.txt", "D:b.txt", "D:\\dir\\b.txt"},
      {"D:\\dir\\a.txt", "C:\\x\\b.txt", "C:\\x\\b.txt"},
      {"D:\\dir\\a.txt", "/b.txt", "/b.txt"},
      {"D:a.txt", "b.txt", "D:b.txt"},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.chars);
    std::string out;
    ASSERT_TRUE(pcf_rename_target(t.old_path, e(t.chars), out));
    EXPECT_EQ(out, t.path);
  }
}

// A whole round: the host writes its file to the PC in blocks, reads it
// back, renames it, reads it under the new name, deletes it, and fails to
// read it again.
struct RoundCase {
  const char* name;
  // These choose between 8.3 and long names, the host's cell coding, opening with a size header,
  // and the 132-column screen.
  bool short_form, alternate, size_header, wide;
  size_t size;
};

class Rounds : public PcFileTest, public ::testing::WithParamInterface<RoundCase> {};

TEST_P(Rounds, WriteReadRenameDelete) {
  const RoundCase& rc = GetParam();
  host_.alternate = rc.alternate;
  host_.wide = rc.wide;
  const Bytes data = every_byte(rc.size);
  host_.files["SRC"] = data;
  const std::string first = rc.short_form ? "C:TRANSFER.BIN" : "C:\\moved\\Transfer.bin";
  // The long form gives the new name bare, so the renamed file has to land in C:\moved beside the
  // old one. Short names carry no directory and stay in the root of C:.
  const std::string second = rc.short_form ? "C:RENAMED.BIN" : "Renamed.bin";
  // The folder must be there before the first write; none of the six jobs asks for one.
  if (!rc.short_form) fs::create_directories(c("moved"));
  auto job = [&](PcfhKind k, const std::string& pc, const std::string& host, const std::string& to = "") {
    PcfhJob j;
    j.kind = k;
    j.pc_path = pc;
    j.host_name = host;
    j.new_path = to;
    j.short_form = rc.short_form;
    j.size_header = rc.size_header;
    pcfh_add(host_, j);
  };
  const std::string renamed_path = rc.short_form ? "C:RENAMED.BIN" : "C:\\moved\\Renamed.bin";
  job(PcfhKind::WriteToPc, first, "SRC");
  job(PcfhKind::SendToHost, first, "BACK");
  job(PcfhKind::Rename, first, "", second);
  job(PcfhKind::SendToHost, renamed_path, "AGAIN");
  job(PcfhKind::Delete, renamed_path, "");
  job(PcfhKind::SendToHost, renamed_path, "GONE");
  // The jobs run in the order they were added, each building on the one before, so the results are
  // read by position: 0 to 4 succeed and 5 looks for the deleted file.
  ASSERT_TRUE(run());
  ASSERT_EQ(host_.results.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(host_.results[static_cast<size_t>(i)].ok) << "job " << i;
  EXPECT_FALSE(host_.results[5].ok) << "the deleted file is missing";
  EXPECT_EQ(host_.results[5].status, 0xFF);
  EXPECT_EQ(host_.files["BACK"], data);
  EXPECT_EQ(host_.files["AGAIN"], data);
  EXPECT_EQ(host_.negative_responses, 0);
  // The file was on the PC, where the name form puts it, until deleted.
  const std::string where = rc.short_form ? c("TRANSFER.BIN") : c("moved/Transfer.bin");
  EXPECT_FALSE(fs::exists(where));
  EXPECT_FALSE(fs::exists(rc.short_form ? c("RENAMED.BIN") : c("moved/Renamed.bin")));
  // With a size header the size is cut to whole 1024-byte blocks and 2048 is added, so 2600 and
  // 2048 both report 4096. Without one it is exact. The host therefore can't take the length from
  // the header, and the copies compared above must still match byte for byte.
  const uint32_t reported = rc.size_header ? static_cast<uint32_t>((rc.size & ~size_t{0x3FF}) + 2048)
                                           : static_cast<uint32_t>(rc.size);
  EXPECT_EQ(host_.results[1].reported_size, reported);
  EXPECT_EQ(pcf_transfer_blocks(), -1) << "the position panel shows the cursor again";
}

// The sizes cover a part block at the end (2600 = 2 * 1024 + 552), whole blocks (3072 and 2048)
// and no data at all. The wide case also uses the alternate coding.
INSTANTIATE_TEST_SUITE_P(
    PcFile, Rounds,
    ::testing::Values(RoundCase{"long names", false, false, false, false, 2600},
                      RoundCase{"short names", true, false, false, false, 3 * 1024},
                      RoundCase{"alternate coding", false, true, false, false, 1500},
                      RoundCase{"size header", false, false, true, false, 2600},
                      RoundCase{"size header, whole blocks", false, false, true, false, 2048},
                      RoundCase{"empty file", false, false, false, false, 0},
                      RoundCase{"27 x 132 screen", false, true, false, true, 2100}),
    [](const ::testing::TestParamInfo<RoundCase>& i) {
      // GoogleTest takes only letters, digits and underscores in these names, so anything else
      // becomes an underscore. Two case names must differ in more than punctuation, or they
      // collide.
      std::string n = i.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// The order of a read: operation 11 opens the service, 27 with 2 opens the file for reading, 14
// fetches a block, 12 closes. Each operation has its own answer cell and length, which the test
// passes along.
TEST_F(PcFileTest, ReadsInBlocksToTheEnd) {
  write_file(c("blocks.dat"), every_byte(2500));
  ASSERT_EQ(request({11, 0}, 660, 10), (Bytes{0x51, 0x50, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00}));
  // The open answer carries the file size, high byte first: 0x09C4 is 2500.
  EXPECT_EQ(request(long_path(27, "blocks.dat", 2), 793, 10), (Bytes{0, 0, 0, 0x00, 0x09, 0xC4, 0, 0, 0, 0}));
  struct Want {
    uint8_t status;
    int count;
  };
  // Status 0 marks a full block, 3 the last part (2500 - 2048 = 452) and 1 a read after the end,
  // with no data.
  const Want want[] = {{0, 1024}, {0, 1024}, {3, 452}, {1, 0}};
  Bytes all;
  int block = 0;
  for (const Want& w : want) {
    const Bytes a = request({14}, 645, 1028);
    ASSERT_EQ(a.size(), 1028u);
    EXPECT_EQ(a[1], w.status);
    EXPECT_EQ(a[2] << 8 | a[3], w.count);
    // The answer keeps its 1028 bytes even for a part block, so only the counted bytes after the
    // 4-byte head belong to the file.
    all.insert(all.end(), a.begin() + 4, a.begin() + 4 + w.count);
    // The empty fourth read counts as a block too.
    EXPECT_EQ(pcf_transfer_blocks(), ++block) << "the position panel counts blocks";
  }
  EXPECT_EQ(all, every_byte(2500));
  EXPECT_EQ(request({12}, 647, 2), (Bytes{0, 0}));
  EXPECT_EQ(pcf_transfer_blocks(), -1);
  EXPECT_EQ(status_transfer_blocks(), -1);
}

TEST_F(PcFileTest, FailuresAnswerTheFailureStatus) {
  // D: is mapped here but not given to the host, so the D: case below fails for want of permission
  // and not for want of a folder.
  drives("D=" + win_ + "/d\n");
  fs::create_directories(win_ + "/d");
  fs::create_directories(c("sub"));
  write_file(c("keep.dat"), Bytes{1, 2, 3});
  ASSERT_EQ(::mkfifo(c("pipe.dat").c_str(), 0600), 0);  // would hold the window thread if opened
  // The service has to be open first. A closed one answers 0x0D 0x00, and the cases below would
  // not reach the failures they test.
  ASSERT_EQ(request({11, 0}, 660, 10)[0], 0x51);

  struct Case {
    const char* name;
    Bytes body;
    int at, length;
  };
  // If the service followed the dots, C:\..\c\keep.dat would come back to the real keep.dat, and
  // the delete would succeed.
  std::vector<Case> cases = {
      {"open a missing file", long_path(27, "C:\\nothere.dat", 2), 793, 10},
      {"open a missing file (short name)", {11, 2, 3, 0xD5, 0xD6, 0xE3, 0xC8, 0xC5, 0xD9, 0x40, 0x40, 0xC4, 0xC1, 0xE3}, 660, 10},
      {"create past the drive's root", long_path(26, "C:\\..\\escape.dat"), 792, 2},
      {"create past the root from a directory", long_path(26, "C:\\sub\\..\\..\\escape.dat"), 792, 2},
      {"create past the root, relative", long_path(26, "..\\..\\escape.dat"), 792, 2},
      {"create on an unmapped drive", long_path(26, "Q:\\x.dat"), 792, 2},
      {"create on a drive not given to the host", long_path(26, "D:\\x.dat"), 792, 2},
      {"delete past the root", long_path(29, "C:\\..\\c\\keep.dat"), 792, 2},
      {"delete a missing file", long_path(29, "C:\\nothere.dat"), 792, 2},
      {"read a FIFO", long_path(27, "C:\\pipe.dat", 2), 793, 10},
      {"write a FIFO", long_path(27, "C:\\pipe.dat", 1), 793, 10},
      {"short name with a drive byte past Z", {10, 27, 0xC1, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40}, 659, 2},
      {"write with no file open", {15, 0, 1, 0x41}, 1817, 2},
      {"rename a directory", [&] {
         Bytes b = long_path(25, "C:\\sub");
         // The old name fills a fixed field of 128 blanks-padded characters after the operation
         // byte, so the new name starts at offset 129.
         b.resize(129, 0x40);
         const Bytes e = hs_ebcdic("moved");
         b.insert(b.end(), e.begin(), e.end());
         b.push_back(0x40);
         return b;
       }(), 938, 2},
  };
  const Bytes map_before = read_file(win_ + "/drives.ini");
  // read_file gives an empty result for a file it cannot open, so without this check a missing map
  // would later compare equal to another missing one.
  ASSERT_FALSE(map_before.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes a = request(c.body, c.at, c.length);
    // request() returns nothing when the host gets no answer; the length is checked before the
    // bytes are indexed.
    ASSERT_EQ(static_cast<int>(a.size()), c.length);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0xFF);
  }
  // One level above C:'s folder is the per-user folder, two levels above is its parent. The escape
  // paths climb one or two, so both places are checked.
  EXPECT_FALSE(fs::exists(win_ + "/escape.dat"));
  EXPECT_FALSE(fs::exists(fs::path(win_).parent_path() / "escape.dat"));
  EXPECT_EQ(read_file(c("keep.dat")), (Bytes{1, 2, 3}));
  EXPECT_EQ(read_file(win_ + "/drives.ini"), map_before);
  EXPECT_TRUE(fs::is_directory(c("sub")));

  // Counts the request did not carry: nothing is written.
  ASSERT_EQ(request(long_path(27, "C:\\count.dat", 1), 793, 10)[1], 0);
  // Each request carries 1024 data bytes, so 1025 is the first count too many. The count goes high
  // byte first: 1025 is 04 01.
  for (int count : {1025, 2000, 0xFFFF}) {
    SCOPED_TRACE(count);
    Bytes body = {15, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    body.resize(3 + 1024, 0x41);
    EXPECT_EQ(request(body, 1817, 2), (Bytes{0, 0xFF}));
  }
  // A good write after the refused ones shows that they left the file open and its position at 0:
  // the file ends up with just these three bytes.
  Bytes ok = {15, 0, 3, 0xC1, 0xC2, 0xC3};
  EXPECT_EQ(request(ok, 1817, 2), (Bytes{0, 0}));
  EXPECT_EQ(request({12}, 647, 2), (Bytes{0, 0}));
  EXPECT_EQ(read_file(c("count.dat")), (Bytes{0xC1, 0xC2, 0xC3}));

  // A file size limit stands for the full disk (the signal ignored, the
  // write returns EFBIG), for the one write only.
  ASSERT_EQ(request({11, 0}, 660, 10)[0], 0x51);
  ASSERT_EQ(request(long_path(27, "C:\\FULL.DAT", 1), 793, 10)[1], 0) << "creating works";
  Bytes body = {15, 0x04, 0x00};
  body.resize(3 + 1024, 0x55);
  {
    struct rlimit kept {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
    // By default SIGXFSZ ends the process, so it has to be ignored before the limit is lowered.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = kept;
    // Only the soft limit drops. The hard limit stays, which lets the process raise the soft one
    // again afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The answer is checked only after the limit and the signal handler are back, since the limit
    // covers each file the process writes, a redirected test log included.
    const Bytes a = request(body, 1817, 2);
    ::setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(a, (Bytes{0, 0xFF})) << "the disk is full";
  }
  // A failed write leaves the file open, and the close still succeeds.
  EXPECT_EQ(request({12}, 647, 2), (Bytes{0, 0}));
}

// The host reaches only the drives the user gave it. The program directory
// (whose modules the next start loads) and the Windows directory (the
// settings, WIN.INI and the drive map) stay out of reach whatever the drive
// map says: through C:\WINDOWS, a drive mapped onto them, or a link.
TEST_F(PcFileTest, TheProgramAndWindowsDirectoriesAreOutOfReach) {
  nbtest::ScratchDir prog;
  // Declared after the scratch folder, so at the end the program directory setting is undone while
  // the folder still exists.
  nbtest::ScopedProgDir prog_env(prog.path);
  write_file(prog.path + "/VTN5250.SO", Bytes{7, 7});
  write_file(win_ + "/NB400.INI", Bytes{'[', 'x', ']'});
  write_file(c("keep.dat"), Bytes{1, 2, 3});
  fs::create_directories(win_ + "/d");
  fs::create_directory_symlink(win_, c("settings"));
  // D: is an ordinary folder, E: the per-user folder itself and F: the program directory.
  drives("D=" + win_ + "/d\nE=" + win_ + "\nF=" + prog.path + "\n");
  const Bytes map = read_file(win_ + "/drives.ini");
  // Letters are taken in either case, with commas or blanks between them. E: and F: are given on
  // purpose: their refusals below must come from where the drives lead, not from a missing
  // permission.
  pcf_set_drives("c, D e f");
  EXPECT_EQ(pcf_drives(), "CDEF");
  const auto rename = [&](const std::string& from, const std::string& to) {
    Bytes b = long_path(25, from);
    b.resize(129, 0x40);
    const Bytes e = hs_ebcdic(to);
    b.insert(b.end(), e.begin(), e.end());
    b.push_back(0x40);
    return b;
  };
  ASSERT_EQ(request({11, 0}, 660, 10)[0], 0x51);
  struct Case {
    const char* name;
    Bytes body;
    int at, length;
  };
  // Each way in gets a try: the path C:\WINDOWS, other letter case, rename as well as create, the
  // mapped drives and the link. Operation 26 creates, 29 deletes, 25 renames; 27 takes 1 to write,
  // 2 to read and 17 for the size-header mode.
  const Case refused[] = {
      {"create the drive map", long_path(26, "C:\\WINDOWS\\drives.ini"), 792, 2},
      {"create in size-header mode", long_path(27, "C:\\WINDOWS\\DRIVES.INI", 17), 793, 10},
      {"read the settings", long_path(27, "C:\\WINDOWS\\NB400.INI", 2), 793, 10},
      {"write WIN.INI", long_path(27, "C:\\WINDOWS\\WIN.INI", 1), 793, 10},
      {"delete the drive map", long_path(29, "C:\\WINDOWS\\drives.ini"), 792, 2},
      {"rename onto the drive map", rename("C:\\keep.dat", "C:\\WINDOWS\\Drives.Ini"), 938, 2},
      {"a drive mapped onto the per-user folder", long_path(27, "E:\\NB400.INI", 1), 793, 10},
      {"a new module through the drive of the program directory", long_path(26, "F:\\EVIL.SO"), 792, 2},
      {"replace a module", long_path(27, "F:\\VTN5250.SO", 1), 793, 10},
      {"read a module", long_path(27, "F:\\VTN5250.SO", 2), 793, 10},
      {"the program drive", long_path(27, "P:\\VTN5250.SO", 1), 793, 10},
      {"a link in C: to the per-user folder", long_path(27, "C:\\settings\\NB400.INI", 1), 793, 10},
  };
  for (const Case& k : refused) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(request(k.body, k.at, k.length)[1], 0xFF);
  }
  // The answer alone does not show that the disk was left as it was, so each target is looked at
  // too.
  EXPECT_EQ(read_file(win_ + "/drives.ini"), map);
  EXPECT_EQ(read_file(win_ + "/NB400.INI"), (Bytes{'[', 'x', ']'}));
  EXPECT_FALSE(fs::exists(win_ + "/WIN.INI"));
  // Where file names are case-sensitive, a create under the upper-case name would make a second
  // file beside drives.ini and leave the map itself unchanged.
  EXPECT_FALSE(fs::exists(win_ + "/DRIVES.INI"));
  EXPECT_EQ(read_file(prog.path + "/VTN5250.SO"), (Bytes{7, 7}));
  EXPECT_FALSE(fs::exists(prog.path + "/EVIL.SO"));
  EXPECT_EQ(read_file(c("keep.dat")), (Bytes{1, 2, 3}));

  // What the user gave stays usable: C: (a folder of its own inside the
  // per-user folder), D:, and bare names, which go to C:'s root.
  EXPECT_EQ(request(long_path(27, "D:\\ok.dat", 1), 793, 10)[1], 0);
  EXPECT_EQ(request({12}, 647, 2), (Bytes{0, 0}));
  ASSERT_EQ(request({11, 0}, 660, 10)[0], 0x51);
  EXPECT_EQ(request(long_path(26, "drives.ini"), 792, 2)[1], 0);
  EXPECT_TRUE(fs::exists(c("drives.ini")));
  EXPECT_EQ(read_file(win_ + "/drives.ini"), map);

  // By default only C: is given.
  pcf_set_drives(kPcfDefaultDrives);
  // The file exists and D: worked a moment ago, so this refusal shows that the new drive list
  // holds at once, with the service still open.
  EXPECT_EQ(request(long_path(29, "D:\\ok.dat"), 792, 2)[1], 0xFF);
  EXPECT_TRUE(fs::exists(win_ + "/d/ok.dat"));
}

TEST_F(PcFileTest, AShortCodedWriteCarriesOnlyItsGroups) {
  // Operation 15 written as is (cell 0x0F) codes a 30-cell request: the
  // count may name at most the 23 data bytes those groups carried.
  ASSERT_EQ(request({11, 0}, 660, 10)[0], 0x51);
  ASSERT_EQ(request(long_path(27, "C:\\short.dat", 1), 793, 10)[1], 0);
  for (int count : {23, 24}) {
    SCOPED_TRACE(count);
    // Four groups carry 28 bytes. Two lead bytes, the operation and a two-byte count take 5, which
    // leaves 23 for data.
    Bytes req(28, 0x41);
    req[0] = 0;
    req[1] = 0xFF;
    req[2] = 15;
    req[3] = 0;
    req[4] = static_cast<uint8_t>(count);
    Bytes cells = pcfh_encode(req);
    // Cell 0 holds the flags, so the third byte, the operation, is in cell 3 and its flag is the
    // third from 0x40 down, 0x10. Cell and flag must change together, or the byte decodes to
    // something else.
    cells[3] = 0x0F;  // the operation as is: its flags bit 0x10 set
    cells[0] |= 0x10;
    S5250Model& m = s5250_model();
    host_.running = false;
    HsRecord r = hs_record(0x03);
    hs_clear_unit(r);
    hs_write_to_display(r);
    // On 80 columns row 8, column 78 is cell 637 counted from 0. The two bytes fill 637 and 638,
    // and the request starts at cell 640.
    hs_sba(r, 8, 78);
    r.bytes.insert(r.bytes.end(), {0xFE, 0xEF});
    hs_sba(r, 9, 1);
    r.bytes.insert(r.bytes.end(), cells.begin(), cells.end());
    hs_read_mdt(r);
    ASSERT_GE(s5250_interpret(hs_finish(r)), 0);
    // One idle pass makes three polls, which take the request from decoding to its answer.
    pcf_idle();
    EXPECT_EQ(pcf_state().request_length, 28);
    Bytes a;
    ASSERT_TRUE(pcfh_decode(m.ps, 1817, 2, a));
    EXPECT_EQ(a[1], count == 23 ? 0x00 : 0xFF);
    // Takes up the Enter that the answer raised, so the next turn starts without one pending. The
    // reply is not passed to the host.
    s5250_build_read_reply();
  }
  EXPECT_EQ(request({12}, 647, 2), (Bytes{0, 0}));
  // Exactly 23 bytes: the request that named 24 added nothing.
  EXPECT_EQ(read_file(c("short.dat")), Bytes(23, 0x41));
}

TEST_F(PcFileTest, AClosedServiceAnswersOnlyInitialisation) {
  write_file(c("f.dat"), every_byte(100));
  ASSERT_EQ(request({11, 0}, 660, 10)[0], 0x51);
  ASSERT_EQ(request(long_path(27, "f.dat", 2), 793, 10)[1], 0);
  ASSERT_EQ(request({12}, 647, 2), (Bytes{0, 0}));
  struct Case {
    Bytes body;
    int at, length;
    Bytes head;
  };
  // A closed service answers 0x0D 0x00, which the host can tell from the failure answer 0x00 0xFF.
  // Closing it a second time is the exception and gives that failure.
  const Case cases[] = {
      {{14}, 645, 1028, {0x0D, 0x00, 0, 0}},
      {long_path(27, "f.dat", 2), 793, 10, {0x0D, 0x00, 0, 0}},
      {{15, 0, 1, 0x41}, 1817, 2, {0x0D, 0x00}},
      {long_path(29, "f.dat"), 792, 2, {0x0D, 0x00}},
      {{12}, 647, 2, {0x00, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body[0]);
    const Bytes a = request(c.body, c.at, c.length);
    ASSERT_EQ(static_cast<int>(a.size()), c.length);
    // Only the leading bytes are compared; the rest of the longer answers is left open.
    EXPECT_EQ(Bytes(a.begin(), a.begin() + static_cast<long>(c.head.size())), c.head);
  }
  EXPECT_TRUE(fs::exists(c("f.dat"))) << "the delete was not carried out";
  ASSERT_EQ(request({11, 0}, 660, 10)[0], 0x51);
  EXPECT_EQ(request(long_path(27, "f.dat", 2), 793, 10)[1], 0);
}

TEST_F(PcFileTest, AnIdleFileIsParkedAndReopenedWhereItWas) {
  write_file(c("park.dat"), every_byte(3000));
  ASSERT_EQ(request({11, 0}, 660, 10)[0], 0x51);
  ASSERT_EQ(request(long_path(27, "park.dat", 2), 793, 10)[1], 0);
  ASSERT_EQ(request({14}, 645, 1028)[1], 0);
  // The host shows another screen and sends nothing for 4 seconds.
  HsRecord r = hs_record(0x03);
  hs_clear_unit(r);
  hs_write_to_display(r);
  hs_at(r, 1, 2, "Working");
  hs_read_mdt(r);
  ASSERT_GE(s5250_interpret(hs_finish(r)), 0);
  pass();
  EXPECT_TRUE(pcf_state().file_open) << "not yet";
  nbwin::testing::advance_clock(4000);
  pass();
  EXPECT_FALSE(pcf_state().file_open);
  EXPECT_TRUE(pcf_state().parked);
  // Parking keeps the block count, so the transfer still shows as running.
  EXPECT_EQ(pcf_transfer_blocks(), 1);
  // The next read reopens it at the same place.
  const Bytes a = request({14}, 645, 1028);
  ASSERT_EQ(a.size(), 1028u);
  EXPECT_EQ(a[1], 0);
  const Bytes want = every_byte(3000);
  // every_byte shifts its pattern by one every 256 bytes: byte 0 is 0 and byte 1024 is 4. A reopen
  // that started again from the beginning would therefore show up here.
  EXPECT_EQ(Bytes(a.begin() + 4, a.end()), Bytes(want.begin() + 1024, want.begin() + 2048));
  EXPECT_TRUE(pcf_state().file_open);
  EXPECT_EQ(pcf_transfer_blocks(), 2);
}

// The second block is sent with no new open request, so the service itself must reopen the parked
// file, keep the first 1024 bytes and write after them.
TEST_F(PcFileTest, AParkedWriteGoesOnWhereItStopped) {
  ASSERT_EQ(request({11, 0}, 660, 10)[0], 0x51);
  ASSERT_EQ(request(long_path(27, "C:\\parkw.dat", 1), 793, 10)[1], 0);
  const Bytes data = every_byte(2048);
  for (int block = 0; block < 2; ++block) {
    Bytes body = {15, 0x04, 0x00};
    body.insert(body.end(), data.begin() + block * 1024, data.begin() + (block + 1) * 1024);
    ASSERT_EQ(request(body, 1817, 2), (Bytes{0, 0}));
    if (block == 0) {
      HsRecord r = hs_record(0x03);
      hs_clear_unit(r);
      hs_write_to_display(r);
      hs_read_mdt(r);
      ASSERT_GE(s5250_interpret(hs_finish(r)), 0);
      nbwin::testing::advance_clock(4000);
      pass();
      ASSERT_TRUE(pcf_state().parked);
      EXPECT_EQ(read_file(c("parkw.dat")), Bytes(data.begin(), data.begin() + 1024)) << "closed whole";
    }
  }
  EXPECT_EQ(pcf_transfer_blocks(), 2);
  ASSERT_EQ(request({12}, 647, 2), (Bytes{0, 0}));
  EXPECT_EQ(read_file(c("parkw.dat")), data);
}

TEST_F(PcFileTest, EnterIsRepeatedUntilTheHostAnswers) {
  S5250Model& m = s5250_model();
  // An unknown operation: no answer, Enter all the same.
  const std::vector<uint8_t> screen = pcfh_request_screen(Bytes{0x20}, false, 80);
  ASSERT_GE(s5250_interpret(screen), 0);
  const std::array<uint8_t, kS5250PsSize> before = m.ps;
  pcf_idle();
  EXPECT_EQ(m.ps[kPcfStateCell], kPcfAnswered);
  EXPECT_EQ(m.aid, 0xF1);
  // Apart from the two cells that track the request, the screen must stay as it was, which shows
  // that no answer was written.
  for (int i = 0; i < kS5250PsSize; ++i)
    if (i != kPcfStateCell && i != kPcfDecodeCell) {
      ASSERT_EQ(m.ps[i], before[i]) << "cell " << i;
    }
  // Building the reply uses up the Enter; the checks on the aid below rely on that.
  ASSERT_GT(s5250_build_read_reply(), 0u);
  // The host unlocks the keyboard but leaves the screen: Enter again after 3 s.
  m.keyboard_inhibited = false;
  s5250_state_word(m) = 0;
  m.invited = 1;
  // 2900 ms is just short of the 3 seconds, and 200 more make 3100. pcf_idle is called directly
  // because pass() would also send the reply and move the clock.
  nbwin::testing::advance_clock(2900);
  pcf_idle();
  EXPECT_EQ(m.aid, 0);
  nbwin::testing::advance_clock(200);
  pcf_idle();
  EXPECT_EQ(m.aid, 0xF1);
}

// While the keyboard is locked or the geometry flag is set, even a whole idle pass must leave the
// decode cell untouched, so the request is still there to be taken up later.
TEST_F(PcFileTest, RequestsWaitForTheKeyboardAndTheMessageRow) {
  S5250Model& m = s5250_model();
  ASSERT_GE(s5250_interpret(pcfh_request_screen(Bytes{11, 0}, false, 80)), 0);
  m.keyboard_inhibited = true;
  pcf_idle();
  EXPECT_EQ(m.ps[kPcfDecodeCell], kPcfDecode);
  m.keyboard_inhibited = false;
  m.geometry_flags |= 0x01;
  pcf_idle();
  EXPECT_EQ(m.ps[kPcfDecodeCell], kPcfDecode);
  m.geometry_flags = 0;
  // Single polls show the three steps apart: decoded, carried out, answered. pcf_idle would run
  // through them all in one call.
  PollScreenFileRequest();
  EXPECT_EQ(m.ps[kPcfDecodeCell], kPcfDecoded);
  PollScreenFileRequest();
  EXPECT_EQ(m.ps[kPcfDecodeCell], kPcfDone);
  PollScreenFileRequest();
  EXPECT_EQ(m.ps[kPcfStateCell], kPcfAnswered);
}

TEST_F(PcFileTest, TheRequestSurvivesAttributeRebuildsOnAWideScreen) {
  // On 27 x 132 the attribute plane covers every cell; rebuilding or
  // painting it between the steps of a request must not touch the request.
  S5250Model& m = s5250_model();
  Bytes body = {15, 0x04, 0x00};
  body.resize(3 + 1024);
  for (int i = 0; i < 1024; ++i) body[3 + static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  ASSERT_EQ(request({11, 0}, 660, 10)[0], 0x51);
  // Switched after the service is open, so the file is opened on the wide screen and the session
  // is in 132 columns before the hand-fed write.
  host_.wide = true;
  ASSERT_EQ(request(long_path(27, "C:\\wide.dat", 1), 793, 10)[1], 0);
  ASSERT_EQ(m.columns, 132);
  ASSERT_GE(s5250_interpret(pcfh_request_screen(body, true, 132)), 0);
  PollScreenFileRequest();  // decoded
  s5250_rebuild_attribute_plane(m);
  // The paint falls between decoding and carrying out, when a request kept in these cells would be
  // lost.
  std::fill(m.attribute_plane + 2200, m.attribute_plane + kS5250PsSize, 0x1F);
  PollScreenFileRequest();  // carried out
  PollScreenFileRequest();  // answered
  Bytes a;
  // The answer is at cell 1817 as on the 80-column screen; cells are counted straight through,
  // whatever the row length.
  ASSERT_TRUE(pcfh_decode(m.ps, 1817, 2, a));
  EXPECT_EQ(a, (Bytes{0, 0}));
  s5250_build_read_reply();
  EXPECT_EQ(request({12}, 647, 2), (Bytes{0, 0}));
  EXPECT_EQ(read_file(c("wide.dat")), Bytes(body.begin() + 3, body.end()));
}

TEST_F(PcFileTest, TheStatusLineAndRepaintHoldFollowTheTransfer) {
  EXPECT_EQ(status_transfer_blocks(), -1);
  int repaints = 0;
  static int* counter = nullptr;
  counter = &repaints;
  s5250_events().status_changed.subscribe([](void*) { ++*counter; });
  write_file(c("s.dat"), every_byte(10));
  ASSERT_EQ(request({11, 0}, 660, 10)[0], 0x51);
  ASSERT_EQ(request(long_path(27, "s.dat", 2), 793, 10)[1], 0);
  EXPECT_TRUE(pcf_running());
  EXPECT_TRUE(pcf_hold_keys());
  // Taken after the open, so the rise checked below comes from the read alone.
  const int shown = repaints;
  // The file has 10 bytes, so the first read is already the last part and gives status 3.
  ASSERT_EQ(request({14}, 645, 1028)[1], 3);
  EXPECT_GT(repaints, shown);
  EXPECT_TRUE(pcf_repaint_hold());
  EXPECT_GE(pcf_transfer_blocks(), 0);
  EXPECT_EQ(status_transfer_blocks(), pcf_transfer_blocks()) << "the status line shows the count";
  // The session's port tells the interpreter to hold the repaint back.
  const S5250Connection& session = s5250_connection();
  EXPECT_TRUE(session.ports->repaint_held(session.user));
  // Time alone ends the hold, so a host that falls silent in the middle of a transfer does not
  // keep the screen from being repainted.
  nbwin::testing::advance_clock(3100);
  EXPECT_FALSE(pcf_repaint_hold()) << "a step older than 3 s holds nothing";
  ASSERT_EQ(request({12}, 647, 2), (Bytes{0, 0}));
  EXPECT_FALSE(pcf_running());
  EXPECT_FALSE(pcf_repaint_hold());
  EXPECT_EQ(pcf_transfer_blocks(), -1);
  EXPECT_EQ(status_transfer_blocks(), -1);
}

}  // namespace
}  // namespace pcftest
