// Toolbar scheme storage: the byte codecs of master records, scheme files
// and scheme blocks, the default scheme, the user buttons of [Toolbar] and
// the master file operations in the session's configuration directory.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "scheme.h"
#include "sharedhelpers.h"
#include "toolbar.h"
#include "win/file.h"
#include "win/memory.h"
#include "win/profile.h"

namespace {

// Packs toolbar buttons into fixed-size byte records and keeps them in scheme files listed by a
// master file. Loading goes from a master record to its file, refreshes the user buttons from the
// ini file and ends in a global memory block; saving takes such a block, finds or assigns a file
// name in the master list and writes the file. Directory, ini file and language texts come from
// the session in toolbar_state(), so toolbar_setup has to run first. Changes to the master list
// read all records and write them all back.
constexpr int kStateEnabled = 4;
constexpr int kStyleButton = 0, kStyleSeparator = 1, kStyleUser = 0x40;
constexpr int kTextBuiltinGroup = 128, kTextUserGroup = 129, kTextDefaultScheme = 130;
// Slot A has glyph 176, and 176 - 111 = 65, the code of 'A'; slot Z has 201, which gives 90, 'Z'.
constexpr int kLetterFromGlyph = 111;  // a user button's letter is its glyph minus this

struct DefaultButton {
  int glyph, command, label, description;
};
// The default scheme; a glyph of -1 is a separator.
constexpr DefaultButton kDefaultScheme[] = {
    {29, 139, 100, 115},  {96, 140, 101, 116},  {-1, 0, 0, 0},        {6, 141, 102, 117},
    {7, 142, 103, 118},   {-1, 0, 0, 0},        {46, 143, 104, 119},  {47, 144, 105, 120},
    {-1, 0, 0, 0},        {64, 145, 106, 121},  {15, 146, 107, 122},  {14, 147, 108, 123},
    {-1, 0, 0, 0},        {34, 148, 109, 124},  {206, 149, 110, 125}, {61, 150, 111, 126},
    {-1, 0, 0, 0},        {160, 151, 112, 127},
};

// Stores the low 16 bits, low byte first: 300 becomes 2C 01. A negative value does not survive,
// since get16 reads 0 to 65535.
void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
int get16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Clearing the field first and copying at most size - 1 bytes keeps a closing NUL and leaves no
// stale bytes. A 40-character name in the 33-byte name field keeps its first 32. The size must be
// at least 1.
void put_text(uint8_t* p, size_t size, const std::string& s) {
  std::memset(p, 0, size);
  std::memcpy(p, s.data(), std::min(s.size(), size - 1));
}
// The search stops at the field's end, so a field without a NUL yields all its bytes and nothing
// beyond it is read.
std::string get_text(const uint8_t* p, size_t size) {
  size_t n = 0;
  while (n < size && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::string text(int id) { return lang_text(toolbar_state().session.language, static_cast<UINT>(id)); }

std::string dir_path(const std::string& file) {
  std::string path = toolbar_state().session.config_dir;
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + file;
}

// Fails on a missing file, one longer than the limit, or a short read. An empty file succeeds with
// an empty vector, which read_master takes as a list without records.
bool read_bytes(const std::string& path, std::vector<uint8_t>& out, long limit) {
  FILE* f = _dos_fopen(path.c_str(), "rb");
  if (!f) return false;
  const long size = _dos_filelength(f);
  // The length is tested before the vector grows, so an oversized file costs no memory.
  bool ok = size >= 0 && size <= limit;
  if (ok) {
    out.resize(static_cast<size_t>(size));
    ok = size == 0 || fread(out.data(), 1, out.size(), f) == out.size();
  }
  fclose(f);
  return ok;
}

// The file is written beside its final name and renamed over it, so a
// failure leaves the old file whole.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The temporary file lies in the configuration directory, like the files it replaces, so the
  // last step is a rename within one directory. The name is fixed, so one write must finish before
  // the next begins.
  const std::string tmp = dir_path("VLMTB.$$$");
  HFILE f = _lcreat(tmp.c_str(), 0);
  if (f == HFILE_ERROR) return false;
  const long n = _hwrite(f, reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  const bool closed = _lclose(f) != HFILE_ERROR;
  // The close result counts as well as the byte count, because a write may fail only when it is
  // flushed. The rename comes last and runs only when both are good; otherwise the temporary file
  // is removed.
  if (n != static_cast<long>(bytes.size()) || !closed || _dos_replace(tmp.c_str(), path.c_str()) != 0) {
    _dos_remove(tmp.c_str());
    return false;
  }
  return true;
}

std::string ini_string(const char* section, const std::string& key, const char* def, int size) {
  const std::string ini = cfg_session_ini(toolbar_state().session);
  std::string buf(static_cast<size_t>(size), '\0');
  GetPrivateProfileString(section, key.c_str(), def, buf.data(), size, ini.c_str());
  // The buffer was made at full size, so it is cut at the NUL; a value is at most size - 1
  // characters.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// The length test makes this a whole-word match: "None" counts, "nonesuch" does not.
bool is_none(const std::string& s) { return s.size() == 4 && strncasecmp(s.c_str(), "none", 4) == 0; }

// What [Toolbar] says of a user button slot: its command line, label and description.
struct UserSlot {
  std::string command, label, description;
};
UserSlot user_slot(char letter) {
  UserSlot u;
  // A missing key reads as "none", so an unset slot and one set to none look alike to the callers.
  u.command = ini_string("Toolbar", std::string("Button") + letter, "none", 256);
  const std::string describe = ini_string("Toolbar", std::string("Describe") + letter, "default", 256);
  const bool own_label = !(describe.size() == 7 && strncasecmp(describe.c_str(), "default", 7) == 0);
  // Without a description of its own the button is labelled with its command line. Both texts are
  // cut to what their fields can hold, because MergeUserButtons compares them with texts read back
  // from such fields; uncut, a long command would differ on each load.
  u.label = (own_label ? describe : u.command).substr(0, TBI_LABEL_SIZE - 1);
  u.description = u.command.substr(0, TBI_DESCRIPTION_SIZE - 1);
  return u;
}

std::vector<SchemeRecord> read_master(bool create) {
  std::vector<SchemeRecord> out;
  const std::string path = dir_path(kMasterFileName);
  std::vector<uint8_t> bytes;
  if (!read_bytes(path, bytes, 48L * 4096)) {
    // The default list is made only when the file does not exist. One that exists but cannot be
    // read gives an empty list and is not replaced here.
    if (!FileExists(path.c_str()) && create) {
      SchemeRecord def{text(kTextDefaultScheme), kDefaultSchemeFile};
      const auto rec = scheme_record_encode(def);
      write_bytes(path, std::vector<uint8_t>(rec.begin(), rec.end()));
      // The default record is returned even if writing it failed, so the caller still has a scheme
      // to work with.
      out.push_back(def);
    }
    return out;
  }
  // Only whole records are taken: 100 bytes give two records, and the last 4 bytes are ignored.
  for (size_t at = 0; at + kSchemeRecordSize <= bytes.size(); at += kSchemeRecordSize)
    out.push_back(scheme_record_decode(std::span<const uint8_t, kSchemeRecordSize>(bytes.data() + at, kSchemeRecordSize)));
  return out;
}

bool write_master(const std::vector<SchemeRecord>& records) {
  std::vector<uint8_t> bytes;
  for (const SchemeRecord& r : records) {
    const auto rec = scheme_record_encode(r);
    bytes.insert(bytes.end(), rec.begin(), rec.end());
  }
  return write_bytes(dir_path(kMasterFileName), bytes);
}

}  // namespace

// ---- Codecs ------------------------------------------------------------------------

std::array<uint8_t, kSchemeRecordSize> scheme_record_encode(const SchemeRecord& r) {
  std::array<uint8_t, kSchemeRecordSize> b{};
  put_text(b.data(), kSchemeNameSize, r.name);
  // The fields are adjacent and fill the record exactly: 33 + 15 = 48.
  put_text(b.data() + kSchemeNameSize, kSchemeFileNameSize, r.file);
  return b;
}

SchemeRecord scheme_record_decode(std::span<const uint8_t, kSchemeRecordSize> bytes) {
  return {get_text(bytes.data(), kSchemeNameSize), get_text(bytes.data() + kSchemeNameSize, kSchemeFileNameSize)};
}

bool scheme_file_name_ok(const std::string& file) {
  if (strcasecmp(file.c_str(), kDefaultSchemeFile) == 0) return true;
  // The bounds run from "TB1.SCH" (7) to "TB123456.SCH" (12); "TB.SCH" is too short. As only
  // digits may stand in the middle, an accepted name cannot carry a path out of the configuration
  // directory.
  if (file.size() < 7 || file.size() > 12 || strncasecmp(file.c_str(), "TB", 2) != 0) return false;
  if (strcasecmp(file.c_str() + file.size() - 4, ".SCH") != 0) return false;
  for (size_t i = 2; i < file.size() - 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(file[i]))) return false;
  return true;
}

SchemeItem scheme_item(int glyph, int command, int state, int style, const std::string& label,
                       const std::string& description, const std::string& group) {
  // Zeroing the record first gives any byte that no field covers a fixed value in the file.
  SchemeItem it{};
  put16(it.data() + TBI_GLYPH, glyph);
  put16(it.data() + TBI_COMMAND, command);
  it[TBI_STATE] = static_cast<uint8_t>(state);
  it[TBI_STYLE] = static_cast<uint8_t>(style);
  put_text(it.data() + TBI_LABEL, TBI_LABEL_SIZE, label);
  put_text(it.data() + TBI_DESCRIPTION, TBI_DESCRIPTION_SIZE, description);
  put_text(it.data() + TBI_GROUP, TBI_GROUP_SIZE, group);
  return it;
}

int scheme_item_glyph(const SchemeItem& it) { return get16(it.data() + TBI_GLYPH); }
int scheme_item_command(const SchemeItem& it) { return get16(it.data() + TBI_COMMAND); }
int scheme_item_style(const SchemeItem& it) { return it[TBI_STYLE]; }
std::string scheme_item_label(const SchemeItem& it) { return get_text(it.data() + TBI_LABEL, TBI_LABEL_SIZE); }
std::string scheme_item_description(const SchemeItem& it) {
  return get_text(it.data() + TBI_DESCRIPTION, TBI_DESCRIPTION_SIZE);
}
std::string scheme_item_group(const SchemeItem& it) { return get_text(it.data() + TBI_GROUP, TBI_GROUP_SIZE); }

// On a refusal the output is untouched. On success its name is still not set, since the file holds
// none; LoadSchemeFile takes it from the master record.
SchemeFileStatus scheme_file_decode(std::span<const uint8_t> bytes, Scheme& out) {
  if (bytes.size() < kSchemeFileHeader) return SchemeFileStatus::TooShort;
  const int count = get16(bytes.data() + 2);
  if (count > kSchemeMaxItems) return SchemeFileStatus::TooMany;
  // The length must match exactly: 18 items need 4 + 146 * 18 = 2632 bytes.
  if (bytes.size() != kSchemeFileHeader + kSchemeItemSize * static_cast<size_t>(count))
    return SchemeFileStatus::CountMismatch;
  out.reserved = static_cast<uint16_t>(get16(bytes.data()));
  out.items.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    std::memcpy(out.items[static_cast<size_t>(i)].data(), bytes.data() + kSchemeFileHeader + kSchemeItemSize * static_cast<size_t>(i),
                kSchemeItemSize);
  return SchemeFileStatus::Ok;
}

std::vector<uint8_t> scheme_file_encode(const Scheme& s) {
  std::vector<uint8_t> b(kSchemeFileHeader + kSchemeItemSize * s.items.size());
  put16(b.data(), s.reserved);
  put16(b.data() + 2, static_cast<int>(s.items.size()));
  for (size_t i = 0; i < s.items.size(); ++i)
    std::memcpy(b.data() + kSchemeFileHeader + kSchemeItemSize * i, s.items[i].data(), kSchemeItemSize);
  return b;
}

// The caller receives the handle of an unlocked block and owns it; 0 means too many items or no
// memory. A scheme without items still makes a block.
HGLOBAL scheme_block_make(const Scheme& s) {
  if (s.items.size() > static_cast<size_t>(kSchemeMaxItems)) return 0;
  const DWORD size = static_cast<DWORD>(TBSB_SIZE(s.items.size()));
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, size);
  if (!h) return 0;
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  if (!p) {
    GlobalFree(h);
    return 0;
  }
  put_text(p + TBSB_NAME, TBSB_NAME_SIZE, s.name);
  put16(p + TBSB_COUNT, static_cast<int>(s.items.size()));
  put16(p + TBSB_RESERVED, s.reserved);
  for (size_t i = 0; i < s.items.size(); ++i) std::memcpy(p + TBSB_ITEMS + kSchemeItemSize * i, s.items[i].data(), kSchemeItemSize);
  GlobalUnlock(h);
  return h;
}

// Copies everything out and leaves the block allocated, so it stays with whoever passed it in.
bool scheme_block_read(HGLOBAL block, Scheme& out) {
  if (!block) return false;
  const DWORD size = GlobalSize(block);
  const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
  if (!p) return false;
  // The size must cover the block's header before the count inside it may be read.
  bool ok = size >= TBSB_ITEMS;
  const int count = ok ? get16(p + TBSB_COUNT) : 0;
  // The block may be larger than its items need, because GlobalSize can report more than was asked
  // for; the file decoder, in contrast, demands equality.
  ok = ok && count <= kSchemeMaxItems && static_cast<DWORD>(TBSB_SIZE(count)) <= size;
  if (ok) {
    out.name = get_text(p + TBSB_NAME, TBSB_NAME_SIZE);
    out.reserved = static_cast<uint16_t>(get16(p + TBSB_RESERVED));
    out.items.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      std::memcpy(out.items[static_cast<size_t>(i)].data(), p + TBSB_ITEMS + kSchemeItemSize * static_cast<size_t>(i), kSchemeItemSize);
  }
  GlobalUnlock(block);
  return ok;
}

// ---- Schemes -------------------------------------------------------------------------

Scheme BuildDefaultScheme(bool with_separators) {
  Scheme s;
  s.name = text(kTextDefaultScheme);
  const std::string group = text(kTextBuiltinGroup);
  for (const DefaultButton& b : kDefaultScheme) {
    if (b.glyph < 0) {
      // With separators the table gives 18 items, without them 13.
      if (with_separators) s.items.push_back(scheme_item(0, 0, kStateEnabled, kStyleSeparator, "", "", ""));
      continue;
    }
    // The texts are looked up now and stored in the item, so a scheme saved to a file keeps the
    // language it was built in.
    s.items.push_back(scheme_item(b.glyph, b.command, kStateEnabled, kStyleButton, text(b.label), text(b.description), group));
  }
  return s;
}

std::vector<SchemeItem> UserButtonItems() {
  std::vector<SchemeItem> out;
  const std::string group = text(kTextUserGroup);
  for (int slot = 0; slot < 26; ++slot) {
    const UserSlot u = user_slot(static_cast<char>('A' + slot));
    if (is_none(u.command)) continue;
    // Slot C is number 2 and gets glyph 178 and command 162; MergeUserButtons finds the letter
    // again from the glyph, 178 - 111 = 67, 'C'.
    out.push_back(scheme_item(kUserButtonGlyph + slot, kUserButtonCommand + slot, kStateEnabled, kStyleUser, u.label,
                              u.description, group));
  }
  return out;
}

int MergeUserButtons(Scheme& scheme) {
  const std::string group = text(kTextUserGroup);
  bool unchanged = true;
  for (size_t i = 0; i < scheme.items.size();) {
    SchemeItem& it = scheme.items[i];
    const int letter = scheme_item_glyph(it) - kLetterFromGlyph;
    // A user button is known by its group text and a glyph in the letter range. An empty group
    // text is ruled out, or buttons without a group would match when the language text is missing.
    if (group.empty() || scheme_item_group(it) != group || letter < 'A' || letter > 'Z') {
      ++i;
      continue;
    }
    const UserSlot u = user_slot(static_cast<char>(letter));
    if (u.label == scheme_item_label(it) && u.description == scheme_item_description(it)) {
      ++i;
      continue;
    }
    unchanged = false;
    if (is_none(u.command)) {
      // The next item moves into position i, so i is not advanced. The reference to the erased
      // item must not be used after this.
      scheme.items.erase(scheme.items.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Only label and description are refreshed; position, glyph, command and style stay as the
    // scheme had them.
    put_text(it.data() + TBI_LABEL, TBI_LABEL_SIZE, u.label);
    put_text(it.data() + TBI_DESCRIPTION, TBI_DESCRIPTION_SIZE, u.description);
    ++i;
  }
  return unchanged ? 1 : 0;
}

// ---- Master file -----------------------------------------------------------------------

std::vector<SchemeRecord> FillSchemeList() { return read_master(true); }

// Names are compared with case, and the first match wins. Without a match the output is untouched.
// The lookup may create the master file.
bool FindMasterRecord(SchemeRecord& out, const std::string& name) {
  for (const SchemeRecord& r : read_master(true))
    if (r.name == name) {
      out = r;
      return true;
    }
  return false;
}

bool AppendMasterRecord(const SchemeRecord& record) {
  std::vector<SchemeRecord> all = read_master(true);
  all.push_back(record);
  return write_master(all);
}

std::string NewSchemeFileName() {
  const std::vector<SchemeRecord> all = read_master(true);
  for (int n = 0; n < 10000; ++n) {
    const std::string name = "TB" + std::to_string(n) + ".SCH";
    // Both tests are needed: a listed scheme may have no file yet, and a file may lie on disk
    // without a record. Callers must check for the empty result given when all 10000 names are
    // taken.
    const bool named = std::any_of(all.begin(), all.end(), [&](const SchemeRecord& r) { return strcasecmp(r.file.c_str(), name.c_str()) == 0; });
    if (!named && !FileExists(dir_path(name).c_str())) return name;
  }
  return {};
}

// An unknown name falls back to the default scheme, so the returned record's name can differ from
// the one asked for. If the default record is missing from the list too, it is added.
SchemeRecord GetSchemeRecord(const std::string& name) {
  SchemeRecord r;
  if (FindMasterRecord(r, name)) return r;
  const SchemeRecord def{text(kTextDefaultScheme), kDefaultSchemeFile};
  if (!FindMasterRecord(r, def.name)) {
    AppendMasterRecord(def);
    return def;
  }
  return r;
}

HGLOBAL LoadSchemeFile(const SchemeRecord& record) {
  if (!scheme_file_name_ok(record.file)) return 0;
  const std::string path = dir_path(record.file);
  Scheme s;
  if (!FileExists(path.c_str())) {
    // A listed scheme whose file is missing starts as a copy of the default scheme, whatever its
    // name.
    s = BuildDefaultScheme(true);
    if (!write_bytes(path, scheme_file_encode(s))) return 0;
  } else {
    std::vector<uint8_t> bytes;
    if (!read_bytes(path, bytes, static_cast<long>(kSchemeFileHeader + kSchemeItemSize * kSchemeMaxItems))) return 0;
    if (scheme_file_decode(bytes, s) != SchemeFileStatus::Ok) return 0;
  }
  // A zero result means a user button was changed or removed, so the file is brought up to date.
  // If that write fails, the merged scheme is still used.
  if (!MergeUserButtons(s)) write_bytes(path, scheme_file_encode(s));
  if (s.items.empty()) return 0;
  s.name = record.name;
  return scheme_block_make(s);
}

int SaveToolbarScheme(HGLOBAL block) {
  Scheme s;
  if (!scheme_block_read(block, s) || s.name.empty()) return 0;
  std::vector<SchemeRecord> all = read_master(true);
  auto found = std::find_if(all.begin(), all.end(), [&](const SchemeRecord& r) { return r.name == s.name; });
  // A record whose file name is not of an accepted form keeps its place in the list but gets a new
  // file, so the old name is never written to.
  if (found == all.end() || !scheme_file_name_ok(found->file)) {
    const std::string file = NewSchemeFileName();
    if (file.empty()) return 0;
    if (found == all.end()) all.push_back({s.name, file});
    else found->file = file;
    if (!write_master(all)) return 0;
    // The push_back above may have moved the records, so the iterator has to be found again before
    // use.
    found = std::find_if(all.begin(), all.end(), [&](const SchemeRecord& r) { return r.name == s.name; });
  }
  // The session's current scheme changes only after the file is written; a failed save leaves it
  // as it was.
  if (!write_bytes(dir_path(found->file), scheme_file_encode(s))) return 0;
  ToolbarState& t = toolbar_state();
  if (t.toolbar) t.description_window = TB_GETFLAGSTATE(t.toolbar, TBF_TOOLTIPS) != 0;
  t.scheme = s.name.substr(0, kSchemeNameSize - 1);
  WriteToolbarSettings();
  return 1;
}

int DeleteToolbarScheme(const char* name) {
  if (!name) return 0;
  // Passing false keeps a delete request from creating a master file.
  std::vector<SchemeRecord> all = read_master(false);
  auto found = std::find_if(all.begin(), all.end(), [&](const SchemeRecord& r) { return r.name == name; });
  if (found == all.end()) return 0;
  // The file is removed only if its name has an accepted form, but the record goes either way.
  // This must come before the erase, which invalidates the iterator.
  if (scheme_file_name_ok(found->file)) _dos_remove(dir_path(found->file).c_str());
  all.erase(found);
  return write_master(all) ? 1 : 0;
}
