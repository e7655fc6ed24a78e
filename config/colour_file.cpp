// colr.att: the colour value codec, the near-grey rule, tables by number
// (list, read, write, add), the conversion of old description keys, the
// deletion as a text transform written atomically, and the device side in
// NB400.INI (in-use test, renumbering, assignment).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "colour.h"
#include "win/dospath.h"
#include "win/file.h"
#include "win/profile.h"

namespace {

constexpr char kGlobal[] = "GLOBAL";
constexpr char kCount[] = "NumberOfColorTables";
constexpr char kUpdateVer[] = "UpdateVer";
constexpr char kDescription[] = "Description";
constexpr char kOldDescription[] = "Discription";
constexpr char kWorkSection[] = "UNSAVE";
constexpr char kTablePrefix[] = "Table";
constexpr long kDeleteLimit = 32000;   // the rewrite refuses files this large
constexpr int kMaxListedTables = 255;  // a hand-edited count cannot make a huge list
constexpr int kMaxDevice = 32;
// Text that no value can hold: tells a missing key from an empty one.
constexpr char kAbsent[] = "\x01\x02";

std::string key_name(int i) {
  static const char digits[] = "0123456789ABCDEF";
  std::string k = "CLRX0";
  k += digits[i & 15];
  return k;
}

std::string table_section(int number) {
  return number < 0 ? std::string(kWorkSection) : kTablePrefix + std::to_string(number);
}

// Returns false for a missing key and then leaves out untouched, so a caller can put a default
// there beforehand. A key with an empty value returns true. The size counts the closing zero, so a
// longer value is cut to size - 1 characters.
bool read_key(const std::string& file, const std::string& section, const char* key, std::string& out,
              int size = 128) {
  std::string buf(static_cast<size_t>(size), '\0');
  GetPrivateProfileString(section.c_str(), key, kAbsent, buf.data(), size, file.c_str());
  buf.resize(std::strlen(buf.c_str()));
  if (buf == kAbsent) return false;
  out = buf;
  return true;
}

bool write_key(const std::string& file, const std::string& section, const char* key, const char* value) {
  return WritePrivateProfileString(section.c_str(), key, value, file.c_str()) != 0;
}

// A decimal number of the whole text; -1 when it is not one.
int parse_number(const std::string& text) {
  // Blanks around the digits are allowed, a sign or other text is not: " 12 " gives 12, while
  // "12a" and "-3" give -1.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
  long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    // Tested after each digit, so v cannot overflow however long the text is; 99999 is the largest
    // number accepted.
    if (v > 99999) return -1;
  }
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i == text.size() ? static_cast<int>(v) : -1;
}

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// "Table<k>" (any case) -> k, else -1.
int table_number_of(std::string_view name) {
  const size_t n = std::strlen(kTablePrefix);
  // The bare word Table has no number and is refused here. The rest goes through parse_number, so
  // Table07 and Table 7 both give 7.
  if (name.size() <= n || !iequal(name.substr(0, n), kTablePrefix)) return -1;
  return parse_number(std::string(name.substr(n)));
}

std::string ini_device_section(int device) { return "Device" + std::to_string(device); }

// The display devices to look at: DevList when NB400.INI has one, else
// every number a device can have, so that a gap in the numbers hides none.
std::vector<int> display_devices(const std::string& ini) {
  // Two passes: collect candidate device numbers, then keep those whose DevType is Display in any
  // case. A DevList that is present but empty gives no devices, not the full scan.
  std::vector<int> numbers;
  std::string list;
  if (read_key(ini, "Common", "DevList", list, 256)) {
    size_t i = 0;
    while (i < list.size()) {
      while (i < list.size() && !std::isdigit(static_cast<unsigned char>(list[i]))) ++i;
      int v = 0;
      bool any = false;
      while (i < list.size() && std::isdigit(static_cast<unsigned char>(list[i]))) {
        v = std::min(v * 10 + (list[i] - '0'), 1000);
        any = true;
        ++i;
      }
      // Repeated numbers are dropped. RenumberDeviceColorTables lowers the table once per number
      // in the result, so with a device listed twice its table would go down by two.
      if (any && v >= 1 && v <= kMaxDevice && std::find(numbers.begin(), numbers.end(), v) == numbers.end())
        numbers.push_back(v);
    }
  } else {
    for (int n = 1; n <= kMaxDevice; ++n) numbers.push_back(n);
  }
  std::vector<int> displays;
  for (int n : numbers) {
    std::string type;
    if (read_key(ini, ini_device_section(n), "DevType", type, 20) && iequal(type, "Display")) displays.push_back(n);
  }
  return displays;
}

// Whole-file replacement: a temporary file beside the target, renamed over it.
bool replace_file(const std::string& path, std::string_view bytes) {
  // The temporary file is made in the target's own directory, so the rename stays on one drive:
  // C:\NB\COLR.ATT gives C:\NB\COLRATT.$$$.
  std::string tmp = path;
  const size_t cut = tmp.find_last_of("\\:");
  tmp = (cut == std::string::npos ? std::string() : tmp.substr(0, cut + 1)) + "COLRATT.$$$";
  HFILE f = _lcreat(tmp.c_str(), 0);
  if (f == HFILE_ERROR) return false;
  const long written = _hwrite(f, bytes.data(), static_cast<long>(bytes.size()));
  const bool closed = _lclose(f) != HFILE_ERROR;
  // The tests run in this order, so the target is replaced only after a complete write and a good
  // close. On failure the temporary file is removed.
  if (written != static_cast<long>(bytes.size()) || !closed || _dos_replace(tmp.c_str(), path.c_str()) != 0) {
    _dos_remove(tmp.c_str());
    return false;
  }
  return true;
}

// The lock the profile functions take beside an INI file while they rewrite
// it, held here across the whole read and rewrite of the deletion so that
// no profile write in between is lost.
struct ProfileFileLock {
  int fd = -1;
  explicit ProfileFileLock(const std::string& dos_path) {
    std::string host;
    if (nbwin::dos::to_host(dos_path, host) != 0) return;
    // O_NOFOLLOW refuses a symbolic link as the lock file, and O_NONBLOCK keeps the open from
    // waiting on a pipe. The fstat below then accepts a regular file only.
    fd = ::open((host + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
    }
    while (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      fd = -1;
    }
  }
  ~ProfileFileLock() {
    if (fd >= 0) ::close(fd);
  }
  ProfileFileLock(const ProfileFileLock&) = delete;
  ProfileFileLock& operator=(const ProfileFileLock&) = delete;
};

}  // namespace

const char kColourTablesAddedKey[] = "TablesAdded";

ColourElement colour_element(int r, int g, int b) {
  ColourElement e;
  e.red = static_cast<uint16_t>(std::clamp(r, 0, 255));
  e.green = static_cast<uint16_t>(std::clamp(g, 0, 255));
  e.blue = static_cast<uint16_t>(std::clamp(b, 0, 255));
  e.packed = RGB(e.red, e.green, e.blue);
  return e;
}

ColourElement colour_element(COLORREF c) { return colour_element(GetRValue(c), GetGValue(c), GetBValue(c)); }

// ---- Values ----------------------------------------------------------------------

int ParseHexByte(char high, char low) {
  // A character that is not a hex digit counts as 0 and is not reported: 7F gives 7 * 16 + 15 =
  // 127, G1 gives 1.
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;  // typed by hand
    return 0;
  };
  return digit(high) * 16 + digit(low);
}

std::string colour_value_text(COLORREF c) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (int v : {int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))}) {
    s += digits[v >> 4];
    s += digits[v & 15];
    s += ' ';
  }
  return s;
}

COLORREF colour_value_parse(const char* text) {
  if (!text) return 0;
  const size_t n = std::strlen(text);
  // The parts sit at the fixed positions that colour_value_text writes. A pair counts only when
  // both characters lie inside the text: "FF 80" gives red 255, green 128 and blue 0, and an empty
  // text gives black.
  auto byte_at = [&](size_t at) { return at + 1 < n ? ParseHexByte(text[at], text[at + 1]) : 0; };
  return RGB(byte_at(0), byte_at(3), byte_at(6));
}

bool colour_is_near_grey(int r, int g, int b) {
  // Adds the distance of each part from 178 to the spread between the parts. Pure greys from 145
  // to 211 pass, as 3 * 33 = 99; 212 gives 102 and fails. (200, 178, 150) gives 22 + 0 + 28 + 22 +
  // 28 = 100 and just fails.
  return std::abs(r - 178) + std::abs(g - 178) + std::abs(b - 178) + std::abs(r - g) + std::abs(b - g) < 100;
}

COLORREF colour_near_grey_rule(COLORREF c) {
  return colour_is_near_grey(GetRValue(c), GetGValue(c), GetBValue(c)) ? RGB(192, 192, 192) : c;
}

// ---- Tables ---------------------------------------------------------------------

int colour_table_count(const std::string& colr_path) {
  // The stored count is the highest table number, so a count of 3 means Table0 to Table3. A
  // missing key and a value that is no number both give -1.
  std::string v;
  if (!read_key(colr_path, kGlobal, kCount, v, 16)) return -1;
  const int n = parse_number(v);
  return n;
}

ColourFileResult colour_table_names(const std::string& colr_path, std::vector<ColourTableName>& out) {
  out.clear();
  const int n = colour_table_count(colr_path);
  if (n < 0) return ColourFileResult::NoCount;
  bool all_named = true;
  for (int k = 0; k <= std::min(n, kMaxListedTables); ++k) {
    ColourTableName t;
    t.number = k;
    // A table without a description is still listed, with an empty text, so that positions in out
    // match table numbers. NoTable then says that at least one name is missing; the list is filled
    // all the same.
    if (!read_key(colr_path, table_section(k), kDescription, t.description) || t.description.empty())
      all_named = false;
    out.push_back(std::move(t));
  }
  return all_named ? ColourFileResult::Ok : ColourFileResult::NoTable;
}

ColourFileResult colour_table_read(const std::string& colr_path, int number,
                                   std::array<COLORREF, kColourTableColours>& out) {
  std::string v;
  // The work table has no name of its own; a table must have one.
  if (number >= 0 && !read_key(colr_path, table_section(number), kDescription, v)) return ColourFileResult::NoTable;
  for (int i = 0; i < kColourTableColours; ++i) {
    // read_key leaves v alone when the key is missing, so without the clear a missing colour would
    // repeat the one before it. Cleared, it reads as black.
    v.clear();
    read_key(colr_path, table_section(number), key_name(i).c_str(), v, 40);
    out[static_cast<size_t>(i)] = colour_value_parse(v.c_str());
  }
  return ColourFileResult::Ok;
}

// The near-grey rule is applied to the caller's array too, so after Ok it holds what was stored.
// Keys are written one at a time; a failure leaves the earlier ones in place.
ColourFileResult colour_table_write(const std::string& colr_path, int number,
                                    std::array<COLORREF, kColourElements>& colours) {
  const std::string section = table_section(number);
  for (int i = 0; i < kColourElements; ++i) {
    COLORREF& c = colours[static_cast<size_t>(i)];
    c = colour_near_grey_rule(c);
    if (!write_key(colr_path, section, key_name(i).c_str(), colour_value_text(c).c_str()))
      return ColourFileResult::WriteFailed;
  }
  return ColourFileResult::Ok;
}

ColourFileResult colour_table_add(const std::string& colr_path, const std::string& name,
                                  std::array<COLORREF, kColourElements>& colours, int& number) {
  const int n = colour_table_count(colr_path);
  if (n < 0) return ColourFileResult::NoCount;   // a new table would land on an existing one
  if (n > kMaxColourTables) return ColourFileResult::Refused;
  // A count of 4 means that Table4 is the last, so the new one is Table5. number is set before the
  // writes and stands for a finished table only when Ok is returned.
  number = n + 1;
  const std::string section = table_section(number);
  // A section left behind by an earlier, interrupted add is replaced whole.
  WritePrivateProfileString(section.c_str(), nullptr, nullptr, colr_path.c_str());
  if (!write_key(colr_path, section, kDescription, name.c_str())) return ColourFileResult::WriteFailed;
  if (ColourFileResult r = colour_table_write(colr_path, number, colours); r != ColourFileResult::Ok) return r;
  // The keys beyond the editor's nine come from the first table.
  for (int i = kColourElements; i < kColourTableColours; ++i) {
    // Stays as it is when Table0 lacks the key, which stores black.
    std::string v = "00 00 00 ";
    read_key(colr_path, table_section(0), key_name(i).c_str(), v, 40);
    if (!write_key(colr_path, section, key_name(i).c_str(), v.c_str())) return ColourFileResult::WriteFailed;
  }
  // The count last: until here the file still lists only the old tables.
  if (!write_key(colr_path, kGlobal, kCount, std::to_string(number).c_str())) return ColourFileResult::WriteFailed;
  return ColourFileResult::Ok;
}

bool colour_file_convert(const std::string& colr_path) {
  std::string v;
  if (read_key(colr_path, kGlobal, kUpdateVer, v, 16) && parse_number(v) > 0) return false;
  // Without a count this is -1: the loop over the tables does not run and only the work section is
  // converted.
  const int n = std::min(colour_table_count(colr_path), kMaxListedTables);
  auto move_key = [&](const std::string& section) {
    std::string old;
    if (!read_key(colr_path, section, kOldDescription, old)) return;
    write_key(colr_path, section, kOldDescription, nullptr);
    write_key(colr_path, section, kDescription, old.c_str());
  };
  for (int k = 0; k <= n; ++k) move_key(table_section(k));
  move_key(kWorkSection);
  // Written last, so a conversion that stops halfway is started again at the next call; sections
  // already moved no longer have the old key and are passed over.
  write_key(colr_path, kGlobal, kUpdateVer, "101");
  return true;
}

// ---- Deletion ---------------------------------------------------------------------

std::string colour_delete_transform(const std::string& text, int deleted) {
  // Works line by line on the text alone. Deleting 2 from Table0 to Table4 drops the section
  // Table2, turns Table3 and Table4 into Table2 and Table3, and lowers NumberOfColorTables from 4
  // to 3. The count goes down whether or not the section is found, so the number passed must be
  // that of an existing table.
  std::string out;
  out.reserve(text.size());
  bool skipping = false, in_global = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + at, end - at);
    at = end;
    // The line without its end, blanks trimmed.
    std::string_view body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    const std::string_view eol = line.substr(body.size());
    std::string_view trimmed = body;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    if (!trimmed.empty() && trimmed.front() == '[') {
      const size_t close = trimmed.find(']');
      std::string_view name = trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      in_global = iequal(name, kGlobal);
      const int k = table_number_of(name);
      // Headings that are not numbered tables give -1, so deleted must not be negative or they
      // would all be dropped.
      skipping = k == deleted;
      if (skipping) continue;
      if (k > deleted) {
        // Only the number changes; the rest of the line stays as written.
        size_t digits = static_cast<size_t>(name.data() - line.data()) + std::strlen(kTablePrefix);
        while (digits < line.size() && !std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
        size_t end_digits = digits;
        while (end_digits < line.size() && std::isdigit(static_cast<unsigned char>(line[end_digits]))) ++end_digits;
        // name is a view into line, so its offset finds the digits. Deleting 5 turns [Table12]
        // into [Table11], with blanks and line end copied as they were.
        out += line.substr(0, digits);
        out += std::to_string(k - 1);
        out += line.substr(end_digits);
        continue;
      }
    } else if (skipping) {
      continue;
    } else if (in_global) {
      const size_t eq = trimmed.find('=');
      if (eq != std::string_view::npos) {
        std::string_view key = trimmed.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        const int value = parse_number(std::string(trimmed.substr(eq + 1)));
        // A count of 0 is left alone, so it cannot become negative. TablesAdded is lowered only
        // from 3 upward, so this step never takes it below 2.
        const bool count = iequal(key, kCount) && value > 0;
        const bool added = iequal(key, kColourTablesAddedKey) && value > 2;
        if (count || added) {
          out += key;
          out += '=';
          out += std::to_string(value - 1);
          out += eol;
          continue;
        }
      }
    }
    out += line;
  }
  return out;
}

ColourFileResult DeleteColorTableSection(const std::string& colr_path, int table) {
  if (table < 0) return ColourFileResult::Refused;
  // Taken before the file is opened and held until the function returns, which is after
  // replace_file has finished.
  ProfileFileLock lock(colr_path);
  FILE* f = _dos_fopen(colr_path.c_str(), "rb");
  if (!f) return ColourFileResult::NoFile;
  const long size = _dos_filelength(f);
  if (size < 0 || size >= kDeleteLimit) {
    fclose(f);
    return size < 0 ? ColourFileResult::NoFile : ColourFileResult::TooLarge;
  }
  std::string text(static_cast<size_t>(size), '\0');
  const size_t got = size ? fread(text.data(), 1, text.size(), f) : 0;
  fclose(f);
  // A short read stops here; going on would replace the file with a cut copy.
  if (got != text.size()) return ColourFileResult::NoFile;
  return replace_file(colr_path, colour_delete_transform(text, table)) ? ColourFileResult::Ok
                                                                       : ColourFileResult::WriteFailed;
}

// ---- Devices in NB400.INI ---------------------------------------------------------

int colour_device_table(const std::string& ini_path, int device) {
  std::string v;
  if (!read_key(ini_path, ini_device_section(device), "ColorTable", v, 21)) return -1;
  return table_number_of(v);
}

bool colour_assign_table(const std::string& ini_path, int device, int number) {
  // Device numbers start at 1, and the work table cannot be assigned, since a negative number
  // would write UNSAVE.
  if (device < 1 || number < 0) return false;
  return write_key(ini_path, ini_device_section(device), "ColorTable", table_section(number).c_str());
}

// Expects a table of 0 or more: -1 would match a display that has no table assigned.
bool IsColorTableInUse(int table, const std::string& ini_path) {
  for (int n : display_devices(ini_path))
    if (colour_device_table(ini_path, n) == table) return true;
  return false;
}

void RenumberDeviceColorTables(int deleted, const std::string& ini_path) {
  for (int n : display_devices(ini_path)) {
    const int m = colour_device_table(ini_path, n);
    // With table 2 deleted, a device on Table5 moves to Table4 and one on Table1 stays. A device
    // on the deleted table itself is not changed, so IsColorTableInUse has to be asked before the
    // deletion.
    if (m > deleted) colour_assign_table(ini_path, n, m - 1);
  }
}
