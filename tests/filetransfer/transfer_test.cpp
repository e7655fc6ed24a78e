// The receive and send runs end to end against hostsim's transfer
// function: PC file bytes, the boxes shown, and the rows the host keeps.
#include <cstdio>
#include <fstream>

#include "transferfixture.h"

using namespace ft;
using fttest::TransferTest;
using fttest::rec;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Library name for the simulator's own calls such as hsft_rows. The transfer requests mostly spell
// the same library out inside their "LIBRARY/FILE" strings, so a change here has to be made there
// too.
const char kDemo[] = "NB400DEMO";

// Fills the clause texts that the next run picks up from the shared statement state. All six slots
// are written, so a defaulted argument clears what an earlier call in the same test left behind.
// Mind the argument order: ORDER BY comes before GROUP BY and HAVING, because more tests use it.
void SetClauses(const std::string& select, const std::string& where, const std::string& order = "",
                const std::string& group = "", const std::string& having = "",
                const std::string& join = "") {
  // Taken by reference on purpose; a copy would leave the statement state unchanged and the run
  // would use the old clauses.
  auto& t = statement_state().clauses.texts;
  t[kClauseSelect] = select;
  t[kClauseWhere] = where;
  t[kClauseGroupBy] = group;
  t[kClauseHaving] = having;
  t[kClauseOrderBy] = order;
  t[kClauseJoinBy] = join;
}

// Two upper-case digits per byte, so the bytes 01 1A give "011A". The loop variable is unsigned
// because a negative char would be widened to an int and FF would print as FFFFFFFF, cut short by
// the four-byte buffer.
std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

// ---- Receive: the PC file's bytes ----

struct ReceiveCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* file;
  const char* select;
  const char* where;
  int type;
  const char* pcName;
  std::string bytes;  // the PC file; hex for the binary types
};

// One selection per PC file type. In the text case the columns are 7, 20, 15, 11, 12 and 10 wide
// with nothing between them. In the DIF case TUPLES is 2 although only one order has a negative
// amount: the row of field names counts as a tuple. The end byte 1A closes the text, CSV and DIF
// files and is absent from the two binary ones.
const ReceiveCase kReceiveCases[] = {
    {"text", "NB400DEMO/CUSTOMER(CUSTOMER)", "", "", kPcText, "CUST.TXT",
     "   1001Arlen Fabrics       Leeds              1250.75     5000.001988-03-14\r\n"
     "   1002Brook & Sons        Rouen              -310.20     2500.001990-11-02\r\n"
     "   1003Citadel Tools       Kassel                 .00         .001991-06-30\r\n"
     "   1004Dorrit M\x81ller       Graz              98765.43     -100.501979-01-01\r\n"
     "\x1A"},
    {"csv", "NB400DEMO/ORDERS", "ORDNO, AMOUNT, ORDDATE, FLAGS", "", kPcCsv, "ORD.CSV",
     "500001,199.99,\"1992-04-01\",\"0001\"\r\n"
     "500002,-45.50,\"1992-04-02\",\"8000\"\r\n"
     "500003,12000.00,\"1992-04-03\",\"FFFF\"\r\n"
     "\x1A"},
    {"dif", "NB400DEMO/ORDERS", "CUSTNO, AMOUNT", "AMOUNT < 0", kPcDif, "NEG.DIF",
     "TABLE\r\n0,1\r\n\"VELMORA\"\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,2\r\n\"\"\r\n"
     "DATA\r\n0,0\r\n\"\"\r\n"
     "-1,0\r\nBOT\r\n1,0\r\n\"CUSTNO\"\r\n1,0\r\n\"AMOUNT\"\r\n"
     "-1,0\r\nBOT\r\n0,1002\r\nV\r\n0,-45.50\r\nV\r\n"
     "-1,0\r\nEOD\r\n\x1A"},
    // PC form: packed and zoned with the signs 3 and B, binary low byte first.
    {"random", "NB400DEMO/ORDERS", "ORDNO, CUSTNO, QTY, AMOUNT", "ORDNO = 500002", kPcRandom,
     "ORD.DAT", "05000023" "303031303032" "FFFF" "00000004550B"},
    // Host form: EBCDIC zones F and D, packed signs F and D.
    {"none", "NB400DEMO/ORDERS", "ORDNO, CUSTNO, QTY, AMOUNT", "ORDNO = 500002",
     kPcNoConversion, "ORD.BIN", "0500002F" "F0F0F1F0F0F2" "FFFF" "00000004550D"},
};

// Only the parameter interface is mixed in, since the fixture already brings the test base class;
// TestWithParam would add a second one.
class ReceiveBytes : public TransferTest, public ::testing::WithParamInterface<ReceiveCase> {};

// The clauses must be in place before Receive, which builds its statement from them. Success alone
// is not enough here: the run must also show no box and leave no request open on the host.
TEST_P(ReceiveBytes, WritesThePcFile) {
  const ReceiveCase& c = GetParam();
  SetClauses(c.select, c.where);
  ASSERT_EQ(Receive(c.file, c.pcName, c.type), 1) << ::testing::PrintToString(Texts());
  std::string got = Read(c.pcName);
  bool binary = c.type == kPcRandom || c.type == kPcNoConversion;
  // The binary types are compared as hex, which is how the table states them and which keeps a
  // mismatch readable. The other types are compared byte for byte, line ends and end byte
  // included.
  EXPECT_EQ(binary ? Hex(got) : got, c.bytes);
  EXPECT_TRUE(boxes().empty()) << ::testing::PrintToString(Texts());
  EXPECT_EQ(hsft_open_requests(), 0);
  EXPECT_EQ(hsft_nested_calls(), 0);
}

// The lambda turns the case's name into the test's suffix, as in
// Types/ReceiveBytes.WritesThePcFile/dif, so one type can be run with a filter.
INSTANTIATE_TEST_SUITE_P(Types, ReceiveBytes, ::testing::ValuesIn(kReceiveCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The description takes the PC file's name with the extension FDF. A PCFL line holds name, kind (1
// for character and date fields, 2 for numbers) and width in the PC file. Numbers get room for a
// sign and a decimal point: CUSTNO with 6 digits is 7 wide, BALANCE with 9 digits and 2 decimals
// is 11/2.
TEST_F(TransferTest, ReceiveWritesTheDescriptionFile) {
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER(CUSTOMER)", "CUST.TXT", kPcText), 1);
  EXPECT_EQ(Read("CUST.FDF"),
            "PCFDF\r\nPCFT 1\r\nPCFO 7,6,10,7,* Option Settings\r\nPCFL CUSTNO 2 7\r\n"
            "PCFL NAME 1 20\r\nPCFL CITY 1 15\r\nPCFL BALANCE 2 11/2\r\nPCFL CREDIT 2 12/2\r\n"
            "PCFL SINCE 1 10\r\n\x1A");
}

TEST_F(TransferTest, JoinOrderAndDateFormat) {
  // Two files, an inner join, a selection and the order; USA dates.
  statement_state().clauses.PARTOUT = 0;
  // T01 and T02 number the files in the order in which Receive names them. Of the three orders,
  // 500002 fails the amount test with -45.50, and the descending order puts 500003 before 500001.
  SetClauses("T01.NAME, T02.ORDNO, T02.ORDDATE", "T02.AMOUNT > 100", "T02.ORDNO DESC", "", "",
             "T01.CUSTNO = T02.CUSTNO");
  program().profile.DATEFORMAT = 5;  // USA
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER, NB400DEMO/ORDERS", "JOIN.TXT", kPcText), 1)
      << ::testing::PrintToString(Texts());
  // The order number is 8 wide, 7 digits and a sign, which accounts for the two blanks before it.
  // The date follows without a gap.
  EXPECT_EQ(Read("JOIN.TXT"),
            "Arlen Fabrics         50000304/03/1992\r\n"
            "Arlen Fabrics         50000104/01/1992\r\n\x1A");
}

// PARTOUT is left as the fixture sets it, unlike in the inner join above. Customers 1003 and 1004
// have no orders, yet each gives one row, and the missing order number is written as 0.
TEST_F(TransferTest, PartialOuterJoinKeepsRowsWithoutPartner) {
  SetClauses("T01.CUSTNO, T02.ORDNO", "", "T01.CUSTNO, T02.ORDNO", "", "", "T01.CUSTNO = T02.CUSTNO");
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER, NB400DEMO/ORDERS", "OUTER.TXT", kPcText), 1)
      << ::testing::PrintToString(Texts());
  EXPECT_EQ(Read("OUTER.TXT"),
            "   1001  500001\r\n   1001  500003\r\n   1002  500002\r\n   1003       0\r\n"
            "   1004       0\r\n\x1A");
}

// The two runs share one fixture, so the second must replace the clauses, the batch option and the
// file name left by the first. The first run adds no box, which lets the count of one below stand
// for the grouped run alone.
TEST_F(TransferTest, RecordCountAndGroupedWarning) {
  run_state().SHOWRECNUM = true;
  SetClauses("", "BALANCE >= 0");
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 1);
  // Brook & Sons is left out with a balance of -310.20. Citadel Tools has exactly .00 and is
  // counted because the comparison includes zero.
  EXPECT_EQ(run_state().recordCount, 3u);
  // Grouped: no percentage, and the user is told so (outside batch).
  engine().BatchOption = false;
  program().profile.PCFILENAME.clear();
  SetClauses("CUSTNO, SUM(AMOUNT)", "", "CUSTNO", "CUSTNO");
  rec().answers = {};
  ASSERT_EQ(Receive("NB400DEMO/ORDERS", "SUM.CSV", kPcCsv), 1) << ::testing::PrintToString(Texts());
  // Customer 1001 has two orders, 199.99 + 12000.00 = 12199.99; customer 1002 has only the one of
  // -45.50.
  EXPECT_EQ(Read("SUM.CSV"), "1001,12199.99\r\n1002,-45.50\r\n\x1A");
  // An ASSERT rather than an EXPECT, because the next line indexes the vector and must not run
  // when it is empty.
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text,
            "File transfer will proceed without percentage status while using HAVING or GROUP BY "
            "clause(s).");
}

// With the record count asked for, an empty selection ends the run with 0 and a message before the
// PC file is touched. QuotedTextStaysALiteral does not set SHOWRECNUM and shows the other outcome:
// success and a file that holds just the end byte.
TEST_F(TransferTest, NoRecordsLeavesThePcFileAlone) {
  Write("OLD.TXT", "keep me\r\n\x1A");
  run_state().SHOWRECNUM = true;
  SetClauses("", "CUSTNO = 9999");
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "OLD.TXT", kPcText), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"No records found."});
  EXPECT_EQ(Read("OLD.TXT"), "keep me\r\n\x1A");
}

TEST_F(TransferTest, AppendReplacesTheEndByteOnly) {
  Write("APP.TXT", "first\r\n\x1A");
  // 0 means append. The old end byte has to go, since a reader that stops at 1A would miss the
  // records added after it, and a new one is written at the end.
  run_state().PCFILEOP = 0;
  SetClauses("CUSTNO", "CUSTNO = 1001");
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER", "APP.TXT", kPcText), 1);
  EXPECT_EQ(Read("APP.TXT"), "first\r\n   1001\r\n\x1A");
  // A random file's last byte is data, whatever its value.
  Write("APP.DAT", std::string("\x01\x1A", 2));
  SetClauses("QTY", "ORDNO = 500002");
  ASSERT_EQ(Receive("NB400DEMO/ORDERS", "APP.DAT", kPcRandom), 1);
  // 01 1A are the bytes that were there and FF FF is the QTY of order 500002. No end byte is taken
  // away or added for this type.
  EXPECT_EQ(Hex(Read("APP.DAT")), "011AFFFF");
}

TEST_F(TransferTest, OverwriteQuestion) {
  Write("Q.TXT", "old\r\n");
  engine().BatchOption = false;
  // The queued answers are handed out to the boxes in turn; 0 declines, 1 agrees. Declining ends
  // the run with 0 and leaves the file as it was.
  rec().answers = {0};
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "Q.TXT", kPcText), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "C:\\Q.TXT already exists. Are you sure that you want to overwrite it?");
  EXPECT_EQ(Read("Q.TXT"), "old\r\n");
  // A DIF file holds one table: appending would replace it, so it asks too.
  Write("Q.DIF", "old");
  run_state().PCFILEOP = 0;
  rec().answers = {0};
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "Q.DIF", kPcDif), 0);
  // The recorder keeps the box of the first run, so two in total means that the DIF run asked
  // exactly one question of its own.
  EXPECT_EQ(boxes().size(), 2u);
  EXPECT_EQ(Read("Q.DIF"), "old");
}

// What the list offers depends on how far the name in the box has been typed: libraries when it is
// empty, then files, then members in parentheses, then what can follow a member name. Only the
// part after the last comma counts, so "X/Y, NB400DEMO/O*" lists the files of NB400DEMO that begin
// with O.
TEST_F(TransferTest, ListHostFiles) {
  struct Case {
    const char* box;
    std::vector<std::string> list;
  } cases[] = {
      {"", {"NB400DEMO/"}},
      {"NB400DEMO/", {"CUSTOMER", "ORDERS", "QCLSRC"}},
      {"X/Y, NB400DEMO/O*", {"ORDERS"}},
      {"NB400DEMO/ORDERS", {"(ARCHIVE)", "(ORDERS)"}},
      {"NB400DEMO/ORDERS(ARCHIVE)", {",ORDERS)"}},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that each case starts from an empty list and no entries carry
    // over.
    std::vector<std::string> list;
    EXPECT_EQ(ListHostFiles(c.box, list), 1) << c.box;
    EXPECT_EQ(list, c.list) << c.box;
  }
  EXPECT_EQ(hsft_open_requests(), 0);
  EXPECT_TRUE(boxes().empty());
}

// ---- Round trips: receive with a description file, send back ----

struct RoundTrip {
  const char* name;
  // Serves as both file and member name when the original rows are read back, so a case only works
  // for a file whose member bears the same name.
  const char* file;
  int type;
  const char* pcName;
};

const RoundTrip kRoundTrips[] = {
    {"text_customer", "CUSTOMER", kPcText, "CUST.TXT"},
    {"text_orders", "ORDERS", kPcText, "ORD.TXT"},
    {"dif_customer", "CUSTOMER", kPcDif, "CUST.DIF"},
    {"dif_orders", "ORDERS", kPcDif, "ORD.DIF"},
    {"csv_customer", "CUSTOMER", kPcCsv, "CUST.CSV"},
    {"csv_orders", "ORDERS", kPcCsv, "ORD.CSV"},
    {"random_customer", "CUSTOMER", kPcRandom, "CUST.DAT"},
    {"random_orders", "ORDERS", kPcRandom, "ORD.DAT"},
};

class RoundTrips : public TransferTest, public ::testing::WithParamInterface<RoundTrip> {};

// Receive leaves a description file beside the PC file, and Send relies on it to cut the records
// into fields again. The copy goes into a new member, so the original stays in place for
// comparison.
TEST_P(RoundTrips, SendBackIntoANewMemberKeepsEveryRow) {
  const RoundTrip& c = GetParam();
  std::string src = std::string(kDemo) + "/" + c.file;
  ASSERT_EQ(Receive(src, c.pcName, c.type), 1) << ::testing::PrintToString(Texts());
  ASSERT_EQ(Send(c.pcName, c.type, src + "(COPY)"), 1) << ::testing::PrintToString(Texts());
  Rows original = hsft_rows(kDemo, c.file, c.file);
  Rows copy = hsft_rows(kDemo, c.file, "COPY");
  EXPECT_EQ(copy, original);
  // Guards the comparison above: two empty lists would be equal too, and the test would pass
  // without a single row sent.
  EXPECT_FALSE(original.empty());
  EXPECT_TRUE(boxes().empty()) << ::testing::PrintToString(Texts());
  EXPECT_EQ(hsft_open_requests(), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, RoundTrips, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(TransferTest, NegativeZonedAndPackedKeepTheirSign) {
  // After the kind, a field's numbers are its length in bytes, its digits and its decimals. P
  // packs 7 digits and a sign into 4 bytes; B holds 4 digits in 2 bytes.
  ASSERT_TRUE(hsft_create_file("QGPL", "SIGNS", false,
                               {{"Z", kHfZoned, 5, 5, 2, ""}, {"P", kHfPacked, 4, 7, 3, ""},
                                {"B", kHfBinary, 2, 4, 0, ""}}));
  ASSERT_TRUE(hsft_create_member("QGPL", "SIGNS", "SIGNS"));
  ASSERT_TRUE(hsft_insert("QGPL", "SIGNS", "SIGNS", {"-1.05", "-1234.567", "-9999"}));
  // Values between -1 and 0 are the hard ones: the whole part is zero and carries no sign, so a
  // conversion that takes the sign from it would turn -0.01 into 0.01.
  ASSERT_TRUE(hsft_insert("QGPL", "SIGNS", "SIGNS", {"-0.01", "-0.001", "-1"}));
  for (int type : {kPcText, kPcDif, kPcCsv, kPcRandom}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(Receive("QGPL/SIGNS", "SIGNS.PC", type), 1) << ::testing::PrintToString(Texts());
    // The type's number is part of the member name, so each type sends into a member of its own
    // and cannot pass on rows that another type left.
    ASSERT_EQ(Send("SIGNS.PC", type, "QGPL/SIGNS(BACK" + std::to_string(type) + ")"), 1)
        << ::testing::PrintToString(Texts());
    // The parentheses around Rows{...} are needed because the preprocessor would otherwise split
    // the list at its commas into extra macro arguments.
    EXPECT_EQ(hsft_rows("QGPL", "SIGNS", "BACK" + std::to_string(type)),
              (Rows{{"-1.05", "-1234.567", "-9999"}, {"-0.01", "-0.001", "-1"}}));
  }
  ASSERT_EQ(Receive("QGPL/SIGNS", "SIGNS.TXT", kPcText), 1);
  // The columns are 7, 9 and 6 wide and right-aligned. A zero whole part is not written in text,
  // hence -.01 and -.001, and the rows that came back above show that Send accepts this form.
  EXPECT_EQ(Read("SIGNS.TXT"), "  -1.05-1234.567 -9999\r\n   -.01    -.001    -1\r\n\x1A");
}

TEST_F(TransferTest, SendIntoANewFileFromAReferenceFile) {
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER", "CUST.TXT", kPcText), 1);
  // Gives the new file its fields: with mode 1, Send creates QGPL/CUSTCOPY with the layout of this
  // file instead of expecting it to exist.
  program().profile.AS4FRFNAME = "NB400DEMO/CUSTOMER";
  program().profile.AS4FILETXT = "Copy of the customers";
  ASSERT_EQ(Send("CUST.TXT", kPcText, "QGPL/CUSTCOPY", 1), 1) << ::testing::PrintToString(Texts());
  EXPECT_EQ(hsft_rows("QGPL", "CUSTCOPY", ""), hsft_rows(kDemo, "CUSTOMER", "CUSTOMER"));
  // Replacing the member empties it first.
  ASSERT_EQ(Send("CUST.TXT", kPcText, "QGPL/CUSTCOPY", 2), 1) << ::testing::PrintToString(Texts());
  // Four rows, not eight: the second send has replaced the first one's records rather than adding
  // to them.
  EXPECT_EQ(hsft_rows("QGPL", "CUSTCOPY", "").size(), 4u);
}

// ---- Independent readers of the PC files ----

std::string RunPython(const std::string& dir, const std::string& script, const std::string& file) {
  std::string py = dir + "/reader.py";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python opens it. A named stream would need an explicit close.
  std::ofstream(py) << script;
  // Error output is merged into the result, so a failed assert or a traceback in the script shows
  // up in the comparison. The paths go to the shell unquoted and therefore must not contain
  // blanks.
  nbtest::CommandRun r = nbtest::run_command("python3 " + py + " " + file + " 2>&1");
  return r.out;
}

TEST_F(TransferTest, BasicSequentialReadByPythonCsv) {
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER", "CUST.CSV", kPcCsv), 1);
  // BASIC's INPUT # stops at the end byte; so does this reader.
  const char* script = R"PY(
import csv, sys
data = open(sys.argv[1], 'rb').read().split(b'\x1a')[0].decode('cp850')
for row in csv.reader(data.splitlines()):
    print('|'.join(row))
)PY";
  // The csv module returns fields as text, so a zero balance stays .00 here, while the DIF reader
  // below prints 0.00.
  EXPECT_EQ(RunPython(win->dir.path, script, HostPath("CUST.CSV")),
            "1001|Arlen Fabrics|Leeds|1250.75|5000.00|1988-03-14\n"
            "1002|Brook & Sons|Rouen|-310.20|2500.00|1990-11-02\n"
            "1003|Citadel Tools|Kassel|.00|.00|1991-06-30\n"
            "1004|Dorrit Müller|Graz|98765.43|-100.50|1979-01-01\n");
}

TEST_F(TransferTest, DifReadByAReaderOfThePublicDefinition) {
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER", "CUST.DIF", kPcDif), 1);
  // Header items are TOPIC / vector,value / "string" up to DATA; data items
  // a type,value line and a string line: -1 BOT/EOD, 0 number with V, 1 text.
  const char* script = R"PY(
import sys
from decimal import Decimal
lines = open(sys.argv[1], 'rb').read().decode('cp850').split('\r\n')
i = 0
head = {}
while True:
    topic = lines[i]; value = lines[i + 1].split(',')[1]; i += 3
    head[topic] = int(value)
    if topic == 'DATA': break
rows = []
while True:
    t, v = lines[i].split(',', 1); s = lines[i + 1]; i += 2
    if t == '-1':
        if s == 'EOD': break
        rows.append([])
    elif t == '0':
        assert s == 'V'; rows[-1].append(str(Decimal(v)))
    else:
        assert s[0] == '"' and s[-1] == '"'; rows[-1].append(s[1:-1].replace('""', '"'))
assert head['VECTORS'] == len(rows[0]) and head['TUPLES'] == len(rows)
for r in rows: print('|'.join(r))
)PY";
  // The script itself checks the header: 6 vectors for the fields and 5 tuples, the row of names
  // plus four customers. Zero prints as 0.00 because the values pass through Decimal, which adds
  // the leading zero.
  EXPECT_EQ(RunPython(win->dir.path, script, HostPath("CUST.DIF")),
            "CUSTNO|NAME|CITY|BALANCE|CREDIT|SINCE\n"
            "1001|Arlen Fabrics|Leeds|1250.75|5000.00|1988-03-14\n"
            "1002|Brook & Sons|Rouen|-310.20|2500.00|1990-11-02\n"
            "1003|Citadel Tools|Kassel|0.00|0.00|1991-06-30\n"
            "1004|Dorrit Müller|Graz|98765.43|-100.50|1979-01-01\n");
}

// ---- Send runs of their own ----

TEST_F(TransferTest, SourceFileWithoutDescriptionSendsEachLineAsARecord) {
  // Both settings are turned off so that the run neither expects a description file nor takes
  // field widths from one. Each line then becomes the data of one source record.
  program().profile.PCFILEKIND = 0;
  program().profile.PCCRTFDF = 0;
  // 100 characters against the 80 that the record holds, and two such lines, so that asking once
  // can be told apart from asking for each record.
  std::string longLine(100, 'x');
  Write("HELLO.CLP", "PGM\r\n" + longLine + "\r\n" + longLine + "\r\nENDPGM\r\n\x1A");
  run_state().NOTIFYDONE = true;
  rec().answers = {1};
  ASSERT_EQ(Send("HELLO.CLP", kPcText, "NB400DEMO/QCLSRC(NEWSRC)"), 1) << ::testing::PrintToString(Texts());
  Rows rows = hsft_rows(kDemo, "QCLSRC", "NEWSRC");
  std::string cut(80, 'x');
  // A source row begins with a sequence number, counted up by 1.00, and a date, here 0. The end
  // byte after ENDPGM does not become a fifth record.
  EXPECT_EQ(rows, (Rows{{"1.00", "0", "PGM"}, {"2.00", "0", cut}, {"3.00", "0", cut}, {"4.00", "0", "ENDPGM"}}));
  // The question comes once; the completion text counts the records cut.
  ASSERT_EQ(boxes().size(), 2u) << ::testing::PrintToString(Texts());
  EXPECT_EQ(boxes()[0].text,
            "Extra data found in the record.  The extra data will be truncated.\nRecord number: 2\n\n"
            "Please select 'OK' if you want to continue.");
  EXPECT_EQ(boxes()[1].text, "File transfer complete.\n2 record(s) had extra data which was not sent.");
}

TEST_F(TransferTest, ShortRandomRecordPaddedWhenPlainStopsWhenDescribed) {
  program().profile.PCFILEKIND = 0;
  program().profile.PCCRTFDF = 0;
  // The true marks a source file: a single field is declared, yet the rows read back have the
  // sequence number and date in front of it.
  ASSERT_TRUE(hsft_create_file("QGPL", "SRC", true, {{"SRCDTA", kHfChar, 4, 0, 0, ""}}));
  ASSERT_TRUE(hsft_create_member("QGPL", "SRC", "SRC"));
  Write("SHORT.DAT", "abcdef");
  // Six bytes with a record length of 4 make one full record and a rest of two bytes, "ef", which
  // is padded and sent. The run still counts as successful.
  ASSERT_EQ(Send("SHORT.DAT", kPcRandom, "QGPL/SRC(SRC)", 2), 1);
  EXPECT_EQ(hsft_rows("QGPL", "SRC", "SRC"), (Rows{{"1.00", "0", "abcd"}, {"2.00", "0", "ef"}}));
  EXPECT_EQ(Texts(), std::vector<std::string>{"The PC file contains data which is shorter than the "
                                              "record length.\nThe data will be padded with a character."});
  // Described: the short record stops the run; the records before it stay.
  program().profile.PCFILEKIND = 1;
  program().profile.PCCRTFDF = 1;
  // Empties the record of boxes so that the check below sees only the message of the second part.
  rec().boxes.clear();
  SetClauses("ORDNO, QTY", "");
  ASSERT_EQ(Receive("NB400DEMO/ORDERS", "TWO.DAT", kPcRandom), 1);
  std::string bytes = Read("TWO.DAT");
  // ORDNO takes 4 bytes and QTY 2, so three orders make 18 bytes. Without the last byte there are
  // two whole records and a rest of five, which matches the two rows expected below.
  Write("TWO.DAT", bytes.substr(0, bytes.size() - 1));
  EXPECT_EQ(Send("TWO.DAT", kPcRandom, "NB400DEMO/ORDERS(SHORT)"), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"The PC file contains data which is too short.\nThe "
                                              "data will be discarded."});
  EXPECT_EQ(hsft_rows(kDemo, "ORDERS", "SHORT").size(), 2u);
}

TEST_F(TransferTest, DescribedDifNamesRowAndExcelTitle) {
  ASSERT_TRUE(hsft_create_file("QGPL", "PAIR", false,
                               {{"CODE", kHfChar, 4, 0, 0, ""}, {"QTY", kHfZoned, 3, 3, 0, ""}}));
  ASSERT_TRUE(hsft_create_member("QGPL", "PAIR", "PAIR"));
  // PCFT gives the PC file type, 5 for DIF, as 1 stands for text and 3 for CSV in the other
  // descriptions. QTY is 4 wide for 3 digits and a sign.
  Write("PAIR.FDF", "PCFDF\r\nPCFT 5\r\nPCFL CODE 1 4\r\nPCFL QTY 2 4\r\n");
  // A spreadsheet's file: EXCEL in the title swaps VECTORS and TUPLES.
  Write("PAIR.DIF",
        "TABLE\r\n0,1\r\n\"EXCEL\"\r\nVECTORS\r\n0,3\r\n\"\"\r\nTUPLES\r\n0,2\r\n\"\"\r\n"
        "DATA\r\n0,0\r\n\"\"\r\n"
        "-1,0\r\nBOT\r\n1,0\r\n\"code\"\r\n1,0\r\n\"Qty\"\r\n"
        "-1,0\r\nBOT\r\n1,0\r\n\"AB\"\r\n0,12\r\nV\r\n"
        "-1,0\r\nBOT\r\n1,0\r\n\"CD\"\r\n0,-7.4\r\nV\r\n"
        "-1,0\r\nEOD\r\n");
  ASSERT_EQ(Send("PAIR.DIF", kPcDif, "QGPL/PAIR(PAIR)", 2), 1) << ::testing::PrintToString(Texts());
  // The first row matches the described field names regardless of case, so it is taken as a
  // heading and not sent. QTY has no decimals, so -7.4 arrives as -7.
  EXPECT_EQ(hsft_rows("QGPL", "PAIR", "PAIR"), (Rows{{"AB", "12"}, {"CD", "-7"}}));
  EXPECT_EQ(run_state().recordCounter, 2u);
}

// Each row has to supply a value for both described fields. If values were simply read on until
// the record was full, "CD" from the second row would land in QTY of the first. The run ends at
// that first row, so the member stays empty.
TEST_F(TransferTest, ShortDifRowIsRefusedNotShifted) {
  ASSERT_TRUE(hsft_create_file("QGPL", "PAIR", false,
                               {{"CODE", kHfChar, 4, 0, 0, ""}, {"QTY", kHfZoned, 3, 3, 0, ""}}));
  ASSERT_TRUE(hsft_create_member("QGPL", "PAIR", "PAIR"));
  Write("PAIR.FDF", "PCFDF\r\nPCFT 5\r\nPCFL CODE 1 4\r\nPCFL QTY 2 4\r\n");
  Write("PAIR.DIF",
        "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,2\r\n\"\"\r\n"
        "DATA\r\n0,0\r\n\"\"\r\n"
        "-1,0\r\nBOT\r\n1,0\r\n\"AB\"\r\n"
        "-1,0\r\nBOT\r\n1,0\r\n\"CD\"\r\n0,5\r\nV\r\n"
        "-1,0\r\nEOD\r\n");
  EXPECT_EQ(Send("PAIR.DIF", kPcDif, "QGPL/PAIR(PAIR)", 2), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Invalid .DIF pc file."});
  EXPECT_TRUE(hsft_rows("QGPL", "PAIR", "PAIR").empty());
}

TEST_F(TransferTest, CsvLastLineWithoutLineEndIsSent) {
  ASSERT_TRUE(hsft_create_file("QGPL", "PAIR", false,
                               {{"CODE", kHfChar, 4, 0, 0, ""}, {"QTY", kHfZoned, 3, 3, 0, ""}}));
  ASSERT_TRUE(hsft_create_member("QGPL", "PAIR", "PAIR"));
  Write("PAIR.FDF", "PCFDF\r\nPCFT 3\r\nPCFL CODE 1 4\r\nPCFL QTY 2 4\r\n");
  // Covers two points at once: a doubled quote inside quotes stands for one, giving A"B, and the
  // last record ends with the file, with neither line end nor end byte after it.
  Write("PAIR.CSV", "\"A\"\"B\",1\r\n\"CD\",2");
  ASSERT_EQ(Send("PAIR.CSV", kPcCsv, "QGPL/PAIR(PAIR)", 2), 1) << ::testing::PrintToString(Texts());
  EXPECT_EQ(hsft_rows("QGPL", "PAIR", "PAIR"), (Rows{{"A\"B", "1"}, {"CD", "2"}}));
}

TEST_F(TransferTest, DescriptionOfOtherFieldsIsRefusedByTheHost) {
  ASSERT_EQ(Receive("NB400DEMO/ORDERS", "ORD.TXT", kPcText), 1);
  // Replaces the description that Receive has just written, so the data is now described by a
  // field that CUSTOMER does not have.
  Write("ORD.FDF", "PCFDF\r\nPCFT 1\r\nPCFL ORDNO 2 8\r\n");
  EXPECT_EQ(Send("ORD.TXT", kPcText, "NB400DEMO/CUSTOMER(CUSTOMER)", 2), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Primary return code = 3100\nSecondary return code = 0\n\n"
            "Field ORDNO not found in file NB400DEMO/CUSTOMER.");
  // The send asked to replace the member, yet its four rows are still there: the host turns the
  // description down before anything is emptied.
  EXPECT_EQ(hsft_rows(kDemo, "CUSTOMER", "CUSTOMER").size(), 4u);
}

// ---- Faults injected through the host ----

TEST_F(TransferTest, BusyAnswersAreWaitedOut) {
  hsft_config().busy_answers = 3;
  int pumps = 0;
  // A lambda without captures cannot reach the local counter, but it can use a static variable, so
  // the address goes through one.
  static int* counter;
  counter = &pumps;
  engine().pump = [] { ++*counter; };
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 1);
  EXPECT_TRUE(boxes().empty());
  // At least three, one for each busy answer. The exact number is left open because the run may
  // also pump at other moments.
  EXPECT_GE(pumps, 3);
}

TEST_F(TransferTest, WarningAtStart) {
  hsft_config().warn_at_start = true;
  // Batch: no box, the run goes on.
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 1);
  EXPECT_TRUE(boxes().empty());
  // Otherwise the user decides: OK for the options request, Cancel then.
  engine().BatchOption = false;
  Write("C.TXT", "old");
  run_state().PCFILEOP = 0;
  // The warning appears for two requests in turn. Agreeing to the first lets the run reach the
  // second, where Cancel ends it. Appending to a text file asks no question of its own, so both
  // answers go to the warnings.
  rec().answers = {1, 0};
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 0);
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[1].text,
            "Primary return code = 400\nSecondary return code = 0\n\nIWS4020 Request opened with a warning.");
  EXPECT_EQ(boxes()[1].buttons, MsgButtons::OkCancel);
  EXPECT_EQ(Read("C.TXT"), "old");
  EXPECT_EQ(hsft_open_requests(), 0);
}

struct FaultCase {
  const char* name;
  const char* file;
  const char* select;
  const char* where;
  std::string box;
};

// Each case fails on the host, and the box must carry the host's own text below the two return
// codes. The offset in the first case counts from the start of the whole statement: within the
// WHERE text alone the semicolon stands at 10, not 49.
const FaultCase kFaults[] = {
    {"syntax", "NB400DEMO/CUSTOMER", "", "CUSTNO = 1; DROP TABLE hs_files",
     "Primary return code = 3000\nSecondary return code = 0\n\n"
     "IWS4011 Statement not valid: character \";\" not valid (offset 49)."},
    {"unknown_field", "NB400DEMO/CUSTOMER", "", "sqlite_master = 1",
     "Primary return code = 3100\nSecondary return code = 0\n\nField SQLITE_MASTER not found."},
    {"unknown_file", "NB400DEMO/NOSUCH", "", "",
     "Primary return code = 3100\nSecondary return code = 0\n\n"
     "File NOSUCH in library NB400DEMO not found."},
    {"function_not_allowed", "NB400DEMO/CUSTOMER", "RANDOMBLOB(4)", "",
     "Primary return code = 3100\nSecondary return code = 0\n\n"
     "Expression in the field list not supported."},
    {"function_in_clause", "NB400DEMO/CUSTOMER", "", "LOAD_EXTENSION('x') = 1",
     "Primary return code = 3100\nSecondary return code = 0\n\nField LOAD_EXTENSION not found."},
    {"untranslatable", "QGPL/ODD", "", "",
     "Primary return code = 300\nSecondary return code = 0\n\n"
     "Untranslatable data found in translated record."},
};

class Faults : public TransferTest, public ::testing::WithParamInterface<FaultCase> {};

// The file QGPL/ODD is created for each case, although only "untranslatable" reads it, so that the
// cases can share one body.
TEST_P(Faults, ShowTheHostsMessageAndKeepTheDatabase) {
  const FaultCase& c = GetParam();
  // A control character that the PC's code page lacks.
  ASSERT_TRUE(hsft_create_file("QGPL", "ODD", false, {{"T", kHfChar, 3, 0, 0, ""}}));
  ASSERT_TRUE(hsft_create_member("QGPL", "ODD", "ODD"));
  ASSERT_TRUE(hsft_insert("QGPL", "ODD", "ODD", {"a\xC2\x9F"}));
  SetClauses(c.select, c.where);
  EXPECT_EQ(Receive(c.file, "F.TXT", kPcText), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, c.box);
  // Read returns this marker when there is no such file, which tells a file that was not created
  // from one that is empty.
  EXPECT_EQ(Read("F.TXT"), "<missing>");
  // Matters most for the "syntax" case, whose WHERE text carries a second statement: the four
  // customers must still be there afterwards.
  EXPECT_EQ(hsft_rows(kDemo, "CUSTOMER", "CUSTOMER").size(), 4u);
  EXPECT_EQ(hsft_open_requests(), 0);
}

INSTANTIATE_TEST_SUITE_P(Host, Faults, ::testing::ValuesIn(kFaults),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(TransferTest, QuotedTextStaysALiteral) {
  // Within quotes a doubled quote is one character, so the whole right side is a single literal,
  // x' OR '1'='1, and no customer has that name. Were it split at the inner quotes, the condition
  // would be true for every row.
  SetClauses("CUSTNO", "NAME = 'x'' OR ''1''=''1'");
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER", "Q.TXT", kPcText), 1) << ::testing::PrintToString(Texts());
  // No row matches, but the run succeeds and writes an empty text file, which consists of the end
  // byte alone.
  EXPECT_EQ(Read("Q.TXT"), "\x1A");
  SetClauses("CUSTNO", "NAME LIKE 'Brook%'");
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER", "Q.TXT", kPcText), 1);
  EXPECT_EQ(Read("Q.TXT"), "   1002\r\n\x1A");
}

TEST_F(TransferTest, RouterAbsentAndUnknownSystem) {
  hsft_config().router_loaded = false;
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Trellis/Router or other connection to the AS/400 was not found.");
  EXPECT_EQ(boxes()[0].owner, MsgOwner::None);
  // The connection has to be back before the second half; otherwise the missing router would be
  // reported again instead of the unknown system.
  hsft_config().router_loaded = true;
  rec().boxes.clear();
  engine().systemName = "ELSEWHERE";
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Primary return code = 5050\nSecondary return code = 0\n\n"
                                              "System name is incorrect or inactive"});
}

TEST_F(TransferTest, DisconnectInTheMiddleLeavesNoHalfFile) {
  Write("C.TXT", "the previous download\r\n\x1A");
  // The connection is lost after the host has begun to answer. The setting stays on for both runs
  // below, the one over an existing file and the one for a new name.
  hsft_config().disconnect_after = 2;
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Primary return code = 5062\nSecondary return code = 0\n\n"
                                              "Contact with system ended"});
  EXPECT_EQ(Read("C.TXT"), "the previous download\r\n\x1A");
  // Nor a new file that looks complete, and no temporary file left behind.
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "NEW.TXT", kPcText), 0);
  EXPECT_EQ(Read("NEW.TXT"), "<missing>");
  int left = 0;
  // rfind with position 0 matches only at the start of the name, so this counts the files that
  // begin with the temporary prefix; a true comparison adds 1.
  for (const auto& e : std::filesystem::directory_iterator(drive))
    left += e.path().filename().string().rfind("~VLM", 0) == 0;
  EXPECT_EQ(left, 0);
}

TEST_F(TransferTest, SendFaultKeepsTheRecordsAlreadySent) {
  ASSERT_TRUE(hsft_create_file("QGPL", "NUM", false, {{"N", kHfZoned, 2, 2, 0, ""}}));
  ASSERT_TRUE(hsft_create_member("QGPL", "NUM", "NUM"));
  Write("NUM.FDF", "PCFDF\r\nPCFT 1\r\nPCFL N 2 3\r\n");
  // The second record has a letter in a field of digits. The first is on the host by then and
  // stays; the third is not sent, although it is valid, because the run stops at the fault.
  Write("NUM.TXT", " 12\r\n 1x\r\n 34\r\n");
  EXPECT_EQ(Send("NUM.TXT", kPcText, "QGPL/NUM(NUM)", 2), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(hsft_rows("QGPL", "NUM", "NUM"), (Rows{{"12"}}));
  EXPECT_EQ(hsft_open_requests(), 0);
}

}  // namespace

namespace {

TEST_F(TransferTest, CancelBetweenRecordsKeepsThePreviousFile) {
  Write("C.TXT", "before\r\n");
  // The progress window's Cancel, pressed while the second record is on its way.
  static int pumps;
  // A static keeps its value when the test is repeated in one process, so it is set back by hand;
  // otherwise the count would already be past 3.
  pumps = 0;
  engine().pump = [] {
    if (++pumps == 3) run_state().ProgressCancelled = true;
  };
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 0);
  // The user has asked for the stop, so unlike the faults above it ends the run with 0 but without
  // a message.
  EXPECT_TRUE(boxes().empty()) << ::testing::PrintToString(Texts());
  EXPECT_EQ(Read("C.TXT"), "before\r\n");
  EXPECT_EQ(hsft_open_requests(), 0);
}

TEST_F(TransferTest, TransferLockAsksForThePasswordOncePerDirection) {
  // The keys of the two maps spell out the lookup: section and key for WIN.INI, file, section and
  // key for the others. The directory found here leads to the INI file named after the system.
  rec().winIni["Nimbo!AS400|ConfigDir"] = "C:\\CFG";
  rec().profile["C:\\CFG\\NB400.INI|common|object1"] = "2";
  rec().profile["C:\\CFG\\NB400.INI|common|control"] = "secret";
  // Without the password dialog the direction stays locked.
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 0);
  EXPECT_EQ(Read("C.TXT"), "<missing>");
  static int asked;
  asked = 0;
  // Works on a copy of the current ports and changes one entry, so the others stay as the fixture
  // installed them.
  RunPorts ports = run_ports();
  ports.password_dialog = [](bool send) {
    ++asked;
    // The dialog would refuse a send. The Send below succeeds, which shows that it was not asked
    // at all and not merely answered.
    return send ? 0 : 1;
  };
  set_run_ports(ports);
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 1);
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 1);
  // Two receives but one question: once the password has been accepted, the direction stays open
  // for later runs.
  EXPECT_EQ(asked, 1);
  // Sending has a bit of its own, not set here.
  program().profile.AS4FILENAME = "NB400DEMO/CUSTOMER";
  EXPECT_EQ(Send("C.TXT", kPcText, "NB400DEMO/CUSTOMER(AGAIN)"), 1) << ::testing::PrintToString(Texts());
  EXPECT_EQ(asked, 1);
}

TEST_F(TransferTest, FieldListOfTwoFiles) {
  program().CatalogueListingActive = true;
  std::string statement;
  // The calls have a fixed order: build the statement, start the request, read the templates, then
  // fetch records until none is left, and close. The close is what brings the count of open
  // requests back to zero.
  ASSERT_EQ(BuildExtractColumnsStatement("NB400DEMO/CUSTOMER, NB400DEMO/ORDERS", statement), 1);
  ASSERT_EQ(StartTransferRequest(statement), 1);
  ASSERT_EQ(ReadTemplates(), 1);
  std::vector<std::string> rows;
  std::string row;
  while (ReceiveHostRecord(row, 1) > 0) {
    rows.push_back(row);
    row.clear();
  }
  CloseTransferRequest();
  program().CatalogueListingActive = false;
  // Six fields of CUSTOMER followed by eight of ORDERS, so the second file starts at index 6 and
  // its QTY is found at 9.
  ASSERT_EQ(rows.size(), 14u);
  // Fixed columns: the name from 0, the type from 14, then length in bytes, digits and decimals,
  // ending at 37, where the field's text begins. BALANCE below shows the two sizes apart: 9 packed
  // digits in 5 bytes.
  EXPECT_EQ(rows[0].substr(0, 37), "T01.CUSTNO    ZONED     6     6     0");
  EXPECT_EQ(rows[3].substr(0, 37), "T01.BALANCE   PACK      5     9     2");
  EXPECT_EQ(rows[9].substr(0, 37), "T02.QTY       BIN       2     4     0");
  EXPECT_EQ(rows[9].substr(37, 8), "Quantity");
  EXPECT_EQ(hsft_open_requests(), 0);
}

}  // namespace

namespace {

TEST_F(TransferTest, SendsAFileThatPythonsCsvWrote) {
  ASSERT_TRUE(hsft_create_file("QGPL", "PY", false,
                               {{"NAME", kHfChar, 12, 0, 0, ""}, {"AMOUNT", kHfPacked, 4, 7, 2, ""}}));
  ASSERT_TRUE(hsft_create_member("QGPL", "PY", "PY"));
  // AMOUNT is 10/2: 7 digits, a sign and a point. Python writes 12.5 with one decimal, and the
  // host's two decimals make it 12.50.
  Write("PY.FDF", "PCFDF\r\nPCFT 3\r\nPCFL NAME 1 12\r\nPCFL AMOUNT 2 10/2\r\n");
  const char* script = R"PY(
import csv, sys
with open(sys.argv[1], 'w', newline='', encoding='cp850') as f:
    w = csv.writer(f, quoting=csv.QUOTE_NONNUMERIC, lineterminator='\r\n')
    w.writerow(['Grüße', 12.5])
    w.writerow(['say "hi"', -0.75])
)PY";
  std::ofstream(win->dir.path + "/w.py") << script;
  // The script's exit status is checked here, so a failure in Python is reported as such and not
  // as a missing PC file in Send.
  ASSERT_EQ(nbtest::run_command("python3 " + win->dir.path + "/w.py " + HostPath("PY.CSV")).status, 0);
  ASSERT_EQ(Send("PY.CSV", kPcCsv, "QGPL/PY(PY)", 2), 1) << ::testing::PrintToString(Texts());
  EXPECT_EQ(hsft_rows("QGPL", "PY", "PY"), (Rows{{"Grüße", "12.50"}, {"say \"hi\"", "-0.75"}}));
}

TEST_F(TransferTest, CharacterTheHostCannotTakeStopsTheSend) {
  ASSERT_TRUE(hsft_create_file("QGPL", "TXT", false, {{"T", kHfChar, 4, 0, 0, ""}}));
  ASSERT_TRUE(hsft_create_member("QGPL", "TXT", "TXT"));
  Write("T.FDF", "PCFDF\r\nPCFT 1\r\nPCFL T 1 4\r\n");
  // A line-drawing character of the PC's code page.
  Write("T.TXT", "ab\r\n\xC4\xC4\r\n");
  EXPECT_EQ(Send("T.TXT", kPcText, "QGPL/TXT(TXT)", 2), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Primary return code = 302\nSecondary return code = 0\n\n"
                                              "Untranslatable data in record to be transferred to AS/400 system."});
  // The record before the faulty one is kept, as with the bad number in
  // SendFaultKeepsTheRecordsAlreadySent.
  EXPECT_EQ(hsft_rows("QGPL", "TXT", "TXT"), (Rows{{"ab"}}));
}

}  // namespace

namespace {

TEST_F(TransferTest, ListSeparatorOfThePcAndTimeFormats) {
  // The separator between CSV fields comes from the PC's international settings. The decimal point
  // does not change with it, as 199.99 below shows.
  rec().winIni["intl|sList"] = ";";
  program().profile.TIMEFORMAT = 2;  // USA
  SetClauses("ORDNO, AMOUNT, ORDTIME", "ORDNO < 500003");
  ASSERT_EQ(Receive("NB400DEMO/ORDERS", "SEMI.CSV", kPcCsv), 1) << ::testing::PrintToString(Texts());
  EXPECT_EQ(Read("SEMI.CSV"), "500001;199.99;\"09:15 AM\"\r\n500002;-45.50;\"02:30 PM\"\r\n\x1A");
}

TEST_F(TransferTest, HavingAndOrderOverGroups) {
  SetClauses("CUSTNO, COUNT(*), MAX(AMOUNT)", "", "CUSTNO DESC", "CUSTNO", "COUNT(*) >= 1");
  ASSERT_EQ(Receive("NB400DEMO/ORDERS", "G.TXT", kPcText), 1) << ::testing::PrintToString(Texts());
  // Both groups pass HAVING, and the descending order puts 1002 first. The columns are 7, 11 and
  // 13 wide; the largest amount of 1002 is its only one, -45.50.
  EXPECT_EQ(Read("G.TXT"), "   1002          1       -45.50\r\n   1001          2     12000.00\r\n\x1A");
}

}  // namespace
