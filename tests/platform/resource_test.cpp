// Resources of a windres-compiled script: strings, RCDATA, custom types,
// menus, accelerators and dialogs; loaded-resource accounting; malformed
// .res files and templates.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/resfile.h"
#include "kernel/templates.h"
#include "testsupport.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/testing_memory.h"

namespace {

using nbwin::res::parse;
using nbwin::res::Status;

// Checks resource handling from two sides: the public calls (LoadString, FindResource,
// LoadResource) on a loaded module, and the nbwin::res parsers fed with raw bytes. The fixture
// takes one module reference in SetUp and drops it in TearDown, and raw hands template bytes
// straight to a parser without a global block. The ResFiles tests at the end need no fixture:
// small helpers assemble a .res image in memory, which goes to parse directly or, for the corrupt
// string table, through a scratch file and LoadLibrary.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    mod = LoadLibrary("RESTEST.RES");
    // Values below 32 are error codes, not handles. A fatal failure here keeps the test body from
    // running.
    ASSERT_GE(mod, 32);
  }
  void TearDown() override { FreeLibrary(mod); }
  std::span<const uint8_t> raw(LPCSTR name, LPCSTR type) { return nbwin::res::raw(mod, name, type); }
  HINSTANCE mod = 0;
};

// Strings are stored in blocks of 16, block id / 16 + 1 and slot id % 16. So 15 is the last slot
// of block 1, 16 the first of block 2, and 65535 is slot 15 of block 4096. 70000 does not fit in
// 16 bits and must give nothing rather than wrap to 4464.
TEST_F(Resources, StringTables) {
  struct Case {
    UINT id;
    const char* text;
  } cases[] = {
      {1, "First"},
      {15, "Last of block one"},
      {16, "First of block two"},
      {1000, "Gr\xFC\xDF" "e \x80 5\xB0"},  // UTF-16 in the file, 1252 out
      {65535, "Top"},
      {2, ""},     // a gap in a block
      {4000, ""},  // an empty string
      {5000, ""},  // no block at all
      {70000, ""},
  };
  for (const Case& c : cases) {
    char buf[64];
    // With the buffer full of 'x', the empty-string cases pass only if LoadString writes a
    // terminator even when it finds nothing.
    std::memset(buf, 'x', sizeof buf);
    int n = LoadString(mod, c.id, buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text))) << c.id;
    EXPECT_STREQ(buf, c.text) << c.id;
  }
  char small[4];
  EXPECT_EQ(LoadString(mod, 15, small, sizeof small), 3);  // cut at size - 1
  EXPECT_STREQ(small, "Las");
  // A size of 1 has room for the terminator alone. Size 0 and a null buffer must also return 0.
  EXPECT_EQ(LoadString(mod, 15, small, 1), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(LoadString(mod, 15, small, 0), 0);
  EXPECT_EQ(LoadString(mod, 15, nullptr, 10), 0);
}

// Lookup goes by type and name together, so LibInfo is found under HexData but not under
// RT_RCDATA. Names match regardless of case, and "#7" and "#10" mean the same as the integers 7
// and 10 (RT_RCDATA).
TEST_F(Resources, FindByNameNumberAndType) {
  struct Case {
    LPCSTR name;
    LPCSTR type;
    std::vector<uint8_t> bytes;  // empty: not found
  } cases[] = {
      {"ERROR", RT_RCDATA, {'E', 'R', 'R', 0x02, 0x01, 0xFF, 0xFF, 0, 0, 0}},
      {"error", RT_RCDATA, {'E', 'R', 'R', 0x02, 0x01, 0xFF, 0xFF, 0, 0, 0}},
      {MAKEINTRESOURCE(7), RT_RCDATA, {1, 0, 2, 0, 3, 0}},
      {"#7", RT_RCDATA, {1, 0, 2, 0, 3, 0}},
      {"#7", "#10", {1, 0, 2, 0, 3, 0}},
      {"LibInfo", "HexData", {0x41, 0x42}},  // a type of its own, by name
      {"ERROR", RT_DIALOG, {}},
      {"#8", RT_RCDATA, {}},
      {"LibInfo", RT_RCDATA, {}},
      {"", RT_RCDATA, {}},
  };
  for (const Case& c : cases) {
    HRSRC r = FindResource(mod, c.name, c.type);
    if (c.bytes.empty()) {
      EXPECT_EQ(r, 0);
      continue;
    }
    ASSERT_GE(r, 32);
    EXPECT_EQ(FindResource(mod, c.name, c.type), r);  // one handle per resource
    // The size is the exact data length, without alignment padding. It is asserted first because
    // the comparison below reads that many bytes from p.
    ASSERT_EQ(SizeofResource(mod, r), c.bytes.size());
    HGLOBAL mem = LoadResource(mod, r);
    ASSERT_NE(mem, 0);
    auto* p = static_cast<const uint8_t*>(LockResource(mem));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p, p + c.bytes.size()), c.bytes);
    UnlockResource(mem);
    FreeResource(mem);
  }
}

TEST_F(Resources, LoadedResourcesAreCountedAndFreed) {
  // Taken after SetUp has loaded the module, so the differences below count only what this test
  // allocates.
  auto before = nbwin::testing::memory_counts();
  HRSRC r = FindResource(mod, "SIGNON", RT_DIALOG);
  HGLOBAL a = LoadResource(mod, r);
  HGLOBAL b = LoadResource(mod, r);
  EXPECT_EQ(a, b);  // the same block, one more use
  EXPECT_EQ(nbwin::testing::memory_counts().global_blocks, before.global_blocks + 1);
  void* p = LockResource(a);
  EXPECT_EQ(GlobalHandle(p), a);
  EXPECT_EQ(GlobalSize(a), SizeofResource(mod, r));
  // The result is true while the block survives the call and false once it is freed. An unknown
  // handle also gives true, so true does not mean success.
  EXPECT_TRUE(FreeResource(a));   // one use left
  EXPECT_FALSE(FreeResource(a));  // gone
  EXPECT_EQ(nbwin::testing::memory_counts().global_blocks, before.global_blocks);
  EXPECT_TRUE(FreeResource(a));   // not a loaded resource any more
  // FreeLibrary frees what is still loaded.
  HINSTANCE extra = LoadLibrary("restest.res");
  // The name matches despite its case and yields the fixture's module again. The FreeLibrary that
  // follows balances this extra reference.
  ASSERT_EQ(extra, mod);
  FreeLibrary(extra);
  HINSTANCE other = LoadLibrary("testmod.dll");
  // The handle is dropped on purpose, so that unloading the module is what must release the block.
  LoadResource(other, FindResource(other, MAKEINTRESOURCE(1), RT_STRING));
  EXPECT_EQ(nbwin::testing::memory_counts().global_blocks, before.global_blocks + 1);
  FreeLibrary(other);
  EXPECT_EQ(nbwin::testing::memory_counts().global_blocks, before.global_blocks);
  EXPECT_EQ(LoadResource(mod, 0), 0);
  EXPECT_EQ(SizeofResource(mod, 0), 0u);
}

// In the file the last item of each menu level also carries the end mark 0x80. The values expected
// for Exit (0x08) and Help (0x4010) show that the parser strips it.
TEST_F(Resources, Menu) {
  nbwin::res::MenuTemplate m;
  ASSERT_TRUE(nbwin::res::parse_menu(raw("MainMenu", RT_MENU), m));
  EXPECT_FALSE(m.extended);
  ASSERT_EQ(m.items.size(), 2u);
  const auto& file = m.items[0];
  EXPECT_EQ(file.text, "&File");
  EXPECT_EQ(file.flags, 0x10);
  ASSERT_EQ(file.items.size(), 4u);
  // A separator has zero flags, id 0 and no text, so the separator field states outright what the
  // other three only suggest.
  struct Want {
    uint16_t flags;
    uint32_t id;
    const char* text;
    bool separator;
  } want[] = {
      {0x00, 101, "&Open...\tCtrl+O", false},
      {0x01, 102, "&Save", false},  // MF_GRAYED
      {0x00, 0, "", true},
      {0x08, 103, "E&xit", false},  // MF_CHECKED
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(file.items[i].flags, want[i].flags) << i;
    EXPECT_EQ(file.items[i].id, want[i].id) << i;
    EXPECT_EQ(file.items[i].text, want[i].text) << i;
    EXPECT_EQ(file.items[i].separator, want[i].separator) << i;
  }
  const auto& help = m.items[1];
  EXPECT_EQ(help.flags, 0x4010);  // MF_HELP | MF_POPUP
  ASSERT_EQ(help.items.size(), 1u);
  EXPECT_EQ(help.items[0].text, "&About \xDC" "ber...");
  EXPECT_EQ(help.items[0].id, 201u);
}

TEST_F(Resources, MenuEx) {
  nbwin::res::MenuTemplate m;
  ASSERT_TRUE(nbwin::res::parse_menu(raw("EXMENU", RT_MENU), m));
  EXPECT_TRUE(m.extended);
  ASSERT_EQ(m.items.size(), 2u);
  EXPECT_EQ(m.items[0].text, "&Edit");
  EXPECT_EQ(m.items[0].id, 300u);
  EXPECT_EQ(m.items[0].help_id, 77u);
  // An extended template marks a popup with a different bit, 0x01. The parser reports it as
  // MF_POPUP, so both menu forms read alike.
  EXPECT_EQ(m.items[0].flags, 0x10);
  ASSERT_EQ(m.items[0].items.size(), 2u);
  EXPECT_EQ(m.items[0].items[0].id, 301u);
  EXPECT_TRUE(m.items[0].items[1].separator);
  EXPECT_EQ(m.items[1].text, "&Paste");
  EXPECT_EQ(m.items[1].state, 3u);
}

// The last table entry carries an end mark, 0x80, in its flags. The third one is expected as 0x17,
// so the parser removes the mark.
TEST_F(Resources, Accelerators) {
  std::vector<nbwin::res::Accelerator> acc;
  ASSERT_TRUE(nbwin::res::parse_accelerators(raw("MAINACC", RT_ACCELERATOR), acc));
  ASSERT_EQ(acc.size(), 3u);
  EXPECT_EQ(acc[0].flags, 0x09);  // FVIRTKEY | FCONTROL
  EXPECT_EQ(acc[0].key, 'O');
  EXPECT_EQ(acc[0].cmd, 101);
  EXPECT_EQ(acc[1].cmd, 102);
  EXPECT_EQ(acc[2].flags, 0x17);  // FVIRTKEY | FNOINVERT | FSHIFT | FALT
  EXPECT_EQ(acc[2].key, 0x70);
  EXPECT_EQ(acc[2].cmd, 201);
}

TEST_F(Resources, DialogWithCustomClasses) {
  nbwin::res::DialogTemplate d;
  // Through the public calls, as CreateDialogIndirect would get it.
  HRSRC r = FindResource(mod, "SIGNON", RT_DIALOG);
  HGLOBAL mem = LoadResource(mod, r);
  auto* p = static_cast<const uint8_t*>(LockResource(mem));
  ASSERT_TRUE(nbwin::res::parse_dialog({p, SizeofResource(mod, r)}, d));
  // The checks below read d after the block is released, so they depend on the template holding
  // its own copies of the strings.
  FreeResource(mem);
  EXPECT_FALSE(d.extended);
  // WS_POPUP, WS_CAPTION and WS_SYSMENU make up 0x80C80000, and DS_SETFONT adds 0x40.
  EXPECT_EQ(d.style, 0x80C80040u);  // DS_SETFONT added for the FONT line
  EXPECT_EQ(d.x, 10);
  EXPECT_EQ(d.cy, 66);
  EXPECT_EQ(d.class_name.name, "VLMDIALOG");
  EXPECT_EQ(d.title, "AS/400 Sign-on");
  EXPECT_TRUE(d.has_font);
  EXPECT_EQ(d.point_size, 8);
  EXPECT_EQ(d.font_name, "Helv");
  ASSERT_EQ(d.items.size(), 6u);
  // Predefined classes have ordinals from 0x80 (button) up, and the parser is expected to fill in
  // the class name as well; a custom class has ordinal 0. The id 0xFFFF is a 16-bit -1 that must
  // not be sign-extended into the 32-bit field.
  struct Want {
    uint32_t id;
    uint16_t class_ordinal;
    const char* class_name;
    const char* text;
  } want[] = {
      {0xFFFF, 0x82, "STATIC", "&Userid:"},
      {1000, 0x81, "EDIT", ""},
      {1001, 0, "VLMCANVAS", ""},
      {1, 0x80, "BUTTON", "&OK"},
      {1003, 0x80, "BUTTON", "Gr\xFCn"},  // class given by name
      {1004, 0x82, "STATIC", ""},
  };
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(d.items[i].id, want[i].id) << i;
    EXPECT_EQ(d.items[i].class_ordinal, want[i].class_ordinal) << i;
    EXPECT_TRUE(strcasecmp(d.items[i].class_name.c_str(), want[i].class_name) == 0)
        << i << " " << d.items[i].class_name;
    EXPECT_EQ(d.items[i].text.name, want[i].text) << i;
  }
  EXPECT_EQ(d.items[1].style, 0x50810008u);  // ES_UPPERCASE kept
  EXPECT_EQ(d.items[2].style, 0x50000000u);
  EXPECT_EQ(d.items[4].cx, 40);
  EXPECT_EQ(d.items[5].text.ordinal, 7);  // ICON 7: the text is a resource number
}

// Help ids, font weight, italic and charset exist only in the extended form, which also orders and
// sizes its fields differently from the plain one.
TEST_F(Resources, DialogEx) {
  nbwin::res::DialogTemplate d;
  ASSERT_TRUE(nbwin::res::parse_dialog(raw("ExDlg", RT_DIALOG), d));
  EXPECT_TRUE(d.extended);
  EXPECT_EQ(d.help_id, 42u);
  EXPECT_EQ(d.ex_style, 0x100u);
  EXPECT_EQ(d.menu.name, "MAINMENU");
  EXPECT_EQ(d.title, "Extended");
  EXPECT_EQ(d.point_size, 9);
  EXPECT_EQ(d.weight, 700);
  EXPECT_TRUE(d.italic);
  EXPECT_EQ(d.charset, 2);
  EXPECT_EQ(d.font_name, "MS Sans Serif");
  ASSERT_EQ(d.items.size(), 2u);
  EXPECT_TRUE(strcasecmp(d.items[0].class_name.c_str(), "VLMScroll") == 0);
  EXPECT_EQ(d.items[0].help_id, 55u);
  EXPECT_EQ(d.items[0].ex_style, 0x200u);
  EXPECT_EQ(d.items[0].id, 200u);
  EXPECT_EQ(d.items[0].text.name, "Spin");
  EXPECT_EQ(d.items[1].class_ordinal, 0x80);
  EXPECT_EQ(d.items[1].id, 201u);
}

// Every template cut short anywhere fails cleanly; whole, it parses.
TEST_F(Resources, TruncatedTemplatesFail) {
  struct Case {
    const char* name;
    LPCSTR type;
    // Lambdas without captures convert to this plain function pointer. Each one parses into a
    // fresh object, so no result carries over from one cut to the next.
    bool (*parse)(std::span<const uint8_t>);
  } cases[] = {
      {"MAINMENU", RT_MENU, [](std::span<const uint8_t> b) { nbwin::res::MenuTemplate m; return nbwin::res::parse_menu(b, m); }},
      {"EXMENU", RT_MENU, [](std::span<const uint8_t> b) { nbwin::res::MenuTemplate m; return nbwin::res::parse_menu(b, m); }},
      {"MAINACC", RT_ACCELERATOR, [](std::span<const uint8_t> b) { std::vector<nbwin::res::Accelerator> a; return nbwin::res::parse_accelerators(b, a); }},
      {"SIGNON", RT_DIALOG, [](std::span<const uint8_t> b) { nbwin::res::DialogTemplate d; return nbwin::res::parse_dialog(b, d); }},
      {"EXDLG", RT_DIALOG, [](std::span<const uint8_t> b) { nbwin::res::DialogTemplate d; return nbwin::res::parse_dialog(b, d); }},
  };
  for (const Case& c : cases) {
    auto whole = raw(c.name, c.type);
    ASSERT_FALSE(whole.empty()) << c.name;
    EXPECT_TRUE(c.parse(whole)) << c.name;
    // Copies, so the sanitizer sees every read past the cut.
    for (size_t n = 0; n + 3 < whole.size(); ++n) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_FALSE(c.parse(cut)) << c.name << " cut at " << n;
    }
  }
}

// Builds one .res entry: ordinal type and name, then the data, aligned.
std::vector<uint8_t> entry(uint16_t type, uint16_t name, std::vector<uint8_t> data) {
  std::vector<uint8_t> e;
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto put16 = [&](uint16_t v) { e.push_back(static_cast<uint8_t>(v)); e.push_back(static_cast<uint8_t>(v >> 8)); };
  // The size field holds the unpadded length: three data bytes are recorded as 3 and then followed
  // by one zero byte.
  put32(static_cast<uint32_t>(data.size()));
  // The header length counts both size fields: 8 bytes of sizes, 4 for the type, 4 for the name
  // and 16 for the fixed fields written below.
  put32(32);
  put16(0xFFFF); put16(type);
  put16(0xFFFF); put16(name);
  put32(0); put16(0x1030); put16(0x0409); put32(0); put32(0);
  e.insert(e.end(), data.begin(), data.end());
  while (e.size() % 4) e.push_back(0);
  return e;
}

// A .res file opens with an empty entry: data size 0, header size 0x20, and type and name both
// ordinal 0, each introduced by 0xFFFF.
std::vector<uint8_t> signature() {
  std::vector<uint8_t> s(32, 0);
  s[4] = 0x20;
  s[8] = s[9] = s[12] = s[13] = 0xFF;
  return s;
}

std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Overwrites in place and does not grow the vector, so at + bytes.size() must stay within v.
std::vector<uint8_t> patched(std::vector<uint8_t> v, size_t at, std::vector<uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) v[at + i] = bytes[i];
  return v;
}

TEST(ResFiles, MalformedFilesFailCleanly) {
  auto sig = signature();
  // The signature fills bytes 0 to 31. The entry's data size is at 32, its header size at 36, its
  // data at 64 to 66 and one padding byte at 67. The patches below rely on these offsets.
  auto good = join(sig, entry(10, 7, {1, 2, 3}));
  // Type and name given as strings: "AB" and an unterminated name.
  std::vector<uint8_t> strings = join(sig, {
      0, 0, 0, 0, 32, 0, 0, 0, 'A', 0, 'B', 0, 0, 0, 'C', 0, 'D', 0, 'E', 0,
      'F', 0, 'G', 0, 'H', 0, 'I', 0, 'J', 0, 'K', 0});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Status want;
  } cases[] = {
      {"valid", good, Status::Ok},
      {"signature only", sig, Status::Ok},
      {"missing last padding", std::vector<uint8_t>(good.begin(), good.end() - 1), Status::Ok},
      {"empty", {}, Status::NotRes},
      {"short signature", std::vector<uint8_t>(sig.begin(), sig.end() - 1), Status::NotRes},
      {"bad signature", patched(good, 8, {0x00}), Status::NotRes},
      {"trailing bytes", join(good, {0, 0, 0, 0}), Status::Malformed},
      {"data beyond the end", patched(good, 32, {0x10}), Status::Malformed},
      {"huge data size", patched(good, 32, {0xFF, 0xFF, 0xFF, 0xFF}), Status::Malformed},
      {"header too small", patched(good, 36, {0x10}), Status::Malformed},
      {"header beyond the end", patched(good, 36, {0xFF, 0xFF, 0xFF, 0x7F}), Status::Malformed},
      {"unterminated name", strings, Status::Malformed},
  };
  for (const Case& c : cases) {
    nbwin::res::File f;
    EXPECT_EQ(parse(c.bytes, f), c.want) << c.what;
    // A failed parse must leave no entries, not even those read before the fault: "trailing bytes"
    // has a complete entry ahead of the bad part.
    if (c.want != Status::Ok) {
      EXPECT_TRUE(f.entries.empty()) << c.what;
    }
  }
  nbwin::res::File f;
  ASSERT_EQ(parse(good, f), Status::Ok);
  // The signature entry is not reported, so only the real one counts.
  ASSERT_EQ(f.entries.size(), 1u);
  EXPECT_EQ(f.entries[0].type.ordinal, 10);
  EXPECT_EQ(f.entries[0].name.ordinal, 7);
  EXPECT_EQ(f.entries[0].size, 3u);
  EXPECT_EQ(f.entries[0].language, 0x0409);
}

TEST(ResFiles, CorruptStringTableGivesNothing) {
  nbtest::ScratchDir dir;
  auto sig = signature();
  // Block 1: string 0 claims 40 units but the block holds 4 bytes.
  auto bytes = join(sig, entry(6, 1, {0x28, 0, 'A', 0}));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before LoadLibrary opens it.
  std::ofstream(dir.path + "/bad.res", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  setenv("NB400_PROGDIR", dir.path.c_str(), 1);
  HINSTANCE h = LoadLibrary("BAD.RES");
  // Cleared before the assertion, so that a failed load cannot leave the variable set for later
  // tests.
  unsetenv("NB400_PROGDIR");
  // The load succeeds because the entry itself is well formed. The damage lies inside the string
  // block and shows up only in LoadString.
  ASSERT_GE(h, 32);
  char buf[8] = "x";
  EXPECT_EQ(LoadString(h, 0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  // String 3 is reached by stepping over the lengths before it, so the false length of string 0
  // must stop this lookup too.
  EXPECT_EQ(LoadString(h, 3, buf, sizeof buf), 0);
  FreeLibrary(h);
}

}  // namespace
