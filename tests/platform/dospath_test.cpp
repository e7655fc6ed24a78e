// DOS path mapping: drives, the Windows directory, case, current
// directories and attempts to leave a drive.
#include "kernel/dospath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testsupport.h"

namespace fs = std::filesystem;
using namespace nbwin;

namespace {

// Parent folders are made first because an ofstream can create a file but not a missing folder. An
// existing file is cut and left holding just "x".
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// A per-user folder and a program directory of the test's own.
struct DosEnv : ::testing::Test {
  // Members are built in the order written, so prog has to stand before prog_env, whose
  // initializer reads prog.path.
  nbtest::ScopedWinDir win;
  nbtest::ScratchDir prog;
  nbtest::ScopedProgDir prog_env{prog.path};
  std::string w;  // the per-user folder

  // The reset comes after the scoped members are in place, so the mapper starts from this test's
  // folders and not from state an earlier test left.
  void SetUp() override {
    w = win.dir.path;
    dos::reset();
  }
  // gtest calls this before the fixture's members are destroyed, so the folders still exist during
  // the reset.
  void TearDown() override { dos::reset(); }
  // Replaces the whole file, so drives from an earlier call do not add up. The stream is a
  // temporary that closes at the end of its statement, which puts the text on disk before the
  // reset.
  void drives_ini(const std::string& body) {
    std::ofstream(w + "/drives.ini") << body;
    dos::reset();
  }
};

// One row of a to_host table. host is compared only when err is 0, so failing rows leave it empty.
struct ToHostCase {
  const char* dos;
  int err;
  const char* host;  // relative to the per-user folder; "@" = the program directory
};

// Existing names match in either case and come back spelled as on disk, while a missing last name
// keeps the case given: C:\NEW.TXT gives c/NEW.TXT. A missing folder on the way is a path error,
// and a step above the root is an access error even when more names follow.
TEST_F(DosEnv, ToHostMapsDrivesCaseAndEscapes) {
  fs::create_directories(w + "/c/dir/Sub");
  touch(w + "/c/Foo.Txt");
  touch(w + "/win.ini");
  touch(prog.path + "/nb400lng.enu");
  fs::create_directories(w + "/data");
  // The D= under [Other] must be ignored. The one under [drives] must count despite the lower
  // case, the spaces and the CR LF ends, and its relative folder starts at the per-user folder.
  drives_ini("; drives of the test\r\n[Other]\r\nD=/nowhere\r\n[drives]\r\n d = data \r\n");
  const ToHostCase cases[] = {
      {"C:\\NEW.TXT", 0, "c/NEW.TXT"},
      {"c:/foo.txt", 0, "c/Foo.Txt"},
      {"C:\\DIR\\SUB\\x.dat", 0, "c/dir/Sub/x.dat"},
      {"C:\\\\dir//sub\\\\", 0, "c/dir/Sub"},
      {"C:\\DIR\\.\\..\\FOO.TXT", 0, "c/Foo.Txt"},
      {"C:\\FOO.TXT.", 0, "c/Foo.Txt"},
      {"C:\\", 0, "c"},
      {"C:\\..", dos::kErrAccessDenied, ""},
      {"C:\\..\\etc\\passwd", dos::kErrAccessDenied, ""},
      {"C:\\DIR\\..\\..\\X", dos::kErrAccessDenied, ""},
      {"C:/dir/sub/../../../X", dos::kErrAccessDenied, ""},
      {"C:\\MISSING\\X", dos::kErrPathNotFound, ""},
      {"C:\\FOO.TXT\\X", dos::kErrPathNotFound, ""},
      {"C:\\A*.TXT", dos::kErrFileNotFound, ""},
      {"C:\\A?<>|", dos::kErrFileNotFound, ""},
      {"C:\\BAD|DIR\\X", dos::kErrPathNotFound, ""},
      {"C:\\...\\X", dos::kErrPathNotFound, ""},
      {"", dos::kErrFileNotFound, ""},
      {"C:\\WINDOWS\\WIN.INI", 0, "win.ini"},
      {"c:\\windows", 0, ""},
      {"C:\\WINDOWS\\..\\FOO.TXT", 0, "c/Foo.Txt"},
      {"C:\\WINDOWS\\..\\..\\X", dos::kErrAccessDenied, ""},
      {"D:\\X.DAT", 0, "data/X.DAT"},
      {"D:\\..\\WIN.INI", dos::kErrAccessDenied, ""},
      {"P:\\NB400LNG.ENU", 0, "@/nb400lng.enu"},
      {"P:\\..\\X", dos::kErrAccessDenied, ""},
      {"Q:\\X", dos::kErrInvalidDrive, ""},
      {"1:\\X", dos::kErrInvalidDrive, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    std::string host;
    // ASSERT_EQ leaves the test at the first wrong code, so host is never compared after an
    // unexpected failure.
    ASSERT_EQ(dos::to_host(c.dos, host), c.err);
    if (c.err) continue;
    // "@/nb400lng.enu" loses its @ and follows prog.path, "win.ini" becomes w + "/win.ini", and an
    // empty host gives w without a slash at the end.
    std::string want = c.host[0] == '@' ? prog.path + (c.host + 1)
                                        : (*c.host ? w + "/" + c.host : w);
    EXPECT_EQ(host, want);
  }
}

// The steps build on each other: C: gets its folder, then becomes the current drive, and only then
// can the relative names in the table start from C:\DIR\SUB.
TEST_F(DosEnv, CurrentDirectoryPerDrive) {
  fs::create_directories(w + "/c/dir/sub");
  fs::create_directories(w + "/data");
  drives_ini("[Drives]\nD=" + w + "/data\n");
  // Without a working directory on a drive, the program directory is current.
  EXPECT_EQ(dos::current_drive(), 'P');
  EXPECT_EQ(dos::current_dir('P'), "\\");

  ASSERT_EQ(dos::set_current_dir("c:\\DIR\\SUB"), 0);
  EXPECT_EQ(dos::current_drive(), 'P');  // the drive's directory only
  // A failed change must leave C:'s folder as it was; the check for \DIR\SUB below depends on
  // that.
  EXPECT_EQ(dos::set_current_dir("C:\\NOPE"), dos::kErrPathNotFound);
  EXPECT_EQ(dos::set_current_drive('Q'), dos::kErrInvalidDrive);
  ASSERT_EQ(dos::set_current_drive('c'), 0);
  EXPECT_EQ(dos::current_dir('C'), "\\DIR\\SUB");

  // From \DIR\SUB two .. steps reach the root and a third is an error instead of stopping there.
  // C:Y has no backslash after the drive, so it continues from C:'s folder. D: has had no folder
  // set, so D:Y starts at its root and d:.. is already too far.
  struct {
    const char* dos;
    int err;
    const char* full;
  } cases[] = {
      {"X.TXT", 0, "C:\\DIR\\SUB\\X.TXT"},
      {"..\\X.TXT", 0, "C:\\DIR\\X.TXT"},
      {"..\\..\\X.TXT", 0, "C:\\X.TXT"},
      {"..\\..\\..\\X.TXT", dos::kErrAccessDenied, ""},
      {"\\X.TXT", 0, "C:\\X.TXT"},
      {"C:Y", 0, "C:\\DIR\\SUB\\Y"},
      {"D:Y", 0, "D:\\Y"},
      {"d:..", dos::kErrAccessDenied, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    std::string full;
    // qualify works on names alone here: none of the files in the table exists.
    ASSERT_EQ(dos::qualify(c.dos, full), c.err);
    if (!c.err) {
      EXPECT_EQ(full, c.full);
    }
  }
  std::string host;
  ASSERT_EQ(dos::to_host("x.txt", host), 0);
  EXPECT_EQ(host, w + "/c/dir/sub/x.txt");
}

// A host path can lie under two DOS folders. w/c/dir/x.txt is inside both the per-user folder and
// C:'s folder, and the drive has to win, or the result would start with C:\WINDOWS. The paths in
// the table need not exist, and the case of the host name is kept.
TEST_F(DosEnv, FromHostGivesDosPaths) {
  fs::create_directories(w + "/c/dir");
  fs::create_directories(w + "/data");
  drives_ini("[Drives]\nD=data\n");
  struct {
    std::string host;
    bool ok;
    const char* dos;
  } cases[] = {
      {w + "/c/dir/x.txt", true, "C:\\dir\\x.txt"},
      {w + "/c", true, "C:\\"},
      {w + "/WIN.INI", true, "C:\\WINDOWS\\WIN.INI"},
      {w, true, "C:\\WINDOWS"},
      {w + "/data/./a/../b", true, "D:\\b"},
      {prog.path + "/nb400dsp", true, "P:\\nb400dsp"},
      {w + "/c/caf\xC3\xA9", true, "C:\\caf\x82"},  // OEM 850 e acute
      {w + "/c/\xE4\xB8\xAD", false, ""},           // no such character in 850
      {"/etc/passwd", false, ""},
      {"relative/x", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::string d;
    ASSERT_EQ(dos::from_host(c.host, d), c.ok);
    if (c.ok) {
      EXPECT_EQ(d, c.dos);
    }
  }
  // The DOS name of a host name finds it again, in either case.
  touch(w + "/c/caf\xC3\xA9");
  std::string host;
  ASSERT_EQ(dos::to_host("C:\\CAF\x90", host), 0);  // upper-case E acute finds it too
  EXPECT_EQ(host, w + "/c/caf\xC3\xA9");
}

// The letter depends on the map: P: by default, Q: when the ini has taken P:, even for a folder
// that does not exist. If a mapped drive already holds the program directory, its path is given on
// that drive.
TEST_F(DosEnv, ProgramDriveLetter) {
  struct {
    std::string ini;
    std::string expect;  // DOS path of the program directory
  } cases[] = {
      {"", "P:\\"},
      {"[Drives]\nP=/nonexistent\n", "Q:\\"},
      {"[Drives]\nE=" + fs::path(prog.path).parent_path().string() + "\n",
       "E:\\" + fs::path(prog.path).filename().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    drives_ini(c.ini);
    std::string d;
    ASSERT_TRUE(dos::from_host(prog.path, d));
    EXPECT_EQ(d, c.expect);
  }
  // Inside C: the program directory has no drive of its own.
  std::string inside = w + "/c/nb";
  fs::create_directories(inside);
  // The 1 lets setenv replace a value that is already set. The drives_ini call has to follow,
  // because its reset makes the mapper start again with the new directory.
  setenv("NB400_PROGDIR", inside.c_str(), 1);
  drives_ini("");
  std::string root;
  EXPECT_FALSE(dos::drive_root('P', root));
  std::string d;
  ASSERT_TRUE(dos::from_host(inside + "/nb400dsp", d));
  EXPECT_EQ(d, "C:\\nb\\nb400dsp");
}

// The file is written directly and not through drives_ini, so there is no reset and to_host has to
// notice each change by itself.
TEST_F(DosEnv, DrivesIniChangesAreSeen) {
  fs::create_directories(w + "/one");
  fs::create_directories(w + "/second");
  std::ofstream(w + "/drives.ini") << "[Drives]\nD=one\n";
  std::string host;
  ASSERT_EQ(dos::to_host("D:\\X", host), 0);
  EXPECT_EQ(host, w + "/one/X");
  // The text grows from 15 to 24 bytes, so the file's size differs even if both writes get the
  // same time stamp.
  std::ofstream(w + "/drives.ini") << "[Drives]\nD=second\nE=one\n";
  ASSERT_EQ(dos::to_host("D:\\X", host), 0);
  EXPECT_EQ(host, w + "/second/X");
  ASSERT_EQ(dos::to_host("e:\\X", host), 0);
  EXPECT_EQ(host, w + "/one/X");
  fs::remove(w + "/drives.ini");
  EXPECT_EQ(dos::to_host("D:\\X", host), dos::kErrInvalidDrive);
}

// Neither this test nor SetUp makes the c folder; mapping a path on C: has to leave it on disk.
TEST_F(DosEnv, DefaultCDriveIsCreated) {
  std::string host;
  ASSERT_EQ(dos::to_host("C:\\X", host), 0);
  EXPECT_TRUE(fs::is_directory(w + "/c"));
}

// Links inside a drive's folder are followed only while they stay inside it:
// a link out of the drive must not reach files the drive map never gave.
TEST_F(DosEnv, LinksOutOfADriveAreRefused) {
  nbtest::ScratchDir outside;
  touch(outside.path + "/secret.txt");
  fs::create_directories(w + "/c/real");
  touch(w + "/c/real/in.txt");
  fs::create_directory_symlink(outside.path, w + "/c/out");
  fs::create_symlink(outside.path + "/secret.txt", w + "/c/secret.lnk");
  // new.txt is never made. A link to a missing target must be refused too, because creating a file
  // through it would put that file outside the drive.
  fs::create_symlink(outside.path + "/new.txt", w + "/c/dangling");
  fs::create_directory_symlink(w + "/c/real", w + "/c/inner");
  // This link leads to the folder above c. That folder can be reached as C:\WINDOWS, but through
  // C:\UP it is outside C:'s folder and is refused.
  fs::create_directory_symlink(w, w + "/c/up");
  // The drive's root itself may be a link.
  fs::create_directory_symlink(w + "/c/real", w + "/viaroot");
  drives_ini("[Drives]\nD=viaroot\n");
  // Behind a link out of the drive even a missing name is an access error, not a missing file.
  // Allowed rows return the path through the link, such as c/inner/in.txt, and not its target
  // c/real/in.txt.
  const ToHostCase cases[] = {
      {"C:\\OUT\\SECRET.TXT", dos::kErrAccessDenied, ""},
      {"C:\\OUT\\NEW.TXT", dos::kErrAccessDenied, ""},
      {"C:\\OUT", dos::kErrAccessDenied, ""},
      {"C:\\SECRET.LNK", dos::kErrAccessDenied, ""},
      {"C:\\DANGLING", dos::kErrAccessDenied, ""},
      {"C:\\UP\\DRIVES.INI", dos::kErrAccessDenied, ""},
      {"C:\\INNER\\IN.TXT", 0, "c/inner/in.txt"},
      {"D:\\IN.TXT", 0, "viaroot/in.txt"},
      // The Windows directory holds C:'s folder: a link within it stays inside.
      {"C:\\WINDOWS\\C\\INNER\\IN.TXT", 0, "c/inner/in.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    std::string host;
    ASSERT_EQ(dos::to_host(c.dos, host), c.err);
    if (c.err) continue;
    EXPECT_EQ(host, w + "/" + c.host);
  }
}

}  // namespace
