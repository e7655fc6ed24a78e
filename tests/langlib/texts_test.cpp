// The language library's texts: each loads whole, carries exactly the
// directives its caller formats it with and formats without being cut; no
// text number is defined twice across the library's scripts; the colour
// table file names its work table as the library does.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <windows.h>

#include "langlib.h"
#include "sharedhelpers.h"
#include "testsupport.h"

namespace {

class Texts : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = langlib::load();
    ASSERT_NE(lib, 0) << "nb400lng.us is not built";
  }
  void TearDown() override { FreeLibrary(lib); }
  HINSTANCE lib = 0;
};

// The text with its one directive replaced by `value`, as wsprintf should
// give it.
std::string substituted(const std::string& format, const std::string& value) {
  const size_t at = format.find('%');
  return format.substr(0, at) + value + format.substr(at + 2);
}

TEST_F(Texts, EachTextSuitsItsCaller) {
  const std::string long_path = "C:\\" + std::string(250, 'P') + "\\" + std::string(79, 'X');
  const std::string long_title(79, 'T');
  struct Case {
    UINT id;
    const char* directives;            // what the caller passes
    std::vector<std::string> strings;  // the longest and typical string arguments
    std::vector<int> numbers;          // the same for numbers
  } cases[] = {
      // Session profile reader.
      {53, "s", {"KeyboardProfile", "KeyBuffSize", "Device-32768"}, {}},
      {54, "s", {"C:\\PROG\\DSPXLATE.US", long_path}, {}},
      {55, "", {}, {}},
      {61, "", {}, {}},
      {62, "", {}, {}},
      {83, "", {}, {}},
      {84, "", {}, {}},
      {85, "", {}, {}},
      {1487, "", {}, {}},
      {1488, "", {}, {}},
      {1541, "d", {}, {42, -32768, 32767}},
      // Shared helpers.
      {902, "", {}, {}},
      {904, "", {}, {}},
      {905, "", {}, {}},
      {921, "", {}, {}},
      {923, "", {}, {}},
      {924, "", {}, {}},
      {941, "", {}, {}},
      {942, "", {}, {}},
      {946, "s", {"Session A", long_title}, {}},
      {990, "", {}, {}},
      {1203, "d", {}, {1, 32, -32768}},
      {1481, "", {}, {}},
      // Colour editor.
      {732, "", {}, {}},
      // Menu commands, session commands and exit.
      {47, "", {}, {}},
      {56, "", {}, {}},
      {932, "", {}, {}},
      {933, "", {}, {}},
      {934, "", {}, {}},
      {935, "", {}, {}},
      {936, "", {}, {}},
      {937, "", {}, {}},
      {994, "", {}, {}},
      {1485, "", {}, {}},
      {1486, "", {}, {}},
      {1489, "", {}, {}},
      {1490, "d", {}, {1, 32}},
      {1550, "", {}, {}},
      {1551, "", {}, {}},
      {1552, "", {}, {}},
      {1553, "", {}, {}},
      {1554, "", {}, {}},
      {1598, "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string full = langlib::text(lib, c.id);
    ASSERT_FALSE(full.empty());
    // The helpers load through a 256-byte block: the text must fit whole.
    char block[kLangTextMax + 1];
    EXPECT_EQ(LoadString(lib, c.id, block, sizeof block), static_cast<int>(full.size()));
    EXPECT_EQ(langlib::directives(full), c.directives) << full;
    for (const std::string& s : c.strings) {
      char out[WSPRINTF_LIMIT];
      wsprintf(out, full.c_str(), s.c_str());
      EXPECT_EQ(out, substituted(full, s));
    }
    for (int n : c.numbers) {
      char out[WSPRINTF_LIMIT];
      wsprintf(out, full.c_str(), n);
      EXPECT_EQ(out, substituted(full, std::to_string(n)));
    }
  }
  // The error boxes' caption is cut at 31 characters.
  EXPECT_LE(langlib::text(lib, 904).size(), 31u);
}

struct Entry {
  std::string file;
  std::string text;
};

// The STRINGTABLE entries of one resource script: number, text.
std::vector<std::pair<UINT, std::string>> string_entries(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<UINT, std::string>> out;
  static const std::regex entry(R"re(^\s*(\d+)\s*,?\s*"((?:[^"]|"")*)"\s*$)re");
  static const std::regex table(R"(^\s*STRINGTABLE\b.*)"), begin(R"(^\s*(BEGIN|\{)\s*$)"),
      end(R"(^\s*(END|\})\s*$)"), doubled("\"\"");
  std::string line;
  bool in_table = false, in_block = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_match(line, table)) {
      in_table = true;
      continue;
    }
    if (in_table && std::regex_match(line, begin)) {
      in_block = true;
      continue;
    }
    if (in_block && std::regex_match(line, end)) {
      in_table = in_block = false;
      continue;
    }
    std::smatch m;
    if (in_block && std::regex_match(line, m, entry)) {
      std::string text = std::regex_replace(m[2].str(), doubled, "\"");
      out.push_back({static_cast<UINT>(std::stoul(m[1].str())), text});
    }
  }
  return out;
}

TEST_F(Texts, NoNumberIsDefinedTwice) {
  // The resource compiler keeps one of two texts of the same number without
  // a word, so the scripts are checked here.
  const std::string dir = std::string(NB_SOURCE_DIR) + "/resources/nb400lng/";
  std::map<UINT, Entry> seen;
  for (const char* file : {"nb400lng.rc", "kbtables.rc", "shell.rc"}) {
    const auto entries = string_entries(dir + file);
    EXPECT_FALSE(entries.empty()) << file;
    for (const auto& [id, text] : entries) {
      auto [it, fresh] = seen.insert({id, {file, text}});
      EXPECT_TRUE(fresh) << "text " << id << " in " << file << " and in " << it->second.file;
    }
  }
  for (const auto& [id, e] : seen) {
    if (e.text.find('\\') != std::string::npos) continue;  // escapes: compared loaded only
    EXPECT_EQ(langlib::text(lib, id), e.text) << id << " of " << e.file;
  }
  // The shell's texts come from their own script.
  for (UINT id : {53u, 84u, 732u, 902u, 946u, 1203u, 1481u, 1488u}) {
    ASSERT_TRUE(seen.count(id)) << id;
    EXPECT_EQ(seen[id].file, "shell.rc") << id;
  }
}

TEST_F(Texts, ColourTableFileNamesItsWorkTableAsTheLibraryDoes) {
  nbtest::ScopedWinDir win;
  const std::string c = win.dir.path + "/c";
  ::mkdir(c.c_str(), 0755);
  {
    std::ifstream in(nbtest::program_dir() + "/colr.att", std::ios::binary);
    ASSERT_TRUE(in) << "colr.att is not in the program directory";
    std::ofstream(c + "/colr.att", std::ios::binary) << in.rdbuf();
  }
  const char* file = "C:\\COLR.ATT";
  const std::string work = langlib::text(lib, 732);
  char value[256];
  GetPrivateProfileString("UNSAVE", "Description", "", value, sizeof value, file);
  EXPECT_EQ(value, work);
  // The editor picks the first list entry that begins with the work
  // table's description; the tables come first in that list.
  const int tables = GetPrivateProfileInt("GLOBAL", "NumberOfColorTables", -1, file);
  ASSERT_GE(tables, 1);
  auto lower = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  for (int k = 0; k <= tables; ++k) {
    const std::string section = "Table" + std::to_string(k);
    GetPrivateProfileString(section.c_str(), "Description", "", value, sizeof value, file);
    ASSERT_NE(value[0], '\0') << section;
    EXPECT_NE(lower(value).rfind(lower(work), 0), 0u) << section << ": " << value;
  }
}

}  // namespace
