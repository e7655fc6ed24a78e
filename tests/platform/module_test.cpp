// Loading modules by name: code modules and their exports, resource
// modules, reference counts, failure codes, the program's own instance.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testsupport.h"
#include "win/atom.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/testing_memory.h"

namespace {

namespace fs = std::filesystem;

using nbtest::ScopedProgDir;

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string built(const std::string& name) { return nbtest::program_dir() + "/" + name; }

TEST(Modules, BindsExportsByNameAndOrdinal) {
  size_t before = nbwin::testing::module_count();
  HINSTANCE h = LoadLibrary("TESTMOD.DLL");
  ASSERT_GE(h, 32);
  EXPECT_NE(GlobalFindAtom("testmod started"), 0);  // LibMain ran

  using Mul = int (*)(int, int);
  auto mul = reinterpret_cast<Mul>(reinterpret_cast<void*>(GetProcAddress(h, "Multiply")));
  ASSERT_NE(mul, nullptr);
  EXPECT_EQ(mul(6, 7), 42);
  struct Case {
    LPCSTR name;
    const char* same_as;  // nullptr: must not bind
  } cases[] = {
      {"multiply", "Multiply"},           // case ignored through the table
      {"MULTIPLY", "Multiply"},
      {MAKEINTRESOURCE(1), "Multiply"},
      {MAKEINTRESOURCE(13), "ExtDeviceMode"},
      {"Unlisted", "Unlisted"},           // exact names need no table row
      {"UNLISTED", nullptr},              // but other spellings do
      {MAKEINTRESOURCE(99), nullptr},
      {MAKEINTRESOURCE(0), nullptr},
      {"free", nullptr},                  // the C library is no export of the module
      {"GlobalAlloc", nullptr},           // nor is the platform
      {"NoSuchExport", nullptr},
  };
  for (const Case& c : cases) {
    FARPROC got = GetProcAddress(h, c.name);
    if (c.same_as) {
      EXPECT_NE(got, nullptr) << c.same_as;
      EXPECT_EQ(got, GetProcAddress(h, c.same_as));
    } else {
      EXPECT_EQ(got, nullptr) << (IS_INTRESOURCE(c.name) ? "ordinal" : c.name);
    }
  }
  // LibMain was handed the module's own instance.
  auto self = reinterpret_cast<HINSTANCE (*)()>(reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCE(2))));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self(), h);
  // Its resources are testmod.res beside it.
  char buf[64];
  EXPECT_EQ(LoadString(h, 1, buf, sizeof buf), 12);
  EXPECT_STREQ(buf, "from testmod");

  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GlobalFindAtom("testmod started"), 0);  // WEP ran
  EXPECT_EQ(nbwin::testing::module_count(), before);
}

TEST(Modules, ReferenceCountsAndNames) {
  HINSTANCE h = LoadLibrary("testmod.dll");
  ASSERT_GE(h, 32);
  EXPECT_EQ(LoadLibrary("TestMod"), h);                  // no extension: .DLL
  EXPECT_EQ(LoadLibrary("C:\\WINDOWS\\TESTMOD.DLL"), h);  // directory part ignored
  EXPECT_EQ(GetModuleUsage(h), 3);
  EXPECT_EQ(GetModuleHandle("TESTMOD"), h);
  EXPECT_EQ(GetModuleHandle("testmod.dll"), h);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleUsage(h), 1);
  EXPECT_NE(GlobalFindAtom("testmod started"), 0);  // still loaded
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleUsage(h), 0);
  EXPECT_EQ(GetModuleHandle("TESTMOD"), 0);
  EXPECT_FALSE(FreeLibrary(h));
  EXPECT_EQ(GetProcAddress(h, "Multiply"), nullptr);
}

TEST(Modules, FailureCodesBelow32) {
  nbtest::ScratchDir dir;
  fs::copy_file(built("testmod.so"), dir.path + "/testmod.so");
  fs::copy_file(built("badinit.so"), dir.path + "/badinit.so");
  write_file(dir.path + "/junk.dll", "MZ not a module here");
  write_file(dir.path + "/nb400key.us", "plain text");
  write_file(dir.path + "/short.res", std::string("\0\0\0\0 \0\0\0", 8));
  ScopedProgDir prog(dir.path);
  struct Case {
    LPCSTR name;
    HINSTANCE want;
  } cases[] = {
      {"NOSUCH.DLL", 2},
      {"", 2},
      {nullptr, 2},
      {"nosuch.us", 2},
      {"JUNK.DLL", 11},      // present, but neither .res nor a built module
      {"NB400KEY.US", 11},
      {"short.res", 11},
      {"BADINIT.DLL", 20},   // LibMain refused
  };
  for (const Case& c : cases)
    EXPECT_EQ(LoadLibrary(c.name), c.want) << (c.name ? c.name : "(null)");
  GlobalDeleteAtom(GlobalFindAtom("testmod started"));  // left by the refused start-up
  EXPECT_EQ(GetModuleHandle("BADINIT"), 0);
  // The module of the program directory is loaded, never one elsewhere.
  HINSTANCE h = LoadLibrary("/tmp/TESTMOD.DLL");
  ASSERT_GE(h, 32);
  FreeLibrary(h);
}

TEST(Modules, ResourceModulesAreDataByAnyName) {
  nbtest::ScratchDir dir;
  fs::copy_file(built("restest.res"), dir.path + "/NB400LNG.US");
  ScopedProgDir prog(dir.path);
  HINSTANCE h = LoadLibrary("nb400lng.us");
  ASSERT_GE(h, 32);
  EXPECT_EQ(LoadLibrary("NB400LNG.US"), h);
  EXPECT_EQ(GetModuleUsage(h), 2);
  EXPECT_EQ(GetModuleHandle("NB400LNG"), h);
  EXPECT_EQ(GetProcAddress(h, "LibMain"), nullptr);  // never code
  char buf[16];
  EXPECT_EQ(LoadString(h, 1, buf, sizeof buf), 5);
  FreeLibrary(h);
  FreeLibrary(h);
  EXPECT_EQ(GetModuleUsage(h), 0);
}

TEST(Modules, FileNameIsADosPath) {
  nbtest::ScopedWinDir win;
  HINSTANCE h = LoadLibrary("TESTMOD.DLL");
  ASSERT_GE(h, 32);
  char buf[260];
  int n = GetModuleFileName(h, buf, sizeof buf);
  ASSERT_GT(n, 3);
  std::string path(buf, n);
  EXPECT_EQ(path[1], ':');
  EXPECT_EQ(path.find('/'), std::string::npos);
  std::string tail = path.substr(path.rfind('\\') + 1);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(tail, "TESTMOD.DLL");
  EXPECT_EQ(GetModuleFileName(h, buf, 4), 3);  // cut at size - 1
  EXPECT_EQ(std::string(buf), path.substr(0, 3));
  EXPECT_EQ(GetModuleFileName(12345, buf, sizeof buf), 0);
  FreeLibrary(h);
}

TEST(Modules, ProgramInstanceAndItsResources) {
  nbwin::testing::set_program_name("restest");
  HINSTANCE self = GetModuleHandle(nullptr);
  EXPECT_GE(self, 32);
  EXPECT_EQ(GetModuleHandle("RESTEST"), self);
  EXPECT_FALSE(FreeLibrary(self));  // the program is not a library
  char buf[32];
  EXPECT_EQ(LoadString(0, 1, buf, sizeof buf), 5);  // NULL: the program
  EXPECT_EQ(LoadString(self, 1, buf, sizeof buf), 5);
  EXPECT_NE(FindResource(0, "ERROR", RT_RCDATA), 0);
  int n = GetModuleFileName(0, buf, sizeof buf);
  EXPECT_GT(n, 0);
  nbwin::testing::set_program_name("no-such-program");
  EXPECT_EQ(LoadString(0, 1, buf, sizeof buf), 0);
  EXPECT_EQ(FindResource(0, "ERROR", RT_RCDATA), 0);
}

}  // namespace
