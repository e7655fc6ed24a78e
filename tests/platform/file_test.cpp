// File functions on DOS paths: OpenFile, the _l* handles, find first/next,
// free space, rename and remove, current directories and text streams.
#include "win/file.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kernel/dospath.h"
#include "kernel/file_internal.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using namespace nbwin;

namespace {

// Binary mode keeps CR LF and Ctrl-Z visible to the checks. A file that cannot be opened gives an
// empty string, just as an empty file does.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes missing folders and replaces what the file held. Binary mode writes the bytes exactly as
// the test gives them.
void spit(const std::string& p, const std::string& s) {
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// w is the folder seen as C:\WINDOWS and c is the root of C:, so tests can prepare and check on
// the host what the DOS calls see. prog has to stay before prog_env, which reads its path.
struct Files : ::testing::Test {
  nbtest::ScopedWinDir win;
  nbtest::ScratchDir prog;
  nbtest::ScopedProgDir prog_env{prog.path};
  std::string w, c;
  void SetUp() override {
    w = win.dir.path;
    c = w + "/c";
    dos::reset();
    fs::create_directories(c);
  }
  // A test has to close every handle it gets, also inside table loops, or this count makes it
  // fail.
  void TearDown() override {
    EXPECT_EQ(file::open_count(), 0) << "a test left a handle open";
    dos::reset();
  }
};

TEST_F(Files, OpenFileModes) {
  spit(c + "/dir/Old.txt", "old");
  spit(w + "/NB400.INI", "[x]");
  spit(prog.path + "/default.ini", "[d]");
  // err holds DOS error codes: 2 file not found, 3 path not found, 5 access denied, 15 invalid
  // drive. path is checked for failures too. It is in upper case, with .. resolved where that is
  // allowed and left standing in the refused C:\..\..\ETC\PASSWD.
  struct {
    const char* name;
    UINT mode;
    bool ok;
    int err;
    const char* path;  // szPathName afterwards
  } cases[] = {
      {"c:\\dir\\old.txt", OF_EXIST, true, 0, "C:\\DIR\\OLD.TXT"},
      {"C:/DIR/OLD.TXT", OF_READ, true, 0, "C:\\DIR\\OLD.TXT"},
      {"C:\\DIR\\NONE.TXT", OF_EXIST, false, 2, "C:\\DIR\\NONE.TXT"},
      {"C:\\NODIR\\X.TXT", OF_EXIST, false, 3, "C:\\NODIR\\X.TXT"},
      {"C:\\NODIR\\X.TXT", OF_CREATE, false, 3, "C:\\NODIR\\X.TXT"},
      {"C:\\..\\..\\etc\\passwd", OF_READ, false, 5, "C:\\..\\..\\ETC\\PASSWD"},
      {"C:\\DIR", OF_READ, false, 5, "C:\\DIR"},
      {"Q:\\X", OF_EXIST, false, 15, "Q:\\X"},
      // A bare name: the current directory, then the Windows, system and
      // program directories.
      {"nb400.ini", OF_EXIST, true, 0, "C:\\WINDOWS\\NB400.INI"},
      {"DEFAULT.INI", OF_READ, true, 0, "P:\\DEFAULT.INI"},
      {"NOWHERE.INI", OF_EXIST, false, 2, "P:\\NOWHERE.INI"},
      // With a directory only OF_SEARCH searches.
      {"C:\\DIR\\DEFAULT.INI", OF_EXIST, false, 2, "C:\\DIR\\DEFAULT.INI"},
      {"C:\\DIR\\DEFAULT.INI", OF_EXIST | OF_SEARCH, true, 0, "P:\\DEFAULT.INI"},
      {"c:\\dir\\sub\\..\\new.txt", OF_PARSE, true, 0, "C:\\DIR\\NEW.TXT"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    OFSTRUCT ofs;
    // The 0x55 filling shows that OpenFile writes the record itself, also when it fails: an error
    // code of 0 cannot be left over from before.
    std::memset(&ofs, 0x55, sizeof ofs);
    HFILE h = OpenFile(k.name, &ofs, k.mode);
    EXPECT_EQ(h != HFILE_ERROR, k.ok);
    EXPECT_EQ(ofs.cBytes, sizeof(OFSTRUCT));
    EXPECT_EQ(ofs.nErrCode, k.err);
    EXPECT_STREQ(ofs.szPathName, k.path);
    // OF_EXIST and OF_PARSE succeed without leaving a handle open, so only the other modes have
    // something to close.
    if (h != HFILE_ERROR && !(k.mode & (OF_EXIST | OF_PARSE))) _lclose(h);
  }
}

// Only regular files open, and without blocking: a FIFO would hold the
// caller until a peer came.
TEST_F(Files, NonRegularFilesAreRefusedWithoutBlocking) {
  // Nobody holds the other end, so a plain blocking open for reading or for writing would wait
  // forever. Mode 0600 lets the owner do both, so permissions are not what makes the calls fail.
  ASSERT_EQ(::mkfifo((c + "/PIPE").c_str(), 0600), 0);
  OFSTRUCT ofs;
  EXPECT_EQ(OpenFile("C:\\PIPE", &ofs, OF_READ), HFILE_ERROR);
  EXPECT_EQ(OpenFile("C:\\PIPE", &ofs, OF_WRITE), HFILE_ERROR);
  EXPECT_EQ(_lopen("C:\\PIPE", OF_READ), HFILE_ERROR);
  EXPECT_EQ(_lopen("C:\\PIPE", OF_READWRITE), HFILE_ERROR);
  EXPECT_EQ(_lcreat("C:\\PIPE", 0), HFILE_ERROR);
  EXPECT_EQ(_dos_fopen("C:\\PIPE", "rb"), nullptr);
  EXPECT_EQ(_dos_fopen("C:\\PIPE", "r"), nullptr);
}

// Every file call goes through the drive map, so a link out of a drive
// reaches nothing outside for any of them.
TEST_F(Files, LinksOutOfADriveReachNothingOutside) {
  nbtest::ScratchDir outside;
  spit(outside.path + "/victim.txt", "keep");
  fs::create_directory_symlink(outside.path, c + "/out");
  fs::create_symlink(outside.path + "/victim.txt", c + "/victim.lnk");
  spit(c + "/mine.txt", "mine");
  OFSTRUCT ofs;
  EXPECT_EQ(OpenFile("C:\\OUT\\VICTIM.TXT", &ofs, OF_READ), HFILE_ERROR);
  EXPECT_EQ(OpenFile("C:\\OUT\\VICTIM.TXT", &ofs, OF_DELETE), HFILE_ERROR);
  EXPECT_EQ(_lopen("C:\\VICTIM.LNK", OF_READWRITE), HFILE_ERROR);
  EXPECT_EQ(_lcreat("C:\\OUT\\NEW.TXT", 0), HFILE_ERROR);
  EXPECT_EQ(_dos_fopen("C:\\VICTIM.LNK", "w"), nullptr);
  EXPECT_NE(_dos_remove("C:\\OUT\\VICTIM.TXT"), 0u);
  // Both directions are tried: a file must not be moved out through the link, nor one outside be
  // taken in.
  EXPECT_NE(_dos_rename("C:\\MINE.TXT", "C:\\OUT\\MINE.TXT"), 0u);
  EXPECT_NE(_dos_rename("C:\\OUT\\VICTIM.TXT", "C:\\GOT.TXT"), 0u);
  // An error code alone would not show a file that was cut or moved before the call failed, so the
  // contents are read again.
  EXPECT_EQ(slurp(outside.path + "/victim.txt"), "keep");
  EXPECT_EQ(slurp(c + "/mine.txt"), "mine");
  EXPECT_FALSE(fs::exists(outside.path + "/NEW.TXT"));
  EXPECT_FALSE(fs::exists(outside.path + "/MINE.TXT"));
}

TEST_F(Files, CreateWriteReopenAndDelete) {
  OFSTRUCT ofs;
  HFILE h = OpenFile("C:\\Trace.trc", &ofs, OF_CREATE | OF_WRITE);
  ASSERT_NE(h, HFILE_ERROR);
  // DOS keeps handles 0 to 4 for the standard devices, so files start at 5.
  EXPECT_GE(h, 5);
  EXPECT_LT(h, 255);
  // The record has the name in upper case while the file on disk is Trace.trc. Reopening from the
  // record therefore relies on names matching in either case.
  EXPECT_STREQ(ofs.szPathName, "C:\\TRACE.TRC");
  EXPECT_EQ(_lwrite(h, "first\r\n", 7), 7u);
  EXPECT_EQ(_lclose(h), 0);
  EXPECT_EQ(_lclose(h), HFILE_ERROR);
  EXPECT_TRUE(fs::exists(c + "/Trace.trc"));  // new files keep the case given

  // Reopening by the record appends at the end.
  h = OpenFile(nullptr, &ofs, OF_REOPEN | OF_WRITE);
  ASSERT_NE(h, HFILE_ERROR);
  // Origin 2 counts from the end, so offset 0 returns the length, 7, and the next write lands
  // after the first line.
  EXPECT_EQ(_llseek(h, 0, 2), 7);
  EXPECT_EQ(_lwrite(h, "second\r\n", 8), 8u);
  _lclose(h);
  EXPECT_EQ(slurp(c + "/Trace.trc"), "first\r\nsecond\r\n");

  // The result only says that the delete worked. There is no handle to close, as the count in
  // TearDown confirms.
  EXPECT_NE(OpenFile("c:\\TRACE.TRC", &ofs, OF_DELETE), HFILE_ERROR);
  EXPECT_FALSE(fs::exists(c + "/Trace.trc"));
  EXPECT_EQ(OpenFile("c:\\TRACE.TRC", &ofs, OF_DELETE), HFILE_ERROR);
  EXPECT_EQ(ofs.nErrCode, 2);
}

TEST_F(Files, HandleFunctions) {
  HFILE h = _lcreat("C:\\DATA.BIN", 0);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(_lwrite(h, "0123456789", 10), 10u);
  // Origin 1 is the current position, so offset 0 only reports it. Origin 0 counts from the start
  // and 2 from the end.
  EXPECT_EQ(_llseek(h, 0, 1), 10);
  EXPECT_EQ(_llseek(h, 4, 0), 4);
  // The zeros matter: _lread adds no ending zero, and the string compare after reading 3 bytes
  // needs one.
  char buf[16] = {};
  EXPECT_EQ(_lread(h, buf, 3), 3u);
  EXPECT_STREQ(buf, "456");
  EXPECT_EQ(_lread(h, buf, 16), 3u);  // only what is left
  EXPECT_EQ(_lread(h, buf, 16), 0u);
  EXPECT_EQ(_llseek(h, -2, 2), 8);
  // The position is 8, so going back 20 would end before the start of the file. That is an error,
  // not a move to 0.
  EXPECT_EQ(_llseek(h, -20, 1), HFILE_ERROR);
  EXPECT_EQ(_llseek(h, 6, 0), 6);
  EXPECT_EQ(_lwrite(h, "", 0), 0u);  // cuts the file here
  EXPECT_EQ(_llseek(h, 0, 2), 6);
  EXPECT_EQ(_hwrite(h, "ab", 2), 2);
  EXPECT_EQ(_llseek(h, 0, 0), 0);
  // Six bytes were left by the cut and _hwrite added two, so 8 come back although 16 were asked
  // for.
  EXPECT_EQ(_hread(h, buf, 16), 8);
  EXPECT_EQ(_lclose(h), 0);

  h = _lopen("c:\\data.bin", OF_READ);
  ASSERT_NE(h, HFILE_ERROR);
  // _lwrite and _lread return a UINT, so the error value has to be cast before it can be compared.
  EXPECT_EQ(_lwrite(h, "x", 1), static_cast<UINT>(HFILE_ERROR));
  _lclose(h);
  EXPECT_EQ(_lopen("C:\\MISSING.BIN", OF_READ), HFILE_ERROR);
  EXPECT_EQ(_lopen("C:\\", OF_READ), HFILE_ERROR);
  EXPECT_EQ(_lcreat("C:\\..\\ESCAPE.BIN", 0), HFILE_ERROR);
  // -1 is HFILE_ERROR itself, so the result of a failed open is refused when it is passed on. 0
  // and 4 are below the first file handle, 300 and 1000 above the last.
  for (HFILE bad : {-1, 0, 4, 300, 1000}) {
    EXPECT_EQ(_lread(bad, buf, 1), static_cast<UINT>(HFILE_ERROR));
    EXPECT_EQ(_llseek(bad, 0, 0), HFILE_ERROR);
    EXPECT_EQ(_lclose(bad), HFILE_ERROR);
  }
  // A read-only file is made by _lcreat with attribute 1.
  h = _lcreat("C:\\RO.BIN", _A_RDONLY);
  ASSERT_NE(h, HFILE_ERROR);
  // The read-only attribute does not bind the handle that created the file, which can still write
  // to it.
  EXPECT_EQ(_lwrite(h, "r", 1), 1u);
  _lclose(h);
  struct stat st {};
  ASSERT_EQ(::stat((c + "/RO.BIN").c_str(), &st), 0);
  // 0222 covers the write bits of owner, group and others; all of them must be off.
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(Files, RunningOutOfHandles) {
  spit(c + "/ONE.TXT", "1");
  std::vector<HFILE> open;
  // Opens the same file until no handle is left. The size check ends the test if the limit never
  // comes.
  for (;;) {
    HFILE h = _lopen("C:\\ONE.TXT", OF_READ);
    if (h == HFILE_ERROR) break;
    open.push_back(h);
    ASSERT_LT(open.size(), 1000u);
  }
  // Handles from 5 to 254 would give 250 at most; the test only asks for more than 200.
  EXPECT_GT(open.size(), 200u);
  OFSTRUCT ofs;
  EXPECT_EQ(OpenFile("C:\\ONE.TXT", &ofs, OF_READ), HFILE_ERROR);
  // 4 is the DOS error for too many open files.
  EXPECT_EQ(ofs.nErrCode, 4);
  for (HFILE h : open) _lclose(h);
}

// Keeps the names in the order the search gives them, so the callers check the order too. If the
// first call fails, err has its code and the list is empty; the code that ends the loop is not
// looked at.
std::vector<std::string> find_all(const char* pattern, unsigned attr, unsigned& err) {
  std::vector<std::string> names;
  find_t f;
  err = _dos_findfirst(pattern, attr, &f);
  if (err) return names;
  do {
    names.push_back(f.name);
  } while (_dos_findnext(&f) == 0);
  return names;
}

// LongFileName.txt, a.b.c and "has space.txt" do not fit the 8.3 form. They are on disk but must
// not turn up in any result.
TEST_F(Files, FindFirstNext) {
  spit(c + "/dir/NB400LNG.ENU", "12345");
  spit(c + "/dir/nb400lng.deu", "");
  spit(c + "/dir/readme", "");
  spit(c + "/dir/x.txt", "");
  spit(c + "/dir/LongFileName.txt", "");
  spit(c + "/dir/a.b.c", "");
  spit(c + "/dir/has space.txt", "");
  fs::create_directories(c + "/dir/Sub");
  spit(w + "/win.ini", "");
  using V = std::vector<std::string>;
  // "*" alone matches only names without an extension, so C:\DIR\* gives just README, while *.*
  // takes names with or without one. _A_SUBDIR adds folders to the plain files and does not
  // replace them. The root of C: lists no "." or "..", but it does list WINDOWS, which is no
  // folder inside c.
  struct {
    const char* pattern;
    unsigned attr;
    unsigned err;
    V names;
  } cases[] = {
      {"C:\\DIR\\*.*", _A_NORMAL, 0, V{"NB400LNG.DEU", "NB400LNG.ENU", "README", "X.TXT"}},
      {"C:\\DIR\\*.*", _A_SUBDIR, 0,
       V{".", "..", "NB400LNG.DEU", "NB400LNG.ENU", "README", "SUB", "X.TXT"}},
      {"c:/dir/nb400lng.*", _A_NORMAL, 0, V{"NB400LNG.DEU", "NB400LNG.ENU"}},
      {"C:\\DIR\\*", _A_NORMAL, 0, V{"README"}},
      {"C:\\DIR\\?EADME", _A_NORMAL, 0, V{"README"}},
      {"C:\\DIR\\NB400LNG.??", _A_NORMAL, 2, V{}},  // "??" does not reach a third letter
      {"C:\\DIR\\NB400L*.E?U", _A_NORMAL, 0, V{"NB400LNG.ENU"}},
      {"C:\\DIR\\S*", _A_NORMAL, 2, V{}},
      {"C:\\DIR\\S*", _A_SUBDIR | _A_HIDDEN | _A_SYSTEM, 0, V{"SUB"}},
      {"C:\\*.*", _A_SUBDIR, 0, V{"DIR", "WINDOWS"}},
      {"C:\\W*", _A_NORMAL, 2, V{}},
      {"C:\\WINDOWS\\*.*", _A_SUBDIR, 0, V{".", "..", "WIN.INI"}},  // not its c/ folder
      {"C:\\NOPE\\*.*", _A_NORMAL, 3, V{}},
      {"C:\\..\\*.*", _A_NORMAL, 5, V{}},
      {"C:\\DIR\\*.*", _A_VOLID, 2, V{}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.pattern);
    unsigned err = 0;
    V got = find_all(k.pattern, k.attr, err);
    EXPECT_EQ(err, k.err);
    EXPECT_EQ(got, k.names);
  }
  find_t f;
  ASSERT_EQ(_dos_findfirst("C:\\DIR\\NB400LNG.ENU", 0, &f), 0u);
  EXPECT_EQ(f.size, 5);
  EXPECT_EQ(f.attrib, _A_ARCH);
  // The top seven bits count years from 1980, so 45 stands for 2025.
  EXPECT_GE(f.wr_date >> 9, 45u);  // 2025 or later
  // 18 means no more files, and a finished search keeps giving it.
  EXPECT_EQ(_dos_findnext(&f), 18u);
  EXPECT_EQ(_dos_findnext(&f), 18u);
  ::chmod((c + "/dir/x.txt").c_str(), 0444);
  ASSERT_EQ(_dos_findfirst("C:\\DIR\\X.TXT", 0, &f), 0u);
  // The write bits were taken away on the host, and that shows as the read-only attribute.
  EXPECT_EQ(f.attrib, _A_RDONLY | _A_ARCH);

  // Relative to the current directory.
  ASSERT_EQ(_chdrive(3), 0);
  // \DIR names no drive and so applies to the current one. C:, number 3 when A: is 1, has to be
  // chosen first.
  ASSERT_EQ(_chdir("\\DIR"), 0);
  unsigned err = 0;
  EXPECT_EQ(find_all("*.enu", 0, err), V{"NB400LNG.ENU"});
  EXPECT_EQ(find_all("C:*.deu", 0, err), V{"NB400LNG.DEU"});
}

TEST_F(Files, ManyUnfinishedSearchesDoNotBreakNewOnes) {
  spit(c + "/A.TXT", "");
  spit(c + "/B.TXT", "");
  find_t f;
  // Each round starts a new search in the same record and drops the one before unfinished. The
  // last one must still go from A.TXT to B.TXT.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(_dos_findfirst("C:\\*.TXT", 0, &f), 0u);
  EXPECT_STREQ(f.name, "A.TXT");
  ASSERT_EQ(_dos_findnext(&f), 0u);
  EXPECT_STREQ(f.name, "B.TXT");
  find_t junk;
  // A record that no search has filled must end with 18 and not be followed.
  std::memset(&junk, 0x7A, sizeof junk);
  EXPECT_EQ(_dos_findnext(&junk), 18u);
}

TEST_F(Files, DiskFree) {
  diskfree_t d{};
  ASSERT_EQ(_dos_getdiskfree(3, &d), 0u);
  EXPECT_EQ(d.bytes_per_sector, 512u);
  // 64 sectors of 512 bytes make clusters of 32768 bytes. With at most 65535 clusters, the largest
  // size that can be reported is just under 2 GB.
  EXPECT_EQ(d.sectors_per_cluster, 64u);
  EXPECT_GT(d.total_clusters, 0u);
  EXPECT_LE(d.avail_clusters, d.total_clusters);
  EXPECT_LE(d.total_clusters, 65535u);
  EXPECT_EQ(_dos_getdiskfree(0, &d), 0u);  // the current drive
  // 17 is Q:, which is not mapped, and 27 is past Z:; both give 15, invalid drive.
  EXPECT_EQ(_dos_getdiskfree(17, &d), 15u);
  EXPECT_EQ(_dos_getdiskfree(27, &d), 15u);
}

TEST_F(Files, RenameAndRemove) {
  spit(c + "/a.txt", "a");
  spit(c + "/b.txt", "b");
  fs::create_directories(c + "/dir");
  // The rows run in order on the same file: a.txt has to survive each failure until the last row
  // moves it. Renaming it to its own name is allowed although that name exists. 17 is the DOS
  // error for a move between two drives.
  struct {
    const char* from;
    const char* to;
    unsigned err;
  } renames[] = {
      {"C:\\A.TXT", "C:\\B.TXT", 5},  // never over an existing file
      {"C:\\A.TXT", "c:\\A.TXT", 0},
      {"C:\\MISSING", "C:\\X", 2},
      {"C:\\A.TXT", "C:\\NODIR\\A.TXT", 3},
      {"C:\\A.TXT", "P:\\A.TXT", 17},
      {"C:\\A.TXT", "C:\\..\\A.TXT", 5},
      {"C:\\A.TXT", "C:\\DIR\\MOVED.TXT", 0},
  };
  for (const auto& r : renames) {
    SCOPED_TRACE(std::string(r.from) + " -> " + r.to);
    EXPECT_EQ(_dos_rename(r.from, r.to), r.err);
  }
  EXPECT_EQ(slurp(c + "/dir/MOVED.TXT"), "a");
  EXPECT_EQ(slurp(c + "/b.txt"), "b");

  // A safe save: the finished temporary file replaces the old one.
  spit(c + "/save.tmp", "new");
  spit(c + "/Macro.rcd", "old");
  // Unlike _dos_rename, this call may replace an existing file. The old spelling Macro.rcd stays
  // on disk although the call says MACRO.RCD.
  EXPECT_EQ(_dos_replace("C:\\SAVE.TMP", "C:\\MACRO.RCD"), 0u);
  EXPECT_EQ(slurp(c + "/Macro.rcd"), "new");
  EXPECT_FALSE(fs::exists(c + "/save.tmp"));
  EXPECT_EQ(_dos_replace("C:\\SAVE.TMP", "C:\\MACRO.RCD"), 2u);
  spit(c + "/save.tmp", "x");
  // A folder cannot be replaced, nor a file on another drive. Neither failure may use up save.tmp,
  // which the last call still needs.
  EXPECT_EQ(_dos_replace("C:\\SAVE.TMP", "C:\\DIR"), 5u);
  EXPECT_EQ(_dos_replace("C:\\SAVE.TMP", "P:\\MACRO.RCD"), 17u);
  EXPECT_EQ(_dos_replace("C:\\SAVE.TMP", "C:\\NEW.RCD"), 0u);  // no old file needed
  EXPECT_EQ(slurp(c + "/NEW.RCD"), "x");

  EXPECT_EQ(_dos_remove("C:\\DIR"), 5u);
  EXPECT_EQ(_dos_remove("C:\\..\\b.txt"), 5u);
  EXPECT_EQ(_dos_remove("C:\\B.TXT"), 0u);
  EXPECT_EQ(_dos_remove("C:\\B.TXT"), 2u);
  EXPECT_FALSE(fs::exists(c + "/b.txt"));
}

TEST_F(Files, DirectoriesAndCurrentDirectory) {
  char buf[64];
  EXPECT_EQ(GetWindowsDirectory(buf, sizeof buf), 10u);
  EXPECT_STREQ(buf, "C:\\WINDOWS");
  // The result is 10 without the ending zero when the name fits. A buffer of 10 is one byte short,
  // and the call then returns the size needed, 11.
  EXPECT_EQ(GetWindowsDirectory(buf, 10), 11u);
  EXPECT_EQ(GetSystemDirectory(buf, sizeof buf), 17u);
  EXPECT_STREQ(buf, "C:\\WINDOWS\\SYSTEM");
  EXPECT_TRUE(fs::is_directory(w + "/system"));

  // The Windows directory's WIN.INI is the per-user folder's.
  spit(w + "/WIN.INI", "[windows]\r\n");
  GetWindowsDirectory(buf, sizeof buf);
  std::strcat(buf, "\\WIN.INI");
  OFSTRUCT ofs;
  EXPECT_NE(OpenFile(buf, &ofs, OF_EXIST), HFILE_ERROR);

  EXPECT_EQ(_getdrive(), 'P' - 'A' + 1);
  fs::create_directories(c + "/NB400/USER");
  EXPECT_EQ(_chdir("C:\\NB400\\USER"), 0);
  // _chdir with a drive letter sets that drive's folder but does not make the drive current; P:
  // stays until _chdrive.
  EXPECT_EQ(_getdrive(), 'P' - 'A' + 1);
  EXPECT_EQ(_chdrive(3), 0);
  EXPECT_EQ(_chdrive(17), -1);
  EXPECT_EQ(_chdir("C:\\NOPE"), -1);
  // Three steps up from \NB400\USER would leave the drive. The failed calls must not move the
  // current directory, as _getcwd then shows.
  EXPECT_EQ(_chdir("..\\..\\.."), -1);
  ASSERT_NE(_getcwd(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "C:\\NB400\\USER");
  EXPECT_EQ(_getcwd(buf, 5), nullptr);
  // With a null buffer _getcwd allocates the result, and the caller has to free it.
  char* dup = _getcwd(nullptr, 0);
  ASSERT_NE(dup, nullptr);
  EXPECT_STREQ(dup, "C:\\NB400\\USER");
  std::free(dup);
  // The file need not exist, and the last name keeps its case.
  ASSERT_NE(_fullpath(buf, "..\\kb101.kbm", sizeof buf), nullptr);
  EXPECT_STREQ(buf, "C:\\NB400\\kb101.kbm");
  EXPECT_EQ(_fullpath(buf, "..\\..\\..\\x", sizeof buf), nullptr);
  EXPECT_EQ(_fullpath(buf, "a-long-name-that-will-not-fit.txt", 10), nullptr);

  // A bare name of OpenFile starts in the current directory.
  spit(c + "/NB400/USER/NB400.INI", "");
  spit(w + "/NB400.INI", "");
  // NB400.INI is now in both places, and the one in the current directory has to win over the
  // Windows directory's.
  EXPECT_NE(OpenFile("NB400.INI", &ofs, OF_EXIST), HFILE_ERROR);
  EXPECT_STREQ(ofs.szPathName, "C:\\NB400\\USER\\NB400.INI");
}

TEST_F(Files, TemporaryFileNames) {
  char buf[144];
  // A number that is given comes back unchanged and stands in the name as four hex digits.
  EXPECT_EQ(GetTempFileName(0, "RCD", 0x1A2B, buf), 0x1A2Bu);
  EXPECT_STREQ(buf, "C:\\WINDOWS\\TEMP\\~RCD1A2B.TMP");
  EXPECT_FALSE(fs::exists(w + "/temp/~RCD1A2B.TMP"));  // a given number makes no file
  EXPECT_EQ(GetTempFileName(TF_FORCEDRIVE | 'd', "VLMX", 1, buf), 0u);  // no D:
  // A forced drive puts the name in that drive's root instead of the temp folder. Only three
  // letters of the prefix are used, so VLMX gives ~VLM.
  EXPECT_EQ(GetTempFileName(TF_FORCEDRIVE | 'C', "VLMX", 1, buf), 1u);
  EXPECT_STREQ(buf, "C:\\~VLM0001.TMP");

  // Number 0: a fresh file each time, never one that exists.
  UINT a = GetTempFileName(0, "VLM", 0, buf);
  ASSERT_NE(a, 0u);
  std::string first = buf;
  UINT b = GetTempFileName(0, "VLM", 0, buf);
  ASSERT_NE(b, 0u);
  // The first call left its file on disk, so the second has to come up with another number.
  EXPECT_NE(a, b);
  EXPECT_NE(first, buf);
  std::string host;
  ASSERT_EQ(dos::to_host(first, host), 0);
  EXPECT_TRUE(fs::is_regular_file(host));
  struct stat st {};
  ASSERT_EQ(::stat((w + "/temp").c_str(), &st), 0);
  // The temp folder must be open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Files, TextModeStreams) {
  // The 23 bytes are 4, 6 and 6 for the lines, 1 for Ctrl-Z, 5 for "after" and the literal's
  // ending zero. The literal is split because the "a" would otherwise be read as part of the hex
  // escape.
  spit(c + "/in.txt", std::string("l1\r\nl2\rx\r\nlast\r\n\x1A" "after", 23));
  FILE* f = _dos_fopen("C:\\IN.TXT", "r");
  ASSERT_NE(f, nullptr);
  char line[32];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "l1\n");
  EXPECT_EQ(ftell(f), 4);  // bytes of the file, CR included
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  // Only a CR before an LF is dropped; the one inside the line stays.
  EXPECT_STREQ(line, "l2\rx\n");
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "last\n");
  EXPECT_EQ(fgets(line, sizeof line, f), nullptr);  // Ctrl-Z ends the file
  EXPECT_TRUE(feof(f));
  EXPECT_FALSE(ferror(f));
  // The length is that of the whole file, with the CRs and what follows Ctrl-Z.
  EXPECT_EQ(_dos_filelength(f), 23);
  // Offset 4 is what ftell gave after the first line, so its values can be used to seek. The seek
  // also ends the end-of-file state, and reading goes on.
  ASSERT_EQ(fseek(f, 4, SEEK_SET), 0);
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "l2\rx\n");
  fclose(f);

  f = _dos_fopen("C:\\IN.TXT", "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  // Binary mode passes the CR through.
  EXPECT_STREQ(line, "l1\r\n");
  EXPECT_EQ(_dos_filelength(f), 23);
  fclose(f);

  f = _dos_fopen("C:\\OUT.TXT", "w");
  ASSERT_NE(f, nullptr);
  fputs("a\nb\n", f);
  fprintf(f, "%d\n", 7);
  fclose(f);
  // Each \n became CR LF, whether it was written by fputs or by fprintf.
  EXPECT_EQ(slurp(c + "/OUT.TXT"), "a\r\nb\r\n7\r\n");

  spit(c + "/app.txt", "x\r\n\x1A");
  // Appending has to take away the Ctrl-Z at the end; a line after it would never be seen when the
  // file is read as text.
  f = _dos_fopen("C:\\APP.TXT", "a");
  ASSERT_NE(f, nullptr);
  fputs("y\n", f);
  fclose(f);
  EXPECT_EQ(slurp(c + "/app.txt"), "x\r\ny\r\n");

  f = _dos_fopen("C:\\BIN.DAT", "wb");
  ASSERT_NE(f, nullptr);
  fputs("r\n", f);
  fclose(f);
  EXPECT_EQ(slurp(c + "/BIN.DAT"), "r\n");

  EXPECT_EQ(_dos_fopen("C:\\..\\x", "r"), nullptr);
  EXPECT_EQ(_dos_fopen("C:\\MISSING.TXT", "r"), nullptr);
  // The file exists, so it is the unknown mode letter that makes this fail.
  EXPECT_EQ(_dos_fopen("C:\\IN.TXT", "q"), nullptr);
}

}  // namespace
