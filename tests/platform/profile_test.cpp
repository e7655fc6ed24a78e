// Profile functions: reading, listing, integers, rewriting with every other
// line kept, WIN.INI and bare names, no cache, and parallel writers.
#include "win/profile.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kernel/dospath.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

// Reads the file byte for byte, so the tests can compare line ends exactly. A missing file reads
// as empty; where the difference matters, fs::exists is checked instead.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so the text
// is on disk before the next profile call.
void spit(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

struct Profile : ::testing::Test {
  nbtest::ScopedWinDir win;
  std::string w;    // the per-user folder = C:\WINDOWS
  std::string ini;  // host path of C:\TEST.INI
  void SetUp() override {
    w = win.dir.path;
    // Run before and after each test, so that drive settings do not carry over from one scratch
    // folder to the next.
    nbwin::dos::reset();
    ini = w + "/c/TEST.INI";
    std::string host;
    // Called for its effect: it makes the folder behind C:, without which spit() could not create
    // the file. The returned host path is not used.
    ASSERT_EQ(nbwin::dos::to_host("C:\\TEST.INI", host), 0);  // creates C:
  }
  void TearDown() override { nbwin::dos::reset(); }
};

// Holds the awkward cases side by side: a second section whose name differs just in case, lines
// ending in LF alone, a header without its closing bracket, a commented key, a line without "=",
// and names with ANSI letters above 127.
const char kFixture[] =
    "; settings\r\n"
    "[Common]\r\n"
    "Language = ENU  \r\n"
    "Empty=\r\n"
    "  Spaced Key  =  value with blanks  \r\n"
    "Quoted=\"  keep inner  \"\r\n"
    "Single='x'\r\n"
    "Number=42\r\n"
    "Negative=-1\r\n"
    "Trailing=12abc\r\n"
    "NotNum=abc\r\n"
    "Plus=+7\r\n"
    "Long=0123456789\r\n"
    "junk line without equals\r\n"
    ";Hidden=1\r\n"
    "[common]\r\n"
    "Language=second section is not read\r\n"
    "[Display]\n"
    "KeyboardProfile=kb101.??\n"
    "[NoClose\r\n"
    "A=1\r\n"
    "[Caf\xE9]\r\n"
    "\xC9t\xE9=1\r\n";

TEST_F(Profile, GetPrivateProfileString) {
  spit(ini, kFixture);
  // The size counts the closing NUL: with 5, "0123456789" comes back as "0123" and 4. Blanks
  // around names and values are dropped, as are those at the end of a default, while one pair of
  // quotes is removed and protects the blanks inside. A null default acts as an empty one.
  struct {
    const char* section;
    const char* key;
    const char* def;
    int size;
    const char* want;
    int ret;
  } cases[] = {
      {"Common", "Language", "d", 80, "ENU", 3},
      {"COMMON", "language", "d", 80, "ENU", 3},
      {"  Common ", " Language ", "d", 80, "ENU", 3},
      {"Common", "Spaced Key", "d", 80, "value with blanks", 17},
      {"Common", "Quoted", "d", 80, "  keep inner  ", 14},
      {"Common", "Single", "d", 80, "x", 1},
      {"Common", "Empty", "d", 80, "", 0},
      {"Common", "Missing", "dflt  ", 80, "dflt", 4},
      {"Common", "Missing", nullptr, 80, "", 0},
      {"Nowhere", "Language", "d", 80, "d", 1},
      {"Common", "Long", "d", 5, "0123", 4},
      {"Common", "Long", "d", 1, "", 0},
      {"Common", "Missing", "default", 4, "def", 3},
      {"Common", "Hidden", "d", 80, "d", 1},
      {"Common", ";Hidden", "d", 80, "d", 1},
      {"Common", "junk line without equals", "d", 80, "d", 1},
      {"Display", "KeyboardProfile", "d", 80, "kb101.??", 8},
      {"NoClose", "A", "d", 80, "1", 1},
      {"CAF\xC9", "\xE9T\xC9", "d", 80, "1", 1},  // ANSI letters fold too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    char buf[80];
    // Filled with a visible character so that a missing terminator shows up as trailing # signs.
    std::memset(buf, '#', sizeof buf);
    int n = GetPrivateProfileString(c.section, c.key, c.def, buf, c.size, "C:\\TEST.INI");
    EXPECT_EQ(n, c.ret);
    EXPECT_STREQ(buf, c.want);
  }
  char buf[8] = "#######";
  // With size 0 there is no room even for a NUL, so the buffer must stay untouched.
  EXPECT_EQ(GetPrivateProfileString("Common", "Language", "d", buf, 0, "C:\\TEST.INI"), 0);
  EXPECT_EQ(buf[0], '#');
  // A file that does not exist gives the default, just as a missing key does.
  EXPECT_EQ(GetPrivateProfileString("Common", "Language", "dflt", buf, 8, "C:\\NONE.INI"), 4);
  EXPECT_STREQ(buf, "dflt");
  // The buffer's own text as the default, as programs pass it.
  char same[16] = "keep me  ";
  EXPECT_EQ(GetPrivateProfileString("Common", "Missing", same, same, 16, "C:\\TEST.INI"), 7);
  EXPECT_STREQ(same, "keep me");
  std::strcpy(same, "0123456789");
  // Here the default overlaps the buffer two characters in. It must be taken in full before
  // anything is written: "23456789" cut to four characters gives "2345".
  EXPECT_EQ(GetPrivateProfileString("Common", "Missing", same + 2, same, 5, "C:\\TEST.INI"), 4);
  EXPECT_STREQ(same, "2345");
}

TEST_F(Profile, ListsKeysAndSections) {
  spit(ini, kFixture);
  // The length is given because the text has NULs inside and would otherwise end at the first. The
  // commented key and the line without "=" are not listed, nor is anything from the second
  // section.
  const std::string keys("Language\0Empty\0Spaced Key\0Quoted\0Single\0Number\0Negative\0"
                         "Trailing\0NotNum\0Plus\0Long\0",
                         82);
  const std::string sections("Common\0common\0Display\0NoClose\0Caf\xE9\0", 34);
  // A list ends with two NULs, so a short buffer holds size - 2 characters. With 12 that is
  // "Language", its NUL and "E", and the result is 10; with 2 nothing fits and it is 0.
  struct {
    const char* section;
    int size;
    std::string want;  // including the final NUL(s) written
    int ret;
  } cases[] = {
      {"common", 200, keys + '\0', 82},
      {"common", 12, std::string("Language\0E\0\0", 12), 10},
      {"common", 2, std::string("\0\0", 2), 0},
      {"Display", 200, std::string("KeyboardProfile\0\0", 17), 16},
      {"Nowhere", 200, std::string("\0\0", 2), 0},
      {nullptr, 200, sections + '\0', 35},
      {nullptr, 9, std::string("Common\0\0\0", 9), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section ? c.section : "(sections)");
    char buf[200];
    std::memset(buf, '#', sizeof buf);
    // A null key asks for the key names, and a null section for the section names. The default
    // plays no part: an unknown section gives an empty list.
    int n = GetPrivateProfileString(c.section, nullptr, "d", buf, c.size, "C:\\TEST.INI");
    EXPECT_EQ(n, c.ret);
    // Compares by length, so the NULs between and after the names are checked too.
    EXPECT_EQ(std::string(buf, c.want.size()), c.want);
  }
}

TEST_F(Profile, GetPrivateProfileInt) {
  spit(ini, kFixture);
  // Reading stops at the first character that is not a digit: "12abc" gives 12 and "abc" gives 0.
  // An empty value counts as missing and gives the default. Leading zeros do not mean octal, so
  // "0123456789" is 123456789.
  struct {
    const char* key;
    int def;
    int want;
  } cases[] = {
      {"Number", 5, 42},   {"Negative", 5, -1}, {"Trailing", 5, 12}, {"NotNum", 5, 0},
      {"Empty", 5, 5},     {"Missing", -5, -5}, {"Plus", 5, 7},      {"Long", 5, 123456789},
      {"Language", 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The function returns an unsigned number; the cast brings -1 back for the comparison.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("common", c.key, c.def, "C:\\TEST.INI")),
              c.want);
  }
  EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("Common", "Number", 9, "C:\\NONE.INI")), 9);
}

// One rewrite: the file before, the call, and the exact bytes expected after. A null value deletes
// the key, and a null key as well deletes the section.
struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* section;
  const char* key;
  const char* value;
  bool ok;
  const char* after;  // nullptr: no file
};

TEST_F(Profile, WritePrivateProfileStringKeepsOtherLines) {
  // The comparisons are of whole files, so each row also shows what must not change: the indent
  // and spelling of a replaced key, comments, blank lines, and the kind of line end in use. A
  // value is cut at its first line break, so it cannot add a section; a line break in a key is
  // refused outright.
  const WriteCase cases[] = {
      {"replace keeps the key's spelling and everything else",
       "; c\r\n[A]\r\nx=1\r\n  Y = 2\r\n\r\n[B]\r\nz=3\r\n", "a", "y", "new", true,
       "; c\r\n[A]\r\nx=1\r\n  Y=new\r\n\r\n[B]\r\nz=3\r\n"},
      {"a new key follows the section's last line", "[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\nz=3\r\n",
       "A", "w", "9", true, "[A]\r\nx=1\r\n; note\r\nw=9\r\n\r\n[B]\r\nz=3\r\n"},
      {"a new section goes at the end after a blank line", "[A]\r\nx=1\r\n", "C", "k", "v",
       true, "[A]\r\nx=1\r\n\r\n[C]\r\nk=v\r\n"},
      {"a last line without a line end gets one", "[A]\r\nx=1", "A", "y", "2", true,
       "[A]\r\nx=1\r\ny=2\r\n"},
      {"delete a key", "[A]\r\nx=1\r\ny=2\r\n", "A", "X", nullptr, true, "[A]\r\ny=2\r\n"},
      {"delete a section with its comments", "[A]\r\nx=1\r\n; in a\r\n[B]\r\nz=3\r\n", "a",
       nullptr, nullptr, true, "[B]\r\nz=3\r\n"},
      {"delete a missing key leaves the file", "[A]\r\nx=1", "A", "q", nullptr, true,
       "[A]\r\nx=1"},
      {"LF line ends stay", "[A]\nx=1\n", "A", "x", "2", true, "[A]\nx=2\n"},
      {"text after Ctrl-Z stays at the end", "[A]\r\nx=1\r\n\x1A", "B", "k", "v", true,
       "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n\x1A"},
      {"a line break ends the value", "[A]\r\nx=1\r\n", "A", "x", "a\r\n[Evil]\r\nk=v", true,
       "[A]\r\nx=a\r\n"},
      {"blanks of a value are written", "[A]\r\n", "A", "x", "  v ", true, "[A]\r\nx=  v \r\n"},
      {"duplicate keys collapse into the one set", "[A]\r\nx=1\r\nx=2\r\n", "A", "x", "3",
       true, "[A]\r\nx=3\r\n"},
      {"only the first of two sections is set", "[A]\r\nx=1\r\n[a]\r\ny=2\r\n", "A", "y", "3",
       true, "[A]\r\nx=1\r\ny=3\r\n[a]\r\ny=2\r\n"},
      {"the file is created", nullptr, "A", "x", "1", true, "[A]\r\nx=1\r\n"},
      {"deleting creates no file", nullptr, "A", "x", nullptr, true, nullptr},
      {"= in a key is refused", "[A]\r\n", "A", "a=b", "1", false, "[A]\r\n"},
      {"] in a section is refused", "[A]\r\n", "A]x", "k", "1", false, "[A]\r\n"},
      {"an empty key is refused", "[A]\r\n", "A", " ", "1", false, "[A]\r\n"},
      {"a line break in a key is refused", "[A]\r\n", "A", "k\r\n[B]", "1", false, "[A]\r\n"},
      {"a NULL section with a key is refused", "[A]\r\n", nullptr, "k", "1", false, "[A]\r\n"},
      {"all NULL only flushes", "[A]\r\n", nullptr, nullptr, nullptr, true, "[A]\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from its own state, without the file left by the row before; remove does not
    // complain if there is none.
    fs::remove(ini);
    if (c.before) spit(ini, c.before);
    // An existing file is found in any case; a new one gets the case given.
    const char* name = c.before ? "c:\\test.ini" : "C:\\TEST.INI";
    EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, name),
              c.ok ? TRUE : FALSE);
    if (c.after) {
      EXPECT_EQ(slurp(ini), c.after);
    } else {
      // Deleting a key from a file that does not exist succeeds without creating it.
      EXPECT_FALSE(fs::exists(ini));
    }
  }
  // The folder is missing, so the write fails.
  EXPECT_FALSE(WritePrivateProfileString("A", "x", "1", "C:\\NO\\SUCH\\DIR.INI"));
}

TEST_F(Profile, RewriteKeepsModeAndLeavesNoTemporaryFiles) {
  spit(ini, "[A]\r\nx=1\r\n");
  ::chmod(ini.c_str(), 0600);
  // The mode was narrowed to 0600 first. A rewrite that put a new file in place with default
  // permissions would normally show up in the stat below.
  ASSERT_TRUE(WritePrivateProfileString("A", "x", "2", "C:\\TEST.INI"));
  struct stat st {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(w + "/c")) names.insert(e.path().filename());
  // The lock file stays beside the INI file after the write; any other name would be a leftover.
  EXPECT_EQ(names, (std::set<std::string>{"TEST.INI", "TEST.INI.lock"}));

  // A read-only file is not replaced behind its back.
  ::chmod(ini.c_str(), 0444);
  if (::access(ini.c_str(), W_OK) != 0) {  // root may write anything
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "3", "C:\\TEST.INI"));
    EXPECT_EQ(slurp(ini), "[A]\r\nx=2\r\n");
  }
}

// A write that would make the file larger than an INI file may be fails and
// leaves it as it was; deleting always works, even in a file already too
// large (written by other means).
TEST_F(Profile, WritesNeverMakeAFileTheReaderRefuses) {
  spit(ini, "[A]\r\nx=1\r\n");
  // 17 << 20 is 17,825,792 characters, more than the size limit allows for a whole file.
  const std::string huge(17u << 20, 'v');
  EXPECT_FALSE(WritePrivateProfileString("A", "big", huge.c_str(), "C:\\TEST.INI"));
  EXPECT_EQ(slurp(ini), "[A]\r\nx=1\r\n");
  EXPECT_EQ(GetPrivateProfileInt("A", "x", 0, "C:\\TEST.INI"), 1u);
  // The refused write leaves the file usable: a small one right after it works.
  ASSERT_TRUE(WritePrivateProfileString("A", "y", "2", "C:\\TEST.INI"));

  spit(ini, "[A]\r\nx=1\r\nbig=" + huge + "\r\n");
  // The key is there, but a file over the limit is not read, so the default 0 comes back instead
  // of 1.
  EXPECT_EQ(GetPrivateProfileInt("A", "x", 0, "C:\\TEST.INI"), 0u) << "too large to read";
  EXPECT_FALSE(WritePrivateProfileString("A", "more", "1", "C:\\TEST.INI"));
  // Deletion has to work on a file the reader refuses, since it is the way to bring it back under
  // the limit. The other lines survive it.
  ASSERT_TRUE(WritePrivateProfileString("A", "big", nullptr, "C:\\TEST.INI"));
  EXPECT_EQ(slurp(ini), "[A]\r\nx=1\r\n");
  EXPECT_EQ(GetPrivateProfileInt("A", "x", 0, "C:\\TEST.INI"), 1u);
}

// A FIFO in an INI file's place would hold the reader until a writer came.
TEST_F(Profile, AFifoReadsAsMissingAndRefusesWrites) {
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  char buf[16];
  // Must return at once with the default; a plain blocking open would leave the test hanging here.
  EXPECT_EQ(GetPrivateProfileString("A", "x", "dflt", buf, sizeof buf, "C:\\TEST.INI"), 4);
  EXPECT_EQ(GetPrivateProfileInt("A", "x", 9, "C:\\TEST.INI"), 9u);
  EXPECT_FALSE(WritePrivateProfileString("A", "x", "1", "C:\\TEST.INI"));
  struct stat st {};
  // lstat looks at the entry itself and shows that the refused write did not put a regular file in
  // its place.
  ASSERT_EQ(::lstat(ini.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The lock file beside an INI file is never followed through a link.
TEST_F(Profile, TheLockFileIsNoLink) {
  nbtest::ScratchDir outside;
  spit(ini, "[A]\r\nx=1\r\n");
  // The link's target does not exist, so opening the lock through the link with permission to
  // create would make that file. Its absence below shows the link was not followed.
  fs::create_symlink(outside.path + "/made.lock", ini + ".lock");
  EXPECT_FALSE(WritePrivateProfileString("A", "x", "2", "C:\\TEST.INI"));
  EXPECT_FALSE(fs::exists(outside.path + "/made.lock"));
  // Without its lock the write must fail before it changes the INI file.
  EXPECT_EQ(slurp(ini), "[A]\r\nx=1\r\n");
}

TEST_F(Profile, WinIniAndBareNamesLieInTheWindowsDirectory) {
  spit(w + "/win.ini", "[intl]\r\nsList=;\r\n");
  char buf[32];
  // Section and key are matched without regard to case, in win.ini as in private files.
  EXPECT_EQ(GetProfileString("Intl", "SLIST", ",", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, ";");
  ASSERT_TRUE(WriteProfileString("Nimbo!AS400", "ConfigDir", "C:\\NB400\\USER\\"));
  // The new section is added after a blank line, and the backslash at the end of the value is
  // written as it is, not taken as an escape.
  EXPECT_EQ(slurp(w + "/win.ini"),
            "[intl]\r\nsList=;\r\n\r\n[Nimbo!AS400]\r\nConfigDir=C:\\NB400\\USER\\\r\n");
  // The section exists but the key does not, so the default is returned.
  EXPECT_EQ(static_cast<int>(GetProfileInt("intl", "iMeasure", 1)), 1);

  // A name without a folder goes to the Windows directory, not to the root of C:.
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "7", "SYSTEM.INI"));
  EXPECT_EQ(slurp(w + "/SYSTEM.INI"), "[S]\r\nk=7\r\n");
  // The full path, in another case, reaches the same file.
  EXPECT_EQ(GetPrivateProfileInt("s", "K", 0, "C:\\WINDOWS\\system.ini"), 7u);
}

TEST_F(Profile, EveryCallReadsTheFile) {
  spit(ini, "[A]\r\nx=1\r\n");
  EXPECT_EQ(GetPrivateProfileInt("A", "x", 0, "C:\\TEST.INI"), 1u);
  // Changes the file behind the profile functions' back; a cached copy would still answer 1.
  spit(ini, "[A]\r\nx=2\r\n");
  EXPECT_EQ(GetPrivateProfileInt("A", "x", 0, "C:\\TEST.INI"), 2u);
  ASSERT_TRUE(WritePrivateProfileString("A", "y", "3", "C:\\TEST.INI"));
  // The write also started from the file's current content: x is 2, not the value seen by the
  // first read.
  EXPECT_EQ(slurp(ini), "[A]\r\nx=2\r\ny=3\r\n");
}

TEST_F(Profile, ParallelWritersLoseNothing) {
  constexpr int kChildren = 6;
  constexpr int kKeys = 40;
  spit(ini, "; shared by several programs\r\n[Keep]\r\nx=1\r\n");
  pid_t pids[kChildren];
  for (int c = 0; c < kChildren; ++c) {
    // Separate processes, not threads, so the writers can share nothing but the file and its lock.
    pids[c] = fork();
    ASSERT_GE(pids[c], 0);
    if (pids[c] == 0) {
      // A child reports through its exit status, because a failed expectation recorded in its own
      // memory would not reach the parent.
      bool ok = true;
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "p" + std::to_string(c) + "k" + std::to_string(k);
        std::string own = "Child" + std::to_string(c);
        // The call stands before "&& ok", so it still runs after an earlier failure and each key
        // is attempted.
        ok = WritePrivateProfileString("Shared", key.c_str(), key.c_str(), "C:\\TEST.INI") && ok;
        ok = WritePrivateProfileString(own.c_str(), key.c_str(), "v", "C:\\TEST.INI") && ok;
      }
      // Ends the child without running destructors or exit handlers, which could otherwise clean
      // up the folder that the parent and the other children still use.
      _exit(ok ? 0 : 1);
    }
  }
  // All children are waited for before the file is read, so the checks below see its final state.
  for (pid_t p : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Each child wrote to a section that all of them share and to one of its own. A rewrite based on
  // stale content would have dropped another child's key from either.
  for (int c = 0; c < kChildren; ++c) {
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "p" + std::to_string(c) + "k" + std::to_string(k);
      std::string own = "Child" + std::to_string(c);
      char buf[32];
      GetPrivateProfileString("Shared", key.c_str(), "", buf, sizeof buf, "C:\\TEST.INI");
      EXPECT_EQ(std::string(buf), key);
      GetPrivateProfileString(own.c_str(), key.c_str(), "", buf, sizeof buf, "C:\\TEST.INI");
      EXPECT_STREQ(buf, "v") << own << " " << key;
    }
  }
  // Well formed: every line a comment, a header or a key, each key once.
  std::istringstream lines(slurp(ini));
  std::string line;
  std::set<std::string> seen;
  std::string section;
  int count = 0;
  while (std::getline(lines, line)) {
    // getline removes the LF, so even a blank line still holds its CR here. An empty string would
    // mean a bare LF.
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    ASSERT_NE(line.find('='), std::string::npos) << line;
    // The header is part of the entry, as in "[Shared]p0k0", because the same key also stands in
    // the child's own section. insert gives false for a repeat.
    EXPECT_TRUE(seen.insert(section + line.substr(0, line.find('='))).second) << line;
    ++count;
  }
  // The 1 is x in [Keep], written before the children started; 1 + 2 * 6 * 40 = 481.
  EXPECT_EQ(count, 1 + 2 * kChildren * kKeys);
}

}  // namespace
