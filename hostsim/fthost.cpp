// hostsim's transfer function over SQLite.
#include "fthost.h"

#include <iconv.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "ftstmt.h"

namespace {

// ---- Character sets, through iconv ----

struct Codec {
  // Host byte -> PC byte, and PC byte -> host byte; -1 where a set lacks it.
  int host_to_pc[256];
  int pc_to_host[256];
  // ASCII -> host byte (the fast path of UTF-8 text), host byte -> UTF-8.
  int ascii_to_host[128];
  // An empty entry means the byte has no UTF-8 form; TextIn refuses a nonzero byte that maps to
  // one.
  std::string host_to_utf8[256];
  // These two descriptors stay open for the life of the codec, for text that the byte tables
  // cannot serve. The value -1 is iconv's failure result and here also means not open.
  iconv_t utf8_to_host = reinterpret_cast<iconv_t>(-1);
  iconv_t pc_to_utf8 = reinterpret_cast<iconv_t>(-1);
  // 0x40 is the EBCDIC blank. It pads short character fields and is what TextIn strips from the
  // end of received text.
  uint8_t host_blank = 0x40;
  bool ok = false;
};

// Gives -1 when iconv refuses the byte or when the result is not exactly one byte, since the
// tables can hold nothing longer. The call with null pointers resets the descriptor, so a refused
// byte leaves no state behind for the next one.
int OneByte(iconv_t cd, uint8_t in) {
  char ib[1] = {static_cast<char>(in)}, ob[8];
  char* ip = ib;
  char* op = ob;
  size_t il = 1, ol = sizeof ob;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || op - ob != 1) return -1;
  return static_cast<uint8_t>(ob[0]);
}

// The output has room for four bytes per input byte plus 8. On failure the part converted so far
// is still returned, so callers must look at ok before they use the text; input left over counts
// as failure as well.
std::string IconvAll(iconv_t cd, std::string_view in, bool& ok) {
  std::string out(in.size() * 4 + 8, '\0');
  char* ip = const_cast<char*>(in.data());
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
  out.resize(static_cast<size_t>(op - out.data()));
  return out;
}

// Setting the descriptors back to -1 lets this run again on the same codec, as happens when
// OpenCodec fails and hsft_close follows.
void CloseCodec(Codec& c) {
  if (c.utf8_to_host != reinterpret_cast<iconv_t>(-1)) iconv_close(c.utf8_to_host);
  if (c.pc_to_utf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(c.pc_to_utf8);
  c.utf8_to_host = c.pc_to_utf8 = reinterpret_cast<iconv_t>(-1);
  c.ok = false;
}

// Opens five conversions. Three serve just to fill the byte tables and are closed before
// returning; the two UTF-8 ones stay in the codec. If one of the five is unavailable, the whole
// codec is closed and the call fails.
bool OpenCodec(Codec& c, const std::string& host, const std::string& pc) {
  iconv_t hp = iconv_open(pc.c_str(), host.c_str());
  iconv_t ph = iconv_open(host.c_str(), pc.c_str());
  iconv_t hu = iconv_open("UTF-8", host.c_str());
  c.utf8_to_host = iconv_open(host.c_str(), "UTF-8");
  c.pc_to_utf8 = iconv_open("UTF-8", pc.c_str());
  bool ok = hp != reinterpret_cast<iconv_t>(-1) && ph != reinterpret_cast<iconv_t>(-1) &&
            hu != reinterpret_cast<iconv_t>(-1) &&
            c.utf8_to_host != reinterpret_cast<iconv_t>(-1) &&
            c.pc_to_utf8 != reinterpret_cast<iconv_t>(-1);
  if (ok) {
    for (int b = 0; b < 256; ++b) {
      c.host_to_pc[b] = OneByte(hp, static_cast<uint8_t>(b));
      c.pc_to_host[b] = OneByte(ph, static_cast<uint8_t>(b));
      bool k;
      char ch = static_cast<char>(b);
      c.host_to_utf8[b] = IconvAll(hu, std::string_view(&ch, 1), k);
      if (!k) c.host_to_utf8[b].clear();
    }
    // This reuses the kept UTF-8 descriptor: bytes below 128 are complete UTF-8 characters, so one
    // byte at a time is enough.
    for (int a = 0; a < 128; ++a) c.ascii_to_host[a] = OneByte(c.utf8_to_host, static_cast<uint8_t>(a));
    c.host_blank = static_cast<uint8_t>(c.ascii_to_host[0x20] < 0 ? 0x40 : c.ascii_to_host[0x20]);
  }
  for (iconv_t cd : {hp, ph, hu})
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  c.ok = ok;
  if (!ok) CloseCodec(c);
  return ok;
}

// ---- The host's state ----

struct Options {
  // One set of options serves all requests, and hsft_close puts these defaults back. The date
  // format also decides the length of date fields, so it changes record layouts and not just their
  // text.
  std::string datfmt = "ISO", datsep = "-", timfmt = "ISO", timsep = ".";
  // When set, decimal text that cannot be parsed goes out as zero instead of failing the receive.
  bool ignore_decimal_errors = false;
};

// One conversation opened by a start call. A select fills query, an extract fills listing, and a
// replace sets send and insert. The templates describe the record in all three cases: their order
// is the order of the fields in the buffer and of the columns in the SQL.
struct Request {
  bool send = false;
  bool ended = false;
  std::vector<HsFtField> templates;
  // The next field description to hand out. It moves independently of the rows, so templates can
  // be asked for before or between receives.
  size_t next_template = 0;
  // Receive: the prepared query (or listing rows) and where each template's
  // value is in a row.
  sqlite3_stmt* query = nullptr;
  std::vector<std::vector<std::string>> listing;
  size_t next_row = 0;
  // Remembers the end of the rows. Without it another receive would step a finished SQLite
  // statement, which starts the query over and returns the first row again.
  bool done = false;
  // Send: the insert into the member and the record length wanted.
  sqlite3_stmt* insert = nullptr;
  bool source = false;
  int sequence = 0;
  // The sum of the field lengths, worked out when the replace starts; a sent record must have
  // exactly this length.
  size_t record_length = 0;
  int records = 0;
  // Covers requests dropped without an end call. Finalizing a null statement does nothing, so it
  // does not matter which of the two was prepared or whether EndRequest already ran.
  ~Request() {
    sqlite3_finalize(query);
    sqlite3_finalize(insert);
  }
};

// The state behind the whole interface, held in one global. The read-write connection keeps the
// catalogue and takes inserts; the read-only one runs the statements a PC sends, under the
// Authorize callback.
struct Host {
  HsFtConfig cfg;
  sqlite3* rw = nullptr;
  sqlite3* ro = nullptr;
  Codec codec;
  Options options;
  std::map<uint32_t, std::unique_ptr<Request>> requests;
  uint32_t next_handle = 0x00010001;
  // How many coming calls are still to be answered busy; loaded from the configuration in
  // EHNTF_STF.
  int busy_left = 0;
  int records_out = 0;
  bool in_call = false;
  int nested = 0;
  // Callers get a pointer into this string, so the text they were given lasts only until the next
  // answer replaces it.
  std::string message;
  size_t output_length = 0;   // bytes the last request wrote at the buffer's start
  std::set<std::string> readable;  // tables the query connection may read
};

Host g;
constexpr int kMaxActive = 16;
// Both the exact buffer size a caller must pass and the upper limit for the record length of a
// select or a replace.
constexpr size_t kBufferSize = 4096;
constexpr int kMaxTemplates = 256;

// ---- SQLite helpers ----

struct Stmt {
  // Owns a prepared statement for one scope. If the SQL does not prepare, s stays null and step
  // and run return false, so callers need no separate check for that.
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Stmt() { sqlite3_finalize(s); }
  // Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so temporary
  // strings may be passed.
  Stmt& text(int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& num(int i, int64_t v) {
    sqlite3_bind_int64(s, i, v);
    return *this;
  }
  bool step() { return s && sqlite3_step(s) == SQLITE_ROW; }
  // True when the statement ran to its end, as an insert does; a statement that yields a row gives
  // false here and true from step.
  bool run() { return s && sqlite3_step(s) == SQLITE_DONE; }
  std::string col(int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  int64_t coln(int i) { return sqlite3_column_int64(s, i); }
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Accepts 1 to 10 characters from capitals, digits, $, #, @ and _, not starting with a digit:
// ORDERS2 passes, 2ORDERS and orders do not. Callers with names from a statement must apply Upper
// first.
bool ValidHostName(const std::string& n) {
  if (n.empty() || n.size() > 10) return false;
  for (char c : n)
    if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
          c == '$' || c == '#' || c == '@' || c == '_'))
      return false;
  return !std::isdigit(static_cast<unsigned char>(n[0]));
}

// Member 7 has its rows in table m7. Names from a statement therefore stay out of the table names
// in the SQL and are looked up as bound values.
std::string DataTable(int64_t id) { return "m" + std::to_string(id); }

// The first query tells a missing file, which gives nullopt, from a file without fields. The order
// by seq matters: the position in the returned vector is also the number in the column name, so
// the third field is column c2.
std::optional<std::vector<HsFtField>> LoadFields(const std::string& lib, const std::string& file) {
  Stmt f(g.rw, "SELECT 1 FROM hs_files WHERE lib=?1 AND file=?2");
  f.text(1, lib).text(2, file);
  if (!f.step()) return std::nullopt;
  Stmt s(g.rw,
         "SELECT name,type,len,digits,decimals,text FROM hs_fields WHERE lib=?1 AND file=?2 "
         "ORDER BY seq");
  s.text(1, lib).text(2, file);
  std::vector<HsFtField> out;
  while (s.step()) {
    HsFtField x;
    x.name = s.col(0);
    x.type = static_cast<uint8_t>(s.coln(1));
    x.length = static_cast<int>(s.coln(2));
    x.digits = static_cast<int>(s.coln(3));
    x.decimals = static_cast<int>(s.coln(4));
    x.text = s.col(5);
    out.push_back(x);
  }
  return out;
}

// With an empty member name the member with the lowest id is taken, which is how *FIRST is
// resolved.
std::optional<int64_t> MemberId(const std::string& lib, const std::string& file,
                                const std::string& mbr) {
  Stmt s(g.rw,
         mbr.empty() ? "SELECT id FROM hs_members WHERE lib=?1 AND file=?2 ORDER BY id LIMIT 1"
                     : "SELECT id FROM hs_members WHERE lib=?1 AND file=?2 AND mbr=?3");
  s.text(1, lib).text(2, file);
  if (!mbr.empty()) s.text(3, mbr);
  if (!s.step()) return std::nullopt;
  return s.coln(0);
}

// The record length is written only when the file is found, so the caller's value survives for a
// missing file.
bool IsSourceFile(const std::string& lib, const std::string& file, int* rcdlen = nullptr) {
  Stmt s(g.rw, "SELECT source, rcdlen FROM hs_files WHERE lib=?1 AND file=?2");
  s.text(1, lib).text(2, file);
  if (!s.step()) return false;
  if (rcdlen) *rcdlen = static_cast<int>(s.coln(1));
  return s.coln(0) != 0;
}

// SQLite asks the authorizer while it compiles a statement, so this set has to be current before
// each prepare; otherwise a member created since the last query would be denied.
void RefreshReadable() {
  g.readable.clear();
  Stmt s(g.rw, "SELECT id FROM hs_members");
  while (s.step()) g.readable.insert(DataTable(s.coln(0)));
}

// Queries may read the members' tables and call a few functions; nothing else.
int Authorize(void*, int action, const char* a, const char* b, const char*, const char*) {
  // A denial makes the prepare fail, so a refused statement never starts to run. For a read, a is
  // the table name; the hs_ catalogue tables are not in the readable set and are denied like
  // unknown tables. For a function, b is its name, compared in lower case.
  switch (action) {
    case SQLITE_SELECT: return SQLITE_OK;
    case SQLITE_READ: return a && g.readable.count(a) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION: {
      // The LIKE operator is carried out through the function like, so the list needs it although
      // statements do not call it by name.
      static const std::set<std::string> kAllowed = {"count", "sum", "avg", "min", "max",
                                                      "abs", "substr", "like"};
      std::string f = b ? b : "";
      for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return kAllowed.count(f) ? SQLITE_OK : SQLITE_DENY;
    }
    default: return SQLITE_DENY;
  }
}

// ---- Numbers in their logical form ----

// A decimal text (sign, digits, point, exponent) scaled to `decimals`
// fraction digits, rounded half up in magnitude: the digits without point.
bool ScaleDecimal(std::string_view t, int decimals, std::string& digits, bool& negative) {
  // For "12.345" and 2 decimals the digits are 12345 with the point after 2, so 4 digits are
  // wanted: 1234, and the next digit 5 rounds it to 1235. Signs are kept apart, which makes the
  // rounding work on the magnitude.
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  std::string mant;
  int point = -1;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') mant += c;
    else if (c == '.' && point < 0) point = static_cast<int>(mant.size());
    else break;
  }
  if (mant.empty()) return false;
  if (point < 0) point = static_cast<int>(mant.size());
  // The exponent just moves the point: "1.25e2" has the digits 125 and a point that goes from 1 to
  // 3, giving 125. Reading stops once the exponent reaches 1000; digits left over then fail the
  // check for the end of the text.
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) eneg = t[i++] == '-';
    int e = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && e < 1000; ++i)
      e = e * 10 + (t[i] - '0');
    point += eneg ? -e : e;
  }
  while (i < t.size() && t[i] == ' ') ++i;
  if (i != t.size()) return false;
  // Digits wanted: those before the point plus `decimals` after it.
  int want = point + decimals;
  std::string out;
  bool roundUp = false;
  // The value lies wholly beyond the digits kept: 5e-4 with 2 decimals puts the point at -3 and
  // wants -1 digits, so the result is zero.
  if (want < 0) {
    out = "0";
  } else {
    for (int k = 0; k < want; ++k) out += k < static_cast<int>(mant.size()) ? mant[static_cast<size_t>(k)] : '0';
    if (want < static_cast<int>(mant.size())) roundUp = mant[static_cast<size_t>(want)] >= '5';
    if (roundUp) {
      size_t k = out.size();
      while (k > 0 && out[k - 1] == '9') out[--k] = '0';
      // The carry ran through all digits: 9.995 with 2 decimals gives 999, rounds to 000 and needs
      // the leading 1, for 1000 or 10.00. With no digits kept, 0.5e0-like carries also end here.
      if (k == 0) out.insert(out.begin(), '1');
      else ++out[k - 1];
    }
  }
  // Leading zeros go because the digit count is later compared with the size of the field. Zero is
  // left as a single 0 without a sign, so -0.001 at 2 decimals does not become a negative zero.
  size_t nz = out.find_first_not_of('0');
  digits = nz == std::string::npos ? "0" : out.substr(nz);
  if (digits == "0") negative = false;
  return true;
}

// Digits (no point) with `decimals` of them after the point, as text.
std::string DecimalText(const std::string& digits, int decimals, bool negative) {
  std::string d = digits;
  size_t dec = static_cast<size_t>(decimals < 0 ? 0 : decimals);
  // Zeros are put in front until one digit stands before the point: 5 with 2 decimals becomes 005
  // and then 0.05, while 125 becomes 1.25.
  if (d.size() <= dec) d.insert(0, dec + 1 - d.size(), '0');
  if (dec > 0) d.insert(d.size() - dec, ".");
  return (negative ? "-" : "") + d;
}

// ---- Dates and times ----

std::string DateOut(const std::string& iso, const Options& o) {
  // iso: YYYY-MM-DD
  if (iso.size() < 10) return iso;
  std::string y = iso.substr(0, 4), m = iso.substr(5, 2), d = iso.substr(8, 2);
  std::string sep = o.datsep == "DFT" ? "" : o.datsep;
  const std::string& f = o.datfmt;
  if (f == "USA") return m + "/" + d + "/" + y;
  if (f == "EUR") return d + "." + m + "." + y;
  if (f == "JIS" || f == "ISO" || f == "DFT" || f == "DDS") return y + "-" + m + "-" + d;
  // DFT stands for the slash here, while an empty separator set by NUL stays empty: 1992-04-01 in
  // MDY form is 04/01/92 or 040192.
  std::string s = sep.empty() && o.datsep == "DFT" ? "/" : sep;
  if (f == "MDY") return m + s + d + s + y.substr(2);
  if (f == "DMY") return d + s + m + s + y.substr(2);
  if (f == "YMD") return y.substr(2) + s + m + s + d;
  if (f == "JUL") {
    static const int kDays[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int yy = std::stoi(y), mm = std::stoi(m), dd = std::stoi(d);
    // Day of the year from the days before the month, plus one after February in a leap year:
    // 1992-04-01 is 90 + 1 + 1 = 92, written 92-092 with the separator "-".
    int doy = kDays[(mm - 1) % 12] + dd + (mm > 2 && yy % 4 == 0 && (yy % 100 || yy % 400 == 0));
    char b[8];
    std::snprintf(b, sizeof b, "%03d", doy % 1000);
    return y.substr(2) + (s.empty() ? "" : s.substr(0, 1)) + b;
  }
  return y + "-" + m + "-" + d;
}

// The text a PC sends back, in the current format, to ISO; "" when not valid.
std::string DateIn(const std::string& t, const Options& o) {
  // Reads n digits at a fixed position and gives -1 when the text is too short or holds another
  // character. The -1 then fails the range check below, so no separate error path is needed.
  auto num = [&](size_t at, size_t n) -> int {
    if (at + n > t.size()) return -1;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
      if (!std::isdigit(static_cast<unsigned char>(t[at + k]))) return -1;
      v = v * 10 + (t[at + k] - '0');
    }
    return v;
  };
  int y = -1, m = -1, d = -1;
  const std::string& f = o.datfmt;
  if (f == "USA") m = num(0, 2), d = num(3, 2), y = num(6, 4);
  else if (f == "EUR") d = num(0, 2), m = num(3, 2), y = num(6, 4);
  else if (f == "MDY") m = num(0, 2), d = num(3, 2), y = num(6, 2);
  else if (f == "DMY") d = num(0, 2), m = num(3, 2), y = num(6, 2);
  else if (f == "YMD") y = num(0, 2), m = num(3, 2), d = num(6, 2);
  else if (f == "JUL") return "";
  else y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31) return "";
  // Two-digit years are placed in a window: 39 becomes 2039 and 40 becomes 1940.
  if (y < 100) y += y < 40 ? 2000 : 1900;
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
  return b;
}

// The lengths belong to the texts DateOut makes: 04/01/92 takes 8, 92-092 takes 6 and the forms
// with a four-digit year take 10.
int DateLength(const Options& o) {
  const std::string& f = o.datfmt;
  if (f == "MDY" || f == "DMY" || f == "YMD") return 8;
  if (f == "JUL") return 6;
  return 10;
}

std::string TimeOut(const std::string& iso, const Options& o) {
  // iso: HH.MM.SS
  if (iso.size() < 8) return iso;
  std::string h = iso.substr(0, 2), m = iso.substr(3, 2), s = iso.substr(6, 2);
  const std::string& f = o.timfmt;
  if (f == "USA") {
    int hh = std::stoi(h);
    char b[12];
    // The hour 0 and the hour 12 are both shown as 12: 00.15.00 is 12:15 AM and 14.30.10 is 02:30
    // PM. The seconds have no place in this form.
    std::snprintf(b, sizeof b, "%02d:%s %s", hh % 12 == 0 ? 12 : hh % 12, m.c_str(),
                  hh < 12 ? "AM" : "PM");
    return b;
  }
  if (f == "EUR" || f == "ISO" || f == "DFT" || f == "DDS") return h + "." + m + "." + s;
  if (f == "JIS") return h + ":" + m + ":" + s;
  std::string sep = o.timsep == "DFT" ? ":" : o.timsep;
  return h + sep + m + sep + s;
}

std::string TimeIn(const std::string& t, const Options& o) {
  if (o.timfmt == "USA") {
    if (t.size() < 8) return "";
    // The remainder turns 12 into 0 before PM adds 12, so 12:15 AM is 00.15.00, 12:15 PM is
    // 12.15.00 and 02:30 PM is 14.30.00.
    int hh = std::atoi(t.substr(0, 2).c_str()) % 12;
    if (t.compare(6, 2, "PM") == 0) hh += 12;
    char b[12];
    std::snprintf(b, sizeof b, "%02d.%s.00", hh, t.substr(3, 2).c_str());
    return b;
  }
  if (t.size() < 8) return "";
  // Just the digit positions are checked; whatever stands at positions 2 and 5 is taken as the
  // separator and replaced by a point.
  for (size_t k : {0u, 1u, 3u, 4u, 6u, 7u})
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return "";
  return t.substr(0, 2) + "." + t.substr(3, 2) + "." + t.substr(6, 2);
}

// Date lengths come from the current options and not from the catalogue. Code that lays out or
// measures a record goes through here, so templates, length checks and field data agree under the
// same options.
int FieldLength(const HsFtField& f) {
  switch (f.type) {
    case kHfDate: return DateLength(g.options);
    case kHfTime: return 8;
    case kHfTimestamp: return 26;
    default: return f.length;
  }
}

// ---- Values to records ----

struct Fault {
  // Filled by a step that fails and turned into the answer by its caller. Code 0 means that none
  // was set; DoStart then answers kFtSemantic.
  uint16_t code = 0;
  std::string text;
};

// Appends the host form of a character text (UTF-8) of `len` bytes.
bool TextToHost(std::string_view utf8, int len, std::string& out) {
  std::string h;
  // Plain ASCII goes through the table byte by byte; other text needs iconv, because one character
  // may then be several UTF-8 bytes.
  bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
  if (ascii) {
    h.resize(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
      int b = g.codec.ascii_to_host[static_cast<unsigned char>(utf8[i])];
      if (b < 0) return false;
      h[i] = static_cast<char>(b);
    }
  } else {
    bool ok;
    h = IconvAll(g.codec.utf8_to_host, utf8, ok);
    if (!ok) return false;
  }
  // The cut is made after conversion, so it counts host bytes, not UTF-8 bytes. Longer text is
  // shortened without a fault and shorter text is filled with host blanks, so a field has its
  // exact length in the record.
  if (static_cast<int>(h.size()) > len) h.resize(static_cast<size_t>(len));
  out += h;
  out.append(static_cast<size_t>(len) - h.size(), static_cast<char>(g.codec.host_blank));
  return true;
}

bool EncodeNumber(const HsFtField& f, std::string& digits, bool neg, bool pc, std::string& out,
                  Fault& fault);

// A numeric value (logical decimal text, or NULL as zero) in host or PC form.
bool NumberOut(const HsFtField& f, const char* value, bool pc, std::string& out, Fault& fault) {
  std::string digits;
  bool neg = false;
  // A null or empty value is sent as zero, since the record has no place for a null mark.
  if (!value || !*value) digits = "0";
  else if (!ScaleDecimal(value, f.decimals, digits, neg)) {
    if (!g.options.ignore_decimal_errors) {
      fault = {kFtBadNumeric, "Decimal data not valid in field " + f.name + "."};
      return false;
    }
    digits = "0";
  }
  return EncodeNumber(f, digits, neg, pc, out, fault);
}

// Digits (no point, `decimals` of them the fraction) in host or PC form.
bool EncodeNumber(const HsFtField& f, std::string& digits, bool neg, bool pc, std::string& out,
                  Fault& fault) {
  if (f.type == kHfBinary) {
    int64_t v = 0;
    // More than 18 digits could overflow the 64-bit sum. The replacement value is far outside the
    // 4-byte range, so the check below refuses it like other numbers that are too large.
    if (digits.size() > 18) digits = "999999999999999999";
    for (char c : digits) v = v * 10 + (c - '0');
    if (neg) v = -v;
    int64_t lim = f.length == 2 ? 32767 : 2147483647;
    if (v > lim || v < -lim - 1) {
      fault = {kFtNumericRange, "Value of field " + f.name + " does not fit its digits."};
      return false;
    }
    for (int k = 0; k < f.length; ++k) {
      // The PC form has the low byte first and the host form the high byte first: 300, hex 012C,
      // is 2C 01 for the PC and 01 2C for the host.
      int shift = 8 * (pc ? k : f.length - 1 - k);
      out += static_cast<char>(static_cast<uint64_t>(v) >> shift);
    }
    return true;
  }
  if (static_cast<int>(digits.size()) > f.digits) {
    fault = {kFtNumericRange, "Value of field " + f.name + " does not fit its digits."};
    return false;
  }
  std::string full(static_cast<size_t>(f.digits) - digits.size(), '0');
  full += digits;
  if (f.type == kHfZoned) {
    for (size_t k = 0; k < full.size(); ++k) {
      uint8_t d = static_cast<uint8_t>(full[k] - '0');
      uint8_t zone = pc ? 0x30 : 0xF0;
      // The sign sits in the zone of the last digit. With 6 digits, -1001 is F0 F0 F1 F0 F0 D1 for
      // the host and 30 30 31 30 30 B1 for the PC.
      if (k + 1 == full.size()) zone = pc ? (neg ? 0xB0 : 0x30) : (neg ? 0xD0 : 0xF0);
      out += static_cast<char>(zone | d);
    }
    return true;
  }
  // Packed: an odd count of digit nibbles and the sign nibble.
  int nibbles = f.length * 2 - 1;
  // With 9 digits and 2 decimals, -310.20 is 000031020 and fills 5 bytes: 00 00 31 02 0D for the
  // host, ending in 0B for the PC. An even digit count gets one more zero in front, because the
  // field holds an odd number of digit nibbles.
  std::string p(static_cast<size_t>(nibbles) - full.size(), '0');
  p += full;
  uint8_t sign = pc ? (neg ? 0xB : 0x3) : (neg ? 0xD : 0xF);
  for (int k = 0; k < f.length; ++k) {
    size_t at = 2 * static_cast<size_t>(k);
    uint8_t hi = static_cast<uint8_t>(p[at] - '0');
    uint8_t lo = 2 * k + 1 < nibbles ? static_cast<uint8_t>(p[at + 1] - '0') : sign;
    out += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

// One field of a row in the record's form. Conversion 1: PC form.
bool FieldOut(const HsFtField& f, sqlite3_stmt* row, int col, const char* listValue, bool pc,
              std::string& out, Fault& fault) {
  // With a row the value comes from the query; without one it is listValue, from the rows of an
  // extract. When v is still null at a numeric type of a query row, the column is read as an
  // integer.
  const char* v = listValue;
  const void* blob = nullptr;
  int blobLen = 0;
  if (row) {
    if (f.type == kHfHex) {
      blob = sqlite3_column_blob(row, col);
      blobLen = sqlite3_column_bytes(row, col);
    } else {
      bool numeric = f.type == kHfBinary || f.type == kHfZoned || f.type == kHfPacked;
      // Member columns for numbers have NUMERIC affinity, so SQLite keeps 12000.00 as the integer
      // 12000 and 199.99 as a floating value. The storage class therefore differs from row to row
      // and must be asked for each value.
      int kind = numeric ? sqlite3_column_type(row, col) : SQLITE_TEXT;
      if (kind == SQLITE_FLOAT && f.digits <= 15 && f.decimals <= 15) {
        // A number with a fraction, within a double's exact digits: scaled
        // and rounded half away from zero, as the text form would be.
        static constexpr double kPow[16] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        // The product need not be exact, as 199.99 has no exact binary form; llround brings it to
        // the whole number 19999. Values whose scaled size reaches 1e15 go through their text
        // instead.
        double x = sqlite3_column_double(row, col) * kPow[f.decimals];
        if (x > -1e15 && x < 1e15) {
          long long r = std::llround(x);
          bool neg = r < 0;
          std::string digits = std::to_string(neg ? -r : r);
          return EncodeNumber(f, digits, neg && r != 0, pc, out, fault);
        }
        v = reinterpret_cast<const char*>(sqlite3_column_text(row, col));
      } else if (kind != SQLITE_INTEGER) {
        v = reinterpret_cast<const char*>(sqlite3_column_text(row, col));
      }
    }
  }
  size_t at = out.size();
  switch (f.type) {
    case kHfHex: {
      std::string b(static_cast<const char*>(blob ? blob : ""), static_cast<size_t>(blobLen));
      // Short data is filled with zero bytes and longer data is cut, so a hex field also has its
      // exact length.
      b.resize(static_cast<size_t>(f.length), '\0');
      out += b;
      return true;  // hex is never translated
    }
    case kHfBinary:
    case kHfZoned:
    case kHfPacked:
      if (row && !v) {
        // Whole numbers come as integers: no text to format and parse.
        int64_t i = sqlite3_column_int64(row, col);
        bool neg = i < 0;
        // The magnitude is taken in unsigned arithmetic, because negating the smallest 64-bit
        // integer would overflow. An SQL null reaches this branch too and reads as 0.
        uint64_t m = neg ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
        std::string digits = std::to_string(m);
        // An integer has no fraction, so the decimals are added as zeros: 12000 with 2 decimals
        // becomes 1200000. Zero stays a single digit.
        if (m != 0) digits.append(static_cast<size_t>(f.decimals), '0');
        return EncodeNumber(f, digits, neg && m != 0, pc, out, fault);
      }
      return NumberOut(f, v, pc, out, fault);
    case kHfDate:
    case kHfTime:
    case kHfTimestamp:
    case kHfChar: {
      std::string text = v ? v : "";
      // Stored dates and times are in ISO form; the current format is applied on the way out, so a
      // change of options shows in the next record received.
      if (f.type == kHfDate) text = DateOut(text, g.options);
      if (f.type == kHfTime) text = TimeOut(text, g.options);
      if (!TextToHost(text, FieldLength(f), out)) {
        fault = {kFtSemantic, "Field " + f.name + " holds a character the host cannot keep."};
        return false;
      }
      if (pc) {
        // The PC form is made from the host bytes just added, starting at this field. Blanks used
        // as filling are translated along with the text, and a byte the PC set lacks fails the
        // whole record.
        for (size_t k = at; k < out.size(); ++k) {
          int b = g.codec.host_to_pc[static_cast<uint8_t>(out[k])];
          if (b < 0) {
            fault = {kFtUntranslatable, "Field " + f.name + " cannot be translated."};
            return false;
          }
          out[k] = static_cast<char>(b);
        }
      }
      return true;
    }
    default: fault = {kFtSemantic, "Field type not known."}; return false;
  }
}

// ---- Records to values (send) ----

bool NumberIn(const HsFtField& f, const uint8_t* p, bool pc, std::string& value, Fault& fault) {
  bool neg = false;
  std::string digits;
  if (f.type == kHfBinary) {
    uint64_t u = 0;
    for (int k = 0; k < f.length; ++k) {
      int idx = pc ? f.length - 1 - k : k;
      u = u << 8 | p[idx];
    }
    // The narrowing cast brings in the sign: the two bytes FF FF give 65535 in u and -1 as a
    // 16-bit value.
    int64_t v = f.length == 2 ? static_cast<int16_t>(u) : static_cast<int32_t>(u);
    neg = v < 0;
    digits = std::to_string(neg ? -v : v);
  } else if (f.type == kHfZoned) {
    for (int k = 0; k < f.length; ++k) {
      uint8_t b = p[k], z = b >> 4, d = b & 15;
      bool last = k + 1 == f.length;
      // A zone other than the plain digit zone is accepted on the last digit alone, where it
      // carries the sign. The host form allows F and C as positive and D as negative there; the PC
      // form has 3 and B.
      bool zoneOk = pc ? (z == 3 || (last && z == 0xB)) : (z == 0xF || (last && (z == 0xD || z == 0xC)));
      if (!zoneOk || d > 9) {
        fault = {kFtBadNumeric, "Zoned data not valid in field " + f.name + "."};
        return false;
      }
      if (last) neg = pc ? z == 0xB : z == 0xD;
      digits += static_cast<char>('0' + d);
    }
  } else {
    for (int k = 0; k < f.length; ++k) {
      uint8_t hi = p[k] >> 4, lo = p[k] & 15;
      if (hi > 9) {
        fault = {kFtBadNumeric, "Packed data not valid in field " + f.name + "."};
        return false;
      }
      digits += static_cast<char>('0' + hi);
      if (k + 1 < f.length) {
        if (lo > 9) {
          fault = {kFtBadNumeric, "Packed data not valid in field " + f.name + "."};
          return false;
        }
        digits += static_cast<char>('0' + lo);
      } else {
        // The last low nibble is the sign and not a digit. In host form A to F are accepted, with
        // D and B negative; in PC form 3 is positive and B negative.
        bool ok = pc ? (lo == 3 || lo == 0xB) : (lo >= 0xA);
        if (!ok) {
          fault = {kFtBadNumeric, "Packed data not valid in field " + f.name + "."};
          return false;
        }
        neg = pc ? lo == 0xB : (lo == 0xD || lo == 0xB);
      }
    }
    if (static_cast<int>(digits.size()) > f.digits) {
      size_t extra = digits.size() - static_cast<size_t>(f.digits);
      // Packed bytes hold an odd number of digits, so a 4-digit field arrives with 5. The extra
      // leading digit must be zero: 01234 is shortened to 1234, while 11234 is refused.
      if (digits.find_first_not_of('0') < extra) {
        fault = {kFtNumericRange, "Value of field " + f.name + " does not fit its digits."};
        return false;
      }
      digits.erase(0, extra);
    }
  }
  size_t nz = digits.find_first_not_of('0');
  digits = nz == std::string::npos ? "0" : digits.substr(nz);
  // Gives the logical text that is stored, with the point put back: the digits 31020 with 2
  // decimals and a minus sign become -310.20.
  value = DecimalText(digits, f.decimals, neg && digits != "0");
  return true;
}

// PC text is first brought into the host set, so both forms share the remaining steps: host blanks
// are stripped from the end, then each byte becomes UTF-8. A field of blanks is stored as an empty
// text. One character without a counterpart refuses the field.
bool TextIn(const uint8_t* p, int len, bool pc, std::string& value, Fault& fault) {
  std::string host(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
  if (pc) {
    for (char& c : host) {
      int b = g.codec.pc_to_host[static_cast<uint8_t>(c)];
      if (b < 0) {
        fault = {kFtUntranslatableSend, ""};
        return false;
      }
      c = static_cast<char>(b);
    }
  }
  while (!host.empty() && static_cast<uint8_t>(host.back()) == g.codec.host_blank) host.pop_back();
  value.clear();
  for (char c : host) {
    const std::string& u = g.codec.host_to_utf8[static_cast<uint8_t>(c)];
    if (u.empty() && c != 0) {
      fault = {kFtUntranslatableSend, ""};
      return false;
    }
    value += u;
  }
  return true;
}

// ---- Messages ----

uint16_t Answer(uint16_t code, const std::string& text, uint16_t* secondary, const char** message,
                uint16_t* length) {
  // The single exit for results: the text is kept in the global so that the pointer outlives this
  // call, and the length is capped at 4096. The secondary code is set to 0 in each answer that
  // asks for it.
  g.message = text;
  if (message) *message = g.message.c_str();
  if (length) *length = static_cast<uint16_t>(std::min<size_t>(g.message.size(), 4096));
  if (secondary) *secondary = 0;
  return code;
}

// Ended requests stay in the map until they are released but do not count here, so they do not use
// up the limit of kMaxActive.
int ActiveRequests() {
  int n = 0;
  for (auto& [h, r] : g.requests) n += !r->ended;
  return n;
}

// ---- Statements ----

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string PcToUtf8(std::string_view pc) {
  bool ok;
  std::string u = IconvAll(g.codec.pc_to_utf8, pc, ok);
  // Text that does not convert is passed on byte for byte instead of failing the statement.
  return ok ? u : std::string(pc);
}

struct FileRef {
  std::string lib, file, mbr;
  int64_t member = 0;
  std::vector<HsFtField> fields;
  bool source = false;
};

// "LIB/FILE(MBR)", "LIB/FILE", "FILE": resolved against the catalogue.
bool ResolveFile(const hsft::FileSpec& spec, FileRef& out, Fault& fault) {
  out.lib = Upper(spec.lib);
  out.file = Upper(spec.file);
  out.mbr = Upper(spec.member);
  if (out.lib.empty()) {
    // Without a library the file name is searched in all of them and the alphabetically first
    // library wins; this takes the place of a library list.
    Stmt s(g.rw, "SELECT lib FROM hs_files WHERE file=?1 ORDER BY lib LIMIT 1");
    s.text(1, out.file);
    if (!s.step()) {
      fault = {kFtSemantic, "File " + out.file + " in library *LIBL not found."};
      return false;
    }
    out.lib = s.col(0);
  }
  auto fields = LoadFields(out.lib, out.file);
  if (!fields) {
    fault = {kFtSemantic, "File " + out.file + " in library " + out.lib + " not found."};
    return false;
  }
  out.fields = *fields;
  out.source = IsSourceFile(out.lib, out.file);
  // *FIRST and a missing member name are the same request from here on; MemberId answers an empty
  // name with the lowest id.
  if (out.mbr == "*FIRST") out.mbr.clear();
  auto id = MemberId(out.lib, out.file, out.mbr);
  if (!id) {
    fault = {kFtSemantic, "Member " + (out.mbr.empty() ? std::string("*FIRST") : out.mbr) +
                              " not found in file " + out.lib + "/" + out.file + "."};
    return false;
  }
  out.member = *id;
  return true;
}

// Names in clauses: FIELD or Tnn.FIELD, to "Tnn"."c<seq>".
struct Scope {
  // The files of the statement in their order, so the first is T01 and the second T02. Table
  // aliases in StartSelect are numbered in the same way, and the two must stay in step.
  std::vector<FileRef> files;
  bool lookup(const std::string& qualifier, const std::string& name, std::string& sql,
              HsFtField* field, Fault& fault) const {
    int found = -1, seq = -1;
    for (size_t i = 0; i < files.size(); ++i) {
      if (!qualifier.empty() && qualifier != "T" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1))
        continue;
      for (size_t k = 0; k < files[i].fields.size(); ++k) {
        if (files[i].fields[k].name != name) continue;
        // The search goes on after a hit to find a second one. With CUSTOMER and ORDERS both
        // listed, plain CUSTNO is refused and T02.CUSTNO is accepted; it becomes T02."c1", since
        // it is the second field of ORDERS.
        if (found >= 0) {
          fault = {kFtSemantic, "Field " + name + " is ambiguous."};
          return false;
        }
        found = static_cast<int>(i);
        seq = static_cast<int>(k);
      }
    }
    if (found < 0) {
      fault = {kFtSemantic, "Field " + (qualifier.empty() ? "" : qualifier + ".") + name + " not found."};
      return false;
    }
    char b[32];
    std::snprintf(b, sizeof b, "T%02d.\"c%d\"", found + 1, seq);
    sql = b;
    if (field) *field = files[static_cast<size_t>(found)].fields[static_cast<size_t>(seq)];
    return true;
  }
};

// Translates a clause's tokens into SQL with bound literals.
bool TranslateExpr(const std::vector<hsft::Token>& toks, const Scope& scope, std::string& sql,
                   std::vector<std::string>& binds, Fault& fault) {
  using hsft::TokKind;
  static const std::set<std::string> kWords = {"AND", "OR", "NOT", "LIKE", "IN", "BETWEEN",
                                               "IS", "NULL", "ASC", "DESC"};
  static const std::set<std::string> kFunctions = {"SUBSTR", "AVG", "MIN", "MAX", "SUM",
                                                   "COUNT", "ABS"};
  // Works token by token: names become column references or words from the two fixed lists, and
  // literals become "?" with their value added to binds. Text and numbers from the statement thus
  // reach SQLite as bound values; punctuation is copied.
  for (size_t i = 0; i < toks.size(); ++i) {
    const hsft::Token& t = toks[i];
    switch (t.kind) {
      case TokKind::Name: {
        std::string w = Upper(t.text);
        // A function name counts as one only when a parenthesis follows, so a field called MIN can
        // still be named without one.
        bool call = i + 1 < toks.size() && toks[i + 1].kind == TokKind::Punct && toks[i + 1].text == "(";
        if (call && kFunctions.count(w) && t.qualifier.empty()) {
          sql += w;
        } else if (kWords.count(w) && t.qualifier.empty()) {
          sql += " " + w + " ";
        } else if (w == "ABS" && t.qualifier.empty()) {
          // "ASC ABS" / "DESC ABS" of the sort list: the order by magnitude
          // is the host's own; a plain order serves here.
        } else {
          std::string col;
          if (!scope.lookup(Upper(t.qualifier), w, col, nullptr, fault)) return false;
          sql += col;
        }
        break;
      }
      case TokKind::Number: sql += "?"; binds.push_back(t.text); break;
      // The quote in front marks the value as text for BindAll. Without it the string '100' and
      // the number 100 would look the same there.
      case TokKind::String: sql += "?"; binds.push_back("'" + PcToUtf8(t.text)); break;
      case TokKind::Punct: sql += t.text == "><" ? "<>" : t.text; break;
    }
    sql += ' ';
  }
  return true;
}

// Values must be in the order of the "?" marks in the finished SQL. The leading quote is skipped
// and the rest bound as text; a number with a point or an exponent is bound as a double, others as
// 64-bit integers.
void BindAll(sqlite3_stmt* s, const std::vector<std::string>& binds) {
  for (size_t i = 0; i < binds.size(); ++i) {
    const std::string& b = binds[i];
    int idx = static_cast<int>(i + 1);
    if (!b.empty() && b[0] == '\'') {
      sqlite3_bind_text(s, idx, b.data() + 1, static_cast<int>(b.size() - 1), SQLITE_TRANSIENT);
    } else if (b.find_first_of(".eE") == std::string::npos) {
      sqlite3_bind_int64(s, idx, std::strtoll(b.c_str(), nullptr, 10));
    } else {
      sqlite3_bind_double(s, idx, std::strtod(b.c_str(), nullptr));
    }
  }
}

bool PrepareQuery(const std::string& sql, const std::vector<std::string>& binds, sqlite3_stmt** out,
                  Fault& fault) {
  // Must come before the prepare, which is when the authorizer looks at the set.
  RefreshReadable();
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(g.ro, sql.c_str(), static_cast<int>(sql.size()), out, &tail);
  // Text left after the first statement is refused, so one request can carry just one SQL
  // statement.
  if (rc != SQLITE_OK || !*out || (tail && *tail)) {
    sqlite3_finalize(*out);
    *out = nullptr;
    fault = {kFtSemantic, "Statement not valid for the host: " + std::string(sqlite3_errmsg(g.ro)) + "."};
    return false;
  }
  BindAll(*out, binds);
  return true;
}

// SELECT (receive and count).
bool StartSelect(const hsft::Select& sel, Request& r, Fault& fault) {
  // Builds the SQL and the templates side by side: each column added to the select list adds one
  // template, so column k of a row is described by templates[k]. DoReceive relies on this match.
  Scope scope;
  for (const auto& f : sel.files) {
    FileRef ref;
    if (!ResolveFile(f, ref, fault)) return false;
    scope.files.push_back(std::move(ref));
  }
  std::string sql = "SELECT ";
  std::vector<std::string> binds;
  bool first = true;
  auto addColumn = [&](const std::string& expr) {
    if (!first) sql += ", ";
    sql += expr;
    first = false;
  };
  for (const auto& item : sel.items) {
    using hsft::TokKind;
    const auto& t = item.tokens;
    if (t.size() == 1 && t[0].kind == TokKind::Punct && t[0].text == "*") {
      for (size_t i = 0; i < scope.files.size(); ++i)
        for (size_t k = 0; k < scope.files[i].fields.size(); ++k) {
          char b[64];
          std::snprintf(b, sizeof b, "T%02zu.\"c%zu\"", i + 1, k);
          addColumn(b);
          r.templates.push_back(scope.files[i].fields[k]);
        }
      continue;
    }
    if (t.size() == 1 && t[0].kind == TokKind::Name) {
      std::string col;
      HsFtField f;
      if (!scope.lookup(Upper(t[0].qualifier), Upper(t[0].text), col, &f, fault)) return false;
      addColumn(col);
      r.templates.push_back(f);
      continue;
    }
    // Functions: COUNT(*), SUM/AVG/MIN/MAX(field), SUBSTR(field, start, length).
    std::string fn = t.empty() || t[0].kind != TokKind::Name ? "" : Upper(t[0].text);
    bool paren = t.size() >= 4 && t[1].text == "(" && t.back().text == ")";
    if (fn == "COUNT" && paren && t.size() == 4 && t[2].text == "*") {
      addColumn("COUNT(*)");
      // The count has no field behind it, so its template is made up here: a 4-byte binary named
      // COUNT, which PutTemplate recognizes by that name and type.
      r.templates.push_back({"COUNT", kHfBinary, 4, 10, 0, ""});
      continue;
    }
    if ((fn == "SUM" || fn == "AVG" || fn == "MIN" || fn == "MAX") && paren && t.size() == 4 &&
        t[2].kind == TokKind::Name) {
      std::string col;
      HsFtField f;
      if (!scope.lookup(Upper(t[2].qualifier), Upper(t[2].text), col, &f, fault)) return false;
      if (f.type == kHfBinary || f.type == kHfZoned || f.type == kHfPacked) {
        if (fn == "SUM" || fn == "AVG") {
          f.type = kHfPacked;
          // A sum gets 10 more digits for its growth, and the count is made odd to fill whole
          // packed bytes, with 31 as the limit. AMOUNT with 11 digits becomes 21 digits in 11
          // bytes; CUSTNO with 6 becomes 17 in 9.
          f.digits = std::min(31, f.digits + (fn == "SUM" ? 10 : 0) + (f.digits % 2 == 0));
          if (f.digits % 2 == 0) ++f.digits;
          f.length = (f.digits + 2) / 2;
        }
      } else if (fn == "SUM" || fn == "AVG") {
        fault = {kFtSemantic, "Function " + fn + " needs a numeric field."};
        return false;
      }
      addColumn(fn + "(" + col + ")");
      r.templates.push_back(f);
      continue;
    }
    if (fn == "SUBSTR" && paren && t.size() == 8 && t[2].kind == TokKind::Name &&
        t[3].text == "," && t[4].kind == TokKind::Number && t[5].text == "," &&
        t[6].kind == TokKind::Number) {
      std::string col;
      HsFtField f;
      if (!scope.lookup(Upper(t[2].qualifier), Upper(t[2].text), col, &f, fault)) return false;
      int start = std::atoi(t[4].text.c_str()), len = std::atoi(t[6].text.c_str());
      // The part must lie inside the field, since its length becomes the template length. For a
      // 20-byte NAME, start 16 and length 5 ends at 20 and passes; start 17 would end at 21 and is
      // refused.
      if (f.type != kHfChar || start < 1 || len < 1 || start + len - 1 > f.length) {
        fault = {kFtSemantic, "SUBSTR of field " + f.name + " not valid."};
        return false;
      }
      addColumn("substr(" + col + ", " + std::to_string(start) + ", " + std::to_string(len) + ")");
      f.length = len;
      r.templates.push_back(f);
      continue;
    }
    fault = {kFtSemantic, "Expression in the field list not supported."};
    return false;
  }
  std::vector<std::string> fromBinds;
  std::string from = " FROM ";
  std::string where, on;
  std::vector<std::string> whereBinds, onBinds;
  if (!sel.where.empty()) {
    std::vector<hsft::Token> onToks, whereToks;
    // In an outer join the conditions that join files must go to ON. Left in WHERE they would drop
    // the rows without a match, whose joined columns are null.
    bool outer = scope.files.size() > 1 && !sel.inner;
    if (outer) hsft::SplitJoinCondition(sel.where, onToks, whereToks);
    else whereToks = sel.where;
    if (!onToks.empty() && !TranslateExpr(onToks, scope, on, onBinds, fault)) return false;
    if (!whereToks.empty() && !TranslateExpr(whereToks, scope, where, whereBinds, fault)) return false;
  }
  for (size_t i = 0; i < scope.files.size(); ++i) {
    char alias[32];
    std::snprintf(alias, sizeof alias, "T%02zu", i + 1);
    std::string table = "\"" + DataTable(scope.files[i].member) + "\" AS " + alias;
    if (i == 0) {
      from += table;
    } else if (sel.inner) {
      from += ", " + table;
    } else {
      // The whole join condition goes to the last join, where all table aliases are already known;
      // the joins before it get ON 1, which matches each pair of rows.
      bool last = i + 1 == scope.files.size();
      from += " LEFT JOIN " + table + " ON " + (last && !on.empty() ? "(" + on + ")" : "1");
    }
  }
  sql += from;
  // The values follow the places of their marks in the SQL: ON comes first, then WHERE, then the
  // lists that addList appends below. Another order would bind values to the wrong conditions.
  binds.insert(binds.end(), onBinds.begin(), onBinds.end());
  if (!where.empty()) {
    sql += " WHERE " + where;
    binds.insert(binds.end(), whereBinds.begin(), whereBinds.end());
  }
  auto addList = [&](const char* kw, const std::vector<hsft::Token>& toks) {
    if (toks.empty()) return true;
    std::string part;
    if (!TranslateExpr(toks, scope, part, binds, fault)) return false;
    sql += kw + part;
    return true;
  };
  if (!addList(" GROUP BY ", sel.group_by) || !addList(" HAVING ", sel.having) ||
      !addList(" ORDER BY ", sel.order_by))
    return false;
  if (r.templates.size() > kMaxTemplates) {
    fault = {kFtSemantic, "More than 256 fields selected."};
    return false;
  }
  // Checked before the query is prepared, so a record that cannot fit the caller's buffer is
  // refused at the start and not at the first receive.
  size_t total = 0;
  for (const auto& f : r.templates) total += static_cast<size_t>(FieldLength(f));
  if (total > kBufferSize) return fault = {kFtRecordTooLong, ""}, false;
  return PrepareQuery(sql, binds, &r.query, fault);
}

bool LikePattern(const std::string& pat, const std::string& name) {
  // "*" anywhere matches any run; otherwise the names are equal.
  size_t star = pat.find('*');
  if (star == std::string::npos) return pat == name;
  std::string head = pat.substr(0, star), tail = pat.substr(star + 1);
  if (tail.find('*') != std::string::npos) tail = tail.substr(tail.rfind('*') + 1);
  // The length check keeps the start and the end from sharing characters: AB*BA does not match
  // ABA, which has 3 characters where 4 are needed.
  return name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
         name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// EXTRACT TABLES <pattern>: libraries, files of a library, members of a
// file, or the member with its format.
bool StartExtractTables(const std::string& patternIn, Request& r) {
  std::string p = Upper(patternIn);
  r.templates = {{"NAME", kHfChar, 33, 0, 0, ""}, {"TEXT", kHfChar, 50, 0, 0, ""}};
  auto add = [&](const std::string& a, const std::string& b) { r.listing.push_back({a, b}); };
  size_t slash = p.find('/');
  // An empty pattern or one like NB* without a slash lists libraries; the other forms go on to
  // files and members.
  if (p.empty() || (slash == std::string::npos && p.find('*') != std::string::npos)) {
    Stmt s(g.rw, "SELECT DISTINCT lib FROM hs_files ORDER BY lib");
    while (s.step())
      if (p.empty() || LikePattern(p, s.col(0))) add(s.col(0), "");
    return true;
  }
  std::string lib = slash == std::string::npos ? "" : p.substr(0, slash);
  std::string rest = slash == std::string::npos ? p : p.substr(slash + 1);
  size_t paren = rest.find('(');
  std::string file = rest.substr(0, paren);
  // NB400DEMO/ and NB400DEMO/ORD* list files of the library. A plain NB400DEMO/ORDERS goes on and
  // lists the members of that file.
  if (paren == std::string::npos && (file.empty() || file.find('*') != std::string::npos)) {
    Stmt s(g.rw, "SELECT lib, file, text FROM hs_files WHERE lib=?1 ORDER BY file");
    s.text(1, lib);
    while (s.step())
      if (file.empty() || LikePattern(file, s.col(1))) add(s.col(0) + "/" + s.col(1), s.col(2));
    return true;
  }
  std::string inner = paren == std::string::npos ? "" : rest.substr(paren + 1);
  if (!inner.empty() && inner.back() == ')') inner.pop_back();
  size_t comma = inner.find(',');
  std::string mbr = inner.substr(0, comma);
  Stmt s(g.rw, "SELECT mbr, text FROM hs_members WHERE lib=?1 AND file=?2 ORDER BY mbr");
  s.text(1, lib).text(2, file);
  while (s.step()) {
    std::string m = s.col(0);
    // With no format given, an empty or starred member name lists members, as in
    // NB400DEMO/ORDERS(ORDERS). An exact name takes the other branch and is returned with the file
    // name as its format: ARCHIVE gives NB400DEMO/ORDERS(ARCHIVE,ORDERS).
    if (comma == std::string::npos && (mbr.empty() || mbr.find('*') != std::string::npos)) {
      if (mbr.empty() || LikePattern(mbr, m)) add(lib + "/" + file + "(" + m + ")", s.col(1));
    } else if (m == mbr) {
      add(lib + "/" + file + "(" + m + "," + file + ")", s.col(1));
    }
  }
  return true;
}

// The words have at most five letters, which is the width of their column in StartExtractColumns.
const char* TypeWord(uint8_t t) {
  switch (t) {
    case kHfHex: return "HEX";
    case kHfBinary: return "BIN";
    case kHfChar: return "CHAR";
    case kHfZoned: return "ZONED";
    case kHfPacked: return "PACK";
    case kHfDate: return "DATE";
    case kHfTime: return "TIME";
    default: return "TSTMP";
  }
}

// EXTRACT COLUMNS <files>: one row per field, name 10, type 5, length 6,
// digits 6, decimals 6, text 50; with several files a "Tnn." prefix.
bool StartExtractColumns(const std::vector<hsft::FileSpec>& files, Request& r, Fault& fault) {
  bool prefix = files.size() > 1;
  // 83 is the sum of the columns, 10 + 5 + 6 + 6 + 6 + 50; the prefix such as "T01." adds 4. The
  // widths in the format below must add up to the same length, or the fields move within the
  // record.
  r.templates = {{"FIELD", kHfChar, (prefix ? 4 : 0) + 83, 0, 0, ""}};
  for (size_t i = 0; i < files.size(); ++i) {
    FileRef ref;
    if (!ResolveFile(files[i], ref, fault)) return false;
    for (const auto& f : ref.fields) {
      char b[160];
      std::string pre = prefix ? "T" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "." : "";
      std::snprintf(b, sizeof b, "%s%-10.10s%-5.5s%6d%6d%6d%-50.50s", pre.c_str(), f.name.c_str(),
                    TypeWord(f.type), FieldLength(f), f.digits, f.decimals, f.text.c_str());
      r.listing.push_back({b});
    }
  }
  return true;
}

// REPLACE ... INTO: empties or creates the member and takes its records.
bool StartReplace(const hsft::Replace& rep, Request& r, Fault& fault) {
  // Names are checked before the database is touched. Then the file and the member are found or
  // created, the templates chosen, the member emptied and the insert prepared, so the records that
  // follow need just their values bound.
  std::string lib = Upper(rep.target.lib), file = Upper(rep.target.file), mbr = Upper(rep.target.member);
  if (lib.empty()) lib = "QGPL";
  if (!ValidHostName(lib) || !ValidHostName(file) || (!mbr.empty() && !ValidHostName(mbr))) {
    fault = {kFtSemantic, "Name " + lib + "/" + file + " not valid."};
    return false;
  }
  // Without a member name the member is called like its file.
  if (mbr.empty()) mbr = file;
  auto opt = [&](const char* k) -> std::string {
    auto it = rep.options.find(k);
    return it == rep.options.end() ? "" : it->second;
  };
  auto fields = LoadFields(lib, file);
  if (opt("CRTFILE") == "YES") {
    if (fields) {
      fault = {kFtSemantic, "File " + file + " in library " + lib + " already exists."};
      return false;
    }
    bool source = opt("FILETYPE") == "SOURCE";
    int rcdlen = std::atoi(opt("RCDLEN").c_str());
    std::vector<HsFtField> defs;
    if (!opt("REFFILE").empty()) {
      hsft::FileSpec ref = hsft::ParseFileSpec(opt("REFFILE"));
      std::string rl = Upper(ref.lib.empty() ? lib : ref.lib), rf = Upper(ref.file);
      auto refFields = LoadFields(rl, rf);
      if (!refFields) {
        fault = {kFtSemantic, "Reference file " + rf + " not found."};
        return false;
      }
      defs = *refFields;
      // A reference file passes on its fields and whether it is a source file. For an existing
      // reference file its stored record length also replaces the one from RCDLEN, so the check
      // below looks at that value.
      source = IsSourceFile(rl, rf, &rcdlen);
    }
    if (source) {
      // A source record has 12 bytes of sequence and date before its text, so 13 to 4108 leaves 1
      // to 4096 bytes of text.
      if (rcdlen < 13 || rcdlen > 4108) {
        fault = {kFtSemantic, "Record length not valid."};
        return false;
      }
      defs = {{"SRCDTA", kHfChar, rcdlen - 12, 0, 0, ""}};
    } else if (defs.empty()) {
      if (rcdlen < 1 || rcdlen > 4096) {
        fault = {kFtSemantic, "Record length not valid."};
        return false;
      }
      // With neither a source type nor a reference, the file gets one character field as long as
      // the record, named after the file.
      defs = {{file, kHfChar, rcdlen, 0, 0, ""}};
    }
    if (!hsft_create_file(lib, file, source, defs, PcToUtf8(opt("FILETEXT")))) {
      fault = {kFtSemantic, "File " + file + " cannot be created."};
      return false;
    }
    fields = LoadFields(lib, file);
  } else if (!fields) {
    fault = {kFtSemantic, "File " + file + " in library " + lib + " not found."};
    return false;
  }
  auto id = MemberId(lib, file, mbr);
  if (opt("CRTMBR") == "YES") {
    if (id) {
      fault = {kFtSemantic, "Member " + mbr + " already exists in file " + lib + "/" + file + "."};
      return false;
    }
    if (!hsft_create_member(lib, file, mbr, PcToUtf8(opt("MBRTEXT")))) {
      fault = {kFtSemantic, "Member " + mbr + " cannot be created."};
      return false;
    }
    id = MemberId(lib, file, mbr);
  } else if (!id) {
    fault = {kFtSemantic, "Member " + mbr + " not found in file " + lib + "/" + file + "."};
    return false;
  }
  int rcdlen = 0;
  r.source = IsSourceFile(lib, file, &rcdlen);
  std::vector<int> cols;
  if (r.source) {
    // The PC sends the source text; the host keeps sequence and date.
    r.templates = {{"SRCDTA", kHfChar, rcdlen - 12, 0, 0, ""}};
    cols = {2};
  } else if (rep.all) {
    r.templates = *fields;
    for (size_t k = 0; k < fields->size(); ++k) cols.push_back(static_cast<int>(k));
  } else {
    for (const auto& n : rep.names) {
      std::string u = Upper(n);
      auto it = std::find_if(fields->begin(), fields->end(), [&](const HsFtField& f) { return f.name == u; });
      if (it == fields->end()) {
        fault = {kFtSemantic, "Field " + u + " not found in file " + lib + "/" + file + "."};
        return false;
      }
      r.templates.push_back(*it);
      // The position in the file gives the column number, while the order of the names gives the
      // order in the sent record; the two may differ.
      cols.push_back(static_cast<int>(it - fields->begin()));
    }
  }
  size_t total = 0;
  for (const auto& f : r.templates) total += static_cast<size_t>(FieldLength(f));
  if (total > kBufferSize) return fault = {kFtRecordTooLong, ""}, false;
  r.record_length = total;
  std::string table = "\"" + DataTable(*id) + "\"";
  Exec(g.rw, ("DELETE FROM " + table).c_str());
  std::string sql = "INSERT INTO " + table + " (";
  std::string vals;
  // A source insert fills three columns although the PC sends one field: DoSend supplies the
  // sequence and the date itself and then binds the text.
  if (r.source) cols = {0, 1, 2};
  for (size_t k = 0; k < cols.size(); ++k) {
    // Fields 0 and 2 of member 7 give INSERT INTO "m7" ("c0", "c2") VALUES (?, ?). Columns that
    // were not named stay null, and a numeric one is later received as zero.
    sql += (k ? ", " : "") + std::string("\"c") + std::to_string(cols[k]) + "\"";
    vals += (k ? ", ?" : "?");
  }
  sql += ") VALUES (" + vals + ")";
  sqlite3_prepare_v2(g.rw, sql.c_str(), -1, &r.insert, nullptr);
  r.send = true;
  // The records are added in one transaction, which EndRequest commits; this spares a commit for
  // each record.
  Exec(g.rw, "BEGIN");
  return r.insert != nullptr;
}

void ApplyOptions(const std::map<std::string, std::string>& o) {
  // An option that is not in the statement keeps its value. Quotes around a value are removed, so
  // '/' becomes a plain slash, and NUL stands for an empty value.
  auto take = [&](const char* k, std::string& into) {
    auto it = o.find(k);
    if (it == o.end()) return;
    std::string v = it->second;
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
    if (v == "NUL") v = "";
    into = v;
  };
  take("DATFMT", g.options.datfmt);
  take("DATSEP", g.options.datsep);
  take("TIMFMT", g.options.timfmt);
  take("TIMSEP", g.options.timsep);
  auto ig = o.find("IGNDECERR");
  if (ig != o.end()) g.options.ignore_decimal_errors = ig->second == "Y";
}

// ---- Requests ----

uint16_t DoStart(uint32_t* conv, const uint8_t* buf, uint16_t len, const char* system,
                 uint16_t* sec, const char** msg, uint16_t* mlen) {
  // The system: SYSTEM(name), blanks trimmed, case ignored.
  std::string sys = system ? system : "";
  size_t a = sys.find('('), b = sys.rfind(')');
  // SYSTEM( host1 ) gives HOST1: the text between the first opening and the last closing
  // parenthesis, without outer blanks and in capitals. Without parentheses the name is empty.
  std::string name = a != std::string::npos && b != std::string::npos && b > a ? sys.substr(a + 1, b - a - 1) : "";
  name.erase(0, name.find_first_not_of(' '));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  name = Upper(name);
  bool known = false;
  for (const auto& s : g.cfg.systems) known |= Upper(s) == name;
  if (!known) return Answer(kFtBadSystem, "", sec, msg, mlen);
  if (ActiveRequests() >= kMaxActive) return Answer(kFtTooManyRequests, "", sec, msg, mlen);
  std::string text(reinterpret_cast<const char*>(buf), len);
  hsft::Parsed p;
  std::string error;
  size_t offset = 0;
  if (!hsft::ParseStatement(text, p, error, offset)) {
    char b2[32];
    std::snprintf(b2, sizeof b2, " (offset %zu)", offset);
    return Answer(kFtSyntax, "IWS4011 Statement not valid: " + error + b2 + ".", sec, msg, mlen);
  }
  // The request is owned here until it has fully started. If a step fails, it is destroyed with
  // its statements and the caller receives no handle.
  auto r = std::make_unique<Request>();
  Fault fault;
  bool ok = true;
  switch (p.kind) {
    // An options statement changes the global state and still yields a request with a handle. It
    // has neither templates nor rows, so a receive on it answers kFtNoMore.
    case hsft::StmtKind::Options: ApplyOptions(p.options); break;
    case hsft::StmtKind::Select: ok = StartSelect(p.select, *r, fault); break;
    case hsft::StmtKind::ExtractTables: ok = StartExtractTables(p.pattern, *r); break;
    case hsft::StmtKind::ExtractColumns: ok = StartExtractColumns(p.files, *r, fault); break;
    case hsft::StmtKind::Replace: ok = StartReplace(p.replace, *r, fault); break;
  }
  if (!ok) return Answer(fault.code ? fault.code : uint16_t{kFtSemantic}, fault.text, sec, msg, mlen);
  uint32_t h = g.next_handle++;
  g.requests[h] = std::move(r);
  *conv = h;
  if (g.cfg.warn_at_start)
    return Answer(kFtWarning, "IWS4020 Request opened with a warning.", sec, msg, mlen);
  return Answer(kFtOk, "", sec, msg, mlen);
}

void PutTemplate(const HsFtField& f, uint8_t* buf) {
  // Fills a 34-byte description: type, two bytes for length or decimals, 30 bytes of name and the
  // digit count. For BALANCE that is length 5, decimals 2 and digits 9.
  std::memset(buf, 0, 34);
  g.output_length = 34;
  buf[0] = f.type;
  int len = FieldLength(f);
  if (f.type == kHfBinary || f.type == kHfZoned || f.type == kHfPacked) {
    buf[1] = static_cast<uint8_t>(len);
    buf[2] = static_cast<uint8_t>(f.decimals);
  } else {
    // Types that are not numeric need no decimals, so both bytes carry the length, low byte first:
    // 300 is 2C 01.
    buf[1] = static_cast<uint8_t>(len & 0xFF);
    buf[2] = static_cast<uint8_t>(len >> 8);
  }
  std::string n = f.name;
  n.resize(30, ' ');
  std::memcpy(buf + 3, n.data(), 30);
  // Binary fields report 4 or 9 digits by their size, whatever the catalogue says; the other types
  // report the stored count.
  buf[33] = static_cast<uint8_t>(static_cast<int8_t>(f.type == kHfBinary ? (f.length == 2 ? 4 : 9) : f.digits));
  if (f.name == "COUNT" && f.type == kHfBinary) buf[33] = 10;
}

uint16_t DoReceive(Request& r, uint8_t* buf, uint8_t conversion, uint16_t* sec, const char** msg,
                   uint16_t* mlen) {
  if (r.send) return Answer(kFtGetOnSend, "", sec, msg, mlen);
  if (conversion != 0 && conversion != 1) return Answer(kFtBadFunction, "", sec, msg, mlen);
  // The end is answered again from the flag, without stepping the finished query.
  if (r.done) return Answer(kFtNoMore, "", sec, msg, mlen);
  // A negative setting turns this off. The count runs over all requests since the database was
  // opened: with 5, five records are delivered and the next receive answers kFtContactEnded.
  if (g.cfg.disconnect_after >= 0 && g.records_out >= g.cfg.disconnect_after)
    return Answer(kFtContactEnded, "", sec, msg, mlen);
  std::string out;
  Fault fault;
  bool pc = conversion == 1;
  if (r.query) {
    int rc = sqlite3_step(r.query);
    if (rc == SQLITE_DONE) {
      r.done = true;
      return Answer(kFtNoMore, "", sec, msg, mlen);
    }
    if (rc != SQLITE_ROW)
      return Answer(kFtSemantic, std::string("Query failed: ") + sqlite3_errmsg(g.ro), sec, msg, mlen);
    for (size_t k = 0; k < r.templates.size(); ++k)
      if (!FieldOut(r.templates[k], r.query, static_cast<int>(k), nullptr, pc, out, fault))
        return Answer(fault.code, fault.text, sec, msg, mlen);
  } else {
    if (r.next_row >= r.listing.size()) {
      r.done = true;
      return Answer(kFtNoMore, "", sec, msg, mlen);
    }
    // The row is counted before it is converted, so after a field fault the next receive goes on
    // with the following row. A query behaves likewise, as it has already been stepped.
    const auto& row = r.listing[r.next_row++];
    for (size_t k = 0; k < r.templates.size(); ++k)
      if (!FieldOut(r.templates[k], nullptr, 0, k < row.size() ? row[k].c_str() : "", pc, out, fault))
        return Answer(fault.code, fault.text, sec, msg, mlen);
  }
  // The length was checked when the request started, but a later options statement can lengthen
  // its date fields; the limit keeps the copy within the caller's buffer.
  std::memcpy(buf, out.data(), std::min(out.size(), kBufferSize));
  g.output_length = std::min(out.size(), kBufferSize);
  ++g.records_out;
  return Answer(kFtOk, "", sec, msg, mlen);
}

uint16_t DoSend(Request& r, const uint8_t* buf, uint16_t len, uint8_t conversion, uint16_t* sec,
                const char** msg, uint16_t* mlen) {
  if (!r.send) return Answer(kFtSendOnGet, "", sec, msg, mlen);
  if (conversion != 0 && conversion != 1) return Answer(kFtBadFunction, "", sec, msg, mlen);
  // The exact length is what allows the loop below to walk the buffer by field lengths without
  // checking each step.
  if (len != r.record_length) return Answer(kFtBadRecordLength, "", sec, msg, mlen);
  bool pc = conversion == 1;
  // The statement is used again for each record. It must be reset before new values can be bound,
  // and clearing removes the values of the record before.
  sqlite3_reset(r.insert);
  sqlite3_clear_bindings(r.insert);
  int idx = 1;
  if (r.source) {
    r.sequence += 100;  // 1.00, 2.00, ...
    sqlite3_bind_text(r.insert, idx++, DecimalText(std::to_string(r.sequence), 2, false).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(r.insert, idx++, 0);
  }
  const uint8_t* p = buf;
  for (const auto& f : r.templates) {
    std::string value;
    Fault fault;
    int flen = FieldLength(f);
    bool ok = true;
    switch (f.type) {
      case kHfHex: sqlite3_bind_blob(r.insert, idx, p, flen, SQLITE_TRANSIENT); break;
      case kHfBinary:
      case kHfZoned:
      case kHfPacked:
        ok = NumberIn(f, p, pc, value, fault);
        // The number is bound as decimal text; the NUMERIC affinity of the column turns it into
        // SQLite's numeric form when it is stored.
        if (ok) sqlite3_bind_text(r.insert, idx, value.c_str(), -1, SQLITE_TRANSIENT);
        break;
      default:
        ok = TextIn(p, flen, pc, value, fault);
        if (ok && f.type == kHfDate) {
          value = DateIn(value, g.options);
          if (value.empty()) fault = {kFtSemantic, "Date in field " + f.name + " not valid."}, ok = false;
        } else if (ok && f.type == kHfTime) {
          value = TimeIn(value, g.options);
          if (value.empty()) fault = {kFtSemantic, "Time in field " + f.name + " not valid."}, ok = false;
        }
        if (ok) sqlite3_bind_text(r.insert, idx, value.c_str(), -1, SQLITE_TRANSIENT);
    }
    // A refused field stops before the insert runs, so no part of the record is stored. The
    // request stays open and the next record can be sent.
    if (!ok) return Answer(fault.code, fault.text, sec, msg, mlen);
    p += flen;
    ++idx;
  }
  if (sqlite3_step(r.insert) != SQLITE_DONE)
    return Answer(kFtSemantic, std::string("Record not added: ") + sqlite3_errmsg(g.rw), sec, msg, mlen);
  ++r.records;
  return Answer(kFtOk, "", sec, msg, mlen);
}

// Can be called again without effect, since an end call is often followed by a release. The
// request itself stays in the map until that release, so later calls on its handle are answered
// kFtEnded instead of kFtNotOpen.
void EndRequest(Request& r) {
  if (r.ended) return;
  r.ended = true;
  sqlite3_finalize(r.query);
  r.query = nullptr;
  if (r.send) Exec(g.rw, "COMMIT");  // records already sent stay
  sqlite3_finalize(r.insert);
  r.insert = nullptr;
}

// The member id is the key to the data: it names the table that holds the rows. The unique
// constraint on library, file and member makes a second creation of the same member fail.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS hs_files(lib TEXT, file TEXT, source INT, rcdlen INT, text TEXT,"
    " PRIMARY KEY(lib, file));"
    "CREATE TABLE IF NOT EXISTS hs_fields(lib TEXT, file TEXT, seq INT, name TEXT, type INT,"
    " len INT, digits INT, decimals INT, text TEXT, PRIMARY KEY(lib, file, seq));"
    "CREATE TABLE IF NOT EXISTS hs_members(id INTEGER PRIMARY KEY, lib TEXT, file TEXT, mbr TEXT,"
    " text TEXT, UNIQUE(lib, file, mbr));";

}  // namespace

bool hsft_open(const HsFtConfig& cfg, std::string* error) {
  hsft_close();
  g.cfg = cfg;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    hsft_close();
    return false;
  };
  // The character sets come first, so a set that iconv lacks fails before a database file is made.
  if (!OpenCodec(g.codec, cfg.host_codeset, cfg.pc_codeset)) return fail("character sets not available");
  // This connection must open before the read-only one, because it creates the file and the
  // catalogue that the other expects to find.
  if (sqlite3_open_v2(cfg.db_path.c_str(), &g.rw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return fail("database cannot be opened");
  if (!Exec(g.rw, kSchema)) return fail(sqlite3_errmsg(g.rw));
  if (sqlite3_open_v2(cfg.db_path.c_str(), &g.ro, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return fail("database cannot be opened for reading");
  // Set on the read-only connection alone; the catalogue code uses the other one and needs
  // statements that the callback denies.
  sqlite3_set_authorizer(g.ro, Authorize, nullptr);
  g.busy_left = 0;
  return true;
}

void hsft_close() {
  // Requests go first: sqlite3_close refuses a connection that still has statements. No commit is
  // made here, so records of a send that was not ended are rolled back when the connection closes.
  g.requests.clear();
  if (g.ro) sqlite3_close(g.ro);
  if (g.rw) sqlite3_close(g.rw);
  g.ro = g.rw = nullptr;
  CloseCodec(g.codec);
  g.options = Options{};
  g.records_out = 0;
  g.nested = 0;
}

// The live settings, not a copy: a change to the busy or disconnect settings acts on the next
// call. The database path and character sets are read by hsft_open and need a new open.
HsFtConfig& hsft_config() { return g.cfg; }
// Counts each handle not yet released, including ended requests, unlike ActiveRequests.
int hsft_open_requests() { return static_cast<int>(g.requests.size()); }
int hsft_nested_calls() { return g.nested; }

bool hsft_create_file(const std::string& lib, const std::string& file, bool source,
                      const std::vector<HsFtField>& fieldsIn, const std::string& text) {
  if (!g.rw || !ValidHostName(lib) || !ValidHostName(file) || LoadFields(lib, file)) return false;
  std::vector<HsFtField> fields = fieldsIn;
  int rcdlen = 0;
  // For a source file the fields given serve just for the text length: 80 makes the fixed three
  // fields and a record length of 80 + 12 = 92.
  if (source) {
    int dta = fields.empty() ? 80 : fields[0].length;
    fields = {{"SRCSEQ", kHfZoned, 6, 6, 2, "Sequence"}, {"SRCDAT", kHfZoned, 6, 6, 0, "Date"},
              {"SRCDTA", kHfChar, dta, 0, 0, "Source text"}};
    rcdlen = dta + 12;
  }
  std::set<std::string> seen;
  for (auto& f : fields) {
    // The set refuses a second field with the same name, which would make lookups by name
    // ambiguous within one file.
    if (!ValidHostName(f.name) || !seen.insert(f.name).second) return false;
    // Packed and zoned lengths are worked out from the digits and replace what the caller gave: 9
    // packed digits take (9 + 2) / 2 = 5 bytes. EncodeNumber depends on this relation.
    if (f.type == kHfPacked) f.length = (f.digits + 2) / 2;
    if (f.type == kHfZoned) f.length = f.digits;
    if (f.type == kHfBinary && f.length != 2 && f.length != 4) return false;
    if (!source) rcdlen += FieldLength(f);
  }
  Stmt s(g.rw, "INSERT INTO hs_files VALUES(?1, ?2, ?3, ?4, ?5)");
  s.text(1, lib).text(2, file).num(3, source).num(4, rcdlen).text(5, text);
  if (!s.run()) return false;
  for (size_t k = 0; k < fields.size(); ++k) {
    const auto& f = fields[k];
    Stmt q(g.rw, "INSERT INTO hs_fields VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    q.text(1, lib).text(2, file).num(3, static_cast<int64_t>(k)).text(4, f.name).num(5, f.type)
        .num(6, f.length).num(7, f.digits).num(8, f.decimals).text(9, f.text);
    if (!q.run()) return false;
  }
  return true;
}

bool hsft_create_member(const std::string& lib, const std::string& file, const std::string& mbr,
                        const std::string& text) {
  // The file must exist first, because its fields define the columns of the new table. The
  // catalogue row is inserted before the table is made, since the table takes its name from the
  // new id.
  if (!g.rw || !ValidHostName(mbr)) return false;
  auto fields = LoadFields(lib, file);
  if (!fields) return false;
  Stmt s(g.rw, "INSERT INTO hs_members(lib, file, mbr, text) VALUES(?1, ?2, ?3, ?4)");
  s.text(1, lib).text(2, file).text(3, mbr).text(4, text);
  if (!s.run()) return false;
  int64_t id = sqlite3_last_insert_rowid(g.rw);
  std::string sql = "CREATE TABLE \"" + DataTable(id) + "\" (";
  for (size_t k = 0; k < fields->size(); ++k) {
    uint8_t t = (*fields)[k].type;
    // NUMERIC makes comparisons and sorting go by value although numbers arrive as text; as TEXT,
    // 9 would sort after 10. Hex data stays as raw bytes.
    const char* aff = t == kHfHex ? "BLOB" : (t == kHfBinary || t == kHfZoned || t == kHfPacked) ? "NUMERIC" : "TEXT";
    sql += (k ? ", " : "") + std::string("\"c") + std::to_string(k) + "\" " + aff;
  }
  sql += ")";
  return Exec(g.rw, sql.c_str());
}

bool hsft_insert(const std::string& lib, const std::string& file, const std::string& mbr,
                 const std::vector<std::string>& values) {
  auto fields = LoadFields(lib, file);
  auto id = MemberId(lib, file, mbr);
  // One value is needed for each field, in field order, because the insert names no columns.
  if (!fields || !id || values.size() != fields->size()) return false;
  std::string sql = "INSERT INTO \"" + DataTable(*id) + "\" VALUES (";
  for (size_t k = 0; k < values.size(); ++k) sql += k ? ", ?" : "?";
  sql += ")";
  Stmt s(g.rw, sql.c_str());
  for (size_t k = 0; k < values.size(); ++k) {
    int idx = static_cast<int>(k + 1);
    if ((*fields)[k].type == kHfHex) {
      std::string b;
      // Two hex digits make one byte, so FFFF becomes two bytes; an odd last digit is left out.
      // The text must consist of hex digits, as std::stoi throws when it finds none.
      for (size_t i = 0; i + 1 < values[k].size(); i += 2)
        b += static_cast<char>(std::stoi(values[k].substr(i, 2), nullptr, 16));
      sqlite3_bind_blob(s.s, idx, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    } else {
      s.text(idx, values[k]);
    }
  }
  return s.run();
}

bool hsft_insert_many(const std::string& lib, const std::string& file, const std::string& mbr,
                      size_t count, void (*row)(size_t i, std::vector<std::string>& values)) {
  auto fields = LoadFields(lib, file);
  auto id = MemberId(lib, file, mbr);
  if (!fields || !id) return false;
  std::string sql = "INSERT INTO \"" + DataTable(*id) + "\" VALUES (";
  for (size_t k = 0; k < fields->size(); ++k) sql += k ? ", ?" : "?";
  sql += ")";
  Stmt s(g.rw, sql.c_str());
  // One transaction and one prepared statement serve all rows. SQLite does not nest transactions,
  // so this returns false while a send request has its own open.
  if (!s.s || !Exec(g.rw, "BEGIN")) return false;
  std::vector<std::string> values;
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) {
    // The vector is emptied for each row before the callback fills it, so a value it does not set
    // is an empty text and not the one from the row before.
    values.assign(fields->size(), "");
    row(i, values);
    sqlite3_reset(s.s);
    for (size_t k = 0; k < values.size(); ++k) s.text(static_cast<int>(k + 1), values[k]);
    ok = sqlite3_step(s.s) == SQLITE_DONE;
  }
  // A failed row rolls back all rows of this call, so the member gets either the whole set or
  // nothing from it.
  return Exec(g.rw, ok ? "COMMIT" : "ROLLBACK") && ok;
}

std::string hsft_member_table(const std::string& lib, const std::string& file, const std::string& mbr) {
  auto id = MemberId(lib, file, mbr);
  return id ? DataTable(*id) : "";
}

std::vector<std::vector<std::string>> hsft_rows(const std::string& lib, const std::string& file,
                                                const std::string& mbr) {
  std::vector<std::vector<std::string>> out;
  auto fields = LoadFields(lib, file);
  auto id = MemberId(lib, file, mbr);
  if (!fields || !id) return out;
  // The row id order is the order in which the records were inserted.
  Stmt s(g.rw, ("SELECT * FROM \"" + DataTable(*id) + "\" ORDER BY rowid").c_str());
  while (s.step()) {
    std::vector<std::string> row;
    for (size_t k = 0; k < fields->size(); ++k) {
      const HsFtField& f = (*fields)[k];
      if (f.type == kHfHex) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s.s, static_cast<int>(k)));
        int n = sqlite3_column_bytes(s.s, static_cast<int>(k));
        std::string h;
        char b[3];
        for (int i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02X", p[i]), h += b;
        row.push_back(h);
      } else if (f.type == kHfBinary || f.type == kHfZoned || f.type == kHfPacked) {
        std::string digits;
        bool neg;
        std::string v = s.col(static_cast<int>(k));
        // SQLite drops trailing zeros when it stores a number, so the decimals of the field are
        // put back: a stored 0 with 2 decimals is returned as 0.00. Text that does not parse is
        // returned as it is.
        row.push_back(ScaleDecimal(v, f.decimals, digits, neg) ? DecimalText(digits, f.decimals, neg) : v);
      } else {
        row.push_back(s.col(static_cast<int>(k)));
      }
    }
    out.push_back(row);
  }
  return out;
}

std::optional<std::vector<HsFtField>> hsft_fields(const std::string& lib, const std::string& file) {
  return LoadFields(lib, file);
}

// The one entry for all transfer functions. It checks the arguments, plays the configured busy
// answers and callback, and then hands the call to the request behind the conversation handle. A
// start call makes that handle; template, receive and send need it open, and release removes it.
extern "C" uint16_t EHNTF_STF(void*, HsFtCallback callback, uint32_t* conversation,
                              uint8_t function, uint8_t* buffer, uint16_t buffer_length,
                              uint16_t data_length, const char* system, uint8_t conversion,
                              const char** message, uint16_t* message_length,
                              uint16_t* secondary) {
  // Without these three pointers no message can be returned, so the code is given directly and the
  // shared state is left alone.
  if (!message || !message_length || !secondary) return 0x2026;
  // Cleared for each call, so a call that fails or writes nothing reports no output.
  g.output_length = 0;
  if (!g.rw) return Answer(kFtNoRouter, "", secondary, message, message_length);
  if (g.in_call) {
    ++g.nested;
    return Answer(kFtBadFunction, "", secondary, message, message_length);
  }
  if (!conversation) return Answer(0x2019, "", secondary, message, message_length);
  if (!buffer) return Answer(0x2025, "", secondary, message, message_length);
  if (buffer_length != kBufferSize) return Answer(0x2021, "", secondary, message, message_length);
  if (data_length > buffer_length) return Answer(0x2001, "", secondary, message, message_length);
  // The setting is moved into the counter and cleared, so it works once: a value of 3 makes the
  // next three calls answer busy, and the fourth is handled.
  if (g.busy_left == 0 && g.cfg.busy_answers > 0) {
    g.busy_left = g.cfg.busy_answers;
    g.cfg.busy_answers = 0;
  }
  if (g.busy_left > 0) {
    --g.busy_left;
    return Answer(kFtBusy, "", secondary, message, message_length);
  }
  // Clears the flag on each return path below; a flag left set would make all later calls look
  // nested.
  struct InCall {
    InCall() { g.in_call = true; }
    ~InCall() { g.in_call = false; }
  };
  if (callback && g.cfg.call_back) {
    // The router lets the program's window work while the host answers;
    // a request made from there is counted as nested and refused.
    g.in_call = true;
    callback();
    g.in_call = false;
  }
  InCall guard;
  if (function == kFtStart)
    return DoStart(conversation, buffer, data_length, system, secondary, message, message_length);
  auto it = g.requests.find(*conversation);
  if (function == kFtRelease) {
    // Releasing an unknown or already released handle is answered as success, so a caller may
    // clean up without knowing the state.
    if (it != g.requests.end()) {
      EndRequest(*it->second);
      g.requests.erase(it);
    }
    return Answer(kFtOk, "", secondary, message, message_length);
  }
  if (it == g.requests.end()) return Answer(kFtNotOpen, "", secondary, message, message_length);
  Request& r = *it->second;
  if (function == kFtEnd) {
    // EndRequest does nothing the second time, so ending twice is answered as success too.
    EndRequest(r);
    return Answer(kFtOk, "", secondary, message, message_length);
  }
  if (r.ended) return Answer(kFtEnded, "", secondary, message, message_length);
  switch (function) {
    case kFtTemplate:
      // The templates are handed out once, in field order; there is no way back to the first
      // except a new request.
      if (r.next_template >= r.templates.size()) return Answer(kFtNoMore, "", secondary, message, message_length);
      PutTemplate(r.templates[r.next_template++], buffer);
      return Answer(kFtOk, "", secondary, message, message_length);
    case kFtReceive: return DoReceive(r, buffer, conversion, secondary, message, message_length);
    case kFtSend: return DoSend(r, buffer, data_length, conversion, secondary, message, message_length);
    default: return Answer(kFtBadFunction, "", secondary, message, message_length);
  }
}

size_t hsft_last_output_length() { return g.output_length; }

// Needs both an open database and the setting, so it answers 0 after hsft_close even when the
// setting is on.
extern "C" int RTRAPPC_ISROUTERLOADED(void*) { return g.rw && g.cfg.router_loaded ? 1 : 0; }

// 0 on success, as the router answers.
extern "C" int RTRAPPC_QUERYSYSTEMS(void*, uint16_t* count, char* names) {
  if (!count || !names) return 1;
  uint16_t n = 0;
  for (const auto& s : g.cfg.systems) {
    // At most 33 names are written, 10 bytes each, so the caller's area must hold 330 bytes.
    if (n >= 33) break;
    std::memset(names + 10 * n, 0, 10);
    // A name is cut to 9 bytes, which leaves the last of the 10 zeroed bytes as its terminator.
    std::memcpy(names + 10 * n, s.data(), std::min<size_t>(s.size(), 9));
    ++n;
  }
  *count = n;
  return 0;
}
