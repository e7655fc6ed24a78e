// The send run's readers of PC files (BASIC sequential values, DIF headers
// and cells) and its record conversion along a plan, which must give the
// bytes the field converters give.
#include <cstdio>
#include <cstring>

#include "convert.h"
#include "ftfixture.h"
#include "ftrun.h"
#include "hostrecord.h"

using namespace ft;
using fttest::Desc;
using fttest::FtTest;

namespace {

struct Mem {
  FILE* f;
  PcReader r;
  explicit Mem(const std::string& bytes) : f(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r")) {
    r.f = f;
  }
  ~Mem() { std::fclose(f); }
};

class Readers : public FtTest {};

// Each value as the reader gives it: text, "#" for numeric, "$" for the end
// of the line; "-1" at the end of the file, "-2" for an invalid value.
std::vector<std::string> CsvValues(const std::string& bytes) {
  std::string copy = bytes;
  Mem m(copy);
  std::vector<std::string> out;
  uint64_t chars = 0;
  for (int i = 0; i < 20; ++i) {
    std::string v;
    bool numeric, eol;
    int n = ReadCsvValue(m.r, ',', v, numeric, eol, chars);
    if (n < 0) {
      out.push_back(std::to_string(n));
      break;
    }
    out.push_back(v + (numeric ? "#" : "") + (eol ? "$" : ""));
  }
  return out;
}

TEST_F(Readers, CsvValues) {
  using V = std::vector<std::string>;
  struct Case {
    const char* bytes;
    V values;
  } cases[] = {
      {"1,\"ab\"\n", {"1#", "ab$", "-1"}},
      // Two numbers, a separator and the line end: three values, the last empty.
      {"1,2,\n3\n", {"1#", "2#", "$", "3#$", "-1"}},
      {",\"x\"\n", {"", "x$", "-1"}},
      {"\"a,b\",-1.5E2\n", {"a,b", "-1.5E2#$", "-1"}},
      // A quote inside a quoted text is written doubled.
      {"\"say \"\"hi\"\"\"\n", {"say \"hi\"$", "-1"}},
      // The last line may lack its line end.
      {"7,\"z\"", {"7#", "z$", "-1"}},
      {"1,", {"1#", "$", "-1"}},
      {"1 ,2\n", {"-2"}},
      {"\"open\n", {"-2"}},
      {"\"a\"b\n", {"-2"}},
      {"", {"-1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvValues(c.bytes), c.values) << c.bytes;
}

TEST_F(Readers, DifHeaderCountsAndTheExcelSwap) {
  struct Case {
    const char* head;
    int ok;
    uint32_t columns, rows;
  } cases[] = {
      {"TABLE\n0,1\n\"x\"\nVECTORS\n0,3\n\"\"\nTUPLES\n0,5\n\"\"\n", 1, 3, 5},
      {"TABLE\n0,1\n\"EXCEL\"\nVECTORS\n0,3\n\"\"\nTUPLES\n0,5\n\"\"\n", 1, 5, 3},
      {"TUPLES\n0,1\n", 0, 0, 0},
      {"TABLE\n0,1\n\"x\"\nVECTORS\n3\n", 0, 0, 0},
  };
  for (const auto& c : cases) {
    std::string bytes = c.head;
    Mem m(bytes);
    DifTable t;
    EXPECT_EQ(ReadDifHeader(m.r, t), c.ok) << c.head;
    if (c.ok) {
      EXPECT_EQ(t.columns, c.columns);
      EXPECT_EQ(t.rows, c.rows);
    }
  }
}

TEST_F(Readers, DifCellsAndRows) {
  std::string bytes =
      "DATA\n0,0\n\"\"\n-1,0\nBOT\n1,0\n\"a \"\"b\"\"\"\n0,-1.5\nV\n-1,0\nBOT\n0,2\nV\n-1,0\nEOD\n";
  Mem m(bytes);
  DifTable t;
  t.startOfTable = true;
  std::vector<std::string> got;
  for (int i = 0; i < 8; ++i) {
    std::string cell;
    bool numeric;
    int n = ReadDifCell(m.r, t, cell, numeric);
    got.push_back(n < 0 ? std::to_string(n) : cell + (numeric ? "#" : ""));
    if (n == -1) break;
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a \"b\"", "-1.5#", "-4", "2#", "-1"}));
  std::string err = "-1,0\nBOT\n0,1\nERROR\n";
  Mem e(err);
  DifTable t2;
  t2.startOfTable = true;
  std::string cell;
  bool numeric;
  EXPECT_EQ(ReadDifCell(e.r, t2, cell, numeric), -2);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "'Error' cell found in .DIF file");
}

// The plan's straight encoding and the field converters agree on every
// text, whether the plan encodes it itself or hands it on.
TEST_F(Readers, RecordPlanGivesTheConvertersBytes) {
  program().ProgressWindowOpen = true;
  struct Field {
    FieldDescriptor d;
    int pcLength;
  };
  const Field fields[] = {
      {Desc(kHostPacked, 5, 9, 2, "P"), 11}, {Desc(kHostZoned, 6, 6, 0, "Z"), 7},
      {Desc(kHostBinary, 2, 4, 0, "B"), 6},  {Desc(kHostBinary, 4, 9, 2, "W"), 12},
      {Desc(kHostPacked, 3, 5, 0, "Q"), 6},  {Desc(kHostZoned, 5, 5, 3, "R"), 7},
  };
  const char* const texts[] = {"1", "-1", "0", "-0", "12.34", ".05", "-.05", "007", "00.12",
                               "99999", "123456", "-32768", "32768", "1.2.3", "1 2", "- 5",
                               "+7", "--1", "", "   ", "1.", "12,34", "1e3", "9999999.99"};
  for (const Field& f : fields) {
    FieldDescriptionTable fdf;
    fdf.PCFT = 1;
    fdf.fields = {{f.d.name, 2, static_cast<int16_t>(f.pcLength), static_cast<int16_t>(f.d.decimals)}};
    FieldDescriptorTable host;
    host.count = 1;
    host.entries[0] = f.d;
    HostRecordPlan plan;
    ASSERT_TRUE(BuildHostRecordPlan(fdf, host, plan));
    for (const char* t : texts) {
      std::string pc(static_cast<size_t>(f.pcLength), ' ');
      size_t n = std::strlen(t);
      if (n > pc.size()) continue;
      pc.replace(pc.size() - n, n, t);
      std::vector<uint8_t> a(16, 0xEE), b(16, 0xEE);
      fttest::rec().boxes.clear();
      int ra = ConvertRecordToHost(plan, fdf, host, pc, a, 0);
      size_t boxesA = boxes().size();
      fttest::rec().boxes.clear();
      int rb = ConvertFieldsToHost(pc, b, fdf, 0, f.d, 0, 0);
      EXPECT_EQ(ra < 0, rb < 0) << f.d.name << " [" << pc << "]";
      EXPECT_EQ(boxesA, boxes().size()) << f.d.name << " [" << pc << "]";
      if (ra >= 0 && rb >= 0) {
        EXPECT_EQ(a, b) << f.d.name << " [" << pc << "]";
      }
    }
  }
}

}  // namespace
