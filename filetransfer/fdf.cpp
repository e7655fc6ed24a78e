// Field description files: reader, writer, type and length rules, name rule.
#include "fdf.h"

#include <cctype>
#include <climits>

#include "ftio.h"
#include "ftutil.h"

namespace ft {

namespace {

// Turns a receive request's field descriptors into description text, and reads such text back into
// one table held here for the whole program. Writing maps the profile's PC file type to a PCFT
// number, derives each field's type and length from its host type, and hands all lines to one file
// write. Reading resets the table, loads the file, splits it into lines and checks every field
// against the file type; the first bad line stops it with a status that becomes the message text.
// Both directions take the file name from the same function.
FieldDescriptionTable g_table;
// Kept apart from the table because a failed read can leave some fields behind in it; only this
// flag tells that a whole file was accepted.
bool g_loaded = false;

// A description file of 256 fields is a few kilobytes; anything far larger
// is not one and is not read into memory.
constexpr size_t kMaxFdfFileSize = 1 << 20;

// The prefix must be given in upper case, since only the characters of s are raised. What follows
// the prefix is not looked at: "pcfl" and "PCFLX" both match "PCFL".
bool StartsNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The C run time's atoi over a view: white space, a sign, digits. Large
// values saturate instead of overflowing.
long ParseLong(std::string_view s, size_t& i) {
  while (i < s.size() && IsSpaceChar(s[i])) ++i;
  bool neg = false;
  // Either sign is consumed, but only a minus sets neg. A sign with no digit after it gives 0.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  long v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    // Once v has eight digits, further digits are skipped but still consumed, so i ends behind the
    // whole number. "123456789" gives 12345678, which is still far above every limit tested later.
    if (v < 10000000) v = v * 10 + (s[i] - '0');
    ++i;
  }
  return neg ? -v : v;
}

long ParseLong(std::string_view s) {
  size_t i = 0;
  return ParseLong(s, i);
}

// Cutting to the ends of the range keeps bad numbers bad. A length of 65546 becomes 32767 and
// fails the size check, where a plain cast would wrap it to 10.
int16_t Clamp16(long v) {
  return static_cast<int16_t>(v < SHRT_MIN ? SHRT_MIN : v > SHRT_MAX ? SHRT_MAX : v);
}

// The text after the first blank or tab, or npos when there is none.
size_t ValueStart(std::string_view line) {
  // Just one blank is stepped over here; further ones are skipped by ParseLong or by the word
  // reader in ParsePcfl.
  for (size_t i = 0; i < line.size(); ++i)
    if (IsBlankOrTab(line[i])) return i + 1;
  return std::string_view::npos;
}

// The text is a view into the caller's bytes, so those must outlive the lines.
struct Line {
  std::string_view text;
  bool ended;  // had a line end
};

// DOS text mode: CR LF is a line end, 0x1A ends the file. Lines are taken
// whole, whatever their length.
std::vector<Line> SplitTextLines(std::string_view bytes) {
  // The cut is made before splitting, so a 0x1A in the middle of a line leaves that line without
  // an end and drops everything behind it.
  size_t eof = bytes.find('\x1a');
  if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t nl = bytes.find('\n', pos);
    bool ended = nl != std::string_view::npos;
    std::string_view t = bytes.substr(pos, (ended ? nl : bytes.size()) - pos);
    // A CR counts as part of the line end only in front of LF; on an unended last line it stays in
    // the text.
    if (ended && !t.empty() && t.back() == '\r') t.remove_suffix(1);
    lines.push_back({t, ended});
    // A final line end adds no empty line: "A\r\nB\r\n" gives two lines, both ended.
    pos = ended ? nl + 1 : bytes.size();
  }
  return lines;
}

// Largest number of decimals a field of this PC type and length can carry.
long MaxDecimals(int type, long length) {
  // Type 2 with length 9 allows 7 decimals; with length 1 the result is -1, so even 0 decimals are
  // refused. Types 6 and 12 are packed, two digits a byte less the half byte of the sign: 4 bytes
  // allow 7.
  switch (type) {
    case 2: return length - 2;  // sign and point take two places
    case 4: return length <= 2 ? 5 : 10;
    case 5: case 11: return length;
    case 6: case 12: return 2 * length - 1;
    case 7: case 8: case 9: return 2 * length;
    default: return length;
  }
}

// "PCFL AMT 2 9/2" gives name AMT, type 2, length 9 and 2 decimals. Only the form of the line and
// the type range 1 to 12 are judged here; whether type and size suit the file type is left to the
// caller, which knows the PCFT.
FdfStatus ParsePcfl(std::string_view line, FieldDescriptionEntry& e) {
  size_t i = ValueStart(line);
  if (i == std::string_view::npos) return FdfStatus::BadPcfl;
  // Name and type must each be followed by a blank, so a line that stops after either one is a bad
  // PCFL line rather than a field of length 0.
  auto word = [&](std::string_view& w) {
    while (i < line.size() && IsBlankOrTab(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsBlankOrTab(line[i])) ++i;
    w = line.substr(start, i - start);
    return i < line.size();  // followed by a blank
  };
  std::string_view name, type;
  if (!word(name) || name.empty()) return FdfStatus::BadPcfl;
  if (!word(type)) return FdfStatus::BadPcfl;
  if (name.size() > kMaxFdfNameLength) return FdfStatus::NameTooLong;
  e.name.assign(name);
  long t = ParseLong(type);
  e.type = Clamp16(t);
  // A missing or non-numeric length gives 0, which the caller's size check refuses. The slash must
  // follow the digits directly; otherwise the decimals stay 0 and the rest of the line is ignored.
  long len = ParseLong(line, i);
  long dec = 0;
  if (i < line.size() && line[i] == '/') {
    ++i;
    dec = ParseLong(line, i);
  }
  e.length = Clamp16(len);
  e.decimals = Clamp16(dec);
  if (t < 1 || t > 12) return FdfStatus::InvalidType;
  return FdfStatus::Ok;
}

}  // namespace

FieldDescriptionTable& fdf_table() { return g_table; }
bool fdf_table_loaded() { return g_loaded; }
void reset_fdf_table() {
  g_table = FieldDescriptionTable{};
  g_loaded = false;
}

// The header lines are taken in fixed order: PCFDF, any comment lines, PCFT. After that PCFO, PCFL
// and comment lines may be mixed freely, and the first line that fails ends the parse.
FdfStatus ParseFieldDescriptionText(std::string_view bytes, FieldDescriptionTable& out,
                                    int& line) {
  out = FieldDescriptionTable{};
  std::vector<Line> lines = SplitTextLines(bytes);
  line = 1;
  if (lines.empty()) return FdfStatus::NoInformation;
  if (!StartsNoCase(lines[0].text, "PCFDF")) return FdfStatus::NotFdf;

  // Comment lines may stand between the first line and PCFT, but not before PCFDF, which must be
  // the very first line.
  size_t n = 1;
  while (n < lines.size() && !lines[n].text.empty() && lines[n].text[0] == '*') ++n;
  // Indexes count from 0 and reported lines from 1. If the comments run to the end of the file,
  // this names the line after the last one.
  line = static_cast<int>(n) + 1;
  if (n >= lines.size() || !StartsNoCase(lines[n].text, "PCFT")) return FdfStatus::NoFileType;
  size_t v = ValueStart(lines[n].text);
  if (v == std::string_view::npos) return FdfStatus::NoFileType;
  long pcft = ParseLong(lines[n].text.substr(v));
  if (pcft < 1 || pcft > 8) return FdfStatus::UnknownFileType;
  out.PCFT = static_cast<uint16_t>(pcft);
  // The type is stored before this test, so a file that ends right behind "PCFT 1" fails with PCFT
  // already set to 1.
  if (!lines[n].ended) return FdfStatus::CannotReadFile;

  // Types 2 and 6 are the ones whose lengths PcFieldLength copies from the host unchanged, so they
  // get the host record limit.
  const long maxRecord = pcft == 2 || pcft == 6 ? kMaxRawRecordLength : kMaxPcRecordLength;
  long record = 0;
  for (++n; n < lines.size(); ++n) {
    line = static_cast<int>(n) + 1;
    std::string_view t = lines[n].text;
    if (!t.empty() && t[0] == '*') continue;
    if (StartsNoCase(t, "PCFO")) {
      size_t p = ValueStart(t);
      if (p == std::string_view::npos) return FdfStatus::NoPcfo;
      std::string_view rest = t.substr(p);
      // Each part is read up to its first non-digit, so the words behind the fifth value do no
      // harm and "*" reads as 0. A later PCFO line replaces all five values of an earlier one.
      for (int k = 0; k < 5; ++k) {
        size_t comma = rest.find(',');
        out.PCFO[k] = Clamp16(ParseLong(rest.substr(0, comma)));
        if (comma == std::string_view::npos) {
          // k still points at the last value read, so it is stepped first. "PCFO 3,1" gives 3, 1,
          // 0, 0, 0.
          for (++k; k < 5; ++k) out.PCFO[k] = 0;
          break;
        }
        rest.remove_prefix(comma + 1);
      }
      continue;
    }
    // An empty line lands here too, so blank lines after the header are not accepted.
    if (!StartsNoCase(t, "PCFL")) return FdfStatus::FieldMissing;
    // Tested before the line is parsed: 256 fields pass, and the 257th PCFL line fails whatever it
    // holds.
    if (out.fields.size() >= kMaxFdfFields) return FdfStatus::TooManyFields;
    FieldDescriptionEntry e;
    FdfStatus st = ParsePcfl(t, e);
    if (st != FdfStatus::Ok) return st;
    if (!ValidFieldType(out.PCFT, e.type)) return FdfStatus::InvalidType;
    // Zero, negative and oversized lengths and decimals would give bad
    // offsets and buffer sizes when records are cut into fields.
    if (!ValidFieldSize(out.PCFT, e.type, e.length) || e.decimals < 0 ||
        e.decimals > MaxDecimals(e.type, e.length))
      return FdfStatus::InvalidSize;
    // Nor may the record they make be longer than any host record gives.
    record += e.length;
    if (record > maxRecord) return FdfStatus::InvalidSize;
    out.fields.push_back(std::move(e));
  }
  // Past the loop no single line is at fault, so a missing field is reported at the line after the
  // last.
  line = static_cast<int>(lines.size()) + 1;
  if (out.fields.empty()) return FdfStatus::FieldMissing;
  return FdfStatus::Ok;
}

// A status that leaves the switch with boxed set gets the file name and line number added; the
// others return their own text at once, so boxed is never null at the final format call.
std::string FdfErrorText(FdfStatus status, const std::string& name, int line) {
  const char* boxed = nullptr;
  switch (status) {
    case FdfStatus::NotFdf: boxed = "The file is not a file description file."; break;
    case FdfStatus::NoInformation: boxed = "Cannot find file description file information."; break;
    case FdfStatus::NoFileType: boxed = "Cannot find PC file type information."; break;
    case FdfStatus::UnknownFileType: boxed = "Unknown file description file type specified."; break;
    case FdfStatus::FieldMissing: boxed = "Field missing."; break;
    case FdfStatus::NoPcfo: boxed = "No PCFO entry listed."; break;
    case FdfStatus::InvalidType: boxed = "Invalid field type."; break;
    case FdfStatus::InvalidSize: boxed = "Invalid field size."; break;
    case FdfStatus::BadPcfl: boxed = "Incorrect PCFL line."; break;
    case FdfStatus::NameTooLong: boxed = "Field description name exceed the maximum limit:."; break;
    case FdfStatus::TooManyFields:
      return format_text("%s file exceeded the 256 maximum field limit.", name.c_str());
    case FdfStatus::CannotReadFile: return "Cannot read file.";
    case FdfStatus::CannotOpen:
      return format_text("Cannot read %s File Description.", name.c_str());
    case FdfStatus::Ok: return {};
  }
  return format_text("%s\n\nFile Name: %s\nLine Number: %d", boxed, name.c_str(), line);
}

void ReportFdfError(FdfStatus status, const std::string& name, int line) {
  show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, FdfErrorText(status, name, line));
}

// The result is also the key for the type rules below, and 0 leads RequiredFieldType to -1. PCFT
// 4, 7 and 8 are accepted by the reader but never produced here.
int PcftForPcFileType(int pcFileType) {
  switch (pcFileType) {
    case kPcText: return 1;
    case kPcDif: return 5;
    case kPcRandom: return 2;
    case kPcNoConversion: return 6;
    case kPcCsv: return 3;
    default: return 0;
  }
}

int RequiredFieldType(int pcft, int hostType) {
  int column;  // 0 text/DIF/CSV, 1 DOS random, 2 no conversion
  switch (pcft) {
    case 1: case 3: case 5: column = 0; break;
    case 2: column = 1; break;
    case 6: column = 2; break;
    default: return -1;
  }
  // Rows follow the host type and columns the PC file group. A packed field is row 4: type 2 in a
  // CSV file, 6 in a random file and 12 without conversion.
  static const int kTypes[5][3] = {{1, 3, 3}, {2, 4, 4}, {1, 1, 10}, {2, 5, 11}, {2, 6, 12}};
  int row;
  switch (hostType) {
    case kHostHex: row = 0; break;
    case kHostBinary: row = 1; break;
    case kHostChar: case kHostDate: case kHostTime: case kHostTimestamp: row = 2; break;
    case kHostZoned: row = 3; break;
    case kHostPacked: row = 4; break;
    default: return -1;
  }
  return kTypes[row][column];
}

int PcFieldType(int pcFileType, int hostType) {
  return RequiredFieldType(PcftForPcFileType(pcFileType), hostType);
}

int PcFieldLength(const FieldDescriptor& d, int pcFileType) {
  if (pcFileType != kPcText && pcFileType != kPcDif && pcFileType != kPcCsv) return d.length;
  // One place for the sign and one more for the decimal point if there are decimals. A packed
  // field of 7 digits with 2 decimals takes 9 characters in a text file.
  int extra = d.decimals ? 2 : 1;
  switch (d.type) {
    case kHostHex: return 2 * d.length;
    case kHostBinary:
      // A 2-byte binary has up to 5 digits and a 4-byte one up to 10, giving 6 and 11 characters
      // without decimals.
      if (d.length == 2) return 5 + extra;
      if (d.length == 4) return 10 + extra;
      return d.length;
    case kHostZoned:
    case kHostPacked: return d.digits + extra;
    default: return d.length;
  }
}

int ValidFieldType(int pcft, int type) {
  auto in = [pcft](std::initializer_list<int> l) {
    for (int v : l)
      if (v == pcft) return 1;
    return 0;
  };
  // PCFT 7 matches no case, so a file of that type fails at its first field.
  switch (type) {
    case 1: return pcft >= 1 && pcft <= 8 && pcft != 6 && pcft != 7;
    case 2: return in({1, 3, 5});
    case 3: return in({2, 4, 6, 8});
    case 4: return in({2, 6, 8});
    case 5: case 6: return in({2, 8});
    case 7: case 8: case 9: return pcft == 4;
    case 10: case 11: case 12: return pcft == 6;
    default: return 0;
  }
}

int ValidFieldSize(int pcft, int type, long length) {
  static const long kMax[13] = {0, 4096, 33, 2048, 4, 31, 16, 2, 4, 8, 4096, 31, 16};
  if (type < 1 || type > 12) return 0;
  long max = kMax[type];
  // A type 2 field of length 40 is therefore valid under PCFT 3 but not under PCFT 1.
  if (type == 2 && (pcft == 3 || pcft == 5)) max = 65;
  return length >= 1 && length <= max;
}

bool FieldDescriptionFileName(const MainDialogTexts& dlg, std::string& out) {
  const ProgramState& ps = program();
  // The name typed in the box counts only once it has been edited; otherwise the profile's stored
  // description path is used, and its extension, if it has one, is kept.
  const std::string& source = ps.PcFileNameEdited ? dlg.pcFileBox : ps.profile.PCFDFPATH;
  out.clear();
  std::string_view name = PathNamePart(source);
  if (name.empty()) return false;
  // The extension is looked for in the name part only: a "." in a directory
  // name must not move the description file into another directory.
  size_t dot = name.rfind('.');
  // The name is the tail of source, so source.size() - name.size() + dot is the place of its dot
  // in the full path: "C:\D.X\CUST.TXT" is cut to "C:\D.X\CUST" and becomes "C:\D.X\CUST.FDF".
  std::string result = source;
  if (dot == std::string_view::npos)
    result += ".FDF";
  else if (ps.PcFileNameEdited)
    result = source.substr(0, source.size() - name.size() + dot) + ".FDF";
  if (result.size() >= 256) return false;
  // A description file must never replace the data file.
  if (SameDosName(result, dlg.pcFileBox) || SameDosName(result, ps.profile.PCFILENAME))
    return false;
  out = std::move(result);
  return true;
}

std::string FormatFieldDescriptionFile(const TransferProfile& p,
                                       std::span<const FieldDescriptor> fields,
                                       bool& unknownType) {
  int pcft = PcftForPcFileType(p.PCFILETYPE);
  unknownType = pcft == 0;
  std::string s = "PCFDF\r\nPCFT " + std::to_string(pcft) + "\r\n";
  s += format_text("PCFO %d,%d,%d,%d,", p.TIMEFORMAT + 1, p.TIMESEP + 1, p.DATEFORMAT + 1,
                   p.DATESEP + 1);
  // Choice 2 is written as "*", which the reader takes in as 0; other choices are written one
  // higher, like the four values before.
  s += p.DECIMALSEP == 2 ? std::string("*") : std::to_string(p.DECIMALSEP + 1);
  s += " Option Settings\r\n";
  for (const FieldDescriptor& d : fields) {
    // In a CSV file, a packed field AMT of 7 digits with 2 decimals becomes "PCFL AMT 2 9/2". An
    // unknown PC file type writes -1 as the field type.
    s += format_text("PCFL %s %d %d", d.name.c_str(), PcFieldType(p.PCFILETYPE, d.type),
                     PcFieldLength(d, p.PCFILETYPE));
    if (d.decimals) s += format_text("/%d", d.decimals);
    s += "\r\n";
  }
  s += '\x1a';
  return s;
}

int WriteFieldDescriptionFile(const MainDialogTexts& dlg, std::span<const FieldDescriptor> fields) {
  const TransferProfile& p = program().profile;
  if (p.PCCRTFDF == 0) return 1;
  std::string name;
  if (!FieldDescriptionFileName(dlg, name)) {
    show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok,
                 format_text("Cannot write to file description file:\n%s.",
                             (program().PcFileNameEdited ? dlg.pcFileBox : p.PCFDFPATH).c_str()));
    return 0;
  }
  // Cut to the number the reader accepts; a longer file would be refused on reading with
  // TooManyFields.
  if (fields.size() > kMaxFdfFields) fields = fields.first(kMaxFdfFields);
  bool unknown = false;
  std::string bytes = FormatFieldDescriptionFile(p, fields, unknown);
  if (unknown)
    show_message(MsgOwner::Main, MsgIcon::Warning, MsgButtons::Ok, "Unknown PC file type specified:");
  switch (services().write_file(name, bytes)) {
    case WriteResult::Ok: return 1;
    case WriteResult::CannotOpen:
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok,
                   format_text("Cannot write to file description file:\n%s.", name.c_str()));
      return 0;
    case WriteResult::ShortWrite:
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok,
                   format_text("Error writing %s file.", name.c_str()));
      return 0;
  }
  return 0;
}

int ReadFieldDescriptionFile(const MainDialogTexts& dlg) {
  // Reset comes first, so every failure below leaves the table marked as not loaded instead of
  // showing the previous file's fields.
  reset_fdf_table();
  std::string name;
  std::string bytes;
  if (!FieldDescriptionFileName(dlg, name)) {
    const ProgramState& ps = program();
    ReportFdfError(FdfStatus::CannotOpen, ps.PcFileNameEdited ? dlg.pcFileBox : ps.profile.PCFDFPATH,
                   0);
    return 0;
  }
  // The size is tested again after the read, so the parser never sees more than the limit even if
  // read_file returned more.
  if (!services().read_file(name, bytes, kMaxFdfFileSize) || bytes.size() > kMaxFdfFileSize) {
    ReportFdfError(FdfStatus::CannotOpen, name, 0);
    return 0;
  }
  int line = 0;
  // The text is parsed straight into the shared table. After a failure it holds the fields read so
  // far, and g_loaded stays false.
  FdfStatus st = ParseFieldDescriptionText(bytes, g_table, line);
  if (st != FdfStatus::Ok) {
    ReportFdfError(st, name, line);
    return 0;
  }
  g_loaded = true;
  return 1;
}

}  // namespace ft
