// Transfer profiles: .ATO written and read back, the reader's defaults, the
// load by content, the checks before a run; the readers of other products'
// profiles on their fixtures and on cut and lying files.
#include "programfixture.h"
#include "win/commdlg.h"
#include "win/controls.h"

using namespace ft;
using fttest::ProgramTest;

namespace {

// ---- .ATO ----

TEST_F(ProgramTest, ProfileWrittenAndReadBackIsTheSame) {
  ProgramState& ps = program();
  ShellState& sh = shell();
  NewProfile();
  ps.SendDirection = true;
  ps.ReceiveDirection = false;
  sh.AUTORUN = false;
  sh.CLOSEWHENDONE = true;
  run_state().MINRUN = true;
  ps.profile.AS4OBJ = 1;
  ps.profile.AS4AUTH = 3;
  ps.profile.AS4RCDLEN = 132;
  ps.profile.AS4FRFNAME = "NB400DEMO/ORDERS";
  // The semicolon and the quotes are there on purpose: an INI reader could take them for a comment
  // mark or for quoting, so the check after the load requires the text to come back unchanged.
  ps.profile.AS4FILETXT = "Orders; of 'May'";
  ps.profile.PCFILETYPE = kPcCsv;
  ps.profile.PCFDFPATH = "C:\\IN\\MAY.FDF";
  ps.profile.DATEFORMAT = 4;
  ps.profile.IGNOREDECERR = 1;
  statement_state().clauses.texts[kClauseSelect] = "ORDNO, AMOUNT";
  statement_state().clauses.texts[kClauseWhere] = "AMOUNT < 0";
  statement_state().clauses.PARTOUT = 0;
  sh.fileText = "NB400DEMO/ORDERS(MAY), NB400DEMO/CUSTOMER";
  sh.pcFileText = "C:\\IN\\MAY.CSV";
  sh.hostText = "NB400SIM";
  ps.PcFileNameEdited = false;
  // Write leaves an empty file and gives its DOS path, so what the file holds later comes from
  // WriteProfile. The result of 1 is asserted because the checks after it mean nothing without a
  // written profile.
  std::string a = Write("A.ATO", "");
  ASSERT_EQ(WriteProfile(a), 1);

  // Resetting the shell makes the shell() checks below depend on what ReadProfile takes from the
  // file. The language library handle is part of that state, so it is loaded again before the read
  // and freed at the end of the test.
  reset_shell();
  shell().language = LoadLibrary("nb400ft.us");
  ASSERT_EQ(ReadProfile(a), 1);
  EXPECT_TRUE(program().SendDirection);
  EXPECT_FALSE(shell().AUTORUN);
  EXPECT_TRUE(shell().CLOSEWHENDONE);
  EXPECT_EQ(program().profile.AS4AUTH, 3);
  EXPECT_EQ(program().profile.AS4FILETXT, "Orders; of 'May'");
  EXPECT_EQ(statement_state().clauses.PARTOUT, 0);
  EXPECT_EQ(shell().fileText, "NB400DEMO/ORDERS(MAY), NB400DEMO/CUSTOMER");
  EXPECT_EQ(shell().hostList.front(), "NB400SIM");
  // Writing the loaded state to a second file and comparing bytes covers settings that have no
  // check of their own: a value that the read alters, or that the second write formats
  // differently, makes B.ATO differ from A.ATO.
  std::string b = Write("B.ATO", "");
  ASSERT_EQ(WriteProfile(b), 1);
  EXPECT_EQ(Read("A.ATO"), Read("B.ATO"));
  FreeLibrary(shell().language);
}

TEST_F(ProgramTest, MinimalProfileTakesTheReaderDefaults) {
  // The profile holds a version and nothing else, so the values checked below are what the reader
  // puts in for absent keys. It also shows that a version with a fraction, 1.7, is accepted.
  std::string p = Write("MIN.ATO", "[common]\r\nATOVER=1.7\r\n");
  ASSERT_EQ(ReadProfile(p), 1);
  const TransferProfile& t = program().profile;
  EXPECT_TRUE(program().ReceiveDirection);
  EXPECT_FALSE(shell().AUTORUN);
  EXPECT_FALSE(shell().CLOSEWHENDONE);
  EXPECT_TRUE(run_state().MINRUN && run_state().SHOWRECNUM && run_state().NOTIFYDONE);
  EXPECT_TRUE(shell().DGNOTIFYDONE);
  EXPECT_EQ(t.IGNOREDECERR, 1);
  // Comparing the values as one vector makes a failure print all five at once; the order of the
  // fields must match the order of the numbers, giving DATEFORMAT 9 and DECIMALSEP 2.
  EXPECT_EQ(std::vector<int>({t.DATEFORMAT, t.DATESEP, t.TIMEFORMAT, t.TIMESEP, t.DECIMALSEP}),
            std::vector<int>({9, 6, 6, 5, 2}));
  // For the object, record length, PC file type and list index, -1 means the profile gave no
  // value. It must stay distinct from 0, which is a real PC file type; TakeProfileFromWindow
  // refuses a profile whose type is still -1.
  EXPECT_EQ(t.AS4OBJ, -1);
  // The cast reads the low 16 bits as signed, so 0xFFFF compares equal to -1. Without it an
  // unsigned 16-bit field would compare as 65535.
  EXPECT_EQ(static_cast<int16_t>(t.AS4RCDLEN), -1);
  EXPECT_EQ(t.PCFILETYPE, -1);
  EXPECT_EQ(shell().typeIndex, -1);
  EXPECT_EQ(statement_state().clauses.PARTOUT, 1);
  // A profile without a host name shows an empty first entry.
  EXPECT_EQ(shell().hostList, std::vector<std::string>({"", "NB400SIM"}));
}

TEST_F(ProgramTest, WritingDerivesTheDescriptionFileFromAnEditedName) {
  NewProfile();
  shell().pcFileText = "C:\\DATA\\SALES.TXT";
  shell().fileText = "NB400DEMO/ORDERS";
  // The flag marks the PC file name as changed by the user, and the write then derives the
  // description file from it: C:\DATA\SALES.TXT gives C:\DATA\SALES.FDF, the same path with the
  // extension replaced.
  program().PcFileNameEdited = true;
  std::string p = Write("S.ATO", "");
  ASSERT_EQ(WriteProfile(p), 1);
  char v[300];
  // The key is read straight from the file, not through ReadProfile, so the check sees what was
  // written without help from the reader's defaults.
  GetPrivateProfileString("PC", "PCFDFPATH", "", v, sizeof v, p.c_str());
  EXPECT_STREQ(v, "C:\\DATA\\SALES.FDF");
  // The existing file is written fully qualified.
  Write("DATA/SALES.TXT", "x\r\n");
  // The lower-case path with a step up and down again resolves to C:\DATA\SALES.TXT. The
  // comparison below ignores case because DOS file names do.
  shell().pcFileText = "c:\\data\\..\\data\\sales.txt";
  ASSERT_EQ(WriteProfile(p), 1);
  GetPrivateProfileString("PC", "PCFILENAME", "", v, sizeof v, p.c_str());
  EXPECT_STRCASEEQ(v, "C:\\DATA\\SALES.TXT");
}

// One input for LoadAnyProfile: loaded is the result it must return, foreign the ForeignProfile
// flag it must leave. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores.
struct DetectCase {
  const char* name;
  const char* bytes;
  int loaded;
  bool foreign;
};

class Detect : public ProgramTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(Detect, LoadsByContent) {
  const DetectCase& c = GetParam();
  // The answer is set before the load, so that a message box shown for a refused profile does not
  // wait for a user.
  nbwin::testing::answer_message_box(IDOK);
  // Each case is saved under the same name, with an extension that belongs to none of the formats,
  // so the bytes alone decide how the file is loaded.
  std::string p = Write("X.PRF", c.bytes);
  EXPECT_EQ(LoadAnyProfile(p), c.loaded);
  EXPECT_EQ(shell().ForeignProfile, c.foreign);
}

// A known section is not enough to load: the version must not be negative, and TYPE or Type must
// name a transfer direction. COPY and X2Y are therefore refused, while send and a2p pass in lower
// case. An .ATO profile loads without being marked foreign.
const DetectCase kDetect[] = {
    {"ato", "[common]\r\nATOVER=1\r\nTRANS=send\r\n", 1, false},
    {"negative_version", "[common]\r\nATOVER=-1\r\n", 0, false},
    {"empty", "", 0, false},
    {"rumba_copy", "[RUMBAFIL]\r\nTYPE=COPY\r\n", 0, false},
    {"rumba_send", "[RUMBAFIL]\r\nTYPE=send\r\n", 1, true},
    {"voxa_a2p", "[General]\r\nType=a2p\r\n", 1, true},
    {"voxa_other", "[General]\r\nType=X2Y\r\n", 0, false},
    {"plain_text", "hello\r\n", 0, false},
    // TRTOPC followed by more letters still names a download request; this
    // one ends before its query part.
    {"tto_prefix", "TRTOPCXX\r\nline 2\r\n", 0, false},
};
INSTANTIATE_TEST_SUITE_P(Profiles, Detect, ::testing::ValuesIn(kDetect),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ProgramTest, SendingProfileLoadsTheSendDirection) {
  std::string p = Write("S.ATO", "[common]\r\nATOVER=1\r\nTRANS=send\r\n");
  ASSERT_EQ(LoadAnyProfile(p), 1);
  EXPECT_TRUE(program().SendDirection);
  EXPECT_FALSE(program().ReceiveDirection);
}

TEST_F(ProgramTest, RunNeedsCompleteFieldsAndKnownSettings) {
  NewProfile();
  // The fields are filled in step by step, and each refusal shows one box. With both names empty
  // the PC file is reported, so it is checked before the AS/400 file name; the complete set passes
  // without a box. The box list at the end relies on this order.
  EXPECT_EQ(TakeProfileFromWindow(), 0);
  shell().pcFileText = "C:\\OUT.TXT";
  EXPECT_EQ(TakeProfileFromWindow(), 0);
  shell().fileText = "NB400DEMO/CUSTOMER";
  shell().hostText = "NB400SIM";
  EXPECT_EQ(TakeProfileFromWindow(), 1);
  // A profile without its PC file type holds -1 there.
  std::string p = Write("N.ATO", "[common]\r\nATOVER=1\r\n[AS400]\r\nAS4FILENAME=NB400DEMO/CUSTOMER\r\n"
                                 "AS4SYSNAME=NB400SIM\r\n[PC]\r\nPCFILENAME=C:\\OUT.TXT\r\n");
  ASSERT_EQ(ReadProfile(p), 1);
  EXPECT_EQ(TakeProfileFromWindow(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>({"PC file not found.",
                                               "Please specify the AS/400 filename.",
                                               LoadText(2578)}));
}

// ---- Other products' profiles ----

TEST_F(ProgramTest, PcSupportDownloadRequest) {
  std::string p = Fixture("cust.tto");
  ASSERT_EQ(LoadAnyProfile(p), 1);
  const TransferProfile& t = program().profile;
  EXPECT_TRUE(shell().ForeignProfile);
  EXPECT_TRUE(program().ReceiveDirection);
  EXPECT_EQ(t.AS4FILENAME, "NB400DEMO/CUSTOMER(CUSTOMER)");
  EXPECT_EQ(Clause(kClauseSelect), "CUSTNO, NAME, CITY");
  EXPECT_EQ(Clause(kClauseWhere), "CITY = 'Leeds'");
  EXPECT_EQ(Clause(kClauseOrderBy), "CUSTNO");
  EXPECT_EQ(Clause(kClauseJoinBy), "");
  EXPECT_EQ(t.PCFILENAME, "C:\\OUT\\CUST.CSV");
  EXPECT_EQ(t.PCFILETYPE, kPcCsv);
  EXPECT_EQ(run_state().PCFILEOP, 1);
  EXPECT_EQ(t.PCCRTFDF, 1);
  EXPECT_EQ(t.PCFDFPATH, "C:\\OUT\\CUST.FDF");
  // PARTOUT is 0 here, where the request carries SELECT and WHERE clauses; the minimal profile,
  // which has none, ends with 1.
  EXPECT_EQ(statement_state().clauses.PARTOUT, 0);
  EXPECT_EQ(t.AS4SYSNAME, "NB400SIM");
  // The fields stand in a different order from the lists in the other tests: the last two numbers
  // are TIMEFORMAT 3 and DATEFORMAT 4.
  EXPECT_EQ(std::vector<int>({t.IGNOREDECERR, t.TIMESEP, t.DATESEP, t.DECIMALSEP, t.TIMEFORMAT,
                              t.DATEFORMAT}),
            std::vector<int>({1, 1, 1, 1, 3, 4}));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ProgramTest, PcSupportUploadRequest) {
  std::string p = Fixture("ord.tfr");
  ASSERT_EQ(LoadAnyProfile(p), 1);
  const TransferProfile& t = program().profile;
  EXPECT_TRUE(program().SendDirection);
  EXPECT_EQ(t.AS4FILENAME, "NB400DEMO/ORDERS(NEWMBR)");
  EXPECT_EQ(t.PCFILENAME, "C:\\IN\\ORD.TXT");
  EXPECT_EQ(t.PCCRTFDF, 1);
  EXPECT_EQ(t.PCFILETYPE, kPcText);
  EXPECT_EQ(t.AS4OBJ, 1);
  EXPECT_EQ(t.PCFILEKIND, 0);
  EXPECT_EQ(t.AS4RCDLEN, 120);
  EXPECT_EQ(t.AS4AUTH, 1);
  EXPECT_EQ(t.AS4FRFNAME, "NB400DEMO/ORDERS");
  EXPECT_EQ(t.AS4MBRTXT, "Orders of May");
  EXPECT_EQ(t.AS4SYSNAME, "NB400SIM");
}

TEST_F(ProgramTest, VoxaHostToPcProfile) {
  ASSERT_EQ(LoadAnyProfile(Fixture("ord.a2p")), 1);
  const TransferProfile& t = program().profile;
  EXPECT_EQ(t.AS4FILENAME, "M1, M2, M3");
  // The comparison is exact, so the trailing blank here and in the WHERE clause is part of the
  // value the reader must produce.
  EXPECT_EQ(Clause(kClauseSelect), "A B ");
  EXPECT_EQ(Clause(kClauseWhere), "QTY > 1 ");
  EXPECT_EQ(Clause(kClauseOrderBy), "");
  EXPECT_EQ(t.PCFILETYPE, kPcCsv);
  EXPECT_EQ(t.PCFILENAME, "C:\\OUT\\ORD.CSV");
  EXPECT_TRUE(run_state().MINRUN);
  EXPECT_FALSE(run_state().NOTIFYDONE);
  EXPECT_TRUE(shell().CLOSEWHENDONE);
  EXPECT_EQ(std::vector<int>({t.DATEFORMAT, t.DATESEP, t.TIMEFORMAT, t.TIMESEP, t.DECIMALSEP,
                              t.IGNOREDECERR}),
            std::vector<int>({4, 1, 0, 1, 1, 1}));
  EXPECT_EQ(run_state().PCFILEOP, 1);
  // Loading fills many settings, but that must not count as an edit by the user.
  EXPECT_FALSE(shell().ProfileChanged);
}

TEST_F(ProgramTest, VoxaPcToHostProfile) {
  ASSERT_EQ(LoadAnyProfile(Fixture("may.p2a")), 1);
  const TransferProfile& t = program().profile;
  EXPECT_TRUE(program().SendDirection);
  EXPECT_EQ(t.AS4FILENAME, "NB400DEMO/ORDERS(MAY)");
  EXPECT_EQ(t.AS4RCDLEN, 120);
  EXPECT_EQ(t.AS4OBJ, 1);
  EXPECT_EQ(t.AS4AUTH, 1);
  EXPECT_EQ(t.PCFILETYPE, kPcDif);
  EXPECT_EQ(t.PCCRTFDF, 1);
  EXPECT_EQ(t.PCFILEKIND, 1);
  EXPECT_EQ(t.AS4MBRTXT, "May orders");
}

TEST_F(ProgramTest, RumbaProfiles) {
  ASSERT_EQ(LoadAnyProfile(Fixture("neg.rto")), 1);
  // The reference stays bound to the live profile, so after the second load below the same name
  // shows the values of the second file.
  const TransferProfile& t = program().profile;
  EXPECT_TRUE(program().ReceiveDirection);
  EXPECT_TRUE(shell().AUTORUN);
  EXPECT_FALSE(run_state().MINRUN);
  EXPECT_EQ(Clause(kClauseSelect), "ORDNO, AMOUNT");
  EXPECT_EQ(statement_state().clauses.PARTOUT, 0);
  EXPECT_EQ(t.PCFILETYPE, kPcDif);
  EXPECT_EQ(t.PCCRTFDF, 0);
  // No APP key: append, the format's default.
  EXPECT_EQ(run_state().PCFILEOP, 0);
  EXPECT_EQ(std::vector<int>({t.DECIMALSEP, t.TIMESEP, t.TIMEFORMAT, t.DATESEP, t.DATEFORMAT}),
            std::vector<int>({1, 5, 1, 1, 4}));

  // The second file is loaded over the state left by the first, without a reset. Direction and
  // file type must both change, which shows that nothing from the earlier receive profile remains
  // in them.
  ASSERT_EQ(LoadAnyProfile(Fixture("june.rto")), 1);
  EXPECT_TRUE(program().SendDirection);
  EXPECT_EQ(t.AS4RCDLEN, 80);
  EXPECT_EQ(t.AS4OBJ, 2);
  EXPECT_EQ(t.AS4AUTH, 3);
  EXPECT_EQ(t.PCFILETYPE, kPcCsv);
  EXPECT_EQ(t.PCFILEKIND, 0);
  EXPECT_EQ(t.PCFDFPATH, "C:\\IN\\JUNE.FDF");
}

TEST_F(ProgramTest, VoxaFileTypeNames) {
  // The type held before the load matters when the name is unknown: Lotus keeps an earlier 3 but
  // turns 7 into 0. The two known names start from a different value than they end with, so their
  // result cannot be a leftover.
  struct {
    const char* name;
    int before, after;
  } cases[] = {{"BIFF (MS Excel)", 3, 0}, {"dif (TM)", 0, 1}, {"Lotus", 3, 3}, {"Lotus", 7, 0}};
  for (const auto& c : cases) {
    program().profile.PCFILETYPE = static_cast<int16_t>(c.before);
    std::string p = Write("T.A2P", std::string("[General]\r\nType=A2P\r\nPCFileType=") + c.name + "\r\n");
    ASSERT_EQ(LoadAnyProfile(p), 1);
    EXPECT_EQ(program().profile.PCFILETYPE, c.after) << c.name << " " << c.before;
  }
}

// One damaged or incomplete file and the boxes it must raise, in order. A box does not imply
// refusal: two of the cases report a line and still load, so loaded and boxes are checked
// separately.
struct BadFile {
  const char* name;
  std::string bytes;
  int loaded;
  std::vector<std::string> boxes;
};

const char kTfrHead[] = "TRFRPC\r\nx\r\nTO          LIB/F\r\nC:\\A.TXT\r\n11\r\n\r\n";
const char kTtoQuery[] = "TRTOPC\r\nx\r\nFROM        LIB/F\r\nSELECT      A\r\nWHERE       B\r\n"
                         "ORDER BY    C\r\n";
const char kTtoPc[] = "1\r\nC:\\A.TXT\r\n1 11\r\n\r\n\r\n1\r\n";

std::string Tto(const char* n) {
  return std::string("The file is not PC Support .TTO file.\n\nFile Name: C:\\X.TTO\nLine Number: ") + n;
}
std::string Tfr(const char* n) {
  return std::string("The file is not PC Support .TFR file.\n\nFile Name: C:\\X.TFR\nLine Number: ") + n;
}

class Refused : public ProgramTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(Refused, WithTheFormatsMessages) {
  const BadFile& c = GetParam();
  // The load goes by content, but the expected messages contain the file name, so the extension
  // must agree with the paths built into Tfr() and Tto().
  std::string ext = c.bytes.rfind("TRFRPC", 0) == 0 ? "TFR" : "TTO";
  std::string p = Write("X." + ext, c.bytes);
  EXPECT_EQ(LoadAnyProfile(p), c.loaded);
  EXPECT_EQ(Boxes(), c.boxes);
  if (!c.loaded) {
    EXPECT_FALSE(shell().ForeignProfile);
  }
}

const BadFile kRefused[] = {
    {"tfr_authority_5", std::string(kTfrHead) + "2101205\r\nR\r\nT\r\nM\r\nSYSTEM      S\r\n", 0,
     {Tfr("7")}},
    {"tfr_cut_at_line_8", std::string(kTfrHead) + "2101201\r\n", 0, {Tfr("8")}},
    {"tfr_line_3_not_to", "TRFRPC\r\nx\r\nFROM        LIB/F\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n",
     0, {Tfr("3")}},
    {"tto_ends_after_from", "TRTOPC\r\nx\r\nFROM        LIB/F\r\n", 0, {Tto("4"), Tto("4")}},
    {"tto_missing_select",
     std::string("TRTOPC\r\nx\r\nFROM        LIB/F\r\nWHERE       B\r\nORDER BY    C\r\n") + kTtoPc +
         "JOIN BY\r\nGROUP BY\r\nHAVING\r\nSYSTEM      S\r\nOPTIONS     0\r\n",
     1, {Tto("4")}},
    {"tto_no_options", std::string(kTtoQuery) + kTtoPc + "JOIN BY\r\nGROUP BY\r\nHAVING\r\nSYSTEM      S\r\n",
     1, {Tto("17")}},
    {"tto_cut_in_pc_lines", std::string(kTtoQuery) + "1\r\nC:\\A.TXT\r\n", 0, {Tto("9")}},
    {"tto_from_over_4k",
     "TRTOPC\r\nx\r\nFROM        " + std::string(3000, 'A') + "\r\nFROM        " + std::string(3000, 'B') +
         "\r\n" + "SELECT      A\r\nWHERE       B\r\nORDER BY    C\r\n" + kTtoPc +
         "JOIN BY\r\nGROUP BY\r\nHAVING\r\nSYSTEM      S\r\nOPTIONS     0\r\n",
     0, {"FROM clause cannot exceed more than 4K.\n\nFile Name: C:\\X.TTO\nLine Number: 4"}},
};
INSTANTIATE_TEST_SUITE_P(Import, Refused, ::testing::ValuesIn(kRefused),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ProgramTest, LineNumbersCountWithinEachFile) {
  std::string a = Write("A.TFR", std::string(kTfrHead) + "2101209\r\n");
  std::string b = Write("B.TFR", "TRFRPC\r\nx\r\nTO          L/F\r\n");
  EXPECT_EQ(LoadAnyProfile(a), 0);
  EXPECT_EQ(LoadAnyProfile(b), 0);
  std::vector<std::string> boxes = Boxes();
  // This is an assertion, not an expectation, because the lines below index both elements.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("Line Number: 7"), std::string::npos);
  EXPECT_NE(boxes[1].find("Line Number: 4"), std::string::npos);
}

TEST_F(ProgramTest, ForeignValuesAreCutToTheirFields) {
  std::string longName(400, 'N');
  std::string members;
  for (int i = 1; i <= 40; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "Member%02d=", i);
    members += key + std::string(250, static_cast<char>('A' + i % 26)) + "\r\n";
  }
  std::string p = Write("BIG.A2P", "[General]\r\nType=A2P\r\nSystemName=" + longName +
                                       "\r\n[SavePCFileTo]\r\nName=" + longName + "\r\n[HostFile]\r\n" +
                                       members);
  ASSERT_EQ(LoadAnyProfile(p), 1);
  const TransferProfile& t = program().profile;
  EXPECT_EQ(t.AS4SYSNAME.size(), 10u);
  EXPECT_EQ(t.PCFILENAME.size(), 255u);
  EXPECT_LE(t.AS4FILENAME.size(), 4095u);
  // Sixteen names of 250 characters with fifteen two-character separators make 4030. A seventeenth
  // would bring it to 4282, past the limit of 4095, so the list ends after a whole name and not in
  // the middle of one.
  EXPECT_EQ(t.AS4FILENAME.size(), 16u * 250 + 15 * 2);
  // A TFR record length of letters is no number at all.
  std::string q = Write("L.TFR", std::string(kTfrHead) + "21ABCD1\r\nR\r\nT\r\nM\r\nSYSTEM      " +
                                     longName + "\r\n");
  ASSERT_EQ(LoadAnyProfile(q), 1);
  EXPECT_EQ(t.AS4RCDLEN, 0);
  EXPECT_EQ(t.AS4SYSNAME.size(), 10u);
}

// ---- Through the file dialogs ----

// Answers the next file dialog with `name` typed into its name field.
void ChooseFile(const std::string& name) {
  // The handler runs later, when the dialog opens, so it holds its own copy of the name.
  // ChooseFile must be called before the call that opens the dialog, and once for each dialog.
  nbwin::testing::on_next_modal([name](HWND dlg) {
    nbwin::testing::dlg_retype(dlg, edt1, name.c_str());
    nbwin::testing::dlg_click(dlg, IDOK);
  });
}

TEST_F(ProgramTest, ForeignProfileIsSavedUnderANewNameAndOpensAgain) {
  ASSERT_EQ(LoadAnyProfile(Fixture("cust.tto")), 1);
  // The path names the imported file, as if the user had just opened it. Saving must still ask for
  // a name, and the check for ATOVER below shows that the .ATO text did not go into CUST.TTO.
  shell().profilePath = "C:\\CUST.TTO";
  ChooseFile("C:\\NEW.ATO");
  EXPECT_EQ(SaveProfile(), 1);
  EXPECT_FALSE(shell().ForeignProfile);
  EXPECT_EQ(shell().profilePath, "C:\\NEW.ATO");
  EXPECT_EQ(shell().title, "Quiln! for AS/400 - AS/400 to PC File Transfer - NEW.ATO");
  EXPECT_NE(Read("NEW.ATO").find("SELECT=CUSTNO, NAME, CITY"), std::string::npos);
  EXPECT_EQ(Read("CUST.TTO").find("ATOVER"), std::string::npos);

  // Starting a new profile clears the window's values, so those checked after OpenProfile come
  // from NEW.ATO.
  NewProfile();
  ChooseFile("C:\\NEW.ATO");
  EXPECT_EQ(OpenProfile(), 1);
  EXPECT_EQ(shell().fileText, "NB400DEMO/CUSTOMER(CUSTOMER)");
  EXPECT_EQ(Clause(kClauseWhere), "CITY = 'Leeds'");
  EXPECT_EQ(shell().lastDirectory, "C:\\");
}

TEST_F(ProgramTest, ImportLoadsByContentWhateverKindWasChosen) {
  Write("A.ATO", "[common]\r\nATOVER=1\r\nTRANS=SEND\r\n");
  Write("B.TFR", "TRFRPC\r\n");
  // The chosen kind says .TFR while the file is an .ATO profile; it must load as what it is,
  // without the foreign mark.
  shell().importKind = kImportTfr;
  ChooseFile("C:\\A.ATO");
  EXPECT_EQ(ImportProfile(), 1);
  EXPECT_FALSE(shell().ForeignProfile);
  EXPECT_TRUE(program().SendDirection);
  EXPECT_EQ(shell().profilePath, "C:\\A.ATO");
  ChooseFile("C:\\B.TFR");
  EXPECT_EQ(ImportProfile(), 0);
  std::vector<std::string> boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  // Only the last box is compared, since the format's reader may show its own message before the
  // import reports the file as invalid.
  EXPECT_EQ(boxes.back(), "Invalid File Transfer profile.\nC:\\B.TFR.");
}

TEST_F(ProgramTest, ImportCommandOffersTheFiveKinds) {
  namespace t = nbwin::testing;
  HWND w = CreateMainWindow(0);
  ASSERT_NE(w, 0);
  ASSERT_EQ(StartUpFromCommandLine(""), 1);
  // The returned path is not needed; the call puts the file on C:, where the file dialog below
  // looks for C:\ORD.TFR.
  Fixture("ord.tfr");
  std::vector<std::string> kinds;
  // The command opens two dialogs in turn, first the list of kinds and then the file dialog, so
  // the handlers are registered in that order. Capturing by reference is sound here because
  // SendMessage returns after both have run, while kinds still exists.
  t::on_next_modal([&](HWND dlg) {
    HWND list = t::dlg_item(dlg, 207);
    for (int i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
      // LB_GETTEXT takes no buffer size, so the array must hold the longest entry and its
      // terminator.
      char s[64];
      SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s));
      kinds.push_back(s);
    }
    // Index 1 is the second entry, the .TFR upload kind, and must end up as kImportTfr in
    // importKind. Reordering the list would break this choice.
    SendMessage(list, LB_SETCURSEL, 1, 0);
    t::dlg_click(dlg, IDOK);
  });
  ChooseFile("C:\\ORD.TFR");
  SendMessage(w, WM_COMMAND, 167, 0);
  EXPECT_EQ(kinds.size(), 5u);
  EXPECT_EQ(kinds[1], "PC Support .TFR (UpLoad) File");
  EXPECT_EQ(shell().importKind, kImportTfr);
  EXPECT_TRUE(shell().ForeignProfile);
  EXPECT_EQ(shell().profilePath, "C:\\ORD.TFR");
  EXPECT_EQ(t::dlg_text(w, 112), "NB400DEMO/ORDERS(NEWMBR)");
  DestroyWindow(w);
}

}  // namespace
