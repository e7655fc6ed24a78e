// colr.att: the value codec and near-grey rule as tables, the tables read,
// written and added by number on a scratch C: drive, the old description
// keys converted once, the deletion against golden files, and the devices'
// table numbers in NB400.INI (in-use test and renumbering past a gap).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "colour.h"
#include "testsupport.h"
#include "win/profile.h"
#include "win/testing.h"

namespace {

// Reads bytes unchanged, line ends included, so the golden comparisons cover CR LF as well.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void write_all(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string fixture(const char* name) { return read_all(std::string(NB_SOURCE_DIR) + "/tests/config/fixtures/" + name); }

std::string get(const std::string& file, const char* section, const char* key) {
  char buf[128] = {};
  GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, file.c_str());
  return buf;
}

// Each test starts with a fresh copy of a colour file holding Table0 to Table5 on a scratch C:
// drive. NB400.INI is not created here; the device tests write their own.
class ColourFile : public ::testing::Test {
 protected:
  void SetUp() override {
    nbwin::testing::reset_desktop();
    host_ = win_.dir.path + "/c/cfg";
    ::mkdir((win_.dir.path + "/c").c_str(), 0755);
    ::mkdir(host_.c_str(), 0755);
    write_all(host_ + "/COLR.ATT", fixture("colr6.att"));
  }
  nbtest::ScopedWinDir win_;
  std::string host_;
  const std::string colr_ = "C:\\CFG\\colr.att";  // the file system ignores case
  const std::string ini_ = "C:\\CFG\\NB400.INI";
};

}  // namespace

TEST(ColourValue, WrittenAsUpperHexPairsEachFollowedByABlank) {
  struct Case {
    COLORREF colour;
    const char* text;
  } cases[] = {
      {RGB(255, 128, 0), "FF 80 00 "},
      {RGB(0, 0, 0), "00 00 00 "},
      {RGB(15, 16, 171), "0F 10 AB "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colour_value_text(c.colour), c.text);
    // The same row is read back, so writer and parser are held to one format. For example 171 is
    // 10 * 16 + 11, written as "AB".
    EXPECT_EQ(colour_value_parse(c.text), c.colour) << c.text;
  }
}

TEST(ColourValue, ReadersTakeThreeDigitPairsAndForgiveTheRest) {
  struct Case {
    const char* text;
    COLORREF colour;
  } cases[] = {
      {"ff 80 0a", RGB(255, 128, 10)},      // typed by hand in lower case
      {"FF-80-00 and more", RGB(255, 128, 0)},
      {"FF 80", RGB(255, 128, 0)},          // a missing pair is 0
      {"", RGB(0, 0, 0)},
      {"ZZ 80 00 ", RGB(0, 128, 0)},        // not digits: 0
  };
  // Pairs are taken by position, not split at blanks, so "FF-80-00" reads like "FF 80 00" and text
  // after the third pair is ignored.
  for (const Case& c : cases) EXPECT_EQ(colour_value_parse(c.text), c.colour) << c.text;
  // The high digit comes first: 12 * 16 + 0 is 192. The next line shows that a lower-case digit
  // counts the same.
  EXPECT_EQ(ParseHexByte('C', '0'), 192);
  EXPECT_EQ(ParseHexByte('0', 'f'), 15);
}

TEST(ColourValue, NearGreyRuleAroundItsBoundary) {
  // The sum is that of the three differences between channels: 178, 178, 129 gives 0 + 49 + 49 =
  // 98 and is grey, while blue 128 gives 0 + 50 + 50 = 100 and is not. White and black have a sum
  // of 0 and are still left alone, so closeness by itself does not decide.
  struct Case {
    int r, g, b;
    bool grey;
  } cases[] = {
      {170, 180, 175, true}, {192, 192, 192, true}, {178, 178, 129, true},   // sum 98
      {178, 178, 128, false},                                                 // sum exactly 100
      {255, 255, 255, false}, {0, 0, 0, false}, {255, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colour_is_near_grey(c.r, c.g, c.b), c.grey) << c.r << "," << c.g << "," << c.b;
    // A near-grey colour becomes exactly RGB(192, 192, 192), and other colours pass through
    // unchanged.
    EXPECT_EQ(colour_near_grey_rule(RGB(c.r, c.g, c.b)), c.grey ? RGB(192, 192, 192) : RGB(c.r, c.g, c.b));
  }
}

TEST_F(ColourFile, TablesAreListedByNumberAndAnUnnamedOneKeepsItsPlace) {
  // A null value removes the key, leaving Table1 in place without a name.
  WritePrivateProfileString("Table1", "Description", nullptr, colr_.c_str());
  std::vector<ColourTableName> names;
  // The result reports the unnamed table, but the list is filled all the same, so a caller can
  // show the others.
  EXPECT_EQ(colour_table_names(colr_, names), ColourFileResult::NoTable);
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0].description, "Standard");
  // The empty name holds index 1, so an index still equals a table number.
  EXPECT_EQ(names[1].description, "");
  EXPECT_EQ(names[2].number, 2);
  EXPECT_EQ(names[2].description, "Sea");
  EXPECT_EQ(names[5].description, "Last");

  WritePrivateProfileString("GLOBAL", "NumberOfColorTables", nullptr, colr_.c_str());
  EXPECT_EQ(colour_table_names(colr_, names), ColourFileResult::NoCount);
  // The vector held six names from the call above, so this shows that it is emptied on failure.
  EXPECT_TRUE(names.empty());
}

TEST_F(ColourFile, WriteAppliesTheNearGreyRuleToFileAndMemory) {
  std::array<COLORREF, kColourElements> nine{};
  nine.fill(RGB(1, 2, 3));
  nine[0] = RGB(255, 128, 0);
  // The differences are 10 + 5 + 5 = 20, so this entry is near grey and will be replaced.
  nine[4] = RGB(170, 180, 175);
  ASSERT_EQ(colour_table_write(colr_, 2, nine), ColourFileResult::Ok);
  // The array is changed in place, so the caller goes on with the colours that are in the file.
  EXPECT_EQ(nine[4], RGB(192, 192, 192));
  EXPECT_EQ(get(colr_, "Table2", "CLRX00"), "FF 80 00");  // the profile reader trims the blank
  // Searches the raw bytes, because the trailing blank cannot be seen through the profile reader.
  EXPECT_EQ(read_all(host_ + "/COLR.ATT").find("CLRX00=FF 80 00 \r\n") != std::string::npos, true);
  EXPECT_EQ(get(colr_, "Table2", "CLRX04"), "C0 C0 C0");
  std::array<COLORREF, kColourTableColours> back{};
  ASSERT_EQ(colour_table_read(colr_, 2, back), ColourFileResult::Ok);
  EXPECT_EQ(back[0], RGB(255, 128, 0));
  // Index 8 is the ninth colour, the last one that a write takes from the user.
  EXPECT_EQ(back[8], RGB(1, 2, 3));
  // The work table needs no name of its own; a missing key reads as black.
  ASSERT_EQ(colour_table_read(colr_, -1, back), ColourFileResult::Ok);
  EXPECT_EQ(back[0], RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(back[1], RGB(0, 0, 0));
  // The fixture ends at Table5, so number 9 has no section to read.
  EXPECT_EQ(colour_table_read(colr_, 9, back), ColourFileResult::NoTable);
}

TEST_F(ColourFile, AddedTableKeepsTheNinthColourAndTakesTheRestFromTheFirst) {
  std::array<COLORREF, kColourElements> nine{};
  // The differences between channels add up to 400 in each entry, so the near-grey rule leaves
  // them alone. The ninth is RGB(80, 0, 200), which is "50 00 C8".
  for (size_t i = 0; i < nine.size(); ++i) nine[i] = RGB(10 * i, 0, 200);
  int number = 0;
  ASSERT_EQ(colour_table_add(colr_, "Mine", nine, number), ColourFileResult::Ok);
  // The count was 5, the highest number in use, so the new table becomes 6 and the count follows.
  EXPECT_EQ(number, 6);
  EXPECT_EQ(get(colr_, "GLOBAL", "NumberOfColorTables"), "6");
  EXPECT_EQ(get(colr_, "Table6", "Description"), "Mine");
  EXPECT_EQ(get(colr_, "Table6", "CLRX08"), "50 00 C8");  // the user's ninth colour
  for (const char* key : {"CLRX09", "CLRX0C", "CLRX0F"}) EXPECT_EQ(get(colr_, "Table6", key), get(colr_, "Table0", key));
}

TEST_F(ColourFile, AddIsRefusedAboveFortyTablesAndWithoutACount) {
  std::array<COLORREF, kColourElements> nine{};
  int number = -1;
  WritePrivateProfileString("GLOBAL", "NumberOfColorTables", "41", colr_.c_str());
  EXPECT_EQ(colour_table_add(colr_, "More", nine, number), ColourFileResult::Refused);
  // With a count of 41 the next section would have been Table42, and it must not appear.
  EXPECT_EQ(get(colr_, "Table42", "Description"), "<none>");

  // Without a count a new table would land on [Table1]: nothing is written.
  WritePrivateProfileString("GLOBAL", "NumberOfColorTables", nullptr, colr_.c_str());
  // Taken after the count is removed, so the comparison covers just what colour_table_add does.
  const std::string before = read_all(host_ + "/COLR.ATT");
  EXPECT_EQ(colour_table_add(colr_, "More", nine, number), ColourFileResult::NoCount);
  EXPECT_EQ(read_all(host_ + "/COLR.ATT"), before);
}

TEST_F(ColourFile, OldDescriptionKeysAreConvertedOnce) {
  // Two sections have the old key and one has the new, so the test covers both the conversion and
  // a name that must stay as it is.
  write_all(host_ + "/COLR.ATT",
            "[GLOBAL]\r\nNumberOfColorTables=1\r\n[Table0]\r\nDiscription=Old one\r\nCLRX00=00 00 00 \r\n"
            "[Table1]\r\nDescription=Already\r\n[UNSAVE]\r\nDiscription=Work\r\n");
  EXPECT_TRUE(colour_file_convert(colr_));
  EXPECT_EQ(get(colr_, "Table0", "Description"), "Old one");
  EXPECT_EQ(get(colr_, "Table0", "Discription"), "<none>");
  EXPECT_EQ(get(colr_, "Table1", "Description"), "Already");
  EXPECT_EQ(get(colr_, "UNSAVE", "Description"), "Work");
  // The version written here goes with the second call returning false and leaving the bytes as
  // they were.
  EXPECT_EQ(get(colr_, "GLOBAL", "UpdateVer"), "101");
  const std::string once = read_all(host_ + "/COLR.ATT");
  EXPECT_FALSE(colour_file_convert(colr_));
  EXPECT_EQ(read_all(host_ + "/COLR.ATT"), once);
}

TEST_F(ColourFile, DeletionMatchesTheGoldenFiles) {
  struct Case {
    int table;
    const char* golden;
  } cases[] = {{3, "colr6-del3.att"}, {5, "colr6-del5.att"}};
  // Table 3 has later tables that must move down, and table 5 is the last, with none after it.
  // Each case checks the text transform first and then the file function against the same golden
  // file.
  for (const Case& c : cases) {
    EXPECT_EQ(colour_delete_transform(fixture("colr6.att"), c.table), fixture(c.golden)) << c.golden;
    // Written anew for each case, because the deletion before it changed the file.
    write_all(host_ + "/COLR.ATT", fixture("colr6.att"));
    ASSERT_EQ(DeleteColorTableSection(colr_, c.table), ColourFileResult::Ok);
    EXPECT_EQ(read_all(host_ + "/COLR.ATT"), fixture(c.golden)) << c.golden;
  }
  // Nothing is left behind beside the file.
  EXPECT_FALSE(std::ifstream(host_ + "/COLRATT.$$$").good());
}

TEST_F(ColourFile, DeletionRefusesAFileTooLargeOrMissingAndChangesNothing) {
  std::string big = fixture("colr6.att");
  // One long line of semicolons takes the file past the size limit without touching a colour
  // table.
  big += "[Padding]\r\n" + std::string(32000, ';') + "\r\n";
  write_all(host_ + "/COLR.ATT", big);
  EXPECT_EQ(DeleteColorTableSection(colr_, 3), ColourFileResult::TooLarge);
  // The refusal must come before any write, so the large file is compared in full.
  EXPECT_EQ(read_all(host_ + "/COLR.ATT"), big);
  EXPECT_EQ(DeleteColorTableSection("C:\\CFG\\NONE.ATT", 3), ColourFileResult::NoFile);
}

TEST_F(ColourFile, DevicesPastAGapInTheNumbersCountAndAreRenumbered) {
  // Device 3 and 4 are gone; 7 is a printer whose keys are its own.
  write_all(host_ + "/NB400.INI",
            "[Common]\r\nDevList=1 2 5 7\r\n"
            "[Device1]\r\nDevType=Display\r\nColorTable=Table4\r\n"
            "[Device2]\r\nDevType=Display\r\nColorTable=Table1\r\n"
            "[Device5]\r\nDevType=Display\r\nColorTable=table5\r\n"
            "[Device7]\r\nDevType=Printer\r\nColorTable=Table5\r\n");
  // Table 5 is found although Device5 spells it "table5", so case does not matter. Tables 3 and 0
  // are named by none of the devices.
  struct Case {
    int table;
    bool used;
  } cases[] = {{4, true}, {1, true}, {5, true}, {3, false}, {0, false}};
  for (const Case& c : cases) EXPECT_EQ(IsColorTableInUse(c.table, ini_), c.used) << c.table;

  // Stands for the deletion of table 3: numbers above it drop by one, so Table4 becomes Table3 and
  // table5 becomes Table4, while Table1 stays.
  RenumberDeviceColorTables(3, ini_);
  EXPECT_EQ(get(ini_, "Device1", "ColorTable"), "Table3");
  EXPECT_EQ(get(ini_, "Device2", "ColorTable"), "Table1");
  EXPECT_EQ(get(ini_, "Device5", "ColorTable"), "Table4");
  // The printer's value is the same number as Device5's but must not move, since renumbering
  // applies to display devices.
  EXPECT_EQ(get(ini_, "Device7", "ColorTable"), "Table5");
  EXPECT_EQ(colour_device_table(ini_, 5), 4);
  // Device 3 has no section, which is reported as -1 and so cannot be mistaken for table 0.
  EXPECT_EQ(colour_device_table(ini_, 3), -1);
}

TEST_F(ColourFile, WithoutDevListEveryDeviceNumberIsLookedAt) {
  // There is no [Common] section at all, so device 9 can be found just by trying device numbers.
  write_all(host_ + "/NB400.INI", "[Device9]\r\nDevType=Display\r\nColorTable=Table2\r\n");
  EXPECT_TRUE(IsColorTableInUse(2, ini_));
  // The arguments are the device and then the table, so device 9 moves from Table2 to Table4.
  ASSERT_TRUE(colour_assign_table(ini_, 9, 4));
  EXPECT_EQ(get(ini_, "Device9", "ColorTable"), "Table4");
}
