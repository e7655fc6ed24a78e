// Hotspots: the table, its file, the shared table and the click.
#include "hotspot.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "macro.h"
#include "profile.h"
#include "s5250.h"
#include "s5250kbd.h"
#include "sharedhelpers.h"
#include "filedlg.h"
#include "win/file.h"
#include "win/shared_segment.h"

namespace {

// The shared table's segment: generation (32 bits), used bytes (32 bits),
// loaded flag, then the table's bytes.
constexpr const char* kSegmentName = "nb400-hotspots";
// The flag takes one byte at offset 8, and the table's bytes start at 12. Every session maps the
// same layout, so these offsets must agree in all of them.
constexpr size_t kSegHeader = 12, kSegGeneration = 0, kSegUsed = 4, kSegLoaded = 8;
constexpr size_t kSegmentSize = kSegHeader + kHotspotTableMax;

// All state of the connected session. hotspot_disconnect resets it as a whole, so a field added
// here needs a default that means "not connected".
struct HotspotRun {
  HotspotHost host;
  bool connected = false;
  HotspotTable table;
  std::string file;            // the file the table was loaded from
  uint32_t generation = 0;     // of the shared table this copy was taken from
  bool typed_word = false;
  nbwin::SharedSegment* segment = nullptr;
};
HotspotRun g;

// A host callback may be unset; these wrappers then give an empty string, 0 or no window, so the
// code below needs no checks of its own.
std::string text(UINT id) { return g.host.text ? g.host.text(id) : std::string(); }
std::string config_dir() { return g.host.config_dir ? g.host.config_dir() : std::string(); }
int device() { return g.host.device ? g.host.device() : 0; }
HWND session() { return g.host.session ? g.host.session() : 0; }

// A text id without a text shows nothing at all, not an empty box.
void warn(UINT id) {
  const std::string t = text(id);
  if (t.empty()) return;
  MessageBeep(MB_ICONEXCLAMATION);
  MessageBox(session(), t.c_str(), text(1400).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Lowest byte first. The top byte is widened to unsigned before its shift, because a value from
// 0x80 up shifted by 24 would not fit in an int.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Opened on first use and kept until hotspot_disconnect. The result can be null, which callers
// must check; a failed open is tried again at the next call.
nbwin::SharedSegment* segment() {
  if (!g.segment) g.segment = nbwin::shared_segment_open(kSegmentName, kSegmentSize, nullptr);
  return g.segment;
}

// Walks the entries: calls f(position, start offset, entry) until it says stop.
template <typename F>
void walk(const HotspotTable& t, F f) {
  const auto& b = t.bytes;
  size_t i = 0;
  int pos = 1;
  while (i < b.size()) {
    const size_t start = i;
    HotspotEntry e;
    while (i < b.size() && b[i]) e.text.push_back(static_cast<char>(b[i++]));
    // Steps over the text's NUL. An entry cut off before its type byte ends the walk and is not
    // reported.
    if (++i >= b.size()) break;
    e.type = b[i++];
    while (i < b.size() && b[i]) e.action.push_back(static_cast<char>(b[i++]));
    // Past the action's NUL, so start up to i spans the whole entry with both NULs, the range
    // RemoveHotspot erases.
    ++i;
    // A callback that changes the table must return false, because the loop would go on with
    // offsets from before the change.
    if (!f(pos++, start, i, e)) return;
  }
}

// A name with a drive or a leading backslash is taken as it stands; any other is put under the
// configuration directory.
std::string full_path(const std::string& name) {
  if (name.find(':') != std::string::npos || (!name.empty() && name[0] == '\\')) return name;
  return config_dir() + name;
}

// The profile's file name wins. Otherwise the device number modulo 100 gives two digits: device 7
// gives "hotspots.07", device 112 "hotspots.12".
std::string individual_name() {
  const SessionProfile& p = profile_state().profile;
  if (!p.hotspots_file.empty()) return p.hotspots_file;
  char n[16];
  std::snprintf(n, sizeof n, "hotspots.%02d", device() % 100);
  return n;
}

// Bytes from 0xC0 up count as word characters whatever the C locale says. The parameter is
// unsigned because isalnum must not get a negative value.
bool is_word_char(uint8_t c) { return std::isalnum(c) || c == '*' || c >= 0xC0; }

// Row 0 is never a match, and -1 means that no row has this keyword.
int function_row(const std::string& name) {
  for (int r = 1; r < key_tables().function_count; ++r)
    if (kbf_name(r) == name) return r;
  return -1;
}

}  // namespace

// ---- Table ---------------------------------------------------------------

int AddHotspot(HotspotTable& t, const std::string& text_in, uint8_t type, const std::string& action_in, int* index,
               int mode) {
  // The table's entries end at a NUL: nothing after one is kept.
  const std::string text = text_in.substr(0, text_in.find('\0'));
  const std::string action = action_in.substr(0, action_in.find('\0'));
  int found = 0, count = 0;
  // One pass finds the first entry with the same text and counts the entries, since the walk is
  // never stopped early.
  walk(t, [&](int pos, size_t, size_t, const HotspotEntry& e) {
    count = pos;
    if (e.text == text && !found) found = pos;
    return true;
  });
  if (found) {
    if (index) *index = found;
    // Keep mode reports success although the existing entry, not the new one, stays in the table.
    if (mode == kHotspotKeep) return kHotspotAdded;
    if (mode == kHotspotAddOnly) return kHotspotConflict;
  }
  // The 3 extra bytes are the text's NUL, the type and the action's NUL: text "F3" with action
  // "PF3" needs 2 + 3 + 3 = 8 bytes.
  const size_t need = text.size() + action.size() + 3;
  // The size of the entry about to be replaced, 0 for a new one. With 64990 bytes used, a 20-byte
  // entry can give way to one of 25, because 64995 still fits.
  const size_t freed = [&] {
    size_t n = 0;
    if (found)
      walk(t, [&](int pos, size_t a, size_t b, const HotspotEntry&) {
        if (pos == found) n = b - a;
        return pos != found;
      });
    return n;
  }();
  // Checked before anything is removed, so a refused replacement leaves the table as it was.
  if (t.bytes.size() - freed + need > kHotspotTableMax) return kHotspotNoMemory;
  if (found) {
    // Replacing is removing and appending: the entry moves to the end of the order, which decides
    // between equally long texts in MatchHotspot.
    RemoveHotspot(t, found);
    --count;
  }
  t.bytes.insert(t.bytes.end(), text.begin(), text.end());
  t.bytes.push_back(0);
  t.bytes.push_back(type);
  t.bytes.insert(t.bytes.end(), action.begin(), action.end());
  t.bytes.push_back(0);
  if (index && !found) *index = count + 1;
  return kHotspotAdded;
}

// Positions after the removed entry drop by one. A position that does not exist changes nothing.
void RemoveHotspot(HotspotTable& t, int position) {
  walk(t, [&](int pos, size_t a, size_t b, const HotspotEntry&) {
    if (pos != position) return true;
    t.bytes.erase(t.bytes.begin() + static_cast<long>(a), t.bytes.begin() + static_cast<long>(b));
    return false;
  });
}

// Returns copies in table order, so element i is the entry at position i + 1.
std::vector<HotspotEntry> HotspotEntries(const HotspotTable& t) {
  std::vector<HotspotEntry> out;
  walk(t, [&](int, size_t, size_t, const HotspotEntry& e) {
    out.push_back(e);
    return true;
  });
  return out;
}

int FindHotspot(const HotspotTable& t, const std::string& text) {
  int found = 0;
  walk(t, [&](int pos, size_t, size_t, const HotspotEntry& e) {
    if (e.text == text) found = pos;
    return found == 0;
  });
  return found;
}

// ---- File ----------------------------------------------------------------

std::string HotspotFileLine(const HotspotEntry& e) {
  std::string s = "\"";
  // A quote inside the text is written twice, which ParseHotspotLine turns back into one: A"B
  // becomes "A""B".
  for (char c : e.text) {
    s.push_back(c);
    if (c == '"') s.push_back('"');
  }
  s += "\" = ";
  // The angle brackets are what tells a macro file name from a function keyword when the line is
  // read back.
  if (e.type == kHotspotMacro) s += "<" + e.action + ">";
  else s += e.action;
  return s;
}

// `out` is written only on success. Only a line of length zero counts as empty; one that holds
// just blanks is a bad line.
bool ParseHotspotLine(const std::string& line, HotspotEntry& out, bool* empty) {
  if (empty) *empty = line.empty();
  if (line.empty()) return false;
  if (line.size() > kHotspotLineMax || line.find('\0') != std::string::npos) return false;
  size_t i = 0;
  while (i < line.size() && static_cast<unsigned char>(line[i]) <= ' ') ++i;
  HotspotEntry e;
  // Characters before the opening quote are the text's beginning.
  while (i < line.size() && line[i] != '"') e.text.push_back(line[i++]);
  if (i >= line.size()) return false;
  ++i;
  bool closed = false;
  while (i < line.size()) {
    const char c = line[i++];
    if (c == '"') {
      // Two quotes in a row stand for one quote in the text; a single one closes it.
      if (i < line.size() && line[i] == '"') {
        e.text.push_back('"');
        ++i;
        continue;
      }
      closed = true;
      break;
    }
    e.text.push_back(c);
  }
  if (!closed) return false;
  while (i < line.size() && (static_cast<unsigned char>(line[i]) <= ' ' || line[i] == '=')) ++i;
  if (i >= line.size()) return false;
  // The action ends at the first space, a macro name also at ">". Whatever follows is ignored, so
  // "F3" = PF3 note gives the action PF3.
  if (line[i] == '<') {
    e.type = kHotspotMacro;
    for (++i; i < line.size() && line[i] != '>' && line[i] != ' '; ++i) e.action.push_back(line[i]);
  } else {
    e.type = kHotspotFunction;
    for (; i < line.size() && line[i] != ' '; ++i) e.action.push_back(line[i]);
  }
  if (e.text.empty() || e.action.empty()) return false;
  out = e;
  return true;
}

// Entries are added to what the table already holds; a caller that wants only the file's entries
// must pass an empty table.
int ReadHotspotFile(const std::string& path, HotspotTable& table) {
  FILE* f = _dos_fopen(path.c_str(), "r");
  if (!f) return 2;
  // Large enough for the longest valid line of 189 characters with its line end and NUL.
  char buf[200];
  int result = 0;
  bool skip_rest = false;   // the rest of a line longer than the buffer
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line = buf;
    const bool whole = !line.empty() && line.back() == '\n';
    if (whole) line.pop_back();
    if (skip_rest) {
      skip_rest = !whole;
      continue;
    }
    // No line end before the end of the file means the line overran the buffer, which is a bad
    // line. The file's last line may lack its line end.
    if (!whole && !std::feof(f)) {
      result = 1;
      break;
    }
    HotspotEntry e;
    bool empty = false;
    if (ParseHotspotLine(line, e, &empty)) {
      // Add-only mode: when a text occurs twice in the file, the first line wins.
      AddHotspot(table, e.text, e.type, e.action, nullptr, kHotspotAddOnly);
    } else if (!empty) {
      result = 1;
      break;
    }
  }
  std::fclose(f);
  return result;
}

// The table goes to a work file in the target's own directory, and the target is replaced only
// after every write and the close succeeded. On failure the old file stays and the work file is
// removed.
bool WriteHotspotFile(const std::string& path, const HotspotTable& table) {
  std::string dir, name;
  SplitFilePath(path, dir, name);
  const std::string work = dir + "~HOTSPOT.TMP";
  FILE* f = _dos_fopen(work.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (const HotspotEntry& e : HotspotEntries(table)) {
    // The file is opened in binary mode, so the carriage return has to be written explicitly.
    const std::string l = HotspotFileLine(e) + "\r\n";
    ok = ok && std::fwrite(l.data(), 1, l.size(), f) == l.size();
  }
  // fclose stands first so that the file is closed even after a failed write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || _dos_replace(work.c_str(), path.c_str()) != 0) {
    _dos_remove(work.c_str());
    return false;
  }
  return true;
}

// ---- The session's hotspots -------------------------------------------------

void hotspot_connect(const HotspotHost& host) {
  // Connecting again first closes the previous connection's segment and drops its table.
  hotspot_disconnect();
  g.host = host;
  g.connected = true;
}

void hotspot_disconnect() {
  // Must come before the reset, which clears the only pointer to the segment.
  if (g.segment) nbwin::shared_segment_close(g.segment);
  g = HotspotRun{};
}

const HotspotHost& hotspot_host() { return g.host; }
HotspotTable& session_hotspots() { return g.table; }
std::string& hotspot_file_name() { return g.file; }
// Mode 3 gives the session its own table; every other value means the shared one.
bool hotspots_global() { return profile_state().profile.hotspot_mode != 3; }

int LoadHotspotFile() {
  if (g.file.empty()) return 0;
  const int r = ReadHotspotFile(full_path(g.file), g.table);
  // After the warning this counts as having no file: the name is cleared and 0 returned, so
  // LoadSessionHotspots can go on to the default entries.
  if (r == 2) {
    // Kept in the configuration: the file may be back at the next start.
    warn(kTxtHotspotFileOpen);
    g.file.clear();
    return 0;
  }
  if (r == 1) warn(kTxtHotspotBadLine);
  return r;
}

void LoadDefaultHotspots(HotspotTable& table) {
  HINSTANCE lang = g.host.language ? g.host.language() : 0;
  HRSRC res = lang ? FindResource(lang, "HOTSTBL1", RT_RCDATA) : 0;
  if (!res) return;
  HGLOBAL h = LoadResource(lang, res);
  const auto* p = static_cast<const uint8_t*>(LockResource(h));
  const DWORD size = SizeofResource(lang, res);
  if (!p || size < 18) return;
  // Rows are 18 bytes: 8 for the text, 10 for the function keyword. The last whole row is not
  // read, so 180 bytes give rows 0 to 8; an empty field ends the list earlier.
  for (DWORD r = 0; r + 1 < size / 18; ++r) {
    const uint8_t* row = p + r * 18;
    // strnlen, because a text that fills all 8 bytes has no NUL after it; the same goes for the
    // keyword.
    const std::string t(reinterpret_cast<const char*>(row), strnlen(reinterpret_cast<const char*>(row), 8));
    const std::string k(reinterpret_cast<const char*>(row + 8), strnlen(reinterpret_cast<const char*>(row + 8), 10));
    if (t.empty() || k.empty()) break;
    // Keep mode leaves an entry that is already in the table untouched.
    AddHotspot(table, t, kHotspotFunction, k, nullptr, kHotspotKeep);
  }
}

void PublishSharedHotspots() {
  if (nbwin::SharedSegment* s = segment()) {
    // Bytes, length, flag and generation change under one lock, so take_shared cannot copy a
    // half-written table.
    nbwin::SharedSegmentLock lock(s);
    if (lock.ok()) {
      uint8_t* d = nbwin::shared_segment_data(s);
      const size_t n = std::min(g.table.bytes.size(), kHotspotTableMax);
      std::memcpy(d + kSegHeader, g.table.bytes.data(), n);
      put32(d + kSegUsed, static_cast<uint32_t>(n));
      d[kSegLoaded] = 1;
      g.generation = get32(d + kSegGeneration) + 1;
      put32(d + kSegGeneration, g.generation);
    }
  }
  // Sent after the lock's scope has ended, so the sessions that answer by reading the segment do
  // not wait for this one. It is sent even when the segment could not be used.
  BroadcastCommonAreaChange();
}

namespace {

// The shared table when one is loaded: true and the copy taken.
bool take_shared() {
  nbwin::SharedSegment* s = segment();
  if (!s) return false;
  nbwin::SharedSegmentLock lock(s);
  if (!lock.ok()) return false;
  const uint8_t* d = nbwin::shared_segment_data(s);
  if (!d[kSegLoaded]) return false;
  // The length comes from shared memory, so it is capped to keep the copy within the segment.
  const size_t n = std::min<size_t>(get32(d + kSegUsed), kHotspotTableMax);
  g.table.bytes.assign(d + kSegHeader, d + kSegHeader + n);
  g.generation = get32(d + kSegGeneration);
  return true;
}

// Posts to display session windows only, recognised by their class name. The device number goes
// along so that the sender can ignore its own message; TRUE keeps the enumeration going.
BOOL CALLBACK post_change(HWND w, LPARAM msg) {
  char cls[32] = "";
  GetClassName(w, cls, sizeof cls);
  if (std::strcmp(cls, "KX400DSP5250") == 0)
    PostMessage(w, static_cast<UINT>(msg), static_cast<WPARAM>(device()), 0);
  return TRUE;
}

}  // namespace

namespace {

// The session's own window has the same class and must be left out, or the session would always
// find another one.
BOOL CALLBACK count_other(HWND w, LPARAM count) {
  char cls[32] = "";
  GetClassName(w, cls, sizeof cls);
  if (std::strcmp(cls, "KX400DSP5250") == 0 && w != session()) ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Whether another display session runs: the first one loads the shared
// table afresh, whatever an earlier run of sessions left published.
bool other_sessions() {
  int n = 0;
  EnumWindows(&count_other, reinterpret_cast<LPARAM>(&n));
  return n > 0;
}

}  // namespace

int LoadSessionHotspots() {
  if (!hotspots_global()) {
    g.file.clear();
    g.table = HotspotTable{};
    const std::string name = individual_name();
    if (FileExists(full_path(name).c_str())) {
      g.file = name;
      return LoadHotspotFile();
    }
    return 0;
  }
  // Set before the shared table is tried, so the file name is known even when the entries come
  // from the segment.
  g.file = FileExists((config_dir() + "hotspots.dft").c_str()) ? "hotspots.dft" : "";
  if (other_sessions() && take_shared()) return 0;
  g.table = HotspotTable{};
  // A bad line ends the load here: the entries before it stay in this session's table but are not
  // published.
  if (!g.file.empty() && LoadHotspotFile() == 1) return 1;
  if (g.table.bytes.empty()) LoadDefaultHotspots(g.table);
  PublishSharedHotspots();
  return 0;
}

// RegisterWindowMessage gives the same number to every program that registers this string, so the
// sessions agree on it without a fixed constant.
void BroadcastCommonAreaChange() {
  const UINT msg = RegisterWindowMessage("NB400DSP Common area changed");
  EnumWindows(&post_change, static_cast<LPARAM>(msg));
}

// A session with its own table, or the one that published, keeps its copy.
LRESULT OnCommonAreaChanged(WPARAM sender) {
  if (hotspots_global() && static_cast<int>(sender) != device()) take_shared();
  return 1;
}

bool HotspotTypedWord() { return g.typed_word; }

std::string HotspotRowText(int row) {
  const S5250Model& m = s5250_model();
  std::string out;
  if (row < 0 || row >= m.rows) return out;
  for (int c = 0; c < m.columns; ++c) {
    const size_t at = static_cast<size_t>(row * m.columns + c);
    if (at >= m.ps.size()) break;
    // The low three attribute bits all set mean a nondisplay field. It is read as blanks, so a
    // click can neither match nor type its contents.
    const bool hidden = m.attribute_plane && (m.attribute_plane[at] & 7) == 7;
    const uint8_t ch = m.host_to_pc[m.ps[at]];
    // Control characters become blanks rather than being dropped, so that an index into the string
    // is still the screen column.
    out.push_back(hidden || ch < ' ' ? ' ' : static_cast<char>(ch));
  }
  return out;
}

int MatchHotspot(const std::vector<HotspotEntry>& entries, const std::string& row, int column) {
  int best = -1;
  size_t best_len = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& t = entries[i].text;
    if (t.empty()) continue;
    // The leftmost start at which the text still covers the column: for column 10 and a text of 4
    // characters the search begins at 7. A hit that starts right of the column is rejected below.
    const long from = std::max<long>(0, column + 1 - static_cast<long>(t.size()));
    const size_t at = row.find(t, static_cast<size_t>(from));
    if (at == std::string::npos || static_cast<long>(at) > column) continue;
    // Strictly longer, so the first of equally long texts is kept.
    if (t.size() > best_len) {
      best = static_cast<int>(i);
      best_len = t.size();
    }
  }
  return best;
}

bool HotspotClick(int row, int column) {
  g.typed_word = false;
  const S5250Model& m = s5250_model();
  const KbdState& k = kbd_state();
  // Refused with a beep while input could not be taken in order: a macro is playing unpaused, a
  // key is pending, the keyboard is inhibited, or typed-ahead keys wait.
  if ((MacroPlaying() && !MacroPaused()) || k.vKEY.cls || m.keyboard_inhibited || m.refit_request ||
      kbd_typeahead_count() > 0) {
    MessageBeep(0);
    return false;
  }
  const std::string line = HotspotRowText(row);
  if (column < 0 || column >= static_cast<int>(line.size())) return false;
  const SessionProfile& p = profile_state().profile;
  if (p.hotspots_defined && !g.table.bytes.empty()) {
    const auto entries = HotspotEntries(g.table);
    const int hit = MatchHotspot(entries, line, column);
    if (hit >= 0) {
      const HotspotEntry& e = entries[static_cast<size_t>(hit)];
      if (e.type == kHotspotMacro) {
        // Playing a macro or running a function returns false, because true is reserved for a
        // typed word.
        PlayMacroFile(e.action.c_str());
        return false;
      }
      // The table stores the keyword, not the row, so it is looked up at each click; an unknown
      // keyword is reported here.
      const int r = function_row(e.action);
      if (r < 0) {
        warn(kTxtHotspotMissing);
        return false;
      }
      // Builds the record a key assigned to this function would carry, so that the click runs
      // through ExecuteKeyAction.
      KeyRecord rec;
      rec.cls = static_cast<uint8_t>(kbf_class(r));
      rec.id = static_cast<uint8_t>(kbf_id(r));
      rec.subclass = static_cast<uint8_t>(kbf_subclass(r));
      rec.flags = static_cast<uint8_t>(kbf_flags(r));
      rec.function = static_cast<uint16_t>(r);
      ExecuteKeyAction(&rec, false, 0);
      return false;
    }
  }
  if (!p.hotspots_undefined) return false;
  const auto c = static_cast<uint8_t>(line[static_cast<size_t>(column)]);
  if (!is_word_char(c)) return false;
  // The word is a up to, not including, b, widened both ways from the click: in "GO MAIN" a click
  // on column 4 gives 3 to 7, "MAIN".
  size_t a = static_cast<size_t>(column), b = a + 1;
  while (a > 0 && is_word_char(static_cast<uint8_t>(line[a - 1]))) --a;
  while (b < line.size() && is_word_char(static_cast<uint8_t>(line[b]))) ++b;
  for (size_t i = a; i < b; ++i) {
    int r = 0;
    // One character can need several key records. Any nonzero result drops the rest of that
    // character, and 2 also ends the word.
    for (const KeyRecord& rec : kbd_char_records(static_cast<uint8_t>(line[i]))) {
      r = QueueKeyEntry(rec);
      if (r != 0) break;
    }
    if (r == 2) break;
  }
  g.typed_word = true;
  return true;
}
