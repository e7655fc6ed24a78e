// Field description files: the reader's table of small files with their
// results and line numbers, the writer's exact bytes, write -> read round
// trips through the DOS file functions, the name rule and the type rules.
#include <gtest/gtest.h>

#include "convert.h"
#include "fdf.h"
#include "ftfixture.h"

using namespace ft;
using fttest::Desc;
using fttest::FtFileTest;
using fttest::FtTest;

namespace {

// Puts the line end after the last line too, and adds no 0x1A. Cases about an unfinished last line
// or the end mark therefore spell out their text.
std::string Lines(std::initializer_list<const char*> lines, const char* end = "\r\n") {
  std::string s;
  for (const char* l : lines) s += std::string(l) + end;
  return s;
}

// The field count is checked on failure as well: it is the number of fields accepted before the
// bad line.
struct ReadCase {
  const char* name;
  std::string text;
  FdfStatus status;
  int line;  // checked on failure
  size_t fields;
};

TEST_F(FtTest, ReaderTable) {
  std::string many = "PCFDF\r\nPCFT 1\r\n";
  for (int i = 0; i < 256; ++i) many += "PCFL F" + std::to_string(i) + " 1 1\r\n";
  // Record lengths: 4096 bytes of copied fields, 16384 characters of text.
  std::string raw = "PCFDF\r\nPCFT 2\r\n", text = "PCFDF\r\nPCFT 1\r\n";
  for (int i = 0; i < 4; ++i) raw += "PCFL R" + std::to_string(i) + " 1 1024\r\n";
  for (int i = 0; i < 4; ++i) text += "PCFL T" + std::to_string(i) + " 1 4096\r\n";
  const ReadCase cases[] = {
      {"lower case", Lines({"pcfdf", "pcft 1", "pcfo 1,1,1,1,1", "pcfl a 1 10"}), FdfStatus::Ok, 0, 1},
      {"LF only, no 0x1A", Lines({"PCFDF", "PCFT 5", "PCFL A 2 65"}, "\n"), FdfStatus::Ok, 0, 1},
      {"comment before PCFT", Lines({"PCFDF", "* made by hand", "PCFT 1", "PCFL A 1 1"}), FdfStatus::Ok, 0, 1},
      {"comments among fields", Lines({"PCFDF", "PCFT 2", "PCFL A 5 31", "*", "PCFL B 6 16/3"}), FdfStatus::Ok, 0, 2},
      {"tabs", Lines({"PCFDF", "PCFT\t3", "PCFL\tA\t2\t9/2"}), FdfStatus::Ok, 0, 1},
      {"text after 0x1A ignored", Lines({"PCFDF", "PCFT 1", "PCFL A 1 1"}) + "\x1aPCFL junk", FdfStatus::Ok, 0, 1},
      {"256 fields", many, FdfStatus::Ok, 0, 256},
      {"raw record of 4096", raw, FdfStatus::Ok, 0, 4},
      {"raw record over 4096", raw + "PCFL X 3 1\r\n", FdfStatus::InvalidSize, 7, 4},
      {"text record of 16384", text, FdfStatus::Ok, 0, 4},
      {"text record over 16384", text + "PCFL X 2 2\r\n", FdfStatus::InvalidSize, 7, 4},
      {"257 fields", many + "PCFL X 1 1\r\n", FdfStatus::TooManyFields, 259, 256},
      {"empty file", "", FdfStatus::NoInformation, 1, 0},
      {"only 0x1A", "\x1a", FdfStatus::NoInformation, 1, 0},
      {"not a description file", Lines({"PCFD", "PCFT 1"}), FdfStatus::NotFdf, 1, 0},
      {"empty line before PCFT", Lines({"PCFDF", "", "PCFT 1"}), FdfStatus::NoFileType, 2, 0},
      {"no PCFT", Lines({"PCFDF"}), FdfStatus::NoFileType, 2, 0},
      {"PCFT without blank", Lines({"PCFDF", "PCFT1", "PCFL A 1 1"}), FdfStatus::NoFileType, 2, 0},
      {"PCFT 9", Lines({"PCFDF", "PCFT 9", "PCFL A 1 1"}), FdfStatus::UnknownFileType, 2, 0},
      {"PCFT 0", Lines({"PCFDF", "PCFT 0"}), FdfStatus::UnknownFileType, 2, 0},
      {"PCFT last without line end", "PCFDF\r\nPCFT 1", FdfStatus::CannotReadFile, 2, 0},
      {"ends after PCFO", Lines({"PCFDF", "PCFT 1", "PCFO 7,6,10,7,* Option Settings"}), FdfStatus::FieldMissing, 4, 0},
      {"unknown line", Lines({"PCFDF", "PCFT 1", "PCFL A 1 1", "NAME 1 1"}), FdfStatus::FieldMissing, 4, 1},
      {"PCFO without values", Lines({"PCFDF", "PCFT 1", "PCFO", "PCFL A 1 1"}), FdfStatus::NoPcfo, 3, 0},
      {"numeric 34 in text", Lines({"PCFDF", "PCFT 1", "PCFL A 2 34"}), FdfStatus::InvalidSize, 3, 0},
      {"numeric 34 in DIF", Lines({"PCFDF", "PCFT 5", "PCFL A 2 34"}), FdfStatus::Ok, 0, 1},
      {"no length", Lines({"PCFDF", "PCFT 1", "PCFL NAME 1"}), FdfStatus::BadPcfl, 3, 0},
      {"no type", Lines({"PCFDF", "PCFT 1", "PCFL NAME"}), FdfStatus::BadPcfl, 3, 0},
      {"type not for PCFT", Lines({"PCFDF", "PCFT 1", "PCFL A 3 4"}), FdfStatus::InvalidType, 3, 0},
      {"type 13", Lines({"PCFDF", "PCFT 1", "PCFL A 13 4"}), FdfStatus::InvalidType, 3, 0},
      {"type not a number", Lines({"PCFDF", "PCFT 1", "PCFL A X 4"}), FdfStatus::InvalidType, 3, 0},
      {"zero length", Lines({"PCFDF", "PCFT 1", "PCFL A 1 0"}), FdfStatus::InvalidSize, 3, 0},
      {"negative length", Lines({"PCFDF", "PCFT 1", "PCFL A 1 -5"}), FdfStatus::InvalidSize, 3, 0},
      {"length not a number", Lines({"PCFDF", "PCFT 1", "PCFL A 1 *"}), FdfStatus::InvalidSize, 3, 0},
      {"huge length", Lines({"PCFDF", "PCFT 1", "PCFL A 1 99999999999"}), FdfStatus::InvalidSize, 3, 0},
      {"negative decimals", Lines({"PCFDF", "PCFT 1", "PCFL A 2 9/-1"}), FdfStatus::InvalidSize, 3, 0},
      {"decimals beyond the field", Lines({"PCFDF", "PCFT 1", "PCFL A 2 9/8"}), FdfStatus::InvalidSize, 3, 0},
      {"decimals fill the digits", Lines({"PCFDF", "PCFT 1", "PCFL A 2 9/7"}), FdfStatus::Ok, 0, 1},
      {"30-character name", Lines({"PCFDF", "PCFT 1", "PCFL ABCDEFGHIJKLMNOPQRSTUVWXYZ1234 1 1"}), FdfStatus::Ok, 0, 1},
      {"31-character name", Lines({"PCFDF", "PCFT 1", "PCFL ABCDEFGHIJKLMNOPQRSTUVWXYZ12345 1 1"}), FdfStatus::NameTooLong, 3, 0},
      {"long comment line", Lines({"PCFDF", "PCFT 1", ("*" + std::string(500, 'c')).c_str(), "PCFL A 1 1"}), FdfStatus::Ok, 0, 1},
      {"long PCFL line is one line", Lines({"PCFDF", "PCFT 1", ("PCFL A 1 1" + std::string(200, ' ') + "x").c_str()}), FdfStatus::Ok, 0, 1},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    FieldDescriptionTable t;
    // The starting value cannot be a real line number. The table makes no promise about the line
    // after success, so it is compared only for failures.
    int line = -1;
    EXPECT_EQ(ParseFieldDescriptionText(c.text, t, line), c.status);
    if (c.status != FdfStatus::Ok) {
      EXPECT_EQ(line, c.line);
    }
    // A rejected field must not be stored: the record that goes over 4096 still ends with four
    // fields, and the 257-field file with 256.
    EXPECT_EQ(t.fields.size(), c.fields);
  }
}

// Bad PCFO values are not errors. In "7,,x,-2" the empty value, the letter and the missing fifth
// value become 0, while -2 is kept. A length without a slash gets 0 decimals.
TEST_F(FtTest, ReaderValues) {
  FieldDescriptionTable t;
  int line = 0;
  ASSERT_EQ(ParseFieldDescriptionText(Lines({"PCFDF", "PCFT 2", "PCFO 7,,x,-2", "PCFL CUSNO 5 7/2",
                                             "PCFL NAME 1 30", "PCFL AMT 6 4/1"}),
                                      t, line),
            FdfStatus::Ok);
  EXPECT_EQ(t.PCFT, 2);
  EXPECT_EQ(t.PCFO, (std::array<int16_t, 5>{7, 0, 0, -2, 0}));
  ASSERT_EQ(t.fields.size(), 3u);
  EXPECT_EQ(t.fields[0], (FieldDescriptionEntry{"CUSNO", 5, 7, 2}));
  EXPECT_EQ(t.fields[1], (FieldDescriptionEntry{"NAME", 1, 30, 0}));
  EXPECT_EQ(t.fields[2], (FieldDescriptionEntry{"AMT", 6, 4, 1}));
}

TEST_F(FtFileTest, ReadErrorsAreReportedWithFileAndLine) {
  // With the edited flag set, the description file's name is worked out from the PC file name, so
  // D.DAT leads to D.FDF.
  program().PcFileNameEdited = true;
  struct {
    const char* content;  // nullptr: no file
    const char* text;
  } cases[] = {
      {"PCFDF\r\nPCFT 9\r\n", "Unknown file description file type specified.\n\nFile Name: C:\\D.FDF\nLine Number: 2"},
      {"PCFDF\r\nPCFT 1\r\nPCFL A 1\r\n", "Incorrect PCFL line.\n\nFile Name: C:\\D.FDF\nLine Number: 3"},
      {"PCFDF\r\nPCFT 1\r\nPCFL A 2 9/9\r\n", "Invalid field size.\n\nFile Name: C:\\D.FDF\nLine Number: 3"},
      {"XCFDF\r\n", "The file is not a file description file.\n\nFile Name: C:\\D.FDF\nLine Number: 1"},
      {"PCFDF\r\nPCFT 1", "Cannot read file."},
      {nullptr, "Cannot read C:\\D.FDF File Description."},
  };
  for (const auto& c : cases) {
    // The file from the row before has to go, or the row without content would find it and fail in
    // another way.
    std::filesystem::remove(HostPath("D.FDF"));
    if (c.content) Write("D.FDF", c.content);
    boxes().clear();
    EXPECT_EQ(ReadFieldDescriptionFile({"", Path("D.DAT")}), 0);
    // A failed read must not leave the table marked as loaded, even though the fields read before
    // the error stay in it.
    EXPECT_FALSE(fdf_table_loaded());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, c.text);
    EXPECT_EQ(boxes()[0].owner, MsgOwner::Main);
    EXPECT_EQ(boxes()[0].icon, MsgIcon::Error);
  }
  std::string many = "PCFDF\r\nPCFT 1\r\n";
  // The names are all the same, and the reader still stores 256 of them; the error is about the
  // limit, not the duplicates.
  for (int i = 0; i < 257; ++i) many += "PCFL F 1 1\r\n";
  Write("D.FDF", many);
  boxes().clear();
  EXPECT_EQ(ReadFieldDescriptionFile({"", Path("D.DAT")}), 0);
  EXPECT_EQ(boxes()[0].text, "C:\\D.FDF file exceeded the 256 maximum field limit.");
  // A failed read keeps what it read so far.
  EXPECT_EQ(fdf_table().fields.size(), 256u);
  // A file far larger than any description file is not read into memory.
  Write("D.FDF", "PCFDF\r\nPCFT 1\r\nPCFL A 1 1\r\n*" + std::string(1 << 20, '*'));
  boxes().clear();
  // The comment alone is over a megabyte. The box is the one shown for a file that is not there,
  // not the shorter text for a PCFT line without an end.
  EXPECT_EQ(ReadFieldDescriptionFile({"", Path("D.DAT")}), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Cannot read C:\\D.FDF File Description.");
}

// PCFO holds the profile's time format, time separator, date format and date separator, each plus
// one, then the decimal separator. That one is also raised by one, except that 2 is written as
// "*". For text, AMOUNT has 7 digits and grows by a sign and a point to 9/2; DOS random keeps byte
// lengths, so packed P stays at 3.
TEST_F(FtTest, WriterBytes) {
  TransferProfile p;
  struct {
    const char* name;
    int16_t type;
    uint8_t dsep;
    std::vector<FieldDescriptor> fields;
    std::string expected;
  } cases[] = {
      {"text, a character and a numeric field", kPcText, 2,
       {Desc(kHostChar, 10, 0, 0, "NAME"), Desc(kHostPacked, 4, 7, 2, "AMOUNT")},
       "PCFDF\r\nPCFT 1\r\nPCFO 7,6,10,7,* Option Settings\r\nPCFL NAME 1 10\r\nPCFL AMOUNT 2 9/2\r\n\x1a"},
      {"DIF binary", kPcDif, 0, {Desc(kHostBinary, 4, 9, 0, "FIELD")},
       "PCFDF\r\nPCFT 5\r\nPCFO 7,6,10,7,1 Option Settings\r\nPCFL FIELD 2 11\r\n\x1a"},
      {"CSV", kPcCsv, 1,
       {Desc(kHostHex, 3, 0, 0, "H"), Desc(kHostBinary, 2, 4, 1, "B"), Desc(kHostZoned, 5, 5, 0, "Z"),
        Desc(kHostDate, 10, 0, 0, "D")},
       "PCFDF\r\nPCFT 3\r\nPCFO 7,6,10,7,2 Option Settings\r\nPCFL H 1 6\r\nPCFL B 2 7/1\r\n"
       "PCFL Z 2 6\r\nPCFL D 1 10\r\n\x1a"},
      {"DOS random", kPcRandom, 2,
       {Desc(kHostHex, 3, 0, 0, "H"), Desc(kHostBinary, 2, 4, 1, "B"), Desc(kHostZoned, 5, 5, 2, "Z"),
        Desc(kHostPacked, 3, 5, 0, "P"), Desc(kHostTime, 8, 0, 0, "T")},
       "PCFDF\r\nPCFT 2\r\nPCFO 7,6,10,7,* Option Settings\r\nPCFL H 3 3\r\nPCFL B 4 2/1\r\n"
       "PCFL Z 5 5/2\r\nPCFL P 6 3\r\nPCFL T 1 8\r\n\x1a"},
      {"no conversion", kPcNoConversion, 2,
       {Desc(kHostChar, 3, 0, 0, "C"), Desc(kHostZoned, 5, 5, 2, "Z"), Desc(kHostPacked, 3, 5, 0, "P")},
       "PCFDF\r\nPCFT 6\r\nPCFO 7,6,10,7,* Option Settings\r\nPCFL C 10 3\r\nPCFL Z 11 5/2\r\n"
       "PCFL P 12 3\r\n\x1a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.PCFILETYPE = c.type;
    p.DECIMALSEP = c.dsep;
    // Set to the wrong value beforehand, so the check below proves that the writer clears it.
    bool unknown = true;
    EXPECT_EQ(FormatFieldDescriptionFile(p, c.fields, unknown), c.expected);
    EXPECT_FALSE(unknown);
  }
  // Type 9 is unknown and becomes PCFT 0. The settings 0, 1, 2 and 3 come out as 1, 2, 3 and 4,
  // and the "*" comes from the decimal separator 2 left by the last row. Without fields, the end
  // mark follows PCFO directly.
  p.PCFILETYPE = 9;
  p.TIMEFORMAT = 0;
  p.TIMESEP = 1;
  p.DATEFORMAT = 2;
  p.DATESEP = 3;
  bool unknown = false;
  EXPECT_EQ(FormatFieldDescriptionFile(p, {}, unknown),
            "PCFDF\r\nPCFT 0\r\nPCFO 1,2,3,4,* Option Settings\r\n\x1a");
  EXPECT_TRUE(unknown);
}

// Every file the writer makes is read back to the same table.
TEST_F(FtFileTest, WriteThenReadGivesTheSameTable) {
  // Chosen to touch the limits: the first name has exactly 30 characters, and TOTAL with 31 digits
  // plus sign and point is 33 long, the largest numeric field a text file may have.
  const std::vector<FieldDescriptor> fields = {
      Desc(kHostChar, 20, 0, 0, "CUSTOMER_NAME_THAT_IS_30_CHARS"),
      Desc(kHostHex, 4, 0, 0, "FLAGS"),
      Desc(kHostBinary, 2, 4, 0, "QTY"),
      Desc(kHostBinary, 4, 9, 3, "WEIGHT"),
      Desc(kHostZoned, 7, 7, 2, "PRICE"),
      Desc(kHostPacked, 16, 31, 5, "TOTAL"),
      Desc(kHostDate, 10, 0, 0, "SHIPPED"),
      Desc(kHostTimestamp, 26, 0, 0, "STAMP"),
  };
  program().PcFileNameEdited = true;
  for (int16_t type : {kPcText, kPcDif, kPcRandom, kPcNoConversion, kPcCsv}) {
    SCOPED_TRACE(type);
    TransferProfile& p = program().profile;
    p.PCFILETYPE = type;
    p.PCCRTFDF = 1;
    // Both settings follow the file type, so the PCFO line changes between passes. The remainder
    // keeps the decimal separator within 0 to 2, which includes the value written as "*".
    p.TIMEFORMAT = static_cast<uint8_t>(type);
    p.DECIMALSEP = static_cast<uint8_t>(type % 3);
    MainDialogTexts dlg{"", Path("DATA.TXT")};
    ASSERT_EQ(WriteFieldDescriptionFile(dlg, fields), 1);
    std::string bytes = Read("DATA.FDF");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\x1a');
    // The same dialog texts go to reader and writer, so both have to arrive at the same
    // description file name.
    ASSERT_EQ(ReadFieldDescriptionFile(dlg), 1);
    // Built from the field list and not from the file. The type and length rules it relies on are
    // checked against fixed numbers in FieldTypeAndLengthRules, so a mistake there does not go
    // unseen here.
    FieldDescriptionTable expected;
    expected.PCFT = static_cast<uint16_t>(PcftForPcFileType(type));
    // Separator 2 is expected back as 0 because the reader turns the "*" into 0, as it does with
    // other values that are not numbers.
    expected.PCFO = {static_cast<int16_t>(p.TIMEFORMAT + 1), static_cast<int16_t>(p.TIMESEP + 1),
                     static_cast<int16_t>(p.DATEFORMAT + 1), static_cast<int16_t>(p.DATESEP + 1),
                     static_cast<int16_t>(p.DECIMALSEP == 2 ? 0 : p.DECIMALSEP + 1)};
    for (const FieldDescriptor& d : fields)
      expected.fields.push_back({d.name, static_cast<int16_t>(PcFieldType(type, d.type)),
                                 static_cast<int16_t>(PcFieldLength(d, type)),
                                 static_cast<int16_t>(d.decimals)});
    EXPECT_EQ(fdf_table(), expected);
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(FtFileTest, WriterFailures) {
  program().PcFileNameEdited = true;
  TransferProfile& p = program().profile;
  std::vector<FieldDescriptor> fields = {Desc(kHostChar, 4, 0, 0, "A")};
  // Not wanted: nothing written, success.
  p.PCCRTFDF = 0;
  // With the option off, success means there was nothing to do, so the missing file has to be
  // checked separately.
  EXPECT_EQ(WriteFieldDescriptionFile({"", Path("X.TXT")}, fields), 1);
  EXPECT_EQ(Read("X.FDF"), "<missing>");
  p.PCCRTFDF = 1;
  EXPECT_EQ(WriteFieldDescriptionFile({"", "C:\\NODIR\\X.TXT"}, fields), 0);
  // The boxes were not cleared after the skipped write, so a count of one also shows that skipping
  // is silent.
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Cannot write to file description file:\nC:\\NODIR\\X.FDF.");
  // The PC file itself is never the description file.
  boxes().clear();
  Write("X.FDF", "data");
  // X.FDF would get itself as its description file. The write has to be refused before the file is
  // opened for writing, or the user's data would be lost; the content check below guards that.
  EXPECT_EQ(WriteFieldDescriptionFile({"", Path("X.FDF")}, fields), 0);
  EXPECT_EQ(Read("X.FDF"), "data");
  ASSERT_EQ(boxes().size(), 1u);
  // An unknown PC file type warns and writes PCFT 0.
  boxes().clear();
  p.PCFILETYPE = 7;
  // An unknown type is only a warning: the box appears, but the call succeeds and the file is
  // written.
  EXPECT_EQ(WriteFieldDescriptionFile({"", Path("Y.TXT")}, fields), 1);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Unknown PC file type specified:");
  // The first 15 characters are the two header lines, 7 and 8 characters with their line ends.
  EXPECT_EQ(Read("Y.FDF").substr(0, 15), "PCFDF\r\nPCFT 0\r\n");
}

TEST_F(FtTest, DescriptionFileNames) {
  // The name has 254 characters, and ".FDF" would bring it to 258, which is refused. It is a named
  // variable because the table keeps only a pointer into it.
  const std::string longName = "C:\\" + std::string(251, 'N');
  // With edited set, the name comes from the box and what follows its last "." is replaced, so
  // CUST.A.B gives CUST.A.FDF. Otherwise the stored path is used: its own extension stays, as in
  // CUST.DSC, and .FDF is added only when there is none. A result equal to the box's file or to
  // the stored PC file name is refused, as is an empty one.
  struct {
    bool edited;
    const char* box;
    const char* fdfpath;
    const char* pcfilename;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {true, "C:\\DATA\\CUST.TXT", "", "", "C:\\DATA\\CUST.FDF"},
      {true, "C:\\DATA\\CUST", "", "", "C:\\DATA\\CUST.FDF"},
      {true, "CUST.A.B", "", "", "CUST.A.FDF"},
      // A "." in a directory name is no extension.
      {true, "C:\\MY.DIR\\DATA", "", "", "C:\\MY.DIR\\DATA.FDF"},
      {true, "C:\\MY.DIR/DATA", "", "", "C:\\MY.DIR/DATA.FDF"},
      {true, "A:DATA", "", "", "A:DATA.FDF"},
      {true, "C:\\X.FDF", "", "", nullptr},
      {true, "c:\\x.fdf", "", "", nullptr},
      {true, "C:\\DATA\\", "", "", nullptr},
      {true, "", "", "", nullptr},
      {true, longName.c_str(), "", "", nullptr},
      {false, "C:\\DATA\\CUST.TXT", "C:\\FDF\\CUST.DSC", "", "C:\\FDF\\CUST.DSC"},
      {false, "C:\\DATA\\CUST.TXT", "C:\\FDF.D\\CUST", "", "C:\\FDF.D\\CUST.FDF"},
      {false, "C:\\DATA\\CUST.TXT", "C:\\DATA\\CUST.TXT", "", nullptr},
      {false, "C:\\OTHER.TXT", "C:\\DATA\\CUST.TXT", "C:\\DATA\\CUST.TXT", nullptr},
      {false, "C:\\DATA\\CUST.TXT", "", "", nullptr},
  };
  for (const auto& c : cases) {
    std::string box = c.box;
    program().PcFileNameEdited = c.edited;
    program().profile.PCFDFPATH = c.fdfpath;
    program().profile.PCFILENAME = c.pcfilename;
    std::string out;
    bool ok = FieldDescriptionFileName({"", box}, out);
    if (c.expected) {
      EXPECT_TRUE(ok) << box;
      EXPECT_EQ(out, c.expected) << box;
    } else {
      // The name is printed on failure because a wrongly accepted case is easiest to understand
      // from what it produced.
      EXPECT_FALSE(ok) << box << " -> " << out;
    }
  }
}

TEST(FtTypes, FieldTypeAndLengthRules) {
  // Text, DIF and CSV share one column because they know only character (1) and numeric (2)
  // fields. Host types 5 and 14 have no PC type, which is shown by -1 in all columns.
  struct {
    int hostType;
    int text, random, noconv;
  } types[] = {
      {kHostHex, 1, 3, 3},       {kHostBinary, 2, 4, 4},   {kHostChar, 1, 1, 10},
      {kHostDate, 1, 1, 10},     {kHostTime, 1, 1, 10},    {kHostTimestamp, 1, 1, 10},
      {kHostZoned, 2, 5, 11},    {kHostPacked, 2, 6, 12},  {5, -1, -1, -1},
      {14, -1, -1, -1},
  };
  for (const auto& t : types) {
    for (int pc : {kPcText, kPcDif, kPcCsv}) EXPECT_EQ(PcFieldType(pc, t.hostType), t.text);
    EXPECT_EQ(PcFieldType(kPcRandom, t.hostType), t.random);
    EXPECT_EQ(PcFieldType(kPcNoConversion, t.hostType), t.noconv);
    // RequiredFieldType starts from the PCFT number and PcFieldType from the PC file type, and
    // both must give the same answers. PCFT 1, 3 and 5 go with the text column, 2 with random and
    // 6 with no conversion.
    for (int pcft : {1, 3, 5}) EXPECT_EQ(RequiredFieldType(pcft, t.hostType), t.text);
    EXPECT_EQ(RequiredFieldType(2, t.hostType), t.random);
    EXPECT_EQ(RequiredFieldType(6, t.hostType), t.noconv);
    // No host field leads to these PCFT numbers, although ValidFieldType below accepts some field
    // types for 4 and 8.
    for (int pcft : {0, 4, 7, 8}) EXPECT_EQ(RequiredFieldType(pcft, t.hostType), -1);
  }
  auto D = [](uint8_t type, uint16_t len, int16_t digits, uint16_t dec) {
    return Desc(type, len, digits, dec, "X");
  };
  // In text, hex doubles, so 5 bytes take 10 characters. Zoned and packed add one for the sign and
  // one more for a point if there are decimals: 7 digits give 8 or 9. Binary adds two before the
  // point, so 4 digits give 6 or 7. The other column is the host length in bytes.
  struct {
    FieldDescriptor d;
    int text, random;
  } lengths[] = {
      {D(kHostHex, 5, 0, 0), 10, 5},     {D(kHostBinary, 2, 4, 0), 6, 2},
      {D(kHostBinary, 2, 4, 2), 7, 2},   {D(kHostBinary, 4, 9, 0), 11, 4},
      {D(kHostBinary, 4, 9, 1), 12, 4},  {D(kHostZoned, 7, 7, 0), 8, 7},
      {D(kHostZoned, 7, 7, 2), 9, 7},    {D(kHostPacked, 4, 7, 0), 8, 4},
      {D(kHostPacked, 4, 7, 2), 9, 4},   {D(kHostChar, 30, 0, 0), 30, 30},
      {D(kHostTimestamp, 26, 0, 0), 26, 26},
  };
  for (const auto& l : lengths) {
    for (int pc : {kPcText, kPcDif, kPcCsv}) EXPECT_EQ(PcFieldLength(l.d, pc), l.text);
    // The braces turn the constants into int, since the loop needs a list of one type. The unknown
    // type 9 gets the byte length, like random and no conversion.
    for (int pc : {int{kPcRandom}, int{kPcNoConversion}, 9}) EXPECT_EQ(PcFieldLength(l.d, pc), l.random);
  }
  // The allowed PC file types of each PC field type, PCFT 1 to 8.
  const char* allowed[13] = {"", "11111001", "10101000", "01010101", "01000101", "01000001",
                             "01000001", "00010000", "00010000", "00010000", "00000100",
                             "00000100", "00000100"};
  // Rows go by field type, with an empty row 0 so that the type can be the index; the character at
  // pcft - 1 is the answer. Type 2 is "10101000", allowed for PCFT 1, 3 and 5. The seventh
  // character is 0 throughout, so PCFT 7 takes no field at all.
  for (int type = 1; type <= 12; ++type)
    for (int pcft = 1; pcft <= 8; ++pcft)
      EXPECT_EQ(ValidFieldType(pcft, type), allowed[type][pcft - 1] == '1') << type << " " << pcft;
  // Field types run from 1 to 12; the values on either side must be refused even for PCFT 1.
  EXPECT_EQ(ValidFieldType(1, 0), 0);
  EXPECT_EQ(ValidFieldType(1, 13), 0);
  // The limit depends on the file type as well as the field type: a numeric field may be 33 long
  // under PCFT 1 but 65 under 3 and 5.
  struct {
    int pcft, type;
    long max;
  } sizes[] = {{1, 1, 4096}, {1, 2, 33}, {3, 2, 65}, {5, 2, 65}, {2, 3, 2048}, {2, 4, 4},
               {2, 5, 31},   {2, 6, 16}, {4, 7, 2},  {4, 8, 4},  {4, 9, 8},    {6, 10, 4096},
               {6, 11, 31},  {6, 12, 16}};
  for (const auto& s : sizes) {
    // The limit itself is still valid and one more is not. Zero and negative sizes are refused for
    // the listed pairs.
    EXPECT_EQ(ValidFieldSize(s.pcft, s.type, s.max), 1) << s.type;
    EXPECT_EQ(ValidFieldSize(s.pcft, s.type, s.max + 1), 0) << s.type;
    EXPECT_EQ(ValidFieldSize(s.pcft, s.type, 0), 0) << s.type;
    EXPECT_EQ(ValidFieldSize(s.pcft, s.type, -1), 0) << s.type;
  }
}

}  // namespace
