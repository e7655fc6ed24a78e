// Request statements: golden texts for tables of settings, the 4K limit,
// apostrophes in user texts, the clause store's profile keys, the decimal
// point setting.
#include <gtest/gtest.h>

#include "ftfixture.h"
#include "ftutil.h"
#include "statements.h"

using namespace ft;
using fttest::FtFileTest;
using fttest::FtTest;
using fttest::rec;

namespace {

// Expected statements are written with "·" for each blank.
std::string V(std::string s) {
  // The marker is two bytes in UTF-8, so the extra increment skips the second one: the four bytes
  // of "A·B" become the three characters "A B". At the last byte compare sees only one character,
  // which cannot match.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "\xC2\xB7") == 0) {
      out += ' ';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Fills all six texts after a reset, because the builders return 0 when even one text is absent.
// An empty string counts as present, so a case may leave clauses blank.
void SetClauses(const char* select, const char* where, const char* group, const char* having,
                const char* order, const char* join, uint16_t partout) {
  InitClauseTexts();
  auto& c = statement_state().clauses;
  c.texts[kClauseSelect] = select;
  c.texts[kClauseWhere] = where;
  c.texts[kClauseGroupBy] = group;
  c.texts[kClauseHaving] = having;
  c.texts[kClauseOrderBy] = order;
  c.texts[kClauseJoinBy] = join;
  c.PARTOUT = partout;
}

// One row drives both builders from the same settings. The files text goes into the dialog's file
// box, not into the stored profile name.
struct SelectCase {
  const char* name;
  const char *select, *where, *group, *having, *order, *join, *files;
  uint16_t partout;
  const char* select_stmt;
  const char* count_stmt;  // "" = aggregate, no statement
};

// The rows fix these rules. *INNER appears only when partout is 0 and the list has a comma outside
// parentheses, so "A/X, B/Y" gets it and "LIB/FILE(MBR,X)" does not. The count puts the where text
// in parentheses, while the select does so only after a join condition. The count also drops ORDER
// BY, and an aggregate in the select list, in either case of letters, leaves no count statement.
const SelectCase kSelectCases[] = {
    {"all blank", "", "", "", "", "", "", "LIB/FILE", 1, "SELECT·*·FROM·LIB/FILE·",
     "SELECT·COUNT(*)·FROM·LIB/FILE·"},
    {"blank means white space", " \t", "\r\n", "", "", "", "", "LIB/FILE", 1,
     "SELECT·*·FROM·LIB/FILE·", "SELECT·COUNT(*)·FROM·LIB/FILE·"},
    {"one where", "", "CITY='ROME'", "", "", "", "", "QGPL/CUST", 1,
     "SELECT·*·FROM·QGPL/CUST·WHERE·CITY='ROME'·",
     "SELECT·COUNT(*)·FROM·QGPL/CUST·WHERE·(CITY='ROME')·"},
    {"two files inner", "", "", "", "", "", "", "A/X, B/Y", 0, "SELECT·*·FROM·A/X,·B/Y·*INNER·",
     "SELECT·COUNT(*)·FROM·A/X,·B/Y·*INNER·"},
    {"two files partial outer", "", "", "", "", "", "", "A/X, B/Y", 1, "SELECT·*·FROM·A/X,·B/Y·",
     "SELECT·COUNT(*)·FROM·A/X,·B/Y·"},
    {"comma inside parentheses", "", "", "", "", "", "", "LIB/FILE(MBR,X)", 0,
     "SELECT·*·FROM·LIB/FILE(MBR,X)·", "SELECT·COUNT(*)·FROM·LIB/FILE(MBR,X)·"},
    {"join and where", "", "A.Q>0", "", "", "", "A.K=B.K", "A/X, B/Y", 1,
     "SELECT·*·FROM·A/X,·B/Y·WHERE·A.K=B.K·AND·(A.Q>0)·",
     "SELECT·COUNT(*)·FROM·A/X,·B/Y·WHERE·A.K=B.K·AND·(A.Q>0)·"},
    {"join only", "", "", "", "", "", "A.K=B.K", "A/X, B/Y", 0,
     "SELECT·*·FROM·A/X,·B/Y·*INNER·WHERE·A.K=B.K·",
     "SELECT·COUNT(*)·FROM·A/X,·B/Y·*INNER·WHERE·A.K=B.K·"},
    {"every clause", "CITY, COUNT(*)", "Q>0", "CITY", "COUNT(*)>1", "CITY DESC", "", "L/F", 1,
     "SELECT·CITY,·COUNT(*)·FROM·L/F·WHERE·Q>0·GROUP·BY·CITY·HAVING·COUNT(*)>1·ORDER·BY·CITY·"
     "DESC·",
     "SELECT·COUNT(*)·FROM·L/F·WHERE·(Q>0)·GROUP·BY·CITY·HAVING·COUNT(*)>1·"},
    {"order by not counted", "NAME", "", "", "", "NAME", "", "L/F", 1,
     "SELECT·NAME·FROM·L/F·ORDER·BY·NAME·", "SELECT·COUNT(*)·FROM·L/F·"},
    {"aggregate", "SUM(AMT)", "", "", "", "", "", "L/F", 1, "SELECT·SUM(AMT)·FROM·L/F·", ""},
    {"aggregate in lower case", "max(AMT)", "", "", "", "", "", "L/F", 1,
     "SELECT·max(AMT)·FROM·L/F·", ""},
    {"count star", "COUNT(*)", "", "", "", "", "", "L/F", 1, "SELECT·COUNT(*)·FROM·L/F·", ""},
    {"apostrophe in file name", "", "", "", "", "", "", "L/O'NEIL", 1,
     "SELECT·*·FROM·L/O''NEIL·", "SELECT·COUNT(*)·FROM·L/O''NEIL·"},
};

TEST_F(FtTest, SelectAndCountStatements) {
  for (const SelectCase& c : kSelectCases) {
    SCOPED_TRACE(c.name);
    SetClauses(c.select, c.where, c.group, c.having, c.order, c.join, c.partout);
    MainDialogTexts dlg{c.files, ""};
    std::string s;
    ASSERT_EQ(BuildSelectStatement(dlg, s), 1);
    EXPECT_EQ(s, V(c.select_stmt));
    // An aggregate still returns 1 here; the empty text and the countAggregate flag tell the
    // caller that there is nothing to count.
    ASSERT_EQ(BuildCountStatement(dlg, nullptr, s), 1);
    EXPECT_EQ(s, V(c.count_stmt));
    EXPECT_EQ(statement_state().countAggregate, *c.count_stmt == 0);
    // Either GROUP BY or HAVING text is enough to mark the count as grouped.
    EXPECT_EQ(statement_state().countGrouped, *c.group != 0 || *c.having != 0);
  }
  EXPECT_TRUE(boxes().empty());
}

// The same dialog texts are built twice, and only SendDirection changes between the calls. The
// file name is put in both the profile and the box because the REPLACE form takes its target from
// AS4FILENAME while the SELECT form uses the box.
TEST_F(FtTest, TransferStatementFollowsTheDirection) {
  SetClauses("", "", "", "", "", "", 1);
  program().profile.AS4FILENAME = "L/F";
  program().profile.PCFILEKIND = 0;
  program().profile.PCCRTFDF = 0;
  std::string s;
  ASSERT_EQ(BuildTransferStatement({"L/F", ""}, s), 1);
  EXPECT_EQ(s, V("SELECT·*·FROM·L/F·"));
  program().SendDirection = true;
  ASSERT_EQ(BuildTransferStatement({"L/F", ""}, s), 1);
  EXPECT_EQ(s, V("REPLACE··*·INTO·L/F·CRTFILE(NO)··"));
}

// With a file passed by pointer, the clause store and the dialog texts are not needed: neither is
// filled here, and the call still returns 1. The expected text has two blanks before the name.
TEST_F(FtTest, CountOfOneNamedFile) {
  std::string s, file = "LIB/FILE";
  ASSERT_EQ(BuildCountStatement({}, &file, s), 1);
  EXPECT_EQ(s, V("SELECT·COUNT(*)·FROM··LIB/FILE·"));
}

TEST_F(FtTest, MissingClausesGiveNoStatementAndNoBox) {
  // Starts non-empty so that the check below proves a failed build clears the output.
  std::string s = "x";
  EXPECT_EQ(BuildSelectStatement({"L/F", ""}, s), 0);
  EXPECT_EQ(s, "");
  EXPECT_EQ(BuildCountStatement({"L/F", ""}, nullptr, s), 0);
  InitClauseTexts();
  // One absent text among six is enough to refuse the statement, even though the other five are
  // present and empty.
  statement_state().clauses.texts[kClauseHaving].reset();
  EXPECT_EQ(BuildSelectStatement({"L/F", ""}, s), 0);
  EXPECT_TRUE(boxes().empty());
}

// The limit is measured on the text that is appended (the file box read
// anew), so a statement of exactly 4095 characters fits and one more does not.
TEST_F(FtTest, SelectLimitMeasuresWhatIsAppended) {
  InitClauseTexts();
  // The second blank at the end stands for the one that follows the file name. The fixed part is
  // 15 characters, so 4080 letters fill the statement to exactly 4095.
  const size_t fixed = std::string("SELECT * FROM  ").size();
  std::string s;
  MainDialogTexts dlg{std::string(4095 - fixed, 'F'), ""};
  ASSERT_EQ(BuildSelectStatement(dlg, s), 1);
  EXPECT_EQ(s.size(), 4095u);
  // One more letter makes 4096 characters, which is refused with a warning box and an emptied
  // output.
  dlg.fileBox += 'F';
  EXPECT_EQ(BuildSelectStatement(dlg, s), 0);
  EXPECT_EQ(s, "");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "SQL statement cannot exceed 4K.");
  EXPECT_EQ(boxes()[0].icon, MsgIcon::Warning);
  // A long stored name does not matter; only the box text is used.
  program().profile.AS4FILENAME = std::string(5000, 'X');
  dlg.fileBox = "L/F";
  EXPECT_EQ(BuildSelectStatement(dlg, s), 1);
  // Apostrophes count as doubled.
  dlg.fileBox = std::string(2100, '\'');
  // 2100 apostrophes would fit as typed, at 2115 characters with the fixed part, but doubling
  // makes them 4200 and the statement 4215.
  EXPECT_EQ(BuildSelectStatement(dlg, s), 0);
}

// The obj value selects what is created: 1 asks for a new file and member, 0 for a new member
// only, and 2 for neither.
struct ReplaceCase {
  const char* name;
  int16_t obj;
  uint16_t auth, rcdlen;
  const char *filetxt, *mbrtxt;
  const char* expected;
};

// Texts appear only where the object they describe is created: the "M" of the first row and the
// "T" of the new member row are dropped. Authority 0 to 3 gives READ/WRITE, READ, ALL and NONE; 7
// lies outside that table, so PUBAUT is left out and its blank remains. An empty text gives no
// keyword at all.
const ReplaceCase kReplaceCases[] = {
    {"replace member", 2, 0, 80, "", "M", "REPLACE··*·INTO·LIB/FILE(MBR)·CRTFILE(NO)··"},
    {"new file and member", 1, 1, 80, "", "Sales",
     "REPLACE··*·INTO·LIB/FILE(MBR)·CRTFILE(YES)·FILETYPE(SOURCE)·RCDLEN(80)·PUBAUT(READ)·"
     "CRTMBR(YES)·MBRTEXT('Sales')·"},
    {"new member", 0, 0, 80, "T", "", "REPLACE··*·INTO·LIB/FILE(MBR)·CRTFILE(NO)··CRTMBR(YES)·"},
    {"authority all, file text", 1, 2, 92, "Big file", "",
     "REPLACE··*·INTO·LIB/FILE(MBR)·CRTFILE(YES)·FILETYPE(SOURCE)·RCDLEN(92)·PUBAUT(ALL)·"
     "FILETEXT('Big·file')·CRTMBR(YES)·"},
    {"authority none", 1, 3, 92, "", "",
     "REPLACE··*·INTO·LIB/FILE(MBR)·CRTFILE(YES)·FILETYPE(SOURCE)·RCDLEN(92)·PUBAUT(NONE)·"
     "CRTMBR(YES)·"},
    {"authority out of table", 1, 7, 92, "", "",
     "REPLACE··*·INTO·LIB/FILE(MBR)·CRTFILE(YES)·FILETYPE(SOURCE)·RCDLEN(92)··CRTMBR(YES)·"},
    {"read/write", 1, 0, 92, "", "",
     "REPLACE··*·INTO·LIB/FILE(MBR)·CRTFILE(YES)·FILETYPE(SOURCE)·RCDLEN(92)·PUBAUT(READ/WRITE)·"
     "CRTMBR(YES)·"},
    // A text can never end its quotes early and add keywords.
    {"apostrophes doubled", 1, 1, 80, "Bob's') CRTFILE(NO", "it's",
     "REPLACE··*·INTO·LIB/FILE(MBR)·CRTFILE(YES)·FILETYPE(SOURCE)·RCDLEN(80)·PUBAUT(READ)·"
     "FILETEXT('Bob''s'')·CRTFILE(NO')·CRTMBR(YES)·MBRTEXT('it''s')·"},
};

TEST_F(FtTest, ReplaceStatementsWithoutDescriptionFile) {
  for (const ReplaceCase& c : kReplaceCases) {
    SCOPED_TRACE(c.name);
    TransferProfile& p = program().profile;
    // Starting from a fresh profile keeps one row's settings from leaking into the next.
    p = TransferProfile{};
    p.AS4FILENAME = "LIB/FILE(MBR)";
    p.AS4OBJ = c.obj;
    p.PCFILEKIND = 0;
    p.PCCRTFDF = 0;
    p.AS4AUTH = c.auth;
    p.AS4RCDLEN = c.rcdlen;
    p.AS4FILETXT = c.filetxt;
    p.AS4MBRTXT = c.mbrtxt;
    std::string s;
    // The dialog texts are empty, so the target name must come from AS4FILENAME.
    ASSERT_EQ(BuildReplaceStatement({}, s), 1);
    EXPECT_EQ(s, V(c.expected));
  }
}

TEST_F(FtFileTest, ReplaceListsTheDescriptionFileNames) {
  std::string pc = Write("DATA.TXT", "");
  // The description file is found beside the PC file under the same base name, with FDF as its
  // extension. The closing 0x1A is the DOS end-of-file character.
  Write("DATA.FDF", "PCFDF\r\nPCFT 1\r\nPCFL CUSNO 2 6\r\nPCFL NAME 1 20\r\n\x1a");
  program().PcFileNameEdited = true;
  TransferProfile& p = program().profile;
  p.AS4FILENAME = "LIB/CUST";
  p.AS4OBJ = 1;
  // Unlike the source rows above, this kind gives FILETYPE(DATA) with a REFFILE keyword in place
  // of RCDLEN, and the field names replace the asterisk.
  p.PCFILEKIND = 1;
  p.PCCRTFDF = 1;
  p.AS4FRFNAME = "LIB/REF";
  p.AS4AUTH = 1;
  std::string s;
  // The clause builder yields just the opening part, up to and including INTO; the full statement
  // below begins with the same text.
  ASSERT_EQ(BuildReplaceClause({"", pc}, s), 1);
  EXPECT_EQ(s, V("REPLACE·CUSNO,·NAME·INTO·"));
  ASSERT_EQ(BuildReplaceStatement({"", pc}, s), 1);
  EXPECT_EQ(s, V("REPLACE·CUSNO,·NAME·INTO·LIB/CUST·CRTFILE(YES)·FILETYPE(DATA)·REFFILE(LIB/REF)·"
                 "PUBAUT(READ)·CRTMBR(YES)·"));
  // A missing description file: its own box, and an empty statement.
  ASSERT_EQ(BuildReplaceStatement({"", Path("OTHER.TXT")}, s), 0);
  // The string still held the previous statement, so this shows that the failure emptied it.
  EXPECT_EQ(s, "");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].text.find("OTHER.FDF"), std::string::npos);
}

// 256 names of 30 characters cannot fit: the send statement is refused
// rather than overrunning the transfer buffer.
TEST_F(FtFileTest, ReplaceLimit) {
  std::string fdf = "PCFDF\r\nPCFT 1\r\n";
  // Counting from 1000 keeps the suffix at four digits, so each name is distinct and 1 + 25 + 4 =
  // 30 characters long. The names alone come to 7680 characters, well past 4095 before any
  // separators.
  for (int i = 0; i < 256; ++i)
    fdf += "PCFL N" + std::string(25, 'A') + std::to_string(1000 + i) + " 1 4\r\n";
  std::string pc = Write("BIG.TXT", "");
  Write("BIG.FDF", fdf);
  program().PcFileNameEdited = true;
  program().profile.AS4FILENAME = "LIB/F";
  std::string s;
  EXPECT_EQ(BuildReplaceStatement({"", pc}, s), 0);
  EXPECT_EQ(s, "");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "SQL statement cannot exceed 4K.");
}

struct OptionsCase {
  const char* name;
  uint8_t ign, tf, ts, df, ds;
  const char* expected;
};

// Each number is a zero-based index into its keyword's table, and the last entry of each is DFT:
// 6, 5, 9 and 6. One past the end, as in 7, 6, 10 and 7, omits the keyword. For IGNDECERR only 1
// gives Y, and 2 still gives N. A blank ends the statement after DATSEP(DFT) but not after an
// explicit date separator.
const OptionsCase kOptionsCases[] = {
    {"defaults", 0, 6, 5, 9, 6,
     "OPTIONS·IGNDECERR(N)·TIMFMT(DFT)·TIMSEP(DFT)·DATFMT(DFT)·DATSEP(DFT)·"},
    {"first entries", 1, 0, 0, 0, 0,
     "OPTIONS·IGNDECERR(Y)·TIMFMT(HMS)·TIMSEP(':')·DATFMT(MDY)·DATSEP('/')"},
    {"blanks", 0, 1, 3, 4, 4, "OPTIONS·IGNDECERR(N)·TIMFMT(ISO)·TIMSEP('·')·DATFMT(ISO)·DATSEP('·')"},
    {"nul separators", 0, 5, 4, 8, 5,
     "OPTIONS·IGNDECERR(N)·TIMFMT(DDS)·TIMSEP(NUL)·DATFMT(DDS)·DATSEP(NUL)"},
    {"outside the tables", 2, 7, 6, 10, 7, "OPTIONS·IGNDECERR(N)·"},
    {"more entries", 0, 2, 1, 7, 3,
     "OPTIONS·IGNDECERR(N)·TIMFMT(USA)·TIMSEP('.')·DATFMT(JIS)·DATSEP(',')"},
    {"eur", 0, 3, 2, 6, 1, "OPTIONS·IGNDECERR(N)·TIMFMT(EUR)·TIMSEP(',')·DATFMT(EUR)·DATSEP('-')"},
};

// SendDirection is left alone here, so the values come from the profile instead of a description
// file.
TEST_F(FtTest, OptionsOnReceive) {
  for (const OptionsCase& c : kOptionsCases) {
    SCOPED_TRACE(c.name);
    TransferProfile& p = program().profile;
    p.IGNOREDECERR = c.ign;
    p.TIMEFORMAT = c.tf;
    p.TIMESEP = c.ts;
    p.DATEFORMAT = c.df;
    p.DATESEP = c.ds;
    std::string s;
    ASSERT_EQ(BuildOptionsStatement(s), 1);
    EXPECT_EQ(s, V(c.expected));
  }
}

// No description file has been read in this test, so there is no table to take the options from
// and the build fails with an error box.
TEST_F(FtTest, OptionsOnSendNeedTheDescriptionTable) {
  program().SendDirection = true;
  std::string s;
  EXPECT_EQ(BuildOptionsStatement(s), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "FDF handle failed.");
  EXPECT_EQ(boxes()[0].icon, MsgIcon::Error);
}

TEST_F(FtFileTest, OptionsOnSendUseDefaultsForMissingValues) {
  program().SendDirection = true;
  program().PcFileNameEdited = true;
  std::string pc = Write("S.TXT", "");
  // PCFO values count from one, while the tables count from zero: "2,3,5,1,2" becomes 1, 2, 4, 0
  // and 1, giving ISO, a comma, ISO, a slash and decimal setting 1. A missing value, an asterisk
  // or a negative number falls back to the default, which is 2 for the decimal setting. A number
  // past the table, such as 99, drops its keyword. IGNDECERR does not appear on a send.
  struct {
    const char* pcfo;
    const char* expected;
    uint8_t decimalsep;
  } cases[] = {
      {"PCFO 2,3,5,1,2 Option Settings\r\n",
       "OPTIONS·TIMFMT(ISO)·TIMSEP(',')·DATFMT(ISO)·DATSEP('/')", 1},
      {"PCFO 7,6,10,7,* Option Settings\r\n",
       "OPTIONS·TIMFMT(DFT)·TIMSEP(DFT)·DATFMT(DFT)·DATSEP(DFT)·", 2},
      {"", "OPTIONS·TIMFMT(DFT)·TIMSEP(DFT)·DATFMT(DFT)·DATSEP(DFT)·", 2},
      {"PCFO 1\r\n", "OPTIONS·TIMFMT(HMS)·TIMSEP(DFT)·DATFMT(DFT)·DATSEP(DFT)·", 2},
      {"PCFO 9,9,99,-4,1\r\n", "OPTIONS·DATSEP(DFT)·", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pcfo);
    // Each case overwrites the same file, so it has to be read again before the statement is
    // built.
    Write("S.FDF", std::string("PCFDF\r\nPCFT 1\r\n") + c.pcfo + "PCFL A 1 4\r\n\x1a");
    ASSERT_EQ(ReadFieldDescriptionFile({"", pc}), 1);
    // No case expects 7, so a setting that was never written would show up in the last check.
    program().profile.DECIMALSEP = 7;
    std::string s;
    ASSERT_EQ(BuildOptionsStatement(s), 1);
    EXPECT_EQ(s, V(c.expected));
    EXPECT_EQ(program().profile.DECIMALSEP, c.decimalsep);
  }
}

TEST_F(FtTest, CatalogueStatements) {
  // Only the last list element outside parentheses is used. "A/X, B/Y(M*)  " yields " B/Y(M*)":
  // its leading blank stays, hence two blanks in the statement, and its trailing blanks go.
  struct {
    const char* list;
    const char* expected;
  } tables[] = {
      {"", "EXTRACT·TABLES·"},
      {"QGPL/", "EXTRACT·TABLES·QGPL/"},
      {"A/X, B/Y(M*)  ", "EXTRACT·TABLES··B/Y(M*)"},
      {"LIB/FILE(MBR,FMT*)", "EXTRACT·TABLES·LIB/FILE(MBR,FMT*)"},
  };
  std::string s;
  for (const auto& c : tables) {
    ASSERT_EQ(BuildExtractTablesStatement(c.list, s), 1);
    EXPECT_EQ(s, V(c.expected)) << c.list;
  }
  // Unlike the tables request, this one takes the whole list.
  ASSERT_EQ(BuildExtractColumnsStatement("A/X, B/Y", s), 1);
  EXPECT_EQ(s, V("EXTRACT·COLUMNS··A/X,·B/Y"));
  // The opening words and two blanks take 17 characters, so 4080 more make 4097 and break the 4095
  // limit.
  EXPECT_EQ(BuildExtractColumnsStatement(std::string(4080, 'F'), s), 0);
  EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(FtTest, DecimalPointSetting) {
  // Setting 0 forces a point even when WIN.INI says comma, 1 forces a comma, and 2 follows
  // sDecimal, with a point if it is absent or empty. Any other value, here 3, leaves the current
  // character as it was.
  struct {
    uint8_t sep;
    const char* sDecimal;  // nullptr: not in WIN.INI
    char before, after;
  } cases[] = {
      {0, ",", ',', '.'}, {1, nullptr, '.', ','}, {2, ",", '.', ','},
      {2, nullptr, ',', '.'}, {2, "", ',', '.'}, {3, ",", ',', ','},
  };
  for (const auto& c : cases) {
    rec().winIni.clear();
    if (c.sDecimal) rec().winIni["intl|sDecimal"] = c.sDecimal;
    // For settings 0 to 2 the starting character differs from the expected one, so a call that
    // changed nothing would fail.
    statement_state().decimalPoint = c.before;
    program().profile.DECIMALSEP = c.sep;
    EXPECT_EQ(SetDecimalPoint(), 1);
    EXPECT_EQ(DecimalPoint(), c.after) << int(c.sep);
  }
}

TEST_F(FtTest, ClauseStoreProfileRoundTrip) {
  SetClauses("A, B", "A>0", "A", "", "B", "X.K=Y.K", 0);
  program().profile.AS4FILENAME = "L/X, L/Y";
  ASSERT_EQ(WriteClauseTexts("P.ATO"), 1);
  // The FROM key is written from the profile's file name, not from one of the clause texts.
  EXPECT_EQ(rec().profile["P.ATO|AS400|FROM"], "L/X, L/Y");
  EXPECT_EQ(rec().profile["P.ATO|AS400|PARTOUT"], "0");
  EXPECT_EQ(rec().profile["P.ATO|AS400|GROUP"], "A");
  // Emptying the store first means the texts checked below can only have come from the profile.
  FreeClauseTexts();
  EXPECT_FALSE(statement_state().clauses.complete());
  ASSERT_EQ(ReadClauseTexts("P.ATO"), 1);
  const auto& c = statement_state().clauses;
  ASSERT_TRUE(c.complete());
  EXPECT_EQ(*c.texts[kClauseSelect], "A, B");
  EXPECT_EQ(*c.texts[kClauseJoinBy], "X.K=Y.K");
  // An empty clause must come back as present and empty, not absent, or the builders would refuse
  // the store.
  EXPECT_EQ(*c.texts[kClauseHaving], "");
  EXPECT_EQ(c.PARTOUT, 0);
}

TEST_F(FtTest, ClauseStoreReadingRules) {
  // PARTOUT becomes 0 only when the value reads as zero, and "0x" counts because of its leading
  // digit. Other numbers, text without a number and a missing key all give 1.
  struct {
    const char* partout;  // nullptr: key absent
    uint16_t expected;
  } cases[] = {{nullptr, 1}, {"0", 0}, {"1", 1}, {"2", 1}, {"-1", 1}, {"abc", 1}, {"0x", 0}};
  for (const auto& c : cases) {
    rec().profile.clear();
    if (c.partout) rec().profile["Q.ATO|AS400|PARTOUT"] = c.partout;
    ASSERT_EQ(ReadClauseTexts("Q.ATO"), 1);
    EXPECT_EQ(statement_state().clauses.PARTOUT, c.expected) << (c.partout ? c.partout : "absent");
    // The store is complete although the profile holds no clause keys, so a missing key reads as
    // an empty text.
    EXPECT_TRUE(statement_state().clauses.complete());
  }
  // Long texts are cut to 4095; a line break never reaches the INI file.
  rec().profile["Q.ATO|AS400|WHERE"] = std::string(5000, 'W');
  ASSERT_EQ(ReadClauseTexts("Q.ATO"), 1);
  EXPECT_EQ(statement_state().clauses.texts[kClauseWhere]->size(), 4095u);
  // Written as it stands, this text would end the WHERE line and open a [PC] section with a key of
  // its own. Carriage return and line feed each become one blank, hence the pairs of blanks
  // expected below.
  statement_state().clauses.texts[kClauseWhere] = "A>0\r\n[PC]\r\nPCFILENAME=X";
  ASSERT_EQ(WriteClauseTexts("Q.ATO"), 1);
  EXPECT_EQ(rec().profile["Q.ATO|AS400|WHERE"], "A>0  [PC]  PCFILENAME=X");
}

TEST(FtLists, CommaListRoutines) {
  // Commas inside parentheses do not separate. An unclosed parenthesis hides those after it, so
  // "A(B,C" has none, while a stray closing one does not upset the depth and "A),B" still gives 2.
  // In "A(B),C,D(E,F)" the comma at 6 is the last one outside.
  struct {
    const char* text;
    size_t last;  // npos: none
  } cases[] = {
      {"A/X", std::string::npos}, {"A/X, B/Y", 3},  {"L/F(M,X)", std::string::npos},
      {"A(B,C", std::string::npos}, {"A,B(C,D)", 1}, {"A),B", 2},
      {"A(B),C,D(E,F)", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(LastOuterComma(c.text), c.last) << c.text;
  std::string_view list = "A/X, L/F(M,N),B";
  // The position is both input and output: each call moves it past the element returned and sets
  // it to npos after the last one, which ends the loop. Elements keep the blank that follows a
  // comma.
  size_t pos = 0;
  std::vector<std::string> parts;
  while (pos != std::string_view::npos) parts.emplace_back(NextListElement(list, pos));
  EXPECT_EQ(parts, (std::vector<std::string>{"A/X", " L/F(M,N)", "B"}));
}

}  // namespace

namespace {

// The clause store through the platform's profile functions, on a real file.
TEST_F(FtFileTest, ClauseStoreThroughTheProfileFunctions) {
  // Copies the services in use and swaps only the two profile functions, so the fixture's other
  // replacements stay in place.
  Services s = services();
  s.profile_get = default_services().profile_get;
  s.profile_put = default_services().profile_put;
  set_services(s);
  // The where text already holds a doubled apostrophe; the store must return it unchanged, neither
  // doubling it again nor reducing it.
  SetClauses("NAME, CITY", "CITY='O''HARE'", "", "", "NAME", "", 0);
  program().profile.AS4FILENAME = "QGPL/CUST";
  ASSERT_EQ(WriteClauseTexts(Path("P.ATO")), 1);
  // Looks at the raw file as well, so that a matching mistake in writing and reading could not
  // hide a wrong section or key name.
  std::string ini = Read("P.ATO");
  EXPECT_NE(ini.find("[AS400]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("FROM=QGPL/CUST"), std::string::npos) << ini;
  EXPECT_NE(ini.find("PARTOUT=0"), std::string::npos) << ini;
  FreeClauseTexts();
  // Set to the opposite of the saved value, so the 0 checked at the end must have been read from
  // the file.
  statement_state().clauses.PARTOUT = 1;
  ASSERT_EQ(ReadClauseTexts(Path("P.ATO")), 1);
  const auto& c = statement_state().clauses;
  EXPECT_EQ(*c.texts[kClauseSelect], "NAME, CITY");
  EXPECT_EQ(*c.texts[kClauseWhere], "CITY='O''HARE'");
  EXPECT_EQ(*c.texts[kClauseGroupBy], "");
  EXPECT_EQ(c.PARTOUT, 0);
}

}  // namespace
