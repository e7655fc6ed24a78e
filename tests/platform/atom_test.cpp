// Local and global atom tables: reference counts, case, integer atoms.
#include <string>

#include <gtest/gtest.h>

#include "win/atom.h"
#include "win/testing_memory.h"

namespace {

struct Api {
  const char* name;
  ATOM (*add)(LPCSTR);
  ATOM (*find)(LPCSTR);
  ATOM (*del)(ATOM);
  UINT (*get)(ATOM, LPSTR, int);
  size_t (*count)();
};

const Api kApis[] = {
    {"local", AddAtom, FindAtom, DeleteAtom, GetAtomName, nbwin::testing::atom_count_local},
    {"global", GlobalAddAtom, GlobalFindAtom, GlobalDeleteAtom, GlobalGetAtomName,
     nbwin::testing::atom_count_global},
};

class Atoms : public ::testing::TestWithParam<Api> {
 protected:
  void SetUp() override { nbwin::testing::atoms_reset(); }
  std::string name_of(ATOM a) {
    char buf[300];
    UINT n = GetParam().get(a, buf, sizeof buf);
    return std::string(buf, n);
  }
};

TEST_P(Atoms, ReferenceCountsAndCase) {
  const Api& a = GetParam();
  ATOM x = a.add("Macro.Mac");
  ASSERT_GE(x, MAXINTATOM);
  EXPECT_EQ(a.add("MACRO.MAC"), x);  // same atom, second reference
  EXPECT_EQ(a.find("macro.mac"), x);
  EXPECT_EQ(name_of(x), "Macro.Mac");  // the first spelling is kept
  EXPECT_EQ(a.count(), 1u);
  EXPECT_EQ(a.del(x), 0);
  EXPECT_EQ(a.find("Macro.Mac"), x);  // one reference left
  EXPECT_EQ(a.del(x), 0);
  EXPECT_EQ(a.find("Macro.Mac"), 0);
  EXPECT_EQ(a.del(x), x);  // gone: failure returns the atom
  EXPECT_EQ(name_of(x), "");
  EXPECT_EQ(a.count(), 0u);
  // ANSI letters beyond ASCII fold too.
  ATOM u = a.add("\xE4rger");
  EXPECT_EQ(a.find("\xC4RGER"), u);
  a.del(u);
}

TEST_P(Atoms, IntegerAtoms) {
  const Api& a = GetParam();
  struct Case {
    LPCSTR name;
    ATOM want;
  } cases[] = {
      {MAKEINTATOM(1), 1},
      {MAKEINTATOM(0xBFFF), 0xBFFF},
      {MAKEINTATOM(0), 0},
      {MAKEINTATOM(0xC000), 0},
      {"#123", 123},
      {"#0", 0},
      {"#49151", 0xBFFF},
      {"#49152", 0},
      {"#99999999999", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(a.add(c.name), c.want) << reinterpret_cast<uintptr_t>(c.name);
    EXPECT_EQ(a.find(c.name), c.want);
  }
  EXPECT_EQ(a.count(), 0u);  // integer atoms take no entries
  EXPECT_EQ(name_of(123), "#123");
  EXPECT_EQ(a.del(123), 0);
  // "#" followed by something other than digits is an ordinary name.
  ATOM s = a.add("#12a");
  EXPECT_GE(s, MAXINTATOM);
  EXPECT_EQ(name_of(s), "#12a");
}

TEST_P(Atoms, NamesAndBuffers) {
  const Api& a = GetParam();
  EXPECT_EQ(a.add(""), 0);
  EXPECT_EQ(a.add(std::string(256, 'x').c_str()), 0);
  ATOM longest = a.add(std::string(255, 'y').c_str());
  EXPECT_GE(longest, MAXINTATOM);
  EXPECT_EQ(name_of(longest).size(), 255u);
  ATOM x = a.add("Topic");
  char buf[4] = {'?', '?', '?', '?'};
  EXPECT_EQ(a.get(x, buf, 4), 3u);  // cut at size - 1
  EXPECT_STREQ(buf, "Top");
  EXPECT_EQ(a.get(x, buf, 0), 0u);
  EXPECT_EQ(a.get(x, nullptr, 10), 0u);
  // A freed slot is reused for the next new name.
  ATOM y = a.add("Other");
  a.del(x);
  ATOM z = a.add("Third");
  EXPECT_EQ(z, x);
  EXPECT_NE(z, y);
}

INSTANTIATE_TEST_SUITE_P(Tables, Atoms, ::testing::ValuesIn(kApis),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(AtomTables, LocalAndGlobalAreSeparate) {
  nbwin::testing::atoms_reset();
  ATOM g = GlobalAddAtom("System");
  EXPECT_EQ(FindAtom("System"), 0);
  ATOM l = AddAtom("Only local");
  EXPECT_EQ(GlobalFindAtom("Only local"), 0);
  EXPECT_EQ(GlobalDeleteAtom(g), 0);
  EXPECT_EQ(DeleteAtom(l), 0);
}

}  // namespace
