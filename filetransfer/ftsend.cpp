// The send run and its PC file readers.
#include <cstring>
#include <memory>

#include "convert.h"
#include "fdf.h"
#include "ftengine.h"
#include "ftio.h"
#include "ftrun.h"
#include "ftrunutil.h"
#include "ftutil.h"
#include "hostrecord.h"
#include "statements.h"
#include "win/file.h"

namespace ft {

namespace {

// Longest line or value the readers take.
constexpr size_t kValueBuffer = 5120;
// Numbers from DIF and CSV cells take this width in the joined PC record, whatever length their
// entry gives.
constexpr size_t kCellNumber = kMaxCellNumber;

const char* const kInvalidDif = "Invalid .DIF pc file.";
const char* const kIncorrectData =
    "Data in this field is incorrect or does not match the PC data type.\n\nPC Field Name: %s";
const char* const kTruncateQuestion =
    "Extra data found in the record.  The extra data will be truncated.\nRecord number: %lu\n\n"
    "Please select 'OK' if you want to continue.";
const char* const kInvalidCsv = "Invalid .CSV data found:\nRecord number:%lu.\nField Name:%s";

// The reader's list separator (WIN.INI [intl] sList), read per send run.
char g_separator = ',';
// How a described record becomes a host record, made at the run's first record.
HostRecordPlan g_plan;
// Cleared by SendFileRecords for each run. Without that, a second run would convert its records by
// the previous file's plan.
bool g_planReady = false;

MsgOwner ProgressOr(MsgOwner other) { return program().ProgressWindowOpen ? MsgOwner::Progress : other; }

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

bool EqualNoCase(std::string_view a, std::string_view b) { return SameDosName(a, b); }

// An index past the table gives an empty name instead of a bad read. That happens with plain CSV,
// where the index counts the values of a line and a line may hold more values than the host file
// has fields.
const std::string& HostFieldName(size_t i) {
  static const std::string kNone;
  const FieldDescriptorTable& t = program().descriptors;
  return i < static_cast<size_t>(t.count) ? t.entries[i].name : kNone;
}

// The truncation question of the DIF and CSV readers, asked once per run.
// false when the user stops the run.
bool AskTruncateCell(uint32_t record, bool& cutThisRecord) {
  RunState& rs = run_state();
  if (!rs.truncated &&
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::OkCancel,
                   format_text(kTruncateQuestion, static_cast<unsigned long>(record))) != 1)
    return false;
  // Counts records, not cells: three long cells in record 7 ask one question at most and add 1.
  if (!cutThisRecord) ++rs.truncations;
  cutThisRecord = true;
  rs.truncated = true;
  return true;
}

// A text line of at most `limit` characters, its line feed a blank. -1 at
// the end, -3 stopped; else the count read.
int ReadTextLine(PcReader& r, std::string& out, size_t limit) {
  RunState& rs = run_state();
  bool tooLong = false;
  if (!r.line(out, limit, tooLong)) return -1;
  // Taken before padding, so the progress count holds the characters kept from the line, not its
  // line end or the part cut off.
  size_t count = out.size();
  if (!tooLong && out.size() < limit) out += ' ';
  if (tooLong) {
    if (!rs.truncated) {
      // The question belongs to the progress window, so without one nobody can agree to the cut
      // and the run stops.
      if (!program().ProgressWindowOpen) return -3;
      if (show_message(MsgOwner::Progress, MsgIcon::Warning, MsgButtons::OkCancel,
                       format_text(kTruncateQuestion, static_cast<unsigned long>(rs.recordCounter + 1))) != 1)
        return -3;
      rs.truncated = true;
    }
    ++rs.truncations;
  }
  // Whatever the line held, the caller gets exactly `limit` characters; an empty line becomes a
  // record of blanks.
  out.resize(limit, ' ');
  return static_cast<int>(count);
}

// Fixed-length bytes; -1 when none are left, else the count read.
int ReadFixed(PcReader& r, std::string& out, size_t length) {
  // Filled with blanks first, so a short last record is already padded. A file of 200 bytes read
  // in lengths of 80 returns 80, 80 and 40, then -1; the caller decides whether 40 is acceptable.
  out.assign(length, ' ');
  size_t n = 0;
  while (n < length) {
    int c = r.get();
    if (c == EOF) break;
    out[n++] = static_cast<char>(c);
  }
  return n == 0 ? -1 : static_cast<int>(n);
}

// The cells of one DIF row, one after the other. -1 at the end of the
// data, -2 after a message, else the number of cells.
int ReadDifRow(PcReader& r, DifTable& t, std::vector<std::pair<std::string, bool>>& cells) {
  cells.clear();
  for (;;) {
    std::string cell;
    bool numeric = false;
    int n = ReadDifCell(r, t, cell, numeric);
    if (n == -2) {
      show_message(MsgOwner::Main, MsgIcon::Warning, MsgButtons::Ok, kInvalidDif);
      return -2;
    }
    // The end of the data right after some cells still delivers those cells as a row. The next
    // call then gets -1 again from the `ended` flag and reports the end.
    if (n == -1 && cells.empty()) return -1;
    // With -4 the next row's BOT has already been read, so the following call starts directly at
    // that row's first cell.
    if (n == -1 || n == -4) return static_cast<int>(cells.size());
    cells.emplace_back(std::move(cell), numeric);
  }
}

// A numeric cell for entry `e`: normalised, right-aligned in 65 characters.
bool PlaceNumber(const std::string& text, const FieldDescriptionEntry& e, const FieldDescriptor& d,
                 std::string& pc) {
  std::string norm;
  if (NormalizeNumericCell(text, norm, d, e) < 0) return false;
  if (norm.size() > kCellNumber) norm.resize(kCellNumber);
  // The text "12.50" becomes 60 blanks and 5 characters, so each number starts at a predictable
  // place in the joined record.
  pc.append(kCellNumber - norm.size(), ' ');
  pc += norm;
  return true;
}

// A text for entry `e`, cut to its PC length (asking once) and padded.
bool PlaceText(std::string text, const FieldDescriptionEntry& e, uint32_t record, bool& cut,
               std::string& pc) {
  // A length of zero or less counts as no room, so any text that is not empty then raises the
  // truncation question.
  size_t len = e.length > 0 ? static_cast<size_t>(e.length) : 0;
  if (text.size() > len) {
    if (!AskTruncateCell(record, cut)) return false;
    text.resize(len);
  }
  text.resize(len, ' ');
  pc += text;
  return true;
}

int ReadDifRecordDescribed(PcReader& r, DifTable& t, std::string& pc) {
  ProgramState& ps = program();
  const FieldDescriptionTable& fdf = fdf_table();
  // The counter goes up only after a record has been sent, so the one being read is one further.
  uint32_t record = run_state().recordCounter + 1;
  ps.ReaderRecord = record;
  std::vector<std::pair<std::string, bool>> cells;
  int n = ReadDifRow(r, t, cells);
  if (n < 0) return n;
  // The first row may hold the host field names: it is not sent. A row that
  // is not all names is all data.
  if (t.namesRow) {
    // Cleared whatever the row turns out to be, so only the first row of a table can be taken for
    // names.
    t.namesRow = false;
    size_t names = 0;
    while (names < cells.size() && EqualNoCase(cells[names].first, HostFieldName(names))) ++names;
    // With the fields CUSNO and NAME, the row "CUSNO","NAME" returns 0 and is skipped, while
    // "CUSNO","Smith" goes on as data. The test for more than zero keeps an empty row from
    // counting as names.
    if (names == cells.size() && names > 0) return 0;
  }
  // The loop below indexes the entries and descriptors by cell, so the counts must agree.
  // SendFileRecords has already matched the entries with the descriptors.
  if (cells.size() != fdf.fields.size()) {
    show_message(MsgOwner::Main, MsgIcon::Warning, MsgButtons::Ok, kInvalidDif);
    return -2;
  }
  bool cut = false;
  for (size_t i = 0; i < cells.size(); ++i) {
    ps.ReaderField = static_cast<int>(i);
    const FieldDescriptionEntry& e = fdf.fields[i];
    const FieldDescriptor& d = ps.descriptors.entries[i];
    // A number cell is refused for an entry that is not of type 2. The other way round is allowed:
    // a quoted text for a type 2 entry is tried as a number.
    if (cells[i].second) {
      if (e.type != 2) {
        show_message(MsgOwner::Main, MsgIcon::Warning, MsgButtons::Ok, format_text(kIncorrectData, e.name.c_str()));
        return -2;
      }
      if (!PlaceNumber(cells[i].first, e, d, pc)) return -2;
    } else if (e.type == 2) {
      if (!PlaceNumber(cells[i].first, e, d, pc)) return -2;
    } else if (!PlaceText(cells[i].first, e, record, cut, pc)) {
      return -2;
    }
  }
  return static_cast<int>(pc.size());
}

// Reads exactly one value per host field and joins them into `pc` at fixed widths. `chars` grows
// by what was consumed, which the caller adds to the progress count.
int ReadCsvRecordDescribed(PcReader& r, std::string& pc, uint64_t& chars) {
  ProgramState& ps = program();
  const FieldDescriptionTable& fdf = fdf_table();
  uint32_t record = run_state().recordCounter + 1;
  ps.ReaderRecord = record;
  bool cut = false;
  size_t n = static_cast<size_t>(ps.descriptors.count);
  for (size_t i = 0; i < n; ++i) {
    ps.ReaderField = static_cast<int>(i);
    std::string value;
    bool numeric = false, eol = false;
    int got = ReadCsvValue(r, g_separator, value, numeric, eol, chars);
    // Only before the first value is the end of the file a normal end; later in a record it is an
    // error. With three fields, the line "1,2" fails at its second value because the line ends
    // there.
    if (got == -1 && i == 0) return -1;
    // One line is one record: a line that ends early or goes on is refused
    // rather than shifting values into the next record's fields.
    if (got < 0 || eol != (i + 1 == n)) {
      show_message(MsgOwner::Main, MsgIcon::Warning, MsgButtons::Ok,
                   format_text(kInvalidCsv, static_cast<unsigned long>(record), HostFieldName(i).c_str()));
      return -2;
    }
    const FieldDescriptionEntry& e = fdf.fields[i];
    const FieldDescriptor& d = ps.descriptors.entries[i];
    // `numeric` is set by unquoted digits, so a number for a text field has to be quoted in the
    // file. Quoted text for a type 2 entry is still tried as a number.
    if (numeric && e.type != 2) {
      show_message(MsgOwner::Main, MsgIcon::Warning, MsgButtons::Ok, format_text(kIncorrectData, e.name.c_str()));
      return -2;
    }
    if (e.type == 2 ? !PlaceNumber(value, e, d, pc) : !PlaceText(value, e, record, cut, pc)) return -2;
  }
  return static_cast<int>(pc.size());
}

}  // namespace

// Reads to the line's end even when the text is too long, so the next call starts on the next
// line. An empty line returns true with nothing in `out`, and a last line without a line feed is
// still delivered.
bool PcReader::line(std::string& out, size_t limit, bool& tooLong) {
  out.clear();
  tooLong = false;
  int c = get();
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (out.size() < limit) out += static_cast<char>(c);
    else tooLong = true;
    c = get();
  }
  return true;
}

int ReadDifHeader(PcReader& r, DifTable& t) {
  std::string l;
  bool longLine;
  if (!r.line(l, kValueBuffer, longLine) || !Contains(l, "TABLE")) return 0;
  std::string skip, title;
  // The line after TABLE is passed over and the one after that is the title.
  if (!r.line(skip, kValueBuffer, longLine) || !r.line(title, kValueBuffer, longLine)) return 0;
  // For these titles the two counts are exchanged: VECTORS 100 and TUPLES 5 then mean 100 rows of
  // 5 columns.
  bool swap = Contains(title, "EXCEL");
  // Searches forward for the topic and takes the number behind the comma of the following line, so
  // "0,12" gives 12. Nothing is put back, so VECTORS has to come before TUPLES; a missing topic
  // runs to the end of the file and fails.
  auto valueAfter = [&](const char* topic, uint32_t& into) {
    for (;;) {
      if (!r.line(l, kValueBuffer, longLine)) return false;
      if (Contains(l, topic)) break;
    }
    if (!r.line(l, kValueBuffer, longLine)) return false;
    size_t comma = l.find(',');
    if (comma == std::string::npos) return false;
    into = static_cast<uint32_t>(std::strtoul(l.c_str() + comma + 1, nullptr, 10));
    return true;
  };
  uint32_t vectors = 0, tuples = 0;
  if (!valueAfter("VECTORS", vectors) || !valueAfter("TUPLES", tuples)) return 0;
  t.columns = swap ? tuples : vectors;
  t.rows = swap ? vectors : tuples;
  // Tells ReadDifCell to look for the first row mark, and ReadDifRow's caller that this row may
  // hold names.
  t.startOfTable = true;
  t.namesRow = true;
  t.ended = false;
  return 1;
}

// Takes a cell as its pair of lines: the first tells the kind and, for a number, holds the value;
// the second holds the text or the mark. After EOD, `ended` makes each further call return -1
// without reading.
int ReadDifCell(PcReader& r, DifTable& t, std::string& cell, bool& numeric) {
  std::string l;
  bool longLine;
  cell.clear();
  numeric = false;
  if (t.ended) return -1;
  if (t.startOfTable) {
    t.startOfTable = false;
    // Also passes over what is left of the header, such as the DATA topic and its two lines, up to
    // the first "-1,0".
    do {
      if (!r.line(l, kValueBuffer, longLine)) return -2;
    } while (!Contains(l, "-1,0"));
    if (!r.line(l, kValueBuffer, longLine)) return -2;
    // EOD in place of the first BOT is a valid table without rows.
    if (Contains(l, "EOD")) return t.ended = true, -1;
    if (!Contains(l, "BOT")) return -2;
  }
  if (!r.line(l, kValueBuffer, longLine) || longLine || l.empty()) return -2;
  if (!l.empty() && l.back() == '\r') l.pop_back();
  std::string v;
  switch (l[0]) {
    case '-':
      if (!r.line(v, kValueBuffer, longLine)) return -2;
      if (Contains(v, "EOD")) return t.ended = true, -1;
      if (Contains(v, "BOT")) return -4;
      return -2;
    case '0': {
      size_t comma = l.find(',');
      if (comma == std::string::npos || comma + 1 >= l.size()) return -2;
      // The value comes from the first line: "0,42.5" gives "42.5". The second line only has to
      // exist and must not begin with ERROR.
      cell = l.substr(comma + 1);
      if (!r.line(v, kValueBuffer, longLine)) return -2;
      std::string up(v.substr(0, 5));
      for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (up == "ERROR") {
        show_message(MsgOwner::Main, MsgIcon::Warning, MsgButtons::Ok, "'Error' cell found in .DIF file");
        return -2;
      }
      numeric = true;
      return static_cast<int>(cell.size());
    }
    case '1': {
      if (!r.line(v, kValueBuffer, longLine) || longLine) return -2;
      if (!v.empty() && v.back() == '\r') v.pop_back();
      size_t a = v.find('"'), b = v.rfind('"');
      // `b == a` means a single quote mark, a text that was opened and not closed. Two marks with
      // nothing between them are a valid empty text of length 0.
      if (a == std::string::npos || b == a) return -2;
      // A quote inside the text is written doubled.
      std::string_view inner(v.data() + a + 1, b - a - 1);
      // The second quote of a pair is stepped over, so a ""b"" c gives a "b" c.
      for (size_t i = 0; i < inner.size(); ++i) {
        cell += inner[i];
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
      }
      return static_cast<int>(cell.size());
    }
    default: return -2;
  }
}

// Reads one character at a time and looks one ahead where a quote or separator needs it. An
// unquoted value may hold only number characters; other text has to be in quotes. The separator or
// line end behind the value is consumed with it.
int ReadCsvValue(PcReader& r, char s, std::string& value, bool& numeric, bool& eol, uint64_t& chars) {
  const char d = DecimalPoint();
  value.clear();
  numeric = false;
  eol = false;
  bool quoted = false, started = false;
  // All reading goes through `take` and `back`, so `chars` counts just what was really consumed. A
  // CR LF pair arrives from the reader as one character.
  auto take = [&]() {
    int c = r.get();
    if (c != EOF) ++chars;
    return c;
  };
  auto back = [&](int c) {
    if (c == EOF) return;
    r.unget(c);
    --chars;
  };
  // After a separator that ends a value: a line end (or the file's end)
  // right behind it means one more, empty, value ends the line.
  auto trailing = [&]() {
    int c = take();
    // The last character put back is read first, so the line end goes back before the separator.
    // The next call then meets the separator, sees the line end behind it and returns the empty
    // last value.
    back(c);
    if (c == '\n' || c == EOF) back(s);
  };
  for (;;) {
    // Tested before each character, so a missing closing quote cannot collect the rest of the file
    // into one value.
    if (value.size() >= kValueBuffer) {
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, "Memory allocation error.");
      return -2;
    }
    int c = take();
    if (c == EOF) {
      // With nothing read in this call the file is at its end; otherwise what was read is the last
      // value of an unfinished line.
      if (quoted) return -2;
      // A last line without its line end still ends there.
      if (!started) return -1;
      eol = true;
      return static_cast<int>(value.size());
    }
    started = true;
    if (c == '\n') {
      if (quoted) return -2;
      eol = true;
      return static_cast<int>(value.size());
    }
    if (c == '"') {
      if (!quoted) {
        // A quote may only open a value, so 12"3 is refused.
        if (!value.empty()) return -2;
        quoted = true;
        continue;
      }
      // The character behind a quote decides its meaning: another quote is text, a separator or
      // line end closes the value, and anything else is invalid.
      int n = take();
      if (n == '"') {  // a quote inside the text, written doubled
        value += '"';
        continue;
      }
      quoted = false;
      if (n == s) {
        trailing();
        return static_cast<int>(value.size());
      }
      if (n == '\n' || n == EOF) {
        eol = true;
        return static_cast<int>(value.size());
      }
      return -2;
    }
    if (quoted) {
      value += static_cast<char>(c);
      continue;
    }
    if (c == '+' || c == '-' || (c >= '0' && c <= '9') || c == 'E' || c == 'e' || c == d) {
      value += static_cast<char>(c);
      // Set by the characters alone; whether they form a proper number is left to
      // NormalizeNumericCell in the described readers.
      numeric = true;
      continue;
    }
    // With nothing collected, this separator stands for an empty value. In "5,,6" the first call
    // takes "5" and its separator, the second returns empty at the next one, and the third returns
    // "6".
    if (c == s) {
      if (!value.empty()) {
        trailing();
        return static_cast<int>(value.size());
      }
      int n = take();
      if (n == '\n') eol = true;
      else if (n != EOF) back(n);
      else eol = true;
      return 0;
    }
    return -2;
  }
}

// Makes a host record without field descriptions: values are joined as they come and cut or padded
// to `L`. `block` must hold at least `L` bytes, which SendFileRecords checks before its first
// call.
int ReadPlainRecord(PcReader& r, DifTable* dif, std::vector<uint8_t>& block, size_t L) {
  ProgramState& ps = program();
  RunState& rs = run_state();
  std::string rec;
  int count = 0;
  switch (ps.profile.PCFILETYPE) {
    case kPcText:
      count = ReadTextLine(r, rec, L);
      if (count < 0) return count;
      break;
    case kPcDif: {
      if (!dif) return -2;
      ps.ReaderRecord = rs.recordCounter + 1;
      std::vector<std::pair<std::string, bool>> cells;
      int n = ReadDifRow(r, *dif, cells);
      if (n < 0) return n;
      bool cut = false;
      // The whole row has already been read, so the loop can stop at the first cut without
      // disturbing the next row.
      for (size_t i = 0; i < cells.size() && !cut; ++i) {
        ps.ReaderField = static_cast<int>(i);
        rec += cells[i].first;
        if (rec.size() > L) {
          if (!AskTruncateCell(ps.ReaderRecord, cut)) return -2;
          rec.resize(L);
        }
      }
      rec.resize(L, ' ');
      break;
    }
    case kPcRandom:
    case kPcNoConversion:
      count = ReadFixed(r, rec, L);
      // A short last record has been padded by ReadFixed and is sent after a warning; only an
      // empty read ends the file.
      if (count < 0) return -1;
      if (static_cast<size_t>(count) < L)
        show_message(ProgressOr(MsgOwner::Main), MsgIcon::Warning, MsgButtons::Ok,
                     "The PC file contains data which is shorter than the record length.\n"
                     "The data will be padded with a character.");
      break;
    case kPcCsv: {
      uint64_t chars = 0;
      ps.ReaderRecord = rs.recordCounter + 1;
      bool cut = false;
      for (int i = 0;; ++i) {
        std::string value;
        bool numeric, eol;
        int n = ReadCsvValue(r, g_separator, value, numeric, eol, chars);
        if (n == -1 && i == 0) return -1;
        if (n < 0) {
          show_message(MsgOwner::Main, MsgIcon::Warning, MsgButtons::Ok,
                       format_text(kInvalidCsv, static_cast<unsigned long>(ps.ReaderRecord),
                                   HostFieldName(static_cast<size_t>(i)).c_str()));
          return -2;
        }
        ps.ReaderField = i;
        // After a cut the remaining values are still read, only not kept, because the next record
        // has to start on a new line.
        if (!cut) {
          rec += value;
          if (rec.size() > L) {
            if (!AskTruncateCell(ps.ReaderRecord, cut)) return -2;
            rec.resize(L);
          }
        }
        if (eol) break;
      }
      rec.resize(L, ' ');
      count = static_cast<int>(chars);
      break;
    }
    default:
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok,
                   format_text("File Type %d not supported.", ps.profile.PCFILETYPE));
      return -3;
  }
  // Each case above leaves `rec` exactly `L` long. For DIF `count` stays 0, as its progress is
  // measured in rows.
  std::memcpy(block.data(), rec.data(), L);
  rs.bytesRead += static_cast<uint64_t>(count);
  return static_cast<int>(L);
}

// Works in two steps: the PC record is read into `pc` by the type in the description file, then
// the plan converts it into `block`. Readers that failed have shown their message, so their codes
// are reduced to -3 here.
int ReadDescribedRecord(PcReader& r, DifTable* dif, std::vector<uint8_t>& block) {
  ProgramState& ps = program();
  RunState& rs = run_state();
  if (!fdf_table_loaded()) {
    show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, "FDF handle failed.");
    return -3;
  }
  const FieldDescriptionTable& fdf = fdf_table();
  const int pcft = fdf.PCFT;
  const bool cells = pcft == 5 || pcft == 3;
  size_t P = 0;
  for (const auto& e : fdf.fields) P += cells && e.type == 2 ? kCellNumber : static_cast<size_t>(e.length);
  std::string pc;
  int count = 0;
  switch (pcft) {
    case 1:
      count = ReadTextLine(r, pc, P);
      if (count < 0) return count;
      break;
    case 2:
    case 6:
      count = ReadFixed(r, pc, P);
      if (count < 0) return -1;
      // Unlike the plain reader this refuses a short record.
      if (static_cast<size_t>(count) < P) {
        show_message(ProgressOr(MsgOwner::Main), MsgIcon::Warning, MsgButtons::Ok,
                     "The PC file contains data which is too short.\nThe data will be discarded.");
        return -3;
      }
      break;
    case 3: {
      uint64_t chars = 0;
      int n = ReadCsvRecordDescribed(r, pc, chars);
      if (n == -1) return -1;
      if (n < 0) return -3;
      count = static_cast<int>(chars);
      break;
    }
    case 5: {
      if (!dif) return -3;
      int n = ReadDifRecordDescribed(r, *dif, pc);
      if (n == -1) return -1;
      if (n < 0) return -3;
      // A row of names makes no host record; SendFileRecords goes on to the next row without
      // counting it.
      if (n == 0) return 0;
      break;
    }
    default:
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, format_text("File Type %d not supported.", pcft));
      return -3;
  }
  rs.bytesRead += static_cast<uint64_t>(count);
  if (!g_planReady) {
    if (!BuildHostRecordPlan(fdf, ps.descriptors, g_plan)) return -3;
    g_planReady = true;
  }
  // Keeps the conversion from reading past the end of `pc` when the record is shorter than the
  // plan expects.
  if (g_plan.pcLength > pc.size()) return -3;
  int n = ConvertRecordToHost(g_plan, fdf, ps.descriptors, pc, block, rs.recordCounter + 1);
  return n < 0 ? -3 : n;
}

// Needs a started request with its templates read. Checks sizes and types first, then repeats
// read, send and count until the reader returns -1. Any other stop returns 0 after the records
// sent so far have gone to the host.
int SendFileRecords(const std::string& pcFile) {
  ProgramState& ps = program();
  RunState& rs = run_state();
  const TransferProfile& p = ps.profile;
  // Plain only when both settings are 0; either one alone makes the field description file
  // necessary.
  const bool described = !(p.PCFILEKIND == 0 && p.PCCRTFDF == 0);
  const FieldDescriptorTable& t = ps.descriptors;
  // No fields at all is refused along with too long a record, since a record of length 0 could
  // never be sent.
  size_t L = 0;
  for (int i = 0; i < t.count; ++i) L += t.entries[static_cast<size_t>(i)].length;
  // The host record is built in the transfer buffer.
  if (L == 0 || L > static_cast<size_t>(kTransferBufferSize)) {
    show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, "Total length of record exceeds 4096 bytes.");
    return 0;
  }
  int type;
  bool dif, text;
  if (described) {
    if (!fdf_table_loaded()) {
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, "FDF handle failed.");
      return 0;
    }
    // A described run takes its type from the description file and ignores the profile's
    // PCFILETYPE.
    type = fdf_table().PCFT;
    if (type != 1 && type != 2 && type != 3 && type != 5 && type != 6) {
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, format_text("File Type %d not supported.", type));
      return 0;
    }
    // Entry i describes host field i; anything else would read past one table.
    if (fdf_table().fields.size() != static_cast<size_t>(t.count)) {
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok,
                   "The field description file does not match the fields of the AS/400 file.");
      return 0;
    }
    dif = type == 5;
    text = !(type == 2 || type == 6);
  } else {
    type = p.PCFILETYPE;
    dif = type == kPcDif;
    text = !(type == kPcRandom || type == kPcNoConversion);
  }
  const uint8_t conversion = described ? ConversionForSend(type) : ConversionForReceive(p.PCFILETYPE);
  struct Closer {
    void operator()(FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  // Text files are folded by the reader itself (CR LF, the Ctrl-Z end).
  std::unique_ptr<FILE, Closer> f(_dos_fopen(pcFile.c_str(), "rb"));
  if (!f) {
    show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, "Unable to open file for reading.");
    return 0;
  }
  // One thread reads the file; large reads keep the text folding cheap.
  std::setvbuf(f.get(), nullptr, _IOFBF, 1 << 16);
  PcReader reader{f.get(), {}, text, false};
  DifTable table;
  uint64_t total;
  uint64_t interval;
  if (dif) {
    if (!ReadDifHeader(reader, table)) {
      show_message(ProgressOr(MsgOwner::Main), MsgIcon::Warning, MsgButtons::Ok, kInvalidDif);
      return 0;
    }
    total = table.rows;
    // DIF progress counts rows and the other types bytes, with matching steps: 10000 rows report
    // every 15 rows, 3000000 bytes about every 7.
    interval = total / 1000 + 5;
  } else {
    long len = _dos_filelength(f.get());
    total = len > 0 ? static_cast<uint64_t>(len) : 0;
    interval = total / 500000 + 1;
  }
  // Set back first, so a separator from an earlier run does not survive an empty setting.
  g_separator = ',';
  if (type == kPcCsv || (described && type == 3)) {
    std::string sep = services().win_ini_get("intl", "sList", ",");
    if (!sep.empty()) g_separator = sep[0];
  }
  rs.bytesRead = 0;
  g_planReady = false;
  std::vector<uint8_t> block(kTransferBufferSize);
  uint64_t nextShown = interval;
  for (;;) {
    // Blanked for each record, so bytes a record does not fill cannot carry over from the one
    // before.
    std::fill(block.begin(), block.end(), static_cast<uint8_t>(' '));
    int n = described ? ReadDescribedRecord(reader, dif ? &table : nullptr, block)
                      : ReadPlainRecord(reader, dif ? &table : nullptr, block, L);
    // Tested before `n`: the reader takes a failed read for the end of the file, and a broken file
    // would otherwise count as completely sent.
    if (std::ferror(f.get())) {
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, "Cannot read file.");
      return 0;
    }
    if (n == 0) continue;
    if (n == -1) break;
    if (n < 0) return 0;
    if (!SendHostRecord({block.data(), static_cast<size_t>(n)}, conversion)) return 0;
    // Counted only after a successful send, which is why the readers name the current record as
    // the counter plus 1.
    ++rs.recordCounter;
    if (rs.SHOWRECNUM) {
      uint64_t at = dif ? rs.recordCounter : rs.bytesRead;
      if (at >= nextShown) {
        run_ports().progress_count(static_cast<uint32_t>(at), static_cast<uint32_t>(total));
        // Set from where the run stands, so one long record that passes several steps causes a
        // single report.
        nextShown = at + interval;
      }
    }
    PumpWaitingMessages();
    if (rs.ProgressCancelled) return 0;
  }
  // Brings the display to its end, since line ends and cut text are not in bytesRead and it can
  // stay below the file's length.
  run_ports().progress_count(static_cast<uint32_t>(total), static_cast<uint32_t>(total));
  return 1;
}

// Follows the receive run's pattern: the steps are in a lambda, and each way out of it leads to
// FinishRun, which needs `started` to know whether to end the request.
int RunSendTransfer(const MainDialogTexts& dlg) {
  ProgramState& ps = program();
  RunState& rs = run_state();
  const RunPorts& ports = run_ports();
  if (!StartRun(true)) return 0;
  // Cleared for each run, so agreeing to a cut in one run does not answer the question for the
  // next.
  rs.truncated = false;
  rs.truncations = 0;
  bool started = false;
  int result = 0;
  [&] {
    std::string statement;
    if (!BuildTransferStatement(dlg, statement)) return;
    ports.open_progress(!rs.MINRUN);
    ps.ProgressWindowOpen = true;
    ports.progress_text("Initiating transfer.\nPlease wait...");
    PumpWaitingMessages();
    if (rs.ProgressCancelled) return;
    MakeCallbackInstance();
    // The options request is sent only for runs that use a field description file, by the same
    // condition SendFileRecords uses for `described`.
    if ((ps.profile.PCFILEKIND == 1 || ps.profile.PCCRTFDF != 0) && !SendOptionsRequest()) return;
    // Has to come before the file is read, because ReadCsvValue accepts the decimal point as part
    // of a number.
    SetDecimalPoint();
    if (!StartTransferRequest(statement)) return;
    started = true;
    if (!ReadTemplates()) return;
    ports.progress_text(rs.SHOWRECNUM ? "Records transferred:" : "Transferring a file");
    rs.TransferShown = true;
    result = SendFileRecords(ps.profile.PCFILENAME);
  }();
  // The text is chosen after the lambda has run, so it reports this run's cut records. FinishRun
  // shows it only for a successful run.
  return FinishRun(started, result,
                   rs.truncated ? format_text("File transfer complete.\n%lu record(s) had extra data which was not sent.",
                                              static_cast<unsigned long>(rs.truncations))
                                : std::string("File transfer complete."));
}

}  // namespace ft
