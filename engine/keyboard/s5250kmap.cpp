// The keyboard-map compiler and the key function tables: loads the 5250
// function table, the PC key names and the monocase table from the language
// and keyboard libraries, and compiles a keyboard map file into the two key
// record tables (virtual keys and characters) that every key message is
// looked up in. Records of one key are ordered so that the definitions with
// more modifiers are tried first.
#include <cctype>
#include <cstring>

#include "s5250kbd.h"
#include "win/atom.h"
#include "win/dialog.h"
#include "win/file.h"
#include "win/resource.h"
#include "win/text.h"
#include "win/user.h"

namespace {

// Reach this through key_tables(), which fills in the default monocase table on first use; direct
// access before that call would see the table without its defaults.
KeyTables g_tables;
KeyMap g_map;

// Reads a little-endian word byte by byte, because the fields in the packed rows may lie at odd
// offsets. The bytes 34 12 give 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A NUL-terminated name of at most `width` bytes at `p`.
std::string fixed_name(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Rows of `size` bytes up to the first with an empty name at `name_at`.
int count_rows(std::span<const uint8_t> t, size_t size, size_t name_at) {
  // The count leaves out the end row but proves that it exists, so callers may copy count + 1 rows
  // without running past the span. A trailing piece shorter than one row is not examined.
  int n = 0;
  for (size_t at = 0; at + size <= t.size(); at += size, ++n) {
    if (t[at + name_at] == 0) return n;
  }
  return -1;  // no end row
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts to unsigned char are needed because toupper is undefined for negative values,
    // which bytes above 0x7F become where char is signed.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Until tables are loaded, monocase maps each byte to itself, so a lookup then leaves characters
// unchanged. The loader goes through this function too, so the defaults cannot later overwrite a
// loaded table.
KeyTables& key_tables() {
  static bool init = false;
  if (!init) {
    init = true;
    for (int i = 0; i < 256; ++i) g_tables.monocase[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  }
  return g_tables;
}
KeyMap& key_map() { return g_map; }

namespace {
// Turns a row number into its address, or null when it is out of range. The accessors below rely
// on that null to answer an empty name or 0 for a bad row, so callers may pass -1.
const uint8_t* frow(int row) {
  const KeyTables& t = key_tables();
  if (row < 0 || row >= t.function_count) return nullptr;
  return t.functions.data() + static_cast<size_t>(row) * kFunctionRowSize;
}
const uint8_t* krow(int row) {
  const KeyTables& t = key_tables();
  if (row < 0 || row >= t.key_name_count) return nullptr;
  return t.key_names.data() + static_cast<size_t>(row) * kKeyNameRowSize;
}
}  // namespace

// A function row holds the name in bytes 5 to 17, followed by four little-endian words at 18, 20,
// 22 and 24 for class, id, subclass and flags. The loader writes to bytes 17, 20 and 21 by number,
// so a layout change must be made there as well.
std::string kbf_name(int row) {
  const uint8_t* r = frow(row);
  return r ? fixed_name(r + 5, 13) : std::string();
}
uint16_t kbf_class(int row) { const uint8_t* r = frow(row); return r ? le16(r + 18) : 0; }
uint16_t kbf_id(int row) { const uint8_t* r = frow(row); return r ? le16(r + 20) : 0; }
uint16_t kbf_subclass(int row) { const uint8_t* r = frow(row); return r ? le16(r + 22) : 0; }
uint16_t kbf_flags(int row) { const uint8_t* r = frow(row); return r ? le16(r + 24) : 0; }
// A key name row is 25 bytes of name followed by a little-endian key code at byte 25.
std::string key_name_text(int row) {
  const uint8_t* r = krow(row);
  return r ? fixed_name(r, 25) : std::string();
}
uint16_t key_name_code(int row) { const uint8_t* r = krow(row); return r ? le16(r + 25) : 0; }

// Gives the first row with this code, so where several names share a code the earlier one is
// found. -1 means no row has it.
int find_key_name(uint16_t code) {
  for (int i = 0; i < key_tables().key_name_count; ++i) {
    if (key_name_code(i) == code) return i;
  }
  return -1;
}

// The comparison is exact, including case. The compiler passes tokens it has already put in upper
// case, so a table name with lower-case letters would not be found from a map file.
int find_key_name(const std::string& name) {
  for (int i = 0; i < key_tables().key_name_count; ++i) {
    if (!StringsDiffer(name.c_str(), key_name_text(i).c_str())) return i;
  }
  return -1;
}

// Mind the sense: true means the strings are different, so callers negate it to test for a match.
bool StringsDiffer(const char* a, const char* b) { return std::strcmp(a, b) != 0; }

// Tells whether a key name goes on with a blank and another word after `token`. With a name "PAGE
// UP" the token "PAGE" continues, but "PAG" and "PAGE UP" do not. Reading key_name[n] stays within
// the string, since the first n characters have just matched and index n is at most the
// terminator.
bool KeyNameContinues(const std::string& token, const char* key_name) {
  const size_t n = token.size();
  return std::strncmp(key_name, token.c_str(), n) == 0 && key_name[n] == ' ';
}

// ---------------------------------------------------------------------------
// Loading the tables.

int LoadKeyFunctionTablesFrom(std::span<const uint8_t> monocase, std::span<const uint8_t> pcfunc,
                              std::span<const uint8_t> func1, std::span<const uint8_t> func2,
                              std::span<const uint8_t> func2keys) {
  KeyTables& t = key_tables();
  // All inputs are checked before the shared tables are touched, so a return of 6 leaves the
  // previously loaded tables in use.
  if (monocase.size() < 256) return 6;
  const int names = count_rows(pcfunc, kKeyNameRowSize, 0);
  const int n1 = count_rows(func1, kFunctionRowSize, 5);
  const int n2 = count_rows(func2, kFunctionRowSize, 5);
  if (names < 0 || n1 < 0 || n2 < 0) return 6;
  if (func2keys.size() < static_cast<size_t>(n2) * kFunc2KeySize) return 6;
  // One row more than the functions is allocated and left zero, which gives the joined table an
  // end row with an empty name.
  std::vector<uint8_t> functions(static_cast<size_t>(n1 + n2 + 1) * kFunctionRowSize, 0);
  std::memcpy(functions.data(), func1.data(), static_cast<size_t>(n1) * kFunctionRowSize);
  std::memcpy(functions.data() + static_cast<size_t>(n1) * kFunctionRowSize, func2.data(),
              static_cast<size_t>(n2) * kFunctionRowSize);
  for (int k = 0; k < n2; ++k) {
    uint8_t* row = functions.data() + static_cast<size_t>(n1 + k) * kFunctionRowSize;
    const uint8_t* key = func2keys.data() + static_cast<size_t>(k) * kFunc2KeySize;
    const uint16_t id = le16(key + 13);
    // func2 and func2keys are parallel lists: entry k of one must carry the same name as entry k
    // of the other, apart from case. A mismatch means that the ids would land on the wrong
    // functions, so the whole load is refused.
    if (!same_ignoring_case(fixed_name(row + 5, 13), fixed_name(key, 13))) {
      if (const std::string fmt = kbd_lang_text(27); !fmt.empty()) {
        char text[300];
        wsprintf(text, fmt.c_str(), static_cast<int>(id));
        (void)kbd_ask_cancel(text);
      }
      return 6;
    }
    // The id of a func2 function comes from the keys resource, low byte first, and replaces
    // whatever the row held there. Rows from func1 keep their own ids.
    row[20] = key[13];
    row[21] = key[14];
  }
  // Names are read as C strings later: each keeps its terminator.
  for (int r = 0; r < n1 + n2; ++r) functions[static_cast<size_t>(r) * kFunctionRowSize + 17] = 0;
  t.functions = std::move(functions);
  t.function_count = n1 + n2;
  // The end row is copied along with the names, which count_rows has shown to be present.
  t.key_names.assign(pcfunc.begin(), pcfunc.begin() + static_cast<long>(names + 1) * kKeyNameRowSize);
  for (int r = 0; r < names; ++r) t.key_names[static_cast<size_t>(r) * kKeyNameRowSize + 24] = 0;
  t.key_name_count = names;
  std::memcpy(t.monocase.data(), monocase.data(), 256);
  t.loaded = true;
  return 0;
}

namespace {

// Holds a locked resource for the length of a scope. `data` points into the block, so it is valid
// only while this object lives; the loader copies what it keeps before these go out of scope.
struct Loaded {
  HGLOBAL block = 0;
  std::span<const uint8_t> data;
  ~Loaded() {
    if (block) {
      GlobalUnlock(block);
      FreeResource(block);
    }
  }
};

// out.block is set before the lock is tried, so that the destructor also releases a block whose
// lock failed.
bool load_rcdata(HINSTANCE module, const char* name, Loaded& out) {
  HRSRC r = FindResource(module, name, RT_RCDATA);
  if (!r) return false;
  out.block = LoadResource(module, r);
  if (!out.block) return false;
  auto* p = static_cast<const uint8_t*>(LockResource(out.block));
  if (!p) return false;
  out.data = std::span<const uint8_t>(p, SizeofResource(module, r));
  return true;
}

}  // namespace

// The five resources come from two modules: key names and the first function list from the
// language library, the rest from the keyboard library. If one is missing, nothing is loaded and
// the result is 6.
int LoadKeyFunctionTables(HINSTANCE language, HINSTANCE keyboard) {
  Loaded mono, pc, f1, f2, keys;
  if (!load_rcdata(keyboard, "MONOCASE", mono) || !load_rcdata(language, "KBPCFUNC", pc) ||
      !load_rcdata(language, "KB5250FUNC1", f1) || !load_rcdata(keyboard, "KB5250FUNC2", f2) ||
      !load_rcdata(keyboard, "KB5250FUNC2KEYS", keys)) {
    return 6;
  }
  return LoadKeyFunctionTablesFrom(mono.data, pc.data, f1.data, f2.data, keys.data);
}

// ---------------------------------------------------------------------------
// Compiling a keyboard map.

bool ReportKeyMapError(unsigned id, int line, const char* file) {
  // Returns true when the user chose to cancel. The heading is a format that takes the file name
  // and then the line number, in that order, so a translated heading must keep it.
  std::string head = kbd_lang_text(1);
  std::string body = kbd_lang_text(id);
  char text[600];
  if (head.empty()) head = "%s, line %d:";
  // Heading and name are cut to 200 characters each, which with the digits of the line number fits
  // the 600-byte buffer.
  if (head.size() > 200) head.resize(200);
  std::string name = file ? file : "";
  if (name.size() > 200) name.resize(200);
  wsprintf(text, head.c_str(), name.c_str(), line);
  // The message body is appended after formatting, so a percent sign in it is plain text and its
  // length does not count against the buffer.
  std::string all = std::string(text) + "\n" + body;
  // A connected program may answer the question itself; the message box appears only when it gives
  // no answer.
  if (const std::optional<bool> cancel = kbd_ask_cancel(all)) return *cancel;
  std::string caption = kbd_lang_text(1400);
  if (caption.empty()) caption = "NB400DSP";
  HWND owner = kbd_main_window();
  return MessageBox(owner, all.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL;
}

namespace {

// One definition while the map is being compiled. A key of 0 marks the slot as empty. A lower
// precedence number means more modifiers and an earlier place in the finished table.
struct Slot {
  uint8_t key = 0;
  uint8_t precedence = 0;
  uint8_t conditions = 0;
  uint8_t companion = 0;
  uint8_t cls = 0, id = 0, subclass = 0, flags = 0;
  uint16_t function = 0;
  bool used = false;  // overflow entries taken by a merge
};

// Collects the definitions for one of the two tables. The first two of a key code go into primary
// and secondary, indexed by the code; further ones go to overflow, which all codes share and which
// keeps file order.
struct Kind {
  std::array<Slot, 256> primary{}, secondary{};
  std::vector<Slot> overflow;
  int definitions = 0;
};

KeyRecord to_record(const Slot& s) {
  KeyRecord r;
  r.key = s.key;
  r.conditions = s.conditions;
  r.companion = s.companion;
  r.cls = s.cls;
  r.id = s.id;
  r.subclass = s.subclass;
  r.flags = s.flags;
  r.function = s.function;
  return r;
}

}  // namespace

// Writes the definitions of one key code in ascending precedence, so that
// those with more modifiers come first.
void MergeKeyRecords(std::vector<KeyRecord>& out, Slot first, Slot second, std::vector<Slot>& overflow,
                     uint8_t code) {
  // `first` must not have a higher precedence number than `second`; the caller orders them. Each
  // pass writes one record, so the loop ends once this code's overflow entries are used up. With
  // 28 and 30 in the slots and 29 in overflow, the output is 28, 29, 30.
  auto prec = [](const Slot& s) { return s.key ? s.precedence : 0xFF; };
  for (;;) {
    Slot* best = nullptr;
    for (Slot& o : overflow) {
      // The strict comparison keeps overflow entries of equal precedence in file order.
      if (o.key == code && !o.used && (!best || o.precedence < best->precedence)) best = &o;
    }
    if (!best) {
      if (first.key) out.push_back(to_record(first));
      if (second.key) out.push_back(to_record(second));
      return;
    }
    // On a tie the slot goes ahead of the overflow entry. Once `first` is written, `second` moves
    // up and is compared in its turn.
    if (first.key && prec(first) <= best->precedence) {
      out.push_back(to_record(first));
      first = second;
      second = Slot{};
    } else {
      out.push_back(to_record(*best));
      best->used = true;
    }
  }
}

namespace {

// For a quoted token only `ch` is filled and `text` stays empty, so `quoted` must be tested before
// the text is read.
struct Token {
  std::string text;
  bool quoted = false;
  uint8_t ch = 0;
};

// Compilation errors by text number.
enum : unsigned {
  kKmEnd = 2, kKmNoEquals = 3, kKmComment = 4, kKmLeftLong = 5, kKmFunction = 6, kKmLeft = 7,
  kKmTokenLong = 10, kKmTooMany = 11, kKmKeyName = 12, kKmCommandKey = 13, kKmHex = 14,
  kKmQuote = 15, kKmMacro = 16, kKmMacros = 17, kKmFull = 18,
};

// Asks for at least two digits after `from`, so that a short name such as "X" or "X1" is looked up
// as a key name and not read as hex.
bool all_hex(const std::string& s, size_t from) {
  if (s.size() < from + 2) return false;
  for (size_t i = from; i < s.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

}  // namespace

// Compiles into a local map and replaces the current one only at the end. Returns 0 for no errors,
// 1 when the map was installed without the faulty lines, and 2 when the user cancelled and the old
// map stays. `errors` is added to and not cleared here, so the caller sets it to 0 first.
int CompileKeyboardMapText(std::span<const uint8_t> text, const char* file, int& errors) {
  KeyMap map;
  Kind vk, ch;
  map.vk_index = {};
  map.char_index = {};
  size_t pos = 0;
  int line = 1;
  const size_t n = text.size();
  // Byte 0x1A, the old DOS end-of-file mark, ends the text just as its real end does.
  auto eoi = [&] { return pos >= n || text[pos] == 0x1A; };
  auto skip_line = [&] {
    while (!eoi() && text[pos] != '\n') ++pos;
  };
  // Reports an error; true when the user cancelled.
  auto fail = [&](unsigned id) {
    ++errors;
    return ReportKeyMapError(id, line, file);
  };

  while (!eoi()) {
    // Left side, up to '='.
    std::string left;
    unsigned err = 0;
    bool skip = false;
    for (;;) {
      if (eoi()) {
        if (!left.empty()) err = kKmEnd;
        skip = true;
        break;
      }
      const uint8_t c = text[pos];
      // The line feed is left unread here; the common tail of the loop consumes it and counts the
      // line. Consuming it here would swallow the next line. Blank lines and pure comment lines
      // leave `left` empty and so raise no error.
      if (c == '\n') {
        if (!left.empty()) err = kKmNoEquals;
        skip = true;
        break;
      }
      if (c == ';') {
        if (!left.empty()) err = kKmComment;
        skip = true;
        break;
      }
      ++pos;
      if (c == '=') break;
      // Blanks and control bytes are dropped wherever they stand, so "[ab c]" reads as "[ABC]".
      // This also disposes of the CR of a CR LF pair.
      if (c <= 0x20) continue;
      left.push_back(static_cast<char>(std::toupper(c)));
      if (left.size() > 132) {
        err = kKmLeftLong;
        skip = true;
        break;
      }
    }
    if (!skip && left.empty()) skip = true;  // "= ..." assigns nothing
    // What the left side names.
    KeyRecord def;
    std::string macro;
    if (!skip && !err) {
      if (left[0] == '[') {
        int row = -1;
        for (int r = 0; r < key_tables().function_count; ++r) {
          // `left` is already in upper case and without blanks, and the match is exact, so a table
          // name with a blank or a lower-case letter cannot be assigned.
          if (!StringsDiffer(left.c_str(), kbf_name(r).c_str())) {
            row = r;
            break;
          }
        }
        if (row < 0) {
          err = kKmFunction;
        } else {
          def.cls = static_cast<uint8_t>(kbf_class(row));
          def.id = static_cast<uint8_t>(kbf_id(row));
          def.subclass = static_cast<uint8_t>(kbf_subclass(row));
          def.flags = static_cast<uint8_t>(kbf_flags(row));
          // The row number is kept beside the class and id, so that the function can be traced
          // back to its table entry.
          def.function = static_cast<uint16_t>(row);
        }
      } else if (left[0] == '(') {
        // A macro needs a closing parenthesis and a name of 1 to 127 characters. The size test
        // also rejects "()" before the name is cut out.
        if (left.back() != ')' || left.size() < 3 || left.size() - 2 > 127) {
          err = kKmMacro;
        } else {
          macro = left.substr(1, left.size() - 2);
          def.cls = kKcMacro;
          // A full list refuses only new macros. One that is already listed takes no further
          // entry, so it may still be put on more keys.
          if (map.macros.size() >= kMaxMacros) {
            const ATOM known = GlobalFindAtom(macro.c_str());
            bool listed = false;
            for (ATOM a : map.macros) listed = listed || (known && a == known);
            if (!listed) err = kKmMacros;
          }
        }
      } else {
        err = kKmLeft;
      }
    }
    // Right side: up to 9 tokens.
    std::vector<Token> tokens;
    if (!skip && !err) {
      for (;;) {
        while (!eoi() && text[pos] != '\n' && text[pos] <= 0x20) ++pos;
        if (eoi() || text[pos] == '\n' || text[pos] == ';') break;
        Token t;
        if (text[pos] == '"') {
          // Exactly one character stands between the quotes, and a blank, a comment or the end
          // must follow. Since it is taken by position, `";"` names the semicolon and `"""` the
          // quote itself.
          const bool ok = pos + 2 < n && text[pos + 1] > 0x1F && text[pos + 2] == '"' &&
                          (pos + 3 >= n || text[pos + 3] <= 0x20 || text[pos + 3] == ';' ||
                           text[pos + 3] == 0x1A);
          if (!ok) {
            err = kKmQuote;
            break;
          }
          t.quoted = true;
          t.ch = text[pos + 1];
          pos += 3;
        } else {
          for (;;) {
            if (eoi() || text[pos] == '\n' || text[pos] == ';') break;
            const uint8_t c = text[pos];
            if (c <= 0x20) {
              // A blank joins the words of a key name that has several.
              bool joins = false;
              for (int r = 0; r < key_tables().key_name_count && !joins; ++r) {
                joins = KeyNameContinues(t.text, key_name_text(r).c_str());
              }
              // Here the blank ends the token, because no key name goes on from the text so far.
              // Otherwise any run of blanks becomes a single one, and the next word is added to
              // the same token.
              if (!joins) break;
              while (!eoi() && text[pos] != '\n' && text[pos] <= 0x20) ++pos;
              t.text.push_back(' ');
              continue;
            }
            t.text.push_back(static_cast<char>(std::toupper(c)));
            ++pos;
          }
          while (!t.text.empty() && t.text.back() == ' ') t.text.pop_back();
          if (t.text.size() > 39) {
            err = kKmTokenLong;
            break;
          }
        }
        // A tenth token is refused, which limits a definition to one key and eight modifiers.
        if (tokens.size() == 9) {
          err = kKmTooMany;
          break;
        }
        tokens.push_back(t);
      }
    }
    // The key and its modifiers.
    bool is_vk = false;
    uint8_t code = 0;
    uint8_t conditions = 0, companion = 0;
    std::vector<uint8_t> keyup;
    bool numlock = false;
    // The last token is the key and those before it are modifiers. A line with nothing after '='
    // is accepted silently and defines nothing.
    if (!skip && !err && !tokens.empty()) {
      const Token& k = tokens.back();
      if (k.quoted) {
        code = k.ch;
      } else if (k.text[0] == 'X' && all_hex(k.text, 1)) {
        // Only the low byte of a longer hex number counts: "X141" gives 0x41. Quoted and hex keys
        // go to the character table, named keys to the virtual key table.
        const unsigned long v = std::strtoul(k.text.c_str() + 1, nullptr, 16) & 0xFF;
        if (v == 0 || v == 0xFF) err = kKmHex;
        code = static_cast<uint8_t>(v);
      } else {
        const int r = find_key_name(k.text);
        if (r < 0) {
          err = kKmKeyName;
        } else if (key_name_code(r) > 254) {
          err = kKmCommandKey;
        } else {
          is_vk = true;
          code = static_cast<uint8_t>(key_name_code(r));
          if (code == VK_NUMLOCK) numlock = true;
        }
      }
      // Runs from the token before the key back to the first. As there is room for one companion
      // key, the leftmost of several is the one that remains.
      for (size_t i = tokens.size() - 1; !err && i-- > 0;) {
        const Token& t = tokens[i];
        const int r = t.quoted ? -1 : find_key_name(t.text);
        const uint16_t c = r < 0 ? 0 : key_name_code(r);
        // Of the codes above 255 only 272 and 273 are accepted as modifiers; a quoted character is
        // not accepted as one.
        if (r < 0 || (c > 255 && c != 272 && c != 273)) {
          err = kKmKeyName;
          break;
        }
        if (c == VK_NUMLOCK) numlock = true;
        // The cast to a byte turns 272 into 16 and 273 into 17, which are VK_SHIFT and VK_CONTROL,
        // so the "up" conditions watch the same physical keys as the "down" ones. 255 has no key
        // of its own to watch and is left out.
        if (c != 255) keyup.push_back(static_cast<uint8_t>(c));
        if (c == VK_SHIFT) conditions |= kKrShiftDown;
        else if (c == VK_CONTROL) conditions |= kKrCtrlDown;
        else if (c == 272) conditions |= kKrShiftUp;
        else if (c == 273) conditions |= kKrCtrlUp;
        else if (c == 255) conditions |= kKrCommand;
        else {
          conditions |= kKrCompDown;
          companion = static_cast<uint8_t>(c);
        }
      }
    }
    // Into the slots.
    if (!skip && !err && !tokens.empty()) {
      Kind& kind = is_vk ? vk : ch;
      if (def.cls == kKcMacro) {
        // The same macro on several keys keeps one number.
        const ATOM known = GlobalFindAtom(macro.c_str());
        // Macro numbers start at 1 and are positions in map.macros plus one. This is the number a
        // new macro would get; the loop replaces it if the macro is already listed.
        def.id = static_cast<uint8_t>(map.macros.size() + 1);
        for (size_t j = 0; known && j < map.macros.size(); ++j) {
          if (map.macros[j] == known) def.id = static_cast<uint8_t>(j + 1);
        }
      }
      // Each record table holds 200 records with record 0 and the end record.
      if (kind.definitions >= kKeyRecordCapacity - 2) {
        err = kKmFull;
      } else {
        Slot s;
        s.key = code;
        // Each modifier lowers the number by one: a key alone gets 30, a key with two modifiers
        // 28, with eight 22.
        s.precedence = static_cast<uint8_t>(30 - (tokens.size() - 1));
        s.conditions = conditions;
        s.companion = companion;
        s.cls = def.cls;
        s.id = def.id;
        s.subclass = def.subclass;
        s.flags = def.flags;
        s.function = def.function;
        if (!kind.primary[code].key) {
          kind.primary[code] = s;
        } else if (!kind.secondary[code].key) {
          kind.secondary[code] = s;
        } else if (kind.overflow.size() < kKeyOverflowSlots) {
          kind.overflow.push_back(s);
        } else {
          err = kKmFull;
        }
        // Side effects on the map wait until the definition has found a place, so a rejected line
        // adds no macro, key-up key or flag.
        if (!err) {
          ++kind.definitions;
          if (numlock) map.numlock = 1;
          for (uint8_t c : keyup) {
            bool present = false;
            // A zero entry is free. The key goes into the first free one unless it is already
            // listed; when the list is full it is left out without an error.
            size_t free_at = map.keyup_keys.size();
            for (size_t j = 0; j < map.keyup_keys.size(); ++j) {
              if (map.keyup_keys[j] == c) present = true;
              if (!map.keyup_keys[j] && free_at == map.keyup_keys.size()) free_at = j;
            }
            if (!present && free_at < map.keyup_keys.size()) map.keyup_keys[free_at] = c;
          }
          // If several virtual keys carry this function, the last one in the file becomes the
          // command key.
          if (def.cls == kKcLocal && def.id == 22 && is_vk) map.command_key = code;
          // Only a macro with a new number adds an atom, so map.macros holds one reference for
          // each macro, however many keys play it.
          if (def.cls == kKcMacro && def.id > map.macros.size()) {
            map.macros.push_back(GlobalAddAtom(macro.c_str()));
          }
        }
      }
    }
    // On cancel the atoms added so far are released, since the unfinished map is dropped. If the
    // user goes on, the faulty line is left out and compiling continues with the next.
    if (err && fail(err)) {
      for (ATOM a : map.macros) GlobalDeleteAtom(a);
      return 2;
    }
    skip_line();
    if (!eoi()) {
      ++pos;  // the LF
      ++line;
    }
  }

  // The record tables, key codes in ascending order.
  auto build = [](Kind& kind, std::vector<KeyRecord>& out, std::array<uint16_t, 256>& index, bool virt) {
    // Record 0 is a filler, so that an index of 0 can mean that the key has no definition.
    out.assign(1, KeyRecord{});
    for (int c = 0; c < 256; ++c) {
      Slot& p = kind.primary[static_cast<size_t>(c)];
      Slot& s = kind.secondary[static_cast<size_t>(c)];
      if (s.key) {
        index[static_cast<size_t>(c)] = static_cast<uint16_t>(out.size());
        // With equal numbers of modifiers the second definition in the file goes ahead of the
        // first, while a third or later one comes after both.
        const bool second_first = s.precedence <= p.precedence;
        MergeKeyRecords(out, second_first ? s : p, second_first ? p : s, kind.overflow,
                        static_cast<uint8_t>(c));
      } else if (p.key) {
        index[static_cast<size_t>(c)] = static_cast<uint16_t>(out.size());
        out.push_back(to_record(p));
      } else {
        index[static_cast<size_t>(c)] = 0;
      }
    }
    out.push_back(KeyRecord{});
    if (virt) {
      // The bounds leave out the filler at the start and the end record: with three definitions
      // there are five records, and 1 to 3 are marked.
      for (size_t i = 1; i + 1 < out.size(); ++i) out[i].conditions |= kKrVirtual;
    }
  };
  build(vk, map.vk_records, map.vk_index, true);
  build(ch, map.char_records, map.char_index, false);
  // The new map has already added its atoms, so a macro found in both maps keeps its atom when the
  // old reference is dropped.
  for (ATOM a : g_map.macros) GlobalDeleteAtom(a);
  g_map = std::move(map);
  return errors ? 1 : 0;
}

// Adds two results to those of the text compiler: 5 when the name is too long or the file cannot
// be opened, 4 when reading fails or the file is too large. In both cases the current map stays.
int CompileKeyboardMap(const char* file, int& errors) {
  char oem[260];
  std::string name = file ? file : "";
  if (name.size() >= sizeof oem) return 5;
  // _lopen expects the name in the OEM character set, while the program holds it in ANSI.
  AnsiToOem(name.c_str(), oem);
  HFILE h = _lopen(oem, OF_READ);
  if (h == HFILE_ERROR) return 5;
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  for (;;) {
    const UINT got = _lread(h, buf, sizeof buf);
    if (got == static_cast<UINT>(HFILE_ERROR)) {
      _lclose(h);
      return 4;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buf, buf + got);
    // A keyboard map is a few kilobytes; a file this large is not one.
    if (bytes.size() > (1u << 20)) {
      _lclose(h);
      return 4;
    }
  }
  _lclose(h);
  return CompileKeyboardMapText(bytes, file, errors);
}

// Records of one code lie side by side, so the walk from the index stops at another key or at a
// record without a class. The span points into the current map and becomes invalid when another
// map is compiled.
std::span<const KeyRecord> kbd_vk_records(uint8_t code) {
  const KeyMap& m = key_map();
  const size_t first = m.vk_index[code];
  if (!first) return {};
  size_t last = first;
  while (last < m.vk_records.size() && m.vk_records[last].key == code && m.vk_records[last].cls) ++last;
  return std::span<const KeyRecord>(m.vk_records.data() + first, last - first);
}

// Works like kbd_vk_records on the character table; the code is compared as it stands, so the two
// cases of a letter are separate keys.
std::span<const KeyRecord> kbd_char_records(uint8_t c) {
  const KeyMap& m = key_map();
  const size_t first = m.char_index[c];
  if (!first) return {};
  size_t last = first;
  while (last < m.char_records.size() && m.char_records[last].key == c && m.char_records[last].cls) ++last;
  return std::span<const KeyRecord>(m.char_records.data() + first, last - first);
}
