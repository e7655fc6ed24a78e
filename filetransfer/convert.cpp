// Field conversion between host records and PC files.
#include "convert.h"

#include <cstring>

#include "ftio.h"
#include "ftutil.h"
#include "statements.h"

namespace ft {

namespace {

const char* const kUnknownType = "Unknown AS/400 data type found.";
// A warning: the conversion goes on after it.
const char* const kBadPackedDigit = "An invalid digit was found in packed data.";
// NumericResult shows this for a -1 of the numeric writers, whatever its cause.
const char* const kDoesNotFit = "Numeric data does not fit into range specified by digits.";
// Shown when the field lengths add up to more than the given record holds.
const char* const kRecordTooLong = "Total length of record exceeds 4096 bytes.";
const char* const kPcFieldTooBig = "The PC field size exceeds the maximum field size for the AS/400.";

// Owner of the run's messages: the progress window when it exists.
MsgOwner RunOwner() { return program().ProgressWindowOpen ? MsgOwner::Progress : MsgOwner::Main; }

void Say(MsgIcon icon, const char* text) { show_message(RunOwner(), icon, MsgButtons::Ok, text); }

// Writes the fixed-width numeric text of a value given by its digits (most
// significant first, leading zeros allowed) at `o`, which has room for
// W + 2 characters: blanks, the sign, the integer digits (none before the
// point when the integer part is zero), the point and d fraction digits.
// It is filled from the right. -1 when the digits or the decimals do not
// fit the width.
int WriteNumericText(char* o, bool negative, const char* D, int lenD, int W, int d, char point) {
  // Leading zeros go first, down to one digit, so that they do not count against W. For -12345
  // with W 7 and d 2 the total is 9 and the text is "  -123.45": the sign stands right before the
  // first digit and blanks fill the front.
  while (lenD > 1 && *D == '0') {
    ++D;
    --lenD;
  }
  // The callers pass at least one digit, so a width of 0 or less fails here before anything is
  // written. PcRoom reserves just two characters for such a field.
  if (lenD > W || d > W || d < 0) return -1;
  int total = W + 1 + (d > 0 ? 1 : 0);
  char* p = o + total;
  const char* src = D + lenD;
  int left = lenD;
  // Missing digits become zeros: 5 with d = 2 gives ".05", and 0 gives ".00".
  for (int k = 0; k < d; ++k) {
    if (left > 0) {
      *--p = *--src;
      --left;
    } else {
      *--p = '0';
    }
  }
  if (d > 0) {
    *--p = point;
    if (left == 1 && *D == '0') left = 0;  // zero: nothing before the point
  }
  while (left > 0) {
    *--p = *--src;
    --left;
  }
  *--p = negative ? '-' : ' ';
  while (p > o) *--p = ' ';
  // The length depends on W and d alone, so a field takes the same number of characters in each
  // record.
  return total;
}

inline int WidthOf(const FieldDescriptor& d) {
  // The largest values, 32767 and 2147483647, have 5 and 10 digits.
  return d.type == kHostBinary ? (d.length == 2 ? 5 : 10) : d.digits;
}

int NumericResult(int n) {
  if (n < 0) Say(MsgIcon::Error, kDoesNotFit);
  return n;
}

}  // namespace

bool ParseFieldTemplate(std::span<const uint8_t> tpl, FieldDescriptor& d) {
  if (tpl.size() < kFieldTemplateSize) return false;
  d.type = tpl[0];
  // Numeric types use byte 1 as the length and byte 2 as the decimals. Other types join both bytes
  // into one length, low byte first: 0x2C 0x01 is 300. The type itself is not checked here;
  // ValidDescriptor does that.
  if (d.type == kHostBinary || d.type == kHostZoned || d.type == kHostPacked) {
    d.length = tpl[1];
    d.decimals = tpl[2];
  } else {
    d.length = static_cast<uint16_t>(tpl[1] | tpl[2] << 8);
    d.decimals = 0;
  }
  // The name takes bytes 3 to 32. Trailing blanks are trimmed first, then the name is cut at a
  // zero byte.
  size_t n = 30;
  while (n > 0 && tpl[3 + n - 1] == ' ') --n;
  d.name.assign(reinterpret_cast<const char*>(tpl.data() + 3), n);
  size_t nul = d.name.find('\0');
  if (nul != std::string::npos) d.name.resize(nul);
  // The byte is signed, so 0xFF gives -1. ValidDescriptor refuses that for zoned and packed
  // fields, and PcRoom counts such a width as 0.
  d.digits = static_cast<int8_t>(tpl[33]);
  return true;
}

bool ValidDescriptor(const FieldDescriptor& d) {
  switch (d.type) {
    case kHostHex:
    case kHostChar:
    case kHostDate:
    case kHostTime:
    case kHostTimestamp: return d.length >= 1 && d.length <= kTransferBufferSize;
    case kHostBinary: return (d.length == 2 || d.length == 4) && d.decimals <= NumericWidth(d);
    case kHostZoned:
    case kHostPacked:
      // A packed field of n bytes holds 2n - 1 digits and the sign, hence the limit of (kMaxDigits
      // + 1) / 2 bytes.
      return d.length >= 1 && d.digits >= 1 && d.digits <= kMaxDigits && d.decimals <= d.digits &&
             (d.type == kHostZoned ? d.length <= kMaxDigits : d.length <= (kMaxDigits + 1) / 2);
    default: return false;
  }
}

int NumericWidth(const FieldDescriptor& d) {
  if (d.type == kHostBinary) return d.length == 2 ? 5 : 10;
  return d.digits;
}

namespace {

// Room a field's PC form may take: the converters below write at most this.
size_t PcRoom(const FieldDescriptor& d) {
  // Numbers need their digits, a sign and a point. If a converter learns to write more, this has
  // to grow with it, because the converters do not check their room.
  switch (d.type) {
    case kHostHex: return 2u * d.length;
    case kHostBinary:
    case kHostZoned:
    case kHostPacked: return static_cast<size_t>(WidthOf(d) > 0 ? WidthOf(d) : 0) + 2;
    default: return d.length;
  }
}

int HexToPc(const FieldDescriptor& d, const uint8_t* host, char* o) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < d.length; ++i) {
    *o++ = kHex[host[i] >> 4];
    *o++ = kHex[host[i] & 15];
  }
  return 2 * d.length;
}

int BinaryToPc(const FieldDescriptor& d, const uint8_t* host, char* o, char point) {
  int32_t v;
  // The integer is stored low byte first: the bytes FE FF are -2.
  if (d.length == 2)
    v = static_cast<int16_t>(host[0] | host[1] << 8);
  else if (d.length == 4)
    v = static_cast<int32_t>(static_cast<uint32_t>(host[0]) | host[1] << 8 | host[2] << 16 |
                             static_cast<uint32_t>(host[3]) << 24);
  else
    return -1;
  bool neg = v < 0;
  // Negating as unsigned keeps -2147483648 exact, since its magnitude does not fit int32_t.
  uint32_t mag = neg ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char buf[12];
  char* p = buf + sizeof buf;
  // The loop runs at least once, so zero still yields one digit.
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag);
  return WriteNumericText(o, neg, p, static_cast<int>(buf + sizeof buf - p), WidthOf(d),
                          d.decimals, point);
}

int ZonedToPc(const FieldDescriptor& d, const uint8_t* host, char* o, char point) {
  int len = d.length;
  if (len < 1 || len > kMaxDigits) return -1;
  char buf[kMaxDigits];
  std::memcpy(buf, host, len);
  // The sign sits in the upper half of the last byte. The bytes 31 32 B5 are -125, and with three
  // digits and one decimal they give "-12.5".
  uint8_t last = host[len - 1];
  uint8_t zone = last >> 4;
  // 0xB is the PC form's minus; 0xD, the host's own, is taken as minus too.
  bool neg = zone == 0xB || zone == 0xD;
  buf[len - 1] = static_cast<char>('0' + (last & 15));
  return WriteNumericText(o, neg, buf, len, WidthOf(d), d.decimals, point);
}

int PackedToPc(const FieldDescriptor& d, const uint8_t* host, char* o, char point) {
  int n = d.length;
  // Keeps the 2n - 1 digits within buf.
  if (n < 1 || 2 * n - 1 > kMaxDigits) return -1;
  char buf[kMaxDigits + 1];
  int k = 0;
  bool bad = false;
  for (int i = 0; i < n; ++i) {
    uint8_t hi = host[i] >> 4, lo = host[i] & 15;
    buf[k++] = static_cast<char>('0' + hi);
    bad |= hi > 9;
    // The low nibble of the last byte is the sign, not a digit: 12 5D is -125.
    if (i + 1 < n) {
      buf[k++] = static_cast<char>('0' + lo);
      bad |= lo > 9;
    }
  }
  uint8_t sign = host[n - 1] & 15;
  // Sign nibbles other than these two count as plus.
  bool neg = sign == 0xB || sign == 0xD;
  // One warning per field, not one per bad nibble.
  if (bad && program().ProgressWindowOpen)
    show_message(MsgOwner::Progress, MsgIcon::Warning, MsgButtons::Ok, kBadPackedDigit);
  return WriteNumericText(o, neg, buf, k, WidthOf(d), d.decimals, point);
}

// Appends through one of the writers, keeping `pc` unchanged on failure.
template <typename F>
int AppendVia(std::string& pc, size_t room, F write) {
  // The string grows by the most the writer may need and is then cut to the count it returned, or
  // back to its old length on -1.
  size_t at = pc.size();
  pc.resize(at + room);
  int n = write(pc.data() + at);
  pc.resize(n < 0 ? at : at + static_cast<size_t>(n));
  return n;
}

}  // namespace

int CopyFieldToPc(const FieldDescriptor& d, const uint8_t* host, std::string& pc) {
  pc.append(reinterpret_cast<const char*>(host), d.length);
  return d.length;
}

int HexFieldToPc(const FieldDescriptor& d, const uint8_t* host, std::string& pc) {
  // No NumericResult here, because HexToPc has no failing path.
  return AppendVia(pc, PcRoom(d), [&](char* o) { return HexToPc(d, host, o); });
}

int BinaryFieldToPc(const FieldDescriptor& d, const uint8_t* host, std::string& pc, char point) {
  // On failure pc keeps its old contents, and the message has been shown by the time -1 is
  // returned.
  return NumericResult(
      AppendVia(pc, PcRoom(d), [&](char* o) { return BinaryToPc(d, host, o, point); }));
}

int ZonedFieldToPc(const FieldDescriptor& d, const uint8_t* host, std::string& pc, char point) {
  return NumericResult(
      AppendVia(pc, PcRoom(d), [&](char* o) { return ZonedToPc(d, host, o, point); }));
}

int PackedFieldToPc(const FieldDescriptor& d, const uint8_t* host, std::string& pc, char point) {
  return NumericResult(
      AppendVia(pc, PcRoom(d), [&](char* o) { return PackedToPc(d, host, o, point); }));
}

void AppendDifCell(DifArea& area, std::string_view text, bool numeric) {
  std::string& c = area.cells;
  // A numeric cell is written without quotes or leading blanks: "   -12.5" becomes "0,-12.5",
  // followed by the V line.
  if (numeric) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    c += "0,";
    c.append(text.substr(i));
    c += "\r\nV\r\n";
    return;
  }
  c += "1,0\r\n\"";
  // An embedded quote is doubled, as DIF readers expect.
  for (char ch : TrimTrailingBlanks(text)) {
    c += ch;
    if (ch == '"') c += '"';
  }
  c += "\"\r\n";
}

void AppendCsvValue(CsvArea& area, std::string_view text, bool numeric) {
  std::string& l = area.line;
  // An empty line marks the first value, so the caller must clear area.line between records. Of
  // listSeparator just the first character is used.
  if (!l.empty()) l += area.listSeparator.empty() ? ',' : area.listSeparator[0];
  if (numeric) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    l.append(text.substr(i));
    return;
  }
  l += '"';
  for (char ch : TrimTrailingBlanks(text)) {
    l += ch;
    if (ch == '"') l += '"';
  }
  l += '"';
}

// Converts the fields of one record in descriptor order into pc and, for DIF and CSV files, also
// copies each text into the matching area. Returns the number of characters added to pc, or -1
// with pc at its old length and a message shown.
int ConvertRecordToPc(std::span<const uint8_t> record, std::string& pc, DifArea* dif,
                      CsvArea* csv) {
  const ProgramState& ps = program();
  const FieldDescriptorTable& t = ps.descriptors;
  int type = ps.profile.PCFILETYPE;
  bool listing = ps.CatalogueListingActive;
  // A count query, or a random or no-conversion file, takes the host bytes unchanged. A catalogue
  // listing is converted to text whatever the file type, unless a count query is active.
  bool raw = ps.CountQueryActive || (!listing && (type == kPcRandom || type == kPcNoConversion));
  bool cells = !listing && !ps.CountQueryActive && (type == kPcDif || type == kPcCsv);
  // Cells use a fixed decimal point; other text uses the one from DecimalPoint().
  char point = cells ? kCellDecimalPoint : DecimalPoint();
  int count = t.count < 0 ? 0 : t.count > kMaxFieldDescriptors ? kMaxFieldDescriptors : t.count;
  // The whole record's room at once; each field then writes in place.
  size_t room = 0, hostLen = 0;
  // The sizes must be summed with the same raw choice as in the loop below. o points into pc, so
  // pc may not grow again until the last field is written.
  for (int i = 0; i < count; ++i) {
    room += raw ? t.entries[i].length : PcRoom(t.entries[i]);
    hostLen += t.entries[i].length;
  }
  // Tested before the first read, so that h cannot run past the record.
  if (hostLen > record.size()) {
    Say(MsgIcon::Error, kRecordTooLong);
    return -1;
  }
  const size_t base = pc.size();
  pc.resize(base + room);
  char* o = pc.data() + base;
  const uint8_t* h = record.data();
  for (int i = 0; i < count; ++i) {
    const FieldDescriptor& d = t.entries[i];
    int n;
    bool numeric = false;
    if (raw) {
      std::memcpy(o, h, d.length);
      n = d.length;
    } else {
      switch (d.type) {
        case kHostHex: n = HexToPc(d, h, o); break;
        case kHostBinary: n = BinaryToPc(d, h, o, point); numeric = true; break;
        case kHostChar:
        case kHostDate:
        case kHostTime:
        case kHostTimestamp:
          std::memcpy(o, h, d.length);
          n = d.length;
          break;
        case kHostZoned: n = ZonedToPc(d, h, o, point); numeric = true; break;
        case kHostPacked: n = PackedToPc(d, h, o, point); numeric = true; break;
        default:
          pc.resize(base);
          show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, kUnknownType);
          return -1;
      }
      if (n < 0) {
        pc.resize(base);
        return NumericResult(-1);
      }
      // The cell is taken from the text just written to pc, which keeps it as well.
      if (cells) {
        std::string_view text(o, n);
        if (type == kPcDif && dif) AppendDifCell(*dif, text, numeric);
        if (type == kPcCsv && csv) AppendCsvValue(*csv, text, numeric);
      }
    }
    o += n;
    h += d.length;
  }
  // Fields may need less than their room: a number without decimals uses W + 1 of its W + 2
  // characters. The string is therefore cut to what was written.
  size_t total = static_cast<size_t>(o - (pc.data() + base));
  pc.resize(base + total);
  return static_cast<int>(total);
}

// ---- PC to host ----

namespace {

// TooManyDigits is the one kind that NumericAsk puts as a question; the others are plain notices.
enum class NumMsg { DecimalPoint, IncorrectData, TooManyDigits };

// Declared ahead because NumericFieldToHost calls it before its definition.
int ParseDecimalInto(std::string_view text, char* digits, int& count, int& sign, int& point,
                     char pointChar, bool& seen);

std::string NumericMessageText(NumMsg m, PcForm form, uint32_t record, int pos, int pcLength,
                               const std::string& name) {
  const char* head = m == NumMsg::DecimalPoint    ? "Incorrect decimal point in the record."
                     : m == NumMsg::IncorrectData ? "Incorrect data found in the record."
                                                  : "Too many digits in the field.";
  const char* tail = m == NumMsg::DecimalPoint ? "\n"
                     : m == NumMsg::IncorrectData
                         ? ""
                         : "\n\nThe value will be maximized/minimized.  Select 'OK' to continue.";
  // Records count from 0 in the code and from 1 in the message. The same holds for pos, which is a
  // byte offset for text files and a field index for cells.
  unsigned long rec = static_cast<unsigned long>(record) + 1;
  if (form == PcForm::Text)
    return format_text("%s\n\nRecord number: %lu\nError range (in Bytes):\nStart: %d\nEnd: %d\n"
                       "PC Field Name: %s%s",
                       head, rec, pos + 1, pos + pcLength + 1, name.c_str(), tail);
  return format_text("%s\n\nRecord number: %lu\nField Number: %d\nPC Field Name: %s%s", head, rec,
                     pos + 1, name.c_str(), tail);
}

// Error boxes of the numeric converters need the progress window; without
// it nothing is shown and a question counts as Cancel.
int NumericAsk(NumMsg m, PcForm form, const FieldDescriptionEntry& e, uint32_t record, int pos) {
  // Callers take 0 as Cancel and refuse the field, so without the window a value that is too long
  // is not replaced by its limit.
  if (!program().ProgressWindowOpen) return 0;
  bool question = m == NumMsg::TooManyDigits;
  return show_message(MsgOwner::Progress, MsgIcon::Error,
                      question ? MsgButtons::OkCancel : MsgButtons::Ok,
                      NumericMessageText(m, form, record, pos, e.length, e.name));
}

// Uses the descriptor's digit count where the storage can hold it, otherwise the limit of the
// storage. A packed length of 3 stores 5 digits: a count of 4 gives 4, a count of 9 gives 5.
int DigitCapacity(const FieldDescriptor& d) {
  int t = d.digits;
  int cap = d.type == kHostBinary ? NumericWidth(d)
            : d.type == kHostZoned ? d.length
                                   : 2 * d.length - 1;
  return t >= 1 && t <= cap ? t : cap;
}

bool EncodeZoned(std::string_view digits, bool neg, std::span<uint8_t> host, int len) {
  // The digits are aligned right and filled with '0' characters; then the upper half of the last
  // byte takes the sign. -125 in four bytes becomes 30 31 32 B5, which ZonedToPc reads back.
  int pad = len - static_cast<int>(digits.size());
  if (pad < 0) return false;
  for (int i = 0; i < pad; ++i) host[i] = '0';
  std::memcpy(host.data() + pad, digits.data(), digits.size());
  host[len - 1] = static_cast<uint8_t>((host[len - 1] & 15) | (neg ? 0xB0 : 0x30));
  return true;
}

bool EncodePacked(std::string_view digits, bool neg, std::span<uint8_t> host, int n) {
  int k = static_cast<int>(digits.size());
  if (k > 2 * n - 1) return false;
  // Hands out the digits from the right and then zeros. -125 in two bytes gives 5B for the last
  // byte, then 12 for the first.
  auto next = [&]() -> uint8_t { return k > 0 ? static_cast<uint8_t>(digits[--k] - '0') : 0; };
  // Filled from the right: the last digit beside the sign nibble, then pairs.
  host[n - 1] = static_cast<uint8_t>(next() << 4 | (neg ? 0xB : 0x3));
  for (int i = n - 2; i >= 0; --i) {
    // The low nibble is fetched in a statement of its own because the two calls must run in this
    // order.
    uint8_t lo = next();
    host[i] = static_cast<uint8_t>(next() << 4 | lo);
  }
  return true;
}

int64_t BinaryMax(const FieldDescriptor& d, bool neg) {
  int64_t max = d.length == 2 ? 32767 : 2147483647;
  // Two's complement reaches one further on the negative side: 32768 for two bytes.
  return neg ? max + 1 : max;
}

}  // namespace

// Checks the lengths and the descriptor, parses the text, compares the decimals, drops leading
// zeros, tests the digit count and range, and then encodes. The refusals return -1 before host is
// written; success returns d.length.
int NumericFieldToHost(PcForm form, const FieldDescriptionEntry& e, std::span<const char> pc,
                       std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record,
                       int pos) {
  // The parser may store one digit per character in buf below, so kMaxTextNumber must not exceed
  // the size of buf.
  size_t limit = form == PcForm::Text ? kMaxTextNumber : kMaxCellNumber;
  if (e.length < 0 || static_cast<size_t>(e.length) > limit) {
    Say(MsgIcon::Warning, kPcFieldTooBig);
    return -1;
  }
  // The digit counts, the decimals and the writes into host further down count on this check.
  if (!ValidDescriptor(d) || host.size() < d.length) {
    Say(MsgIcon::Error, kUnknownType);
    return -1;
  }
  // A text field is at most e.length characters of the line. A cell is read up to the cell limit
  // and ends at a zero character if there is one.
  size_t take = form == PcForm::Text ? static_cast<size_t>(e.length) : kMaxCellNumber;
  std::string_view value(pc.data(), take < pc.size() ? take : pc.size());
  char point = form == PcForm::Text ? DecimalPoint() : kCellDecimalPoint;

  // Parsed first; only a text that does not parse needs the decimal point
  // check on its own, which then decides which message it gets.
  char buf[kMaxCellNumber + 1];
  int count = 0, sign = 1, pointPos = 0;
  bool seen = false;
  if (!ParseDecimalInto(value, buf, count, sign, pointPos, point, seen)) {
    value = value.substr(0, value.find('\0'));
    // With two decimals, "12.3x4" has three characters after the point and gets the decimal point
    // message, while "1x.25" has two and gets the incorrect data message.
    size_t p = value.rfind(point);
    size_t after = p == std::string_view::npos ? 0 : value.size() - p - 1;
    NumericAsk(after != d.decimals ? NumMsg::DecimalPoint : NumMsg::IncorrectData, form, e,
               record, pos);
    return -1;
  }
  // The decimals must match exactly. With two, "12.50" passes and "12.5" is refused; with none,
  // both "12" and "12." pass.
  if ((seen ? count - pointPos : 0) != d.decimals) {
    NumericAsk(NumMsg::DecimalPoint, form, e, record, pos);
    return -1;
  }
  // Leading zeros are no digits of the value ("007" fits two digits).
  const char* digits = buf;
  // The decimals and at least one digit stay: "0.05" is parsed as 005 and, with two decimals, ends
  // as 05.
  int keep = d.decimals > 1 ? d.decimals : 1;
  while (count > keep && *digits == '0') {
    ++digits;
    --count;
  }
  char nines[kMaxDigits];

  bool neg = sign < 0;
  int cap = DigitCapacity(d);
  bool tooMany = count > cap;
  int64_t magnitude = 0;
  // A binary field has at most 10 digits here, so the sum fits int64_t. The range needs its own
  // test: 70000 has five digits but is too large for two bytes.
  if (!tooMany && d.type == kHostBinary) {
    for (int i = 0; i < count; ++i) magnitude = magnitude * 10 + (digits[i] - '0');
    // The binary field's own range can be smaller than its digits.
    tooMany = magnitude > BinaryMax(d, neg);
  }
  if (tooMany) {
    // Cancel refuses the field; OK replaces the value by the largest one of its sign.
    if (!NumericAsk(NumMsg::TooManyDigits, form, e, record, pos)) return -1;
    std::memset(nines, '9', cap);
    digits = nines;
    count = cap;
    // The nines can exceed the range themselves: 99999 in a two-byte field becomes 32767, or 32768
    // when negative.
    if (d.type == kHostBinary) {
      magnitude = 0;
      for (int i = 0; i < count; ++i) magnitude = magnitude * 10 + 9;
      if (magnitude > BinaryMax(d, neg)) magnitude = BinaryMax(d, neg);
    }
  }
  std::string_view ds(digits, static_cast<size_t>(count));
  switch (d.type) {
    case kHostZoned:
      if (!EncodeZoned(ds, neg, host, d.length)) return -1;
      break;
    case kHostPacked:
      if (!EncodePacked(ds, neg, host, d.length)) return -1;
      break;
    case kHostBinary: {
      // Written low byte first, as BinaryToPc reads it: -2 becomes FE FF.
      int64_t v = neg ? -magnitude : magnitude;
      uint32_t u = static_cast<uint32_t>(v);
      host[0] = static_cast<uint8_t>(u);
      host[1] = static_cast<uint8_t>(u >> 8);
      if (d.length == 4) {
        host[2] = static_cast<uint8_t>(u >> 16);
        host[3] = static_cast<uint8_t>(u >> 24);
      }
      break;
    }
    default: return 0;
  }
  return d.length;
}

// In the text forms the last argument is the byte offset of the field, which is used for the
// message alone.
int BinaryFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                      std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record,
                      int offset) {
  return NumericFieldToHost(PcForm::Text, e, pc, host, d, record, offset);
}
int ZonedFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                     std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record,
                     int offset) {
  return NumericFieldToHost(PcForm::Text, e, pc, host, d, record, offset);
}
int PackedFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                      std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record,
                      int offset) {
  return NumericFieldToHost(PcForm::Text, e, pc, host, d, record, offset);
}
// In the cell forms the last argument is the index of the field instead of a byte offset.
int BinaryDifToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index) {
  return NumericFieldToHost(PcForm::Dif, e, pc, host, d, record, index);
}
int ZonedDifToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                   std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index) {
  return NumericFieldToHost(PcForm::Dif, e, pc, host, d, record, index);
}
int PackedDifToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index) {
  return NumericFieldToHost(PcForm::Dif, e, pc, host, d, record, index);
}
// NumericFieldToHost treats Csv like Dif; it tells just Text apart from the two.
int BinaryCsvToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index) {
  return NumericFieldToHost(PcForm::Csv, e, pc, host, d, record, index);
}
int ZonedCsvToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                   std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index) {
  return NumericFieldToHost(PcForm::Csv, e, pc, host, d, record, index);
}
int PackedCsvToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index) {
  return NumericFieldToHost(PcForm::Csv, e, pc, host, d, record, index);
}

int HexFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                   std::span<uint8_t> host, const FieldDescriptor& d) {
  // The PC field must have exactly two characters for each host byte.
  if (e.length != 2 * d.length || pc.size() < 2u * d.length || host.size() < d.length) {
    Say(MsgIcon::Warning, kPcFieldTooBig);
    return -1;
  }
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (int i = 0; i < d.length; ++i) {
    int hi = nib(pc[2 * i]), lo = nib(pc[2 * i + 1]);
    // A character that is no hex digit fails without a message. The bytes before it are already in
    // host by then, so the caller must not use host after -1.
    if (hi < 0 || lo < 0) return -1;
    host[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return d.length;
}

int CharFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d) {
  // The lengths must be equal: there is neither padding nor cutting here, unlike in
  // CopyFieldToHost.
  if (e.length != d.length || pc.size() < d.length || host.size() < d.length) {
    Say(MsgIcon::Warning, kPcFieldTooBig);
    return -1;
  }
  std::memcpy(host.data(), pc.data(), d.length);
  return d.length;
}

int CopyFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d) {
  // A PC field longer than its host field would run into the next field.
  if (e.length < 0 || e.length > d.length || pc.size() < static_cast<size_t>(e.length) ||
      host.size() < d.length) {
    Say(MsgIcon::Warning, kPcFieldTooBig);
    return -1;
  }
  std::memcpy(host.data(), pc.data(), e.length);
  // A shorter PC field is filled up with zero bytes: 3 bytes for a host field of 5 leave two
  // zeros.
  std::memset(host.data() + e.length, 0, d.length - e.length);
  return d.length;
}

// Picks the converter from the file type of the table and the host type. Returns the host bytes
// written, -1 for a refused field, or 0 when the index, file type or host type has no conversion;
// 0 comes without a message.
int ConvertFieldsToHost(std::span<const char> pc, std::span<uint8_t> host,
                        const FieldDescriptionTable& table, int index, const FieldDescriptor& d,
                        uint32_t record, int pos) {
  if (index < 0 || static_cast<size_t>(index) >= table.fields.size()) return 0;
  const FieldDescriptionEntry& e = table.fields[index];
  PcForm form;
  switch (table.PCFT) {
    case 1: form = PcForm::Text; break;
    case 5: form = PcForm::Dif; break;
    case 3: form = PcForm::Csv; break;
    // These file types are copied byte for byte, numbers included, so form is not needed.
    case 2:
    case 6:
      switch (d.type) {
        case kHostHex: case kHostBinary: case kHostChar: case kHostZoned: case kHostPacked:
        case kHostDate: case kHostTime: case kHostTimestamp:
          return CopyFieldToHost(e, pc, host, d);
        default: return 0;
      }
    default: return 0;
  }
  switch (d.type) {
    case kHostHex: return HexFieldToHost(e, pc, host, d);
    case kHostChar: case kHostDate: case kHostTime: case kHostTimestamp:
      return CharFieldToHost(e, pc, host, d);
    case kHostBinary: case kHostZoned: case kHostPacked:
      return NumericFieldToHost(form, e, pc, host, d, record, pos);
    default: return 0;
  }
}

namespace {

inline bool Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The parser over a caller's buffer of at least text.size() characters. A
// zero character ends the text. `seen` tells whether the point was there.
int ParseDecimalInto(std::string_view text, char* digits, int& count, int& sign, int& point,
                     char pointChar, bool& seen) {
  // point is the number of digits before the decimal point. "-12.50" gives the digits 1250, count
  // 4, sign -1, point 2 and seen true; "1250" gives point 4 and seen false. Returns 0 if the text
  // is not a number as a whole.
  const char* p = text.data();
  const char* end = p + text.size();
  count = 0;
  sign = 1;
  point = -1;
  while (p < end && Space(*p)) ++p;
  if (p >= end) return 0;
  // Blanks are allowed before and after the sign. A blank after the digits ends in failure in the
  // loop below.
  if (*p == '-' || *p == '+') sign = *p++ == '-' ? -1 : 1;
  while (p < end && Space(*p)) ++p;
  if (p >= end) return 0;
  int n = 0;
  for (; p < end; ++p) {
    char c = *p;
    // Taken as unsigned, characters below '0' wrap to large values, so one comparison covers both
    // ends.
    if (static_cast<unsigned char>(c - '0') <= 9) {
      digits[n++] = c;
    } else if (c == pointChar && point < 0) {
      // A second point does not get here, because point is no longer negative, and fails as a
      // foreign character.
      point = n;
    } else if (c == '\0') {
      break;
    } else {
      return 0;
    }
  }
  count = n;
  seen = point >= 0;
  // A point without digits is no number.
  if (n == 0) return 0;
  if (point < 0) point = n;
  return 1;
}

}  // namespace

int ParseDecimalText(std::string_view text, std::string& digits, int& sign, int& point,
                     char pointChar) {
  // The string serves as the parser's buffer, which needs at most one place for each character of
  // the text.
  digits.resize(text.size());
  int count = 0;
  bool seen = false;
  // The whole text is parsed, a zero character included.
  int ok = text.find('\0') == std::string_view::npos &&
           ParseDecimalInto(text, digits.data(), count, sign, point, pointChar, seen);
  digits.resize(ok ? static_cast<size_t>(count) : 0);
  return ok;
}

// Adds one at the given position and carries to the left; a decimal point matches no branch and is
// stepped over. "1.99" becomes "2.00" with result 0, while "9.99" becomes "10.00" with result 1,
// meaning that the text grew by a digit.
int RoundUpDigits(std::string& text, int position) {
  if (position >= static_cast<int>(text.size())) position = static_cast<int>(text.size()) - 1;
  for (int i = position; i >= 0; --i) {
    char c = text[i];
    if (c == '9') {
      text[i] = '0';
    } else if (c >= '0' && c <= '8') {
      ++text[i];
      return 0;
    } else if (c == '-') {
      break;
    }
  }
  // The new digit goes behind a minus sign. A text without digits gets it too: "" becomes "1" and
  // "-" becomes "-1", which NormalizeNumericCell needs for 0.7 without decimals.
  text.insert(text.begin() + (!text.empty() && text[0] == '-' ? 1 : 0), '1');
  return 1;
}

// Rewrites a cell, with or without an exponent, as plain decimal text with exactly the decimals of
// the host field, as NumericFieldToHost demands. Returns the length of out, or -1 after a message.
int NormalizeNumericCell(std::string_view cell, std::string& out, const FieldDescriptor& d,
                         const FieldDescriptionEntry& e) {
  out.clear();
  const ProgramState& ps = program();
  auto incorrect = [&]() {
    show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok,
                 NumericMessageText(NumMsg::IncorrectData, PcForm::Dif, ps.ReaderRecord,
                                    ps.ReaderField, 0, e.name));
    return -1;
  };
  size_t epos = cell.find('E');
  if (epos == std::string_view::npos) epos = cell.find('e');
  std::string_view mantissa = cell.substr(0, epos);
  long exponent = 0;
  if (epos != std::string_view::npos) {
    std::string_view x = cell.substr(epos + 1);
    bool neg = false;
    if (!x.empty() && (x[0] == '+' || x[0] == '-')) {
      neg = x[0] == '-';
      x.remove_prefix(1);
    }
    // "5E" and "5E+" are refused rather than read with exponent 0.
    if (x.empty()) return incorrect();
    for (char c : x) {
      if (c < '0' || c > '9') return incorrect();
      // Far beyond any field: the value is then too large or zero anyway.
      if (exponent < 100000) exponent = exponent * 10 + (c - '0');
    }
    if (neg) exponent = -exponent;
  }
  int dec = d.decimals;
  if (dec > kMaxDigits) return incorrect();
  std::string digits;
  int sign = 1, point = 0;
  if (!ParseDecimalText(mantissa, digits, sign, point, kCellDecimalPoint)) return incorrect();
  // pt is the place of the decimal point counted in digits, and may be negative or lie past the
  // last digit. "5E-3" has the digit 5 and pt 1 - 3 = -2.
  long pt = point + exponent;
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  // The point moves along with the zeros removed: "0.05" has digits 005 and pt 1, which become 5
  // and -1.
  pt -= static_cast<long>(lead);
  bool neg = sign < 0;

  // Asks first and, on OK, fills the field with nines: 5 digits with 2 decimals give "999.99".
  // Cancel gives -1.
  auto largest = [&]() {
    if (!show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::OkCancel,
                      NumericMessageText(NumMsg::TooManyDigits, PcForm::Dif, ps.ReaderRecord,
                                         ps.ReaderField, 0, e.name)))
      return -1;
    int t = d.digits > 0 && d.digits <= kMaxDigits ? d.digits : kMaxDigits;
    out.clear();
    if (neg) out += '-';
    out.append(t > dec ? t - dec : 0, '9');
    if (dec > 0) {
      out += kCellDecimalPoint;
      out.append(dec, '9');
    }
    return static_cast<int>(out.size());
  };

  // Zero has no digit before the point, as in WriteNumericText: ".00" with two decimals, "0" with
  // none.
  auto zero = [&]() {
    out.assign(1, dec == 0 ? '0' : kCellDecimalPoint);
    out.append(dec, '0');
    return static_cast<int>(out.size());
  };
  if (digits.empty()) return zero();
  long intLen = pt > 0 ? pt : 0;
  // Bound the text before building it: a huge exponent never allocates.
  if ((neg ? 1 : 0) + intLen + (dec > 0 ? dec + 1 : 0) > static_cast<long>(kMaxCellNumber))
    return largest();
  if (neg) out += '-';
  for (long i = 0; i < intLen; ++i)
    out += i < static_cast<long>(digits.size()) ? digits[i] : '0';
  if (dec > 0) {
    out += kCellDecimalPoint;
    // Places outside the digits are zeros. For 5E-3 with three decimals, j runs over -2, -1 and 0,
    // which gives ".005".
    for (long k = 0; k < dec; ++k) {
      long j = pt + k;
      out += j >= 0 && j < static_cast<long>(digits.size()) ? digits[j] : '0';
    }
  }
  // The index of the first digit left out. "1.256E1" with one decimal has pt 2 and the text 12.5;
  // index 3 is a 6, so it is rounded to 12.6. A negative index means that the first place left out
  // is a zero, so nothing is rounded.
  long dropped = pt + dec;
  if (dropped >= 0 && dropped < static_cast<long>(digits.size()) && digits[dropped] >= '5')
    RoundUpDigits(out, static_cast<int>(out.size()) - 1);
  // The carry can have added a digit, as when 99.9 becomes 100, so the length is tested once more.
  if (out.size() > kMaxCellNumber) return largest();
  // A value that rounds to nothing is zero, without a sign.
  if (out.find_first_of("123456789") == std::string::npos) return zero();
  return static_cast<int>(out.size());
}

}  // namespace ft
