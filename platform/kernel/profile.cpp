// The profile (INI file) functions.
//
// Every call reads the file afresh; there is no cache, so a program that
// rewrites an INI file by other means is seen at once. Reading scans the
// text line by line and stops at the answer. Writing splices the changed
// lines into the text, leaving every other byte as it was, under an
// exclusive flock on "NAME.lock" (the INI itself is replaced by rename, so
// a lock on it would not hold), and replaces the file with a temporary one.
// Bytes from the first Ctrl-Z on are not part of the text (DOS editors put
// one at the end); they are kept at the end on rewrite.
#include "win/profile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/ansicase.h"
#include "kernel/codepage.h"
#include "kernel/dospath.h"
#include "kernel/winini_hook.h"

namespace {

// Larger files are not INI files: they read as missing, and no write may
// make a file larger than this. A write that shrinks one (deleting a key)
// is taken up to kMaxShrinkBytes, so an oversized file can be mended.
constexpr size_t kMaxIniBytes = 16u << 20;
constexpr size_t kMaxShrinkBytes = 4 * kMaxIniBytes;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Names compare as the desktop compares them: ignoring 1252 case.
bool same_name(std::string_view a, std::string_view b) { return nbwin::ansicase::iequal(a, b); }

// ---- the text -------------------------------------------------------------

struct Line {
  size_t begin = 0;     // first byte
  size_t text_end = 0;  // end of the text, before CR LF
  size_t next = 0;      // first byte of the next line
};

bool next_line(std::string_view s, size_t& pos, Line& l) {
  if (pos >= s.size()) return false;
  size_t nl = s.find('\n', pos);
  size_t end = nl == std::string_view::npos ? s.size() : nl;
  l.begin = pos;
  l.next = nl == std::string_view::npos ? s.size() : nl + 1;
  l.text_end = (end > pos && s[end - 1] == '\r') ? end - 1 : end;
  pos = l.next;
  return true;
}

enum class Kind { Other, Section, Key };

// A section header ("[name]"; a missing "]" ends the name at the line's
// end), a key line ("key=value"), or anything else (blank, comment, junk).
Kind classify(std::string_view text, std::string_view& name, std::string_view& value) {
  std::string_view t = trim(text);
  if (t.empty() || t[0] == ';') return Kind::Other;
  if (t[0] == '[') {
    std::string_view n = t.substr(1);
    size_t close = n.find(']');
    if (close != std::string_view::npos) n = n.substr(0, close);
    name = trim(n);
    return Kind::Section;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return Kind::Other;
  name = trim(t.substr(0, eq));
  if (name.empty()) return Kind::Other;
  value = t.substr(eq + 1);
  return Kind::Key;
}

// The text of a file (up to its first Ctrl-Z) and what follows it.
struct IniText {
  std::string data;
  size_t text_size = 0;
  std::string_view text() const { return std::string_view(data).substr(0, text_size); }
};

enum class ReadResult { Ok, Missing, Bad };

ReadResult read_fd(int fd, IniText& out, size_t limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Bad;
  if (static_cast<uint64_t>(st.st_size) > limit) return ReadResult::Bad;
  // Read straight into the string; the loop also takes a file that grew.
  out.data.resize(static_cast<size_t>(st.st_size) + 1);
  size_t have = 0;
  for (;;) {
    if (have == out.data.size()) {
      if (out.data.size() > limit) return ReadResult::Bad;
      out.data.resize(out.data.size() * 2);
    }
    ssize_t n = ::read(fd, out.data.data() + have, out.data.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::Bad;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  out.data.resize(have);
  if (have > limit) return ReadResult::Bad;
  size_t z = out.data.find('\x1A');
  out.text_size = z == std::string::npos ? out.data.size() : z;
  return ReadResult::Ok;
}

ReadResult read_file(const std::string& host, IniText& out, size_t limit = kMaxIniBytes) {
  // Not blocking on a FIFO or device; read_fd takes regular files only.
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Bad;
  ReadResult r = read_fd(fd, out, limit);
  ::close(fd);
  return r;
}

// DOS name of an ANSI file name; a bare name lies in the Windows directory.
bool host_of(LPCSTR file, std::string& host) {
  if (!file || !*file) return false;
  std::string oem;
  bool bare = true;
  for (const char* p = file; *p; ++p) {
    auto b = static_cast<uint8_t>(*p);
    if (b == '\\' || b == '/' || b == ':') bare = false;
    int o = b < 0x80 ? b : nbwin::cp::unicode_to_oem(nbwin::cp::ansi_to_unicode(b));
    oem.push_back(o < 0 ? '_' : static_cast<char>(o));
  }
  if (bare) oem = std::string(nbwin::dos::kWindowsDir) + "\\" + oem;
  return nbwin::dos::to_host(oem, host) == 0;
}

// ---- reading ----------------------------------------------------------------

// Finds the value of key in the first section of that name.
bool find_value(std::string_view text, std::string_view section, std::string_view key,
                std::string_view& value) {
  section = trim(section);
  key = trim(key);
  size_t pos = 0;
  Line l;
  bool in_section = false, seen = false;
  while (next_line(text, pos, l)) {
    std::string_view name, v;
    Kind k = classify(text.substr(l.begin, l.text_end - l.begin), name, v);
    if (k == Kind::Section) {
      if (seen) return false;  // only the first section of that name counts
      in_section = same_name(name, section);
      seen = in_section;
    } else if (k == Kind::Key && in_section && same_name(name, key)) {
      value = v;
      return true;
    }
  }
  return false;
}

// A value as the caller sees it: blanks trimmed, one pair of enclosing
// quotes removed.
std::string_view clean_value(std::string_view v) {
  v = trim(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

int copy_string(std::string_view s, LPSTR buf, int size) {
  size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
  std::memmove(buf, s.data(), n);  // the default may be the buffer itself
  buf[n] = '\0';
  return static_cast<int>(n);
}

// A NUL-separated list ending in a second NUL, cut as the desktop cuts it.
int copy_list(const std::string& list, LPSTR buf, int size) {
  if (list.size() + 1 <= static_cast<size_t>(size)) {
    std::memcpy(buf, list.data(), list.size());
    buf[list.size()] = '\0';
    if (list.empty() && size >= 2) buf[1] = '\0';
    return static_cast<int>(list.size());
  }
  if (size < 2) {
    buf[0] = '\0';
    return 0;
  }
  std::memcpy(buf, list.data(), static_cast<size_t>(size - 2));
  buf[size - 2] = '\0';
  buf[size - 1] = '\0';
  return size - 2;
}

std::string list_sections(std::string_view text) {
  std::string out;
  size_t pos = 0;
  Line l;
  while (next_line(text, pos, l)) {
    std::string_view name, v;
    if (classify(text.substr(l.begin, l.text_end - l.begin), name, v) == Kind::Section) {
      out.append(name);
      out.push_back('\0');
    }
  }
  return out;
}

std::string list_keys(std::string_view text, std::string_view section) {
  section = trim(section);
  std::string out;
  size_t pos = 0;
  Line l;
  bool in_section = false, seen = false;
  while (next_line(text, pos, l)) {
    std::string_view name, v;
    Kind k = classify(text.substr(l.begin, l.text_end - l.begin), name, v);
    if (k == Kind::Section) {
      if (seen) break;
      in_section = same_name(name, section);
      seen = in_section;
    } else if (k == Kind::Key && in_section) {
      out.append(name);
      out.push_back('\0');
    }
  }
  return out;
}

// ---- writing ----------------------------------------------------------------

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The text with key=value set (value NULL: the key deleted; key NULL: the
// section deleted). Every other line stays as it was.
std::string edit(std::string_view text, std::string_view section, const char* key,
                 const char* value) {
  section = trim(section);
  std::string_view want_key = key ? trim(key) : std::string_view();
  std::string out;
  out.reserve(text.size() + 64);
  size_t pos = 0;
  Line l;
  bool in_section = false;   // inside a section of that name
  bool done = false;         // the value has been set
  bool found_section = false;
  size_t insert_at = std::string::npos;  // in `out`: after the section's last non-blank line
  bool insert_needs_break = false;
  while (next_line(text, pos, l)) {
    std::string_view line = text.substr(l.begin, l.next - l.begin);
    std::string_view name, v;
    Kind k = classify(text.substr(l.begin, l.text_end - l.begin), name, v);
    if (k == Kind::Section) {
      in_section = same_name(name, section) && !(found_section && value);
      if (in_section) found_section = true;
      if (in_section && !key) continue;  // drop the whole section
      out.append(line);
      if (in_section) {
        insert_at = out.size();
        insert_needs_break = l.next == l.text_end;
      }
      continue;
    }
    if (in_section && !key) continue;
    if (in_section && k == Kind::Key && same_name(name, want_key)) {
      if (!value || done) continue;  // deleted (and duplicates with it)
      out.append(text.substr(l.begin, l.text_end - l.begin).substr(
          0, static_cast<size_t>(name.data() + name.size() - (text.data() + l.begin))));
      out.push_back('=');
      out.append(value);
      out.append(text.substr(l.text_end, l.next - l.text_end));
      done = true;
      continue;
    }
    out.append(line);
    if (in_section && !trim(text.substr(l.begin, l.text_end - l.begin)).empty()) {
      insert_at = out.size();
      insert_needs_break = l.next == l.text_end;
    }
  }
  if (!key || !value || done) return out;
  std::string entry = std::string(key) + "=" + value + "\r\n";
  if (found_section) {
    if (insert_needs_break) entry = "\r\n" + entry;
    out.insert(insert_at, entry);
    return out;
  }
  if (!out.empty()) {
    if (out.back() != '\n') out += "\r\n";
    // A blank line before the new section, unless there is one already.
    size_t end = out.size() - 1;  // the last line's '\n'
    size_t start = end == 0 ? std::string::npos : out.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string_view last(out.data() + start, end - start);
    if (!last.empty() && last.back() == '\r') last.remove_suffix(1);
    if (!trim(last).empty()) out += "\r\n";
  }
  out += "[";
  out += section;
  out += "]\r\n";
  out += entry;
  return out;
}

bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Holds the lock file's exclusive flock for its lifetime.
struct IniLock {
  int fd = -1;
  explicit IniLock(const std::string& host) {
    // Never through a link (it could point out of the drive), never a FIFO.
    fd = ::open((host + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
    }
    if (fd < 0) return;
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd);
        fd = -1;
        return;
      }
    }
  }
  ~IniLock() {
    if (fd >= 0) ::close(fd);  // closing releases the lock
  }
  IniLock(const IniLock&) = delete;
  IniLock& operator=(const IniLock&) = delete;
};

bool replace_file(const std::string& host, std::string_view content, mode_t mode) {
  std::string tmpl = host + ".tmpXXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write_all(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmpl.c_str(), host.c_str()) == 0) return true;
  ::unlink(tmpl.c_str());
  return false;
}

bool write_profile(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!file) return false;
  if (!section) return !key && !value;  // the desktop's "flush the cache": nothing to do
  std::string_view sec = section;
  if (trim(sec).empty() || has_line_break(sec) || sec.find(']') != std::string_view::npos)
    return false;
  if (key) {
    std::string_view k = key;
    std::string_view tk = trim(k);
    if (tk.empty() || has_line_break(k) || k.find('=') != std::string_view::npos ||
        tk[0] == ';' || tk[0] == '[')
      return false;
  }
  // A line break would start new lines of the file; the value ends there,
  // which is also all the desktop would read back.
  std::string val;
  if (value) {
    std::string_view v = value;
    val = std::string(v.substr(0, v.find_first_of("\r\n")));
  }

  std::string host;
  if (!host_of(file, host)) return false;
  char real[PATH_MAX];
  if (::realpath(host.c_str(), real)) host = real;  // a link: write where it points

  // A read-only INI stays as it is, although rename could replace it.
  if (::access(host.c_str(), F_OK) == 0 && ::access(host.c_str(), W_OK) != 0) return false;
  IniLock lock(host);
  if (lock.fd < 0) return false;
  IniText ini;
  ReadResult r = read_file(host, ini, kMaxShrinkBytes);
  if (r == ReadResult::Bad) return false;
  std::string text = edit(ini.text(), sec, key, value ? val.c_str() : nullptr);
  if (r == ReadResult::Ok && text == ini.text()) return true;
  if (r == ReadResult::Missing && (!key || !value)) return true;  // nothing to delete
  text.append(std::string_view(ini.data).substr(ini.text_size));
  // A file the reader would refuse is never written; one already too large
  // may only shrink.
  if (text.size() > kMaxIniBytes && text.size() >= ini.data.size()) return false;

  mode_t mode = 0666;
  struct stat st {};
  if (r == ReadResult::Ok && ::stat(host.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  return replace_file(host, text, mode);
}

int get_profile_string(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int size, LPCSTR file) {
  if (!buf || size <= 0) return 0;
  IniText ini;
  std::string host;
  bool have = host_of(file, host) && read_file(host, ini) == ReadResult::Ok;
  std::string_view text = have ? ini.text() : std::string_view();
  if (!section) return copy_list(list_sections(text), buf, size);
  if (!key) return copy_list(list_keys(text, section), buf, size);
  std::string_view v;
  if (find_value(text, section, key, v)) return copy_string(clean_value(v), buf, size);
  std::string_view d = def ? def : "";
  while (!d.empty() && is_blank(d.back())) d.remove_suffix(1);
  return copy_string(d, buf, size);
}

UINT get_profile_int(LPCSTR section, LPCSTR key, int def, LPCSTR file) {
  if (!section || !key) return static_cast<UINT>(def);
  IniText ini;
  std::string host;
  if (!host_of(file, host) || read_file(host, ini) != ReadResult::Ok) return static_cast<UINT>(def);
  std::string_view v;
  if (!find_value(ini.text(), section, key, v)) return static_cast<UINT>(def);
  v = clean_value(v);
  if (v.empty()) return static_cast<UINT>(def);
  bool neg = false;
  size_t i = 0;
  if (v[0] == '-' || v[0] == '+') {
    neg = v[0] == '-';
    i = 1;
  }
  uint32_t n = 0;  // wraps like the desktop's fixed-width arithmetic, never overflows
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10u + uint32_t(v[i] - '0');
  return static_cast<UINT>(neg ? 0u - n : n);
}

constexpr const char* kWinIni = "WIN.INI";

nbwin::profile::WinIniAnswer g_win_ini_answer = nullptr;

}  // namespace

void nbwin::profile::set_win_ini_answer(WinIniAnswer fn) { g_win_ini_answer = fn; }

extern "C" {

int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int size,
                            LPCSTR file) {
  return get_profile_string(section, key, def, buf, size, file);
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int def, LPCSTR file) {
  return get_profile_int(section, key, def, file);
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  return write_profile(section, key, value, file) ? TRUE : FALSE;
}

int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int size) {
  if (g_win_ini_answer && section && buf && size > 0) {
    if (std::optional<std::string> v = g_win_ini_answer(section, key)) {
      if (!key) return copy_list(*v, buf, size);
      return copy_string(*v, buf, size);
    }
  }
  return get_profile_string(section, key, def, buf, size, kWinIni);
}

UINT GetProfileInt(LPCSTR section, LPCSTR key, int def) {
  return get_profile_int(section, key, def, kWinIni);
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
  return write_profile(section, key, value, kWinIni) ? TRUE : FALSE;
}

}  // extern "C"
