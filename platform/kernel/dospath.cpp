// DOS paths on the Linux side.
//
// A DOS path is parsed and resolved lexically first (drive, current
// directory, "." and ".."), so ".." can never climb above a drive's root;
// only then is it mapped onto the host: the drive's directory (or the
// per-user folder for C:\WINDOWS), each existing component found ignoring
// case. The drive table comes from drives.ini in the per-user folder and is
// rebuilt whenever that file, the folder or the program directory changes.
#include "kernel/dospath.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/codepage.h"
#include "kernel/dirs.h"

namespace nbwin::dos {

namespace fs = std::filesystem;

namespace {

constexpr int kDrives = 26;

struct DriveTable {
  std::array<std::string, kDrives> roots;  // host directories; empty = unmapped
  std::string windows_root;                // the per-user folder
  // The letter build_table gave the program directory; 0 when that directory already lay inside a
  // mapped root or no letter was free.
  char program_letter = 0;
  // What the table was built from.
  std::string user, prog;
  // ini_st means something only while this is true, so table() compares the two in that order.
  bool ini_exists = false;
  struct stat ini_st {};
};

struct State {
  // Recursive because the functions here call each other with the lock held: parse takes it, then
  // ensure_cwd takes it again and may come back to parse.
  std::recursive_mutex mu;
  DriveTable table;
  bool table_valid = false;
  bool cwd_valid = false;
  char drive = 'C';
  // One current directory per drive, as DOS keeps them: components in OEM bytes, without drive or
  // separators. An empty list is the root.
  std::array<std::vector<std::string>, kDrives> cwd;
};

State& state() {
  static State s;
  return s;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return std::string(s.substr(b, e - b));
}

// Host path without "." / ".." / doubled or trailing slashes.
std::string normal_host(const std::string& p) {
  // Works on the text alone and follows no links, so the path need not exist.
  std::string n = fs::path(p).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

// True when `path` is `root` or lies below it; `rest` gets what follows.
bool under(const std::string& path, const std::string& root, std::string& rest) {
  if (root.empty()) return false;
  if (path == root) {
    rest.clear();
    return true;
  }
  // The added slash stops "/a/bc" from counting as below "/a/b". The root "/" already ends in one,
  // and doubling it would match nothing.
  std::string prefix = root == "/" ? root : root + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  rest = path.substr(prefix.size());
  return true;
}

// The host's real path of an existing file (links and ".." resolved).
bool real_path(const std::string& p, std::string& out) {
  char buf[PATH_MAX];
  // Fails for a path that does not exist, dangling links included; resolve relies on this to
  // refuse them.
  if (!::realpath(p.c_str(), buf)) return false;
  out = buf;
  return true;
}

// Device and inode reveal a file that was replaced, size and modification time one that was edited
// in place.
bool stat_equal(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// [Drives] of drives.ini: letter -> directory.
void read_drives_ini(const std::string& file, const std::string& user,
                     std::array<std::string, kDrives>& roots) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::string line;
  bool in_drives = false;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      // A header without its closing bracket is still accepted, the rest of the line being its
      // name.
      std::string name = t.substr(1, t.find(']') == std::string::npos ? std::string::npos
                                                                      : t.find(']') - 1);
      name = trim(name);
      std::transform(name.begin(), name.end(), name.begin(), upper_ascii);
      in_drives = name == "DRIVES";
      continue;
    }
    if (!in_drives) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(t.substr(0, eq));
    std::string val = trim(t.substr(eq + 1));
    if (val.size() >= 2 && (val[0] == '"' || val[0] == '\'') && val.back() == val[0])
      val = val.substr(1, val.size() - 2);
    // Lines with a longer key or an empty value are skipped without an error, leaving that letter
    // as it was.
    if (key.size() != 1 || val.empty()) continue;
    char letter = upper_ascii(key[0]);
    if (letter < 'A' || letter > 'Z') continue;
    // "~/games" becomes HOME plus "/games". Without HOME the line is dropped. Other relative paths
    // count from the per-user folder.
    if (val.compare(0, 2, "~/") == 0) {
      const char* home = std::getenv("HOME");
      if (!home || !*home) continue;
      val = std::string(home) + val.substr(1);
    } else if (val[0] != '/') {
      val = user + "/" + val;
    }
    // A letter given twice keeps its last directory.
    roots[letter - 'A'] = normal_host(val);
  }
}

// Builds from nothing each time. The user and program paths are stored as received, not
// normalized, because table() later compares them with fresh values.
void build_table(DriveTable& t) {
  t = DriveTable{};
  t.user = dirs::user_dir();
  t.prog = dirs::program_dir();
  std::string user = normal_host(t.user);
  t.windows_root = user;
  std::string ini = user + "/drives.ini";
  t.ini_exists = ::stat(ini.c_str(), &t.ini_st) == 0;
  read_drives_ini(ini, user, t.roots);
  // C: gets a directory even when drives.ini does not name one, since it is the starting drive and
  // the home of C:\WINDOWS.
  if (t.roots['C' - 'A'].empty()) {
    t.roots['C' - 'A'] = user + "/c";
    std::error_code ec;
    fs::create_directories(t.roots['C' - 'A'], ec);
  }
  std::string prog = normal_host(t.prog);
  std::string rest;
  // If some root already covers the program directory it can be reached there, and a second letter
  // for it would be needless.
  bool inside = under(prog, t.windows_root, rest);
  for (const auto& r : t.roots) inside = inside || under(prog, r, rest);
  if (inside || prog.empty()) return;
  // Letters are tried from P to Z, then D to O. A and B are left out, and C is already taken by
  // now.
  static constexpr char kOrder[] = "PQRSTUVWXYZDEFGHIJKLMNO";
  for (char c : std::string_view(kOrder)) {
    if (t.roots[c - 'A'].empty()) {
      t.roots[c - 'A'] = prog;
      t.program_letter = c;
      return;
    }
  }
}

// The caller must hold the lock and keep it while using the reference, because a later call may
// rebuild the table in place.
DriveTable& table(State& s) {
  if (s.table_valid) {
    const DriveTable& t = s.table;
    struct stat st {};
    bool exists = ::stat((normal_host(t.user) + "/drives.ini").c_str(), &st) == 0;
    const char* w = std::getenv("NB400_WINDIR");
    const char* p = std::getenv("NB400_PROGDIR");
    // A missing file equals a missing file; stat data is compared when both exist. With a variable
    // set, its text is compared directly, which spares a call that would create directories again.
    bool same = exists == t.ini_exists && (!exists || stat_equal(st, t.ini_st)) &&
                (w && *w ? t.user == w : t.user == dirs::user_dir()) &&
                (p && *p ? t.prog == p : t.prog == dirs::program_dir());
    if (same) return s.table;
  }
  build_table(s.table);
  s.table_valid = true;
  return s.table;
}

}  // namespace

// ---- names and case ---------------------------------------------------------

namespace internal {

// Upper-cases ASCII and the accented letters of 1252. 0xF7 is the division sign and has no
// capital, so it is passed over. The four cases below have capitals that are not 32 lower.
char32_t fold(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  switch (c) {
    case 0xFF: return 0x178;
    case 0x153: return 0x152;
    case 0x161: return 0x160;
    case 0x17E: return 0x17D;
    default: return c;
  }
}

// Gives a key for comparing names, not text to show. Malformed input does not fail: each bad byte
// is kept as a marker, so names that differ in such bytes stay different.
std::u32string fold_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c;
    size_t n;
    if (b < 0x80) {
      c = b;
      n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      n = 4;
    } else {
      out.push_back(0xDC00 + b);  // a stray byte never equals a character
      ++i;
      continue;
    }
    // The length is tested first, so the loop below does not read past the end of a cut-off
    // sequence.
    bool ok = i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      out.push_back(0xDC00 + b);
      ++i;
      continue;
    }
    out.push_back(fold(c));
    i += n;
  }
  return out;
}

std::string oem_to_utf8(std::string_view oem) {
  std::string out;
  out.reserve(oem.size());
  for (char ch : oem) cp::append_utf8(out, cp::oem_to_unicode(static_cast<uint8_t>(ch)));
  return out;
}

// Returns false on malformed UTF-8 or a character 850 lacks. The output may then hold the part
// converted so far, so callers should use it only on success.
bool utf8_to_oem(std::string_view utf8, std::string& oem) {
  oem.clear();
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > utf8.size()) return false;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
      auto cb = static_cast<unsigned char>(utf8[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    int o = cp::unicode_to_oem(c);
    if (o < 0) return false;
    oem.push_back(static_cast<char>(o));
    i += n;
  }
  return true;
}

// Separators are not listed because parse has already split on them. Bytes from 0x80 up pass,
// being OEM letters.
bool valid_name_char(unsigned char c) {
  if (c < 0x20) return false;
  switch (c) {
    case '"': case '*': case '?': case '<': case '>': case '|': case ':':
      return false;
    default:
      return true;
  }
}

// The exact spelling is tried first, which avoids a scan and decides between names differing only
// in case. Using lstat means a dangling link counts as present. The name found is set only on
// true.
bool find_in_dir(const std::string& dir, const std::string& name, std::string& found) {
  struct stat st {};
  if (::lstat((dir + "/" + name).c_str(), &st) == 0) {
    found = name;
    return true;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  std::u32string key = fold_utf8(name);
  bool any = false;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (fold_utf8(n) != key) continue;
    // Several spellings of one name: take the smallest, so the answer does
    // not depend on the directory's order.
    if (!any || n < std::string_view(found)) found = std::string(n);
    any = true;
  }
  ::closedir(d);
  return any;
}

// Splits a DOS path into a drive and components from that drive's root, without looking at the
// disk for them. With C:\A\B current, "..\X" gives A, X. The outputs may be half filled when an
// error is returned.
int parse(std::string_view path, char& drive, std::vector<std::string>& comps) {
  State& s = state();
  std::lock_guard lock(s.mu);
  ensure_cwd();
  // An embedded null would cut the host path short in the C calls made later.
  if (path.empty() || path.find('\0') != std::string_view::npos) return kErrFileNotFound;
  size_t i = 0;
  drive = s.drive;
  if (path.size() >= 2 && path[1] == ':') {
    char c = upper_ascii(path[0]);
    if (c < 'A' || c > 'Z') return kErrInvalidDrive;
    drive = c;
    i = 2;
  }
  std::string_view rest = path.substr(i);
  // A path without a leading separator starts from the named drive's own current directory, so
  // "D:X" depends on D: even while C: is current.
  if (!rest.empty() && is_sep(rest[0]))
    comps.clear();
  else
    comps = s.cwd[drive - 'A'];
  std::vector<std::string_view> tokens;
  size_t start = 0;
  for (size_t k = 0; k <= rest.size(); ++k) {
    if (k == rest.size() || is_sep(rest[k])) {
      if (k > start) tokens.push_back(rest.substr(start, k - start));
      start = k + 1;
    }
  }
  for (size_t t = 0; t < tokens.size(); ++t) {
    std::string_view tok = tokens[t];
    bool last = t + 1 == tokens.size();
    if (tok == ".") continue;
    if (tok == "..") {
      // Climbing above the root is an error here, not ignored, which keeps later mapping inside
      // the drive.
      if (comps.empty()) return kErrAccessDenied;
      comps.pop_back();
      continue;
    }
    // DOS ignores trailing dots ("NAME." is NAME); a name of dots only is bad.
    while (!tok.empty() && tok.back() == '.') tok.remove_suffix(1);
    if (tok.empty()) return kErrPathNotFound;
    for (char c : tok)
      if (!valid_name_char(static_cast<unsigned char>(c)))
        return last ? kErrFileNotFound : kErrPathNotFound;
    comps.emplace_back(tok);
  }
  return 0;
}

// Walks the components from parse down the host tree. Success does not mean the file exists: a
// missing last component is appended in the caller's spelling, so that it can be created. The
// drive must be A to Z.
int resolve(char drive, const std::vector<std::string>& comps, std::string& host) {
  State& s = state();
  std::lock_guard lock(s.mu);
  DriveTable& t = table(s);
  size_t first = 0;
  std::string root;
  // C:\WINDOWS leads to the per-user folder, whatever C: is mapped to; a directory of that name in
  // C:'s own root is passed over.
  if (drive == 'C' && !comps.empty() && fold_utf8(comps[0]) == fold_utf8("WINDOWS")) {
    root = t.windows_root;
    first = 1;
  } else {
    root = t.roots[drive - 'A'];
    if (root.empty()) return kErrInvalidDrive;
  }
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
  // The root may itself be a link; what lies below it may not lead out.
  std::string real_root;
  // Links are judged against the real root, since their targets come back as real paths too.
  if (!real_path(root, real_root)) return kErrPathNotFound;
  host = root;
  for (size_t k = first; k < comps.size(); ++k) {
    bool last = k + 1 == comps.size();
    std::string name = oem_to_utf8(comps[k]);
    std::string found;
    if (find_in_dir(host, name, found)) {
      host += (host == "/" ? "" : "/") + found;
    } else {
      if (!last) return kErrPathNotFound;
      host += (host == "/" ? "" : "/") + name;
      break;
    }
    if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // A link is followed only while its target stays inside the drive; a
      // dangling one would be created wherever it points.
      std::string target, rest;
      if (!real_path(host, target) || !under(target, real_root, rest)) return kErrAccessDenied;
    }
    // Each component before the last must be a directory, so "FILE.TXT\X" is a path error.
    if (!last && (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
      return kErrPathNotFound;
  }
  return 0;
}

std::string join(char drive, const std::vector<std::string>& comps) {
  std::string out{drive, ':', '\\'};
  for (size_t k = 0; k < comps.size(); ++k) {
    if (k) out += '\\';
    out += comps[k];
  }
  return out;
}

void ensure_cwd() {
  State& s = state();
  std::lock_guard lock(s.mu);
  if (s.cwd_valid) return;
  s.cwd_valid = true;  // before the lookups below, which parse paths
  for (auto& c : s.cwd) c.clear();
  s.drive = 'C';
  std::string dos;
  char buf[4096];
  bool found = ::getcwd(buf, sizeof buf) && from_host(buf, dos);
  if (!found) found = from_host(dirs::program_dir(), dos);
  if (!found) return;
  char d = dos[0];
  std::vector<std::string> comps;
  s.drive = d;
  // The path from from_host is absolute, so parse only splits it here and does not depend on the
  // directories being set up.
  if (parse(dos, d, comps) == 0) s.cwd[d - 'A'] = comps;
}

}  // namespace internal

using namespace internal;

// ---- the interface ------------------------------------------------------------

int to_host(std::string_view dos_path, std::string& host_path) {
  // Left unset here; parse fills it before returning 0, and resolve is not reached otherwise.
  char drive;
  std::vector<std::string> comps;
  if (int e = parse(dos_path, drive, comps)) return e;
  return resolve(drive, comps, host_path);
}

// Maps an absolute host path back to DOS form. It returns false for a relative path, one under no
// root, or a name that 850 cannot spell.
bool from_host(std::string_view host_path, std::string& dos_path) {
  State& s = state();
  std::lock_guard lock(s.mu);
  DriveTable& t = table(s);
  if (host_path.empty() || host_path[0] != '/') return false;
  std::string p = normal_host(std::string(host_path));
  // The first pass compares paths as written. Only if no root matches does the second retry with
  // links resolved on both sides, so a path spelled through a link can still find its drive.
  for (int pass = 0; pass < 2; ++pass) {
    // Longest root wins; the Windows directory wins a tie.
    size_t best_len = 0;
    bool any = false;
    char letter = 0;
    bool windows = false;
    std::string rest, r;
    // With the user folder at /u and C: at /u/c, "/u/c/X" matches both; the longer root wins and
    // gives C:\X. "/u/a.ini" matches only the first and gives C:\WINDOWS\a.ini.
    auto consider = [&](const std::string& root, char l, bool win) {
      std::string cand = pass == 0 ? root : [&] {
        std::error_code ec;
        return normal_host(fs::weakly_canonical(root, ec).string());
      }();
      // The remainder goes to r first, because a root that matches may still lose and must not
      // overwrite the winner's rest.
      if (!under(p, cand, r)) return;
      if (any && (cand.size() < best_len || (cand.size() == best_len && !win))) return;
      any = true;
      best_len = cand.size();
      letter = l;
      windows = win;
      rest = r;
    };
    // Considered first, so a drive with the same directory loses the tie below. Between two equal
    // drives the earlier letter wins.
    consider(t.windows_root, 'C', true);
    for (int i = 0; i < kDrives; ++i)
      if (!t.roots[i].empty()) consider(t.roots[i], char('A' + i), false);
    if (any) {
      std::string out{letter, ':', '\\'};
      if (windows) out += "WINDOWS";
      size_t start = 0;
      while (start < rest.size()) {
        size_t slash = rest.find('/', start);
        std::string_view comp = std::string_view(rest).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        std::string oem;
        if (!utf8_to_oem(comp, oem)) return false;
        // The drive's own "C:\" already ends in a separator, while "C:\WINDOWS" needs one added.
        if (out.back() != '\\') out += '\\';
        out += oem;
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
      dos_path = out;
      return true;
    }
    std::error_code ec;
    p = normal_host(fs::weakly_canonical(p, ec).string());
  }
  return false;
}

// Makes a path absolute by text rules alone: neither the file nor the drive has to exist. Letter
// case stays as typed.
int qualify(std::string_view dos_path, std::string& full) {
  char drive;
  std::vector<std::string> comps;
  if (int e = parse(dos_path, drive, comps)) return e;
  full = join(drive, comps);
  return 0;
}

// Reports the mapping, not whether the directory is there. The root is copied out because the
// table may be rebuilt once the lock is released.
bool drive_root(char letter, std::string& host_dir) {
  letter = upper_ascii(letter);
  if (letter < 'A' || letter > 'Z') return false;
  State& s = state();
  std::lock_guard lock(s.mu);
  const std::string& r = table(s).roots[letter - 'A'];
  if (r.empty()) return false;
  host_dir = r;
  return true;
}

char current_drive() {
  State& s = state();
  std::lock_guard lock(s.mu);
  ensure_cwd();
  return s.drive;
}

// Requires a mapped drive but does not test that its directory can be opened. Each drive keeps its
// current directory through the switch.
int set_current_drive(char letter) {
  letter = upper_ascii(letter);
  std::string root;
  if (!drive_root(letter, root)) return kErrInvalidDrive;
  State& s = state();
  std::lock_guard lock(s.mu);
  ensure_cwd();
  s.drive = letter;
  return 0;
}

// Has a leading separator but no drive letter: components A, B give "\A\B". The root, and anything
// that is not a letter, give "\".
std::string current_dir(char letter) {
  letter = upper_ascii(letter);
  if (letter < 'A' || letter > 'Z') return "\\";
  State& s = state();
  std::lock_guard lock(s.mu);
  ensure_cwd();
  std::string out;
  for (const auto& c : s.cwd[letter - 'A']) out += "\\" + c;
  return out.empty() ? "\\" : out;
}

// Changes the directory of the drive named in the path without making that drive current. The host
// process's own directory is left alone.
int set_current_dir(std::string_view dos_path) {
  State& s = state();
  std::lock_guard lock(s.mu);
  char drive;
  std::vector<std::string> comps;
  // To this caller a missing file is a missing directory, so that code is reported as a path
  // error.
  if (int e = parse(dos_path, drive, comps)) return e == kErrFileNotFound ? kErrPathNotFound : e;
  std::string host;
  if (int e = resolve(drive, comps, host)) return e == kErrFileNotFound ? kErrPathNotFound : e;
  struct stat st {};
  // Needed because resolve accepts a last component that is missing or is a plain file. The new
  // directory is stored only after this test, so a failed call leaves the old one.
  if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
  s.cwd[drive - 'A'] = comps;
  return 0;
}

// Only drops the marks; the table and the current directories are worked out again at their next
// use.
void reset() {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.table_valid = false;
  s.cwd_valid = false;
}

}  // namespace nbwin::dos
