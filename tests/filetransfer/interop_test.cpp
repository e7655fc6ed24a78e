// DIF and CSV output of the record conversion read back by independent
// readers: Python's csv module, and a small DIF reader written from the
// format's public definition. Each must see the values that went in.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "convert.h"
#include "ftfixture.h"

using namespace ft;
using fttest::Desc;
using fttest::FtTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Prints each cell of the file as one line: "N <decimal>" or "S <json text>",
// with "--" between rows.
const char* const kCsvReader = R"PY(
import csv, sys, json
from decimal import Decimal
with open(sys.argv[1], newline='', encoding='cp1252') as f:
    for row in csv.reader(f, delimiter=sys.argv[2]):
        for cell in row:
            print("S " + json.dumps(cell))
        print("--")
)PY";

// DIF: header items (TOPIC / vector,value / "string") until DATA, then data
// items: a "type,value" line and a string line. Type -1 is BOT or EOD, 0 a
// number (string line V), 1 a string in double quotes with "" for a quote.
const char* const kDifReader = R"PY(
import sys, json
from decimal import Decimal
lines = open(sys.argv[1], 'rb').read().decode('cp1252').split('\r\n')
i = 0
while True:
    topic = lines[i].strip(); i += 3
    if topic == 'DATA':
        break
first = True
while True:
    t, v = lines[i].split(',', 1); s = lines[i + 1]; i += 2
    t = int(t)
    if t == -1:
        if s == 'EOD':
            break
        assert s == 'BOT'
        if not first:
            print("--")
        first = False
    elif t == 0:
        assert s == 'V', s
        print("N " + str(Decimal(v)))
    elif t == 1:
        assert s[0] == '"' and s[-1] == '"', s
        print("S " + json.dumps(s[1:-1].replace('""', '"')))
    else:
        raise SystemExit("bad type %d" % t)
print("--")
)PY";

std::string RunPython(const std::string& script, const std::string& args) {
  nbtest::ScratchDir dir;
  std::string py = dir.path + "/reader.py";
  std::ofstream(py) << script;
  std::string cmd = "python3 " + py + " " + args + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "<no python3>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct InteropFixture : FtTest {
  void SetUp() override {
    FtTest::SetUp();
    if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    auto& t = program().descriptors;
    t.entries[0] = Desc(kHostChar, 12, 0, 0, "NAME");
    t.entries[1] = Desc(kHostPacked, 4, 7, 2, "AMOUNT");
    t.entries[2] = Desc(kHostZoned, 5, 5, 0, "QTY");
    t.entries[3] = Desc(kHostBinary, 4, 9, 3, "WEIGHT");
    t.count = 4;
    // Values a reader gets wrong when quotes, separators or a comma
    // decimal leak into the file.
    rows = {
        {"Smith, John ", {0x12, 0x34, 0x56, 0x7B}, {'0', '0', '0', '1', 0x32}, {0x39, 0x30, 0, 0}},
        {"say \"hi\";   ", {0x00, 0x00, 0x00, 0x5F}, {'0', '0', '0', '0', 0xB7}, {0xC7, 0xCF, 0xFF, 0xFF}},
        {"            ", {0x99, 0x99, 0x99, 0x9B}, {'9', '9', '9', '9', 0x39}, {0, 0, 0, 0}},
    };
    expected =
        "S \"Smith, John\"\nN -12345.67\nN 12\nN 12.345\n--\n"
        "S \"say \\\"hi\\\";\"\nN 0.05\nN -7\nN -12.345\n--\n"
        "S \"\"\nN -99999.99\nN 99999\nN 0.000\n--\n";
    // The PC's decimal character is a comma: it must not reach the file.
    statement_state().decimalPoint = ',';
  }
  Bytes Record(size_t i) const {
    Bytes r(rows[i].name.begin(), rows[i].name.end());
    r.insert(r.end(), rows[i].packed.begin(), rows[i].packed.end());
    r.insert(r.end(), rows[i].zoned.begin(), rows[i].zoned.end());
    r.insert(r.end(), rows[i].binary.begin(), rows[i].binary.end());
    r.resize(kTransferBufferSize);
    return r;
  }
  struct Row {
    std::string name;
    Bytes packed, zoned, binary;
  };
  std::vector<Row> rows;
  std::string expected;
  nbtest::ScratchDir dir;
};

TEST_F(InteropFixture, CsvReadBackByPythonCsv) {
  for (const char* sep : {",", ";"}) {
    SCOPED_TRACE(sep);
    program().profile.PCFILETYPE = kPcCsv;
    std::string file;
    for (size_t i = 0; i < rows.size(); ++i) {
      CsvArea csv{"", sep};
      std::string pc;
      ASSERT_GT(ConvertRecordToPc(Record(i), pc, nullptr, &csv), 0);
      file += csv.line + "\r\n";
    }
    std::string path = dir.path + "/out.csv";
    std::ofstream(path, std::ios::binary) << file;
    // The CSV reader gives text; numbers are compared as written.
    std::string want = expected;
    for (auto [from, to] : {std::pair{"N -12345.67", "S \"-12345.67\""}, {"N 12\n", "S \"12\"\n"},
                            {"N 12.345", "S \"12.345\""}, {"N 0.05", "S \".05\""},
                            {"N -7\n", "S \"-7\"\n"}, {"N -12.345", "S \"-12.345\""},
                            {"N -99999.99", "S \"-99999.99\""}, {"N 99999\n", "S \"99999\"\n"},
                            {"N 0.000", "S \".000\""}})
      want.replace(want.find(from), strlen(from), to);
    EXPECT_EQ(RunPython(kCsvReader, path + " '" + sep + "'"), want);
  }
}

TEST_F(InteropFixture, DifReadBackByAnIndependentReader) {
  program().profile.PCFILETYPE = kPcDif;
  DifArea dif;
  std::string body;
  for (size_t i = 0; i < rows.size(); ++i) {
    dif.cells.clear();
    std::string pc;
    ASSERT_GT(ConvertRecordToPc(Record(i), pc, &dif, nullptr), 0);
    body += "-1,0\r\nBOT\r\n" + dif.cells;
  }
  std::string file = "TABLE\r\n0,1\r\n\"t\"\r\nVECTORS\r\n0,4\r\n\"\"\r\nTUPLES\r\n0,3\r\n\"\"\r\n"
                     "DATA\r\n0,0\r\n\"\"\r\n" +
                     body + "-1,0\r\nEOD\r\n";
  std::string path = dir.path + "/out.dif";
  std::ofstream(path, std::ios::binary) << file;
  EXPECT_EQ(RunPython(kDifReader, path), expected);
}

}  // namespace
