// The keyboard map file: vocabulary tables, the function list, the reader
// (line by line, keyword, macro and comment statements, keyboard type
// markers) and the writer's fixed layout.
#include "kbmapfile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "win/dialog.h"
#include "win/file.h"
#include "win/resource.h"

namespace kbc {

namespace {

// Turns keyboard map text into a document of nodes and back. The vocabulary tables come first,
// since the leading nodes of a document pair one to one with the vocabulary's rows; reading resets
// those nodes and appends macros and unknown keywords behind them. Each line passes through the
// keyboard type check and then the statement parser, which registers a keyword or macro as the
// current node and appends the sequence to it. Writing walks the nodes in three sections and
// replaces the target only after a temporary file is complete.
constexpr size_t kLineMax = 254;   // longer lines keep their first 254 bytes
// What a written line holds must fit a line the reader takes whole.
constexpr size_t kReadSequenceMax = 120;
// With the "; \" in front and the "\" behind, the longest comment makes a line of 244 bytes.
constexpr size_t kCommentMax = 240;
const std::string kSemicolons(64, ';');

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string trim_right(std::string s) {
  while (!s.empty() && blank(s.back())) s.pop_back();
  return s;
}

// A resource's bytes, empty when the module has none.
std::span<const uint8_t> rcdata(HINSTANCE module, const char* name) {
  // Handles below 32 are error codes of LoadLibrary in 16-bit Windows, not modules.
  if (module < 32) return {};
  HRSRC r = FindResource(module, name, RT_RCDATA);
  if (!r) return {};
  HGLOBAL block = LoadResource(module, r);
  const auto* p = static_cast<const uint8_t*>(LockResource(block));
  if (!p) return {};
  // The span points into the resource's own memory; nothing is copied.
  return {p, SizeofResource(module, r)};
}

// A NUL-terminated string at `at`; false when the data ends first.
bool take_string(std::span<const uint8_t> d, size_t& at, std::string& out) {
  const size_t start = at;
  while (at < d.size() && d[at]) ++at;
  // The end of the data before a NUL means a damaged table, and `out` is left as it was.
  if (at >= d.size()) return false;
  out.assign(reinterpret_cast<const char*>(d.data() + start), at - start);
  ++at;
  return true;
}

void warn(KbcUi& ui, unsigned id, std::string_view arg, unsigned style) {
  const std::string t = ui.text(id);
  if (!t.empty()) ui.box(FormatText(t, arg), style);
}

}  // namespace

// Replaces each "%s" with the next argument in order. Once the arguments run out, a further "%s"
// is copied as it stands, and inserted text is not searched for "%s" again.
std::string FormatText(const std::string& text, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

int Vocabulary::find_keyword(std::string_view keyword) const {
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].keyword == keyword) return static_cast<int>(i);
  }
  return -1;
}

int Vocabulary::find_key(unsigned code) const {
  // Clears bits 0x0400 and 0x0800 before the comparison, so 0x0C3B is looked up as 0x003B. The
  // table's own codes are not masked.
  code &= 0xF3FF;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].code == code) return static_cast<int>(i);
  }
  return -1;
}

// The table is a run of NUL-terminated pairs, keyword then display name, closed by a zero byte
// where the next keyword would start. Data that ends without that byte gives false, with the rows
// read so far left in `out`.
bool ParseKeyWords(std::span<const uint8_t> d, std::vector<KeyWord>& out) {
  out.clear();
  size_t at = 0;
  while (at < d.size()) {
    if (d[at] == 0) return true;
    KeyWord w;
    if (!take_string(d, at, w.keyword) || !take_string(d, at, w.display)) return false;
    // Later code uses the first character of a name as a marker, so a name needs at least one.
    if (w.display.empty()) w.display = " ";
    if (w.display.size() > kNameMax) w.display.resize(kNameMax);
    out.push_back(std::move(w));
  }
  return false;
}

bool ParsePcKeyWords(std::span<const uint8_t> d, std::vector<PcKeyWord>& out) {
  out.clear();
  size_t at = 0;
  while (at < d.size()) {
    // The end mark is a zero in the low byte of the code, so a code with a zero low byte cannot
    // appear in the table.
    if (d[at] == 0) return true;
    if (at + 2 >= d.size()) return false;
    PcKeyWord k;
    // Low byte first: 3B 01 gives 0x013B.
    k.code = static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
    at += 2;
    if (!take_string(d, at, k.name)) return false;
    out.push_back(std::move(k));
  }
  return false;
}

// The keyboard library's keyword table takes precedence, and the language library's serves when it
// has none. The PC key names come from the language library alone. Both tables must be complete
// and not empty.
bool LoadVocabulary(HINSTANCE language, HINSTANCE keyboard, Vocabulary& out) {
  std::span<const uint8_t> words = rcdata(keyboard, "AS5250KeyWords");
  if (words.empty()) words = rcdata(language, "AS5250KeyWords");
  return ParseKeyWords(words, out.words) && !out.words.empty() &&
         ParsePcKeyWords(rcdata(language, "PCKeyWords"), out.keys) && !out.keys.empty();
}

size_t FunctionNode::data_length() const {
  size_t n = 0;
  // One byte more for each sequence: "F1" and "CTRL F2" count 3 + 8 = 11.
  for (const std::string& s : sequences) n += s.size() + 1;
  return n;
}

int KeyMapDoc::macro_count() const {
  int n = 0;
  for (const FunctionNode& f : nodes) n += f.kind == Kind::Macro;
  return n;
}

// Node i is made from vocabulary row i, and the first character of the keyword decides its kind.
// RegisterKeyword returns a row number as a node index, so these nodes must keep their order and
// stay in front.
void CreateFunctionList(const Vocabulary& v, KeyMapDoc& doc) {
  doc = KeyMapDoc{};
  for (size_t i = 0; i < v.words.size(); ++i) {
    FunctionNode f;
    f.name = v.words[i].display;
    f.row = static_cast<int>(i);
    const char c = v.words[i].keyword.empty() ? 0 : v.words[i].keyword[0];
    f.kind = c == '[' ? Kind::Function : c == '(' ? Kind::Macro : Kind::Other;
    doc.nodes.push_back(std::move(f));
  }
  doc.table_rows = doc.nodes.size();
}

void ResetFunctionList(KeyMapDoc& doc) {
  // Drops what an earlier file added behind the vocabulary's nodes; those stay and only lose their
  // sequences.
  doc.nodes.resize(doc.table_rows);
  for (FunctionNode& f : doc.nodes) {
    f.sequences.clear();
    if (!f.name.empty()) f.name[0] = ' ';
  }
  doc.comments.clear();
  doc.current = -1;
}

// Finds or adds a macro and makes it the current node. `raw` carries a marker character in front
// of the name, so a text shorter than two characters has no name. On -1 the current node is
// unchanged, and the caller must not append a sequence.
int RegisterMacro(KeyMapDoc& doc, std::string_view raw) {
  std::string name;
  for (char c : raw) {
    if (static_cast<unsigned char>(c) >= 0x20) name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (name.size() < 2) return -1;           // no name at all
  if (name.size() > kNameMax) name.resize(kNameMax);
  const std::string_view key = std::string_view(name).substr(1);
  for (size_t i = 0; i < doc.nodes.size(); ++i) {
    const FunctionNode& f = doc.nodes[i];
    // Other keywords read from the file carry no marker to skip.
    if (f.kind == Kind::Other && f.row < 0) continue;
    if (!f.name.empty() && std::string_view(f.name).substr(1) == key) return doc.current = static_cast<int>(i);
  }
  FunctionNode f;
  f.name = name;
  f.kind = Kind::Macro;
  f.index = doc.macro_count();
  doc.nodes.push_back(std::move(f));
  return doc.current = static_cast<int>(doc.nodes.size() - 1);
}

// Blanks are taken out even inside the keyword, so "[ Enter ]" is looked up as "[ENTER]". An
// unknown keyword in brackets is reported and refused; another unknown one gets a node of its own,
// so that it is written back on saving.
int RegisterKeyword(const Vocabulary& v, KeyMapDoc& doc, std::string_view raw, KbcUi& ui) {
  std::string keyword;
  for (char c : raw) {
    if (!blank(c)) keyword.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (keyword.empty()) return -1;
  const int row = v.find_keyword(keyword);
  if (row >= 0 && static_cast<size_t>(row) < doc.table_rows) return doc.current = row;
  if (keyword[0] == '[') {
    warn(ui, 1507, keyword, MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  // Cut before the search, so that a long keyword finds the node stored under its cut name.
  if (keyword.size() > kNameMax) keyword.resize(kNameMax);
  for (size_t i = doc.table_rows; i < doc.nodes.size(); ++i) {
    if (doc.nodes[i].kind == Kind::Other && doc.nodes[i].name == keyword) return doc.current = static_cast<int>(i);
  }
  FunctionNode f;
  f.name = keyword;
  f.kind = Kind::Other;
  doc.nodes.push_back(std::move(f));
  return doc.current = static_cast<int>(doc.nodes.size() - 1);
}

namespace {

// The key sequence starting at `at` (a non-blank character behind "=");
// `at` ends on the ";" or the end of the line.
std::string collect_sequence(const std::string& line, size_t& at) {
  const size_t start = at;
  // A ";" inside an opening quoted text does not end the sequence: from `"a;b" ;X` the result is
  // `"a;b"`. If the quote is never closed, the rest of the line belongs to the sequence.
  size_t protect = start;
  if (line[start] == '"') {
    const size_t q = line.find('"', start + 1);
    protect = q == std::string::npos ? line.size() : q;
  }
  size_t end = line.find(';', protect);
  if (end == std::string::npos) end = line.size();
  at = end;
  std::string raw = trim_right(line.substr(start, end - start));
  std::string seq;
  bool quoted = false;
  if (raw.size() > kReadSequenceMax) raw = trim_right(raw.substr(0, kReadSequenceMax));
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (blank(c)) {
      // A run of blanks becomes one, which SequencesMatch relies on when it counts them.
      seq.push_back(' ');
      while (i + 1 < raw.size() && blank(raw[i + 1])) ++i;
      continue;
    }
    if (c == '"') quoted = !quoted;
    // Quoted text keeps its case: `"Ab" f1` becomes `"Ab" F1`.
    seq.push_back(quoted || c == '"' ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return seq;
}

void append_sequence(KeyMapDoc& doc, std::string seq) {
  if (doc.current < 0 || seq.empty()) return;
  doc.nodes[static_cast<size_t>(doc.current)].sequences.push_back(std::move(seq));
}

void skip_blanks(const std::string& line, size_t& at) {
  while (at < line.size() && blank(line[at])) ++at;
}

void keyboard_type(const std::string& line, int& type) {
  // A marker in braces overrides a type found on an earlier line. The bare numbers between blanks
  // count only while no type is known.
  if (line.find("*{KB101}*") != std::string::npos) type = 101;
  if (line.find("*{KB122}*") != std::string::npos) type = 122;
  else if (line.find("*{KB83}*") != std::string::npos) type = 83;
  else if (type == 0) {
    if (line.find(" 101 ") != std::string::npos) type = 101;
    else if (line.find(" 122 ") != std::string::npos) type = 122;
    else if (line.find(" 83 ") != std::string::npos) type = 83;
  }
}

void read_line(const Vocabulary& v, KeyMapDoc& doc, const std::string& line, KbcUi& ui) {
  size_t at = 0;
  for (;;) {
    skip_blanks(line, at);
    if (at >= line.size()) return;
    const char first = line[at];
    if (first == ';') {
      // Only comments with text between backslashes are kept, from the first backslash to the
      // last; the other comment lines are not stored.
      const size_t b1 = line.find('\\', at);
      if (b1 != std::string::npos && b1 + 1 < line.size()) {
        const size_t b2 = line.rfind('\\');
        std::string text = b2 > b1 ? line.substr(b1 + 1, b2 - b1 - 1) : std::string();
        if (text.size() > kCommentMax) text.resize(kCommentMax);
        doc.comments.push_back(std::move(text));
      }
      return;
    }
    const size_t eq = line.find('=', at);
    if (first == '(') {
      const size_t stop = eq == std::string::npos ? line.size() : eq;
      // The leading blank is the marker place RegisterMacro expects: "(copy) = F1" gives " copy)"
      // and, without the parenthesis, " copy".
      std::string name = " " + trim_right(line.substr(at + 1, stop - at - 1));
      if (name.size() > 1) name.pop_back();   // the closing parenthesis
      const bool registered = RegisterMacro(doc, name) >= 0;
      // A macro needs no "=" to be entered in the list, unlike a keyword, which is skipped without
      // one.
      if (eq == std::string::npos) return;
      at = eq + 1;
      skip_blanks(line, at);
      // The next round handles the comment or the end of the line.
      if (at >= line.size() || line[at] == ';') continue;
      std::string seq = collect_sequence(line, at);
      if (registered) append_sequence(doc, std::move(seq));
      continue;
    }
    if (eq == std::string::npos) return;
    const std::string keyword = trim_right(line.substr(at, eq - at));
    at = eq + 1;
    skip_blanks(line, at);
    // A keyword without a sequence is not registered, so the current node stays the one before it.
    if (at >= line.size() || line[at] == ';') continue;
    const bool registered = RegisterKeyword(v, doc, keyword, ui) >= 0;
    // Collected even for a refused keyword, to move `at` past it. Appending it would put it on the
    // node of an earlier statement.
    std::string seq = collect_sequence(line, at);
    if (registered) append_sequence(doc, std::move(seq));
  }
}

}  // namespace

int ReadKeyMapText(const Vocabulary& v, KeyMapDoc& doc, std::string_view text, KbcUi& ui) {
  ResetFunctionList(doc);
  int type = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    const size_t end = lf == std::string_view::npos ? text.size() : lf;
    // The bytes behind the limit are skipped, not read as a further line, since the next line
    // starts behind the LF.
    std::string line(text.substr(at, std::min(end - at, kLineMax)));
    line.push_back(' ');     // in place of the LF
    // A NUL ends what the line holds.
    if (const size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
    keyboard_type(line, type);
    read_line(v, doc, line, ui);
    at = end + 1;
  }
  // A text that names no keyboard counts as one for the 101-key keyboard.
  return type ? type : 101;
}

// The file is read completely before the document is touched, so on -1 the caller still has its
// old map.
int ReadKeyMapFile(const Vocabulary& v, KeyMapDoc& doc, const std::string& path, KbcUi& ui) {
  FILE* f = _dos_fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return -1;
  return ReadKeyMapText(v, doc, text, ui);
}

namespace {

void tabs(std::string& out, int n) {
  for (int i = 0; i < n; ++i) out.push_back('\t');
}

// Writes one line for each sequence, and a bare "keyword =" for an entry without any. The reader
// appends repeated keywords to the same node, so several lines come back as one entry.
void statement_lines(std::string& out, const std::string& keyword, const FunctionNode& f, bool name) {
  auto one = [&](const std::string* seq) {
    out += keyword;
    // With tab stops every 8 columns, "=" lands in column 16 for keywords of up to 15 characters:
    // five characters need two tabs, eight need one.
    out += keyword.size() > 7 ? "\t=" : "\t\t=";
    const std::string part = seq ? " " + *seq : std::string();
    out += part;
    // A quote that opens a sequence and is never closed would take the
    // comment into the sequence when the file is read again.
    const bool open_quote = seq && !seq->empty() && (*seq)[0] == '"' && seq->find('"', 1) == std::string::npos;
    if (name && !open_quote) {
      // Aligns the name at column 40. For "CTRL F1" the part is 8 long, 9 / 8 is 1, and two tabs
      // follow; from a length of 23 on there is no tab.
      tabs(out, 3 - static_cast<int>((part.size() + 1) / 8));
      out += ";" + f.name;
    }
    out += "\r\n";
  };
  if (f.sequences.empty()) one(nullptr);
  for (const std::string& s : f.sequences) one(&s);
}

}  // namespace

// Builds the whole file text in memory. The first line carries the marker that keyboard_type reads
// back.
std::string KeyMapText(const Vocabulary& v, const KeyMapDoc& doc, int type, KbcUi& ui) {
  const std::string kind = type == 101 ? "101" : type == 122 ? "122" : type == 83 ? "83" : "";
  std::string out = ";;;;;;;;;; *{KB" + kind + "}* ";
  out.resize(std::max<size_t>(out.size(), 64), ';');
  out += "\r\n";
  const std::string title_text = ui.text(1510);
  std::string title = title_text.empty() ? std::string() : FormatText(title_text, kind);
  // Cut first, because 64 - title.size() is unsigned and would wrap for a longer title. A title of
  // 20 gets 22 semicolons on each side.
  if (title.size() > 64) title.resize(64);
  std::string line2(static_cast<size_t>((64 - title.size()) / 2), ';');
  line2 += title;
  line2.resize(std::max<size_t>(line2.size(), 64), ';');
  out += line2 + "\r\n" + kSemicolons + "\r\n\r\n";
  std::string notes = ui.text(1516);
  // Keeps the first stored comment from landing on the last line of the notes.
  if (!notes.empty() && notes.back() != '\n') notes += "\r\n";
  out += notes;
  for (const std::string& c : doc.comments) out += "; \\" + (c.empty() ? std::string(" ") : c) + "\\\r\n";
  auto section = [&](unsigned id) {
    out += "\r\n\r\n";
    const std::string t = ui.text(id);
    if (!t.empty()) out += t + "\r\n";
  };
  section(1517);
  for (size_t k = 0; k < doc.nodes.size(); ++k) {
    const FunctionNode& f = doc.nodes[k];
    // The keyword comes from the vocabulary row, since the node holds only the display name.
    if (f.kind == Kind::Function && f.row >= 0) statement_lines(out, v.words[static_cast<size_t>(f.row)].keyword, f, true);
  }
  section(1518);
  for (const FunctionNode& f : doc.nodes) {
    if (f.kind != Kind::Other) continue;
    if (f.row >= 0) statement_lines(out, v.words[static_cast<size_t>(f.row)].keyword, f, true);
    else statement_lines(out, f.name, f, false);
  }
  section(1519);
  for (const FunctionNode& f : doc.nodes) {
    if (f.kind != Kind::Macro) continue;
    const std::string name = "(" + f.name.substr(1) + ")";
    auto one = [&](const std::string* seq) {
      out += name;
      tabs(out, 4 - static_cast<int>((name.size() + 1) / 8));
      out += "=";
      if (seq) out += " " + *seq;
      out += "\r\n";
    };
    if (f.sequences.empty()) one(nullptr);
    for (const std::string& s : f.sequences) one(&s);
  }
  return out;
}

bool IsKeyMapName(const std::string& path, const std::string& language_code) {
  const size_t slash = path.find_last_of("\\/:");
  const size_t dot = path.rfind('.');
  // The dot must belong to the file name: "C:\A.KBM\MAP" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string ext = upper(path.substr(dot + 1));
  return ext == "KBM" || (!language_code.empty() && ext == upper(language_code));
}

bool WriteKeyMapFile(const Vocabulary& v, const KeyMapDoc& doc, int type, const std::string& path,
                     const std::string& language_code, KbcUi& ui) {
  if (!IsKeyMapName(path, language_code)) {
    warn(ui, 1529, language_code, MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    return false;
  }
  const std::string text = KeyMapText(v, doc, type, ui);
  const size_t slash = path.find_last_of("\\:");
  // The temporary file goes into the target's own directory: "C:\MAPS\X.KBM" is first written as
  // "C:\MAPS\KBMAP$$$.TMP".
  const std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "KBMAP$$$.TMP";
  bool ok = false;
  if (FILE* f = _dos_fopen(temp.c_str(), "wb")) {
    ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write, and
    // its result counts because buffered data may fail only then.
    ok = (fclose(f) == 0) && ok;
    // The existing map is replaced only after a complete write; if anything fails, the temporary
    // file is removed and the user told.
    ok = ok && _dos_replace(temp.c_str(), path.c_str()) == 0;
    if (!ok) _dos_remove(temp.c_str());
  }
  if (!ok) warn(ui, 1528, path, MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
  return ok;
}

}  // namespace kbc
