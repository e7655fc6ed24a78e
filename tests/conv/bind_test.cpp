// Adapter binding: the table, loading the demonstration adapter by its
// binding id, and the warnings of the failures.
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "conv_fixture.h"

namespace {

// Checks how an adapter library is found by binding id, loaded into bind_state(), and given up
// when something is wrong. The fixture points the warning port at a lambda without captures, so
// the texts land in the static list returned here, which SetUp empties because it outlives a test.
// TearDown unloads the library before the base fixture overwrites bind_state(), which holds its
// handle and entry points.
std::vector<std::string>& warnings() {
  static std::vector<std::string> w;
  return w;
}

class BindTest : public ConvTest {
 protected:
  void SetUp() override {
    ConvTest::SetUp();
    warnings().clear();
    ui_ports().warning = [](void*, const char* t) { warnings().push_back(t); };
  }
  void TearDown() override {
    UnloadAdapterLibrary();
    ConvTest::TearDown();
  }
};

TEST_F(BindTest, TableRows) {
  EXPECT_EQ(FindAdapterEntry(9), 0);
  // The result is a row index, not an id: id 99 gives 12, the row read from the table below.
  EXPECT_EQ(FindAdapterEntry(50), 11);
  EXPECT_EQ(FindAdapterEntry(99), 12);
  EXPECT_EQ(FindAdapterEntry(42), -1);
  const AdapterRow& demo = adapter_table()[12];
  EXPECT_STREQ(demo.library, "QUILNDEM.DLL");
  EXPECT_EQ(demo.comm_type, eCOMM_TYP_DEBUG);
  EXPECT_TRUE(adapter_is_gateway(FindAdapterEntry(8)));
  EXPECT_FALSE(adapter_is_gateway(FindAdapterEntry(3)));
}

TEST_F(BindTest, DemonstrationAdapterBindsEveryEntryPoint) {
  ASSERT_EQ(LoadAdapterLibrary(99), 1) << (warnings().empty() ? "" : warnings()[0]);
  const BindState& b = bind_state();
  // Win16 LoadLibrary reports errors as values below 32, so a real handle is at least 32.
  EXPECT_GE(b.ghinstCOMMDLL, 32);
  EXPECT_EQ(b.gCommType, eCOMM_TYP_DEBUG);
  EXPECT_FALSE(b.tn5250);
  EXPECT_NE(b.entries.tpended, nullptr);
  EXPECT_NE(b.entries.userid, nullptr);
  EXPECT_EQ(b.entries.tcp_init, nullptr);  // optional, not exported
  VersionRecord v{};
  EXPECT_EQ(b.entries.ver(v.data()), 0);
  EXPECT_EQ(v[0], 0x20);
  EXPECT_STREQ(reinterpret_cast<const char*>(v.data() + kVrVersionText), "00.20");
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(UnloadAdapterLibrary(), 1);
  EXPECT_EQ(bind_state().ghinstCOMMDLL, 0);
  EXPECT_EQ(bind_state().entries.senddata, nullptr);
}

TEST_F(BindTest, FailuresWarnAndBindNothing) {
  struct Case {
    uint16_t id;
    unsigned text;
  };
  // Unknown id; the adapter's file is not in the program directory (the
  // router-API adapter's, in one that lacks it).
  const Case cases[] = {{42, 1541}, {3, 1540}, {8, 1540}};
  nbtest::ScratchDir empty;
  for (const Case& c : cases) {
    warnings().clear();
    // The override lives for one pass of the loop, so id 8 is looked up in the usual program
    // directory again.
    std::optional<nbtest::ScopedProgDir> dir;
    if (c.id == 3) dir.emplace(empty.path);
    EXPECT_EQ(LoadAdapterLibrary(c.id), 0) << c.id;
    ASSERT_EQ(warnings().size(), 1u) << c.id;
    EXPECT_EQ(bind_state().ghinstCOMMDLL, 0);
  }
  warnings().clear();
  LoadAdapterLibrary(42);
  EXPECT_EQ(warnings()[0], "No communication adapter has the binding id 42.");
}

TEST_F(BindTest, LibraryLackingAnEntryPointIsUnloaded) {
  nbtest::ScratchDir dir;
  std::filesystem::copy_file(nbtest::program_dir() + "/conv_adapter16.so", dir.path + "/quilnehn.so");
  const char* old = std::getenv("NB400_PROGDIR");
  // Copied before setenv(), which may invalidate the pointer getenv() returned; old itself is
  // later tested only for null.
  const std::string saved = old ? old : "";
  setenv("NB400_PROGDIR", dir.path.c_str(), 1);
  const int r = LoadAdapterLibrary(3);
  // Read while the override still stands, since the warning names this directory.
  const std::string checked = host_program_dir();
  old ? (void)setenv("NB400_PROGDIR", saved.c_str(), 1) : (void)unsetenv("NB400_PROGDIR");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(bind_state().ghinstCOMMDLL, 0);
  EXPECT_EQ(bind_state().entries.ver, nullptr);
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0], checked + "QUILNEHN.DLL is not a communication adapter library.");
}

}  // namespace
