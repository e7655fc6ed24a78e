// Request statements, the SQL clause store and the PC decimal point.
#include "statements.h"

#include <cctype>

#include "fdf.h"
#include "ftio.h"
#include "ftstate.h"
#include "ftutil.h"

namespace ft {

namespace {

// Builds the request statements as text from the main dialog, the transfer profile and the SQL
// clause store, all around one file-wide state. The receive and dialog count statements need each
// clause text present, so InitClauseTexts or ReadClauseTexts must run first and FreeClauseTexts
// makes them fail again. The send statement takes its field names from the field description
// table, and the OPTIONS statement for a send reads that same table. That OPTIONS step also stores
// the decimal separator in the profile, which SetDecimalPoint later turns into the character
// DecimalPoint returns.
StatementState g_state;

const char* const kTooLong = "SQL statement cannot exceed 4K.";

// Profile keys of the clause texts, in clause order.
const char* const kClauseKeys[kClauseCount] = {"SELECT", "WHERE", "GROUP", "HAVING", "ORDER",
                                               "JOIN"};

// Dereferences the optional without a test, so the text must be present: check complete() or the
// single text before calling.
const std::string& Clause(int i) { return *g_state.clauses.texts[i]; }

// The statement must fit the transfer buffer with its terminating zero.
int FinishStatement(std::string& out) {
  // The terminating zero counts, so 4095 characters pass and 4096 are refused. On refusal the text
  // is cleared, because a cut statement could still parse and mean something else.
  if (out.size() + 1 > kStatementBufferSize) {
    show_message(MsgOwner::Main, MsgIcon::Warning, MsgButtons::Ok, kTooLong);
    out.clear();
    return 0;
  }
  return 1;
}

// Several files (a comma outside parentheses) joined without missing fields.
void AppendInnerJoin(std::string_view files, std::string& out) {
  // Runs right after the FROM list and its blank, giving for example "FROM A,B *INNER ". One file,
  // or PARTOUT 1, adds nothing.
  if (HasOuterComma(files) && g_state.clauses.PARTOUT != 1) out += "*INNER ";
}

bool ContainsNoCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    // The cast to unsigned char matters: toupper is undefined for negative char values, which
    // accented letters may have.
    while (k < needle.size() &&
           std::toupper(static_cast<unsigned char>(hay[i + k])) ==
               std::toupper(static_cast<unsigned char>(needle[k])))
      ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// A profile value may not carry line breaks: they would start new INI lines.
std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// Reads blanks, one sign and then digits, ignoring what follows: "12abc" gives 12. Text with no
// digit after the sign gives def.
int ParseProfileInt(const std::string& s, int def) {
  size_t i = 0;
  while (i < s.size() && IsSpaceChar(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return def;
  long v = 0;
  // Stopping once v reaches 100000 keeps it at 999999 or below, so a long digit string cannot
  // overflow.
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && v < 100000)
    v = v * 10 + (s[i++] - '0');
  return static_cast<int>(neg ? -v : v);
}

}  // namespace

// An empty text counts as present; only nullopt makes the store incomplete.
bool ClauseStore::complete() const {
  for (const auto& t : texts)
    if (!t) return false;
  return true;
}

StatementState& statement_state() { return g_state; }
// Puts back the defaults: '.' as decimal point, PARTOUT 1 and clause texts missing rather than
// empty, so they must be initialised or read again before a SELECT is built.
void reset_statement_state() { g_state = StatementState{}; }

int BuildTransferStatement(const MainDialogTexts& dlg, std::string& out) {
  return program().SendDirection ? BuildReplaceStatement(dlg, out)
                                 : BuildSelectStatement(dlg, out);
}

int BuildSelectStatement(const MainDialogTexts& dlg, std::string& out) {
  out.clear();
  if (!g_state.clauses.complete()) return 0;
  const std::string& select = Clause(kClauseSelect);
  const std::string& where = Clause(kClauseWhere);
  const std::string& join = Clause(kClauseJoinBy);

  // A blank field list means all fields. With file LIB/F and the WHERE text X=1 alone, the result
  // is "SELECT * FROM LIB/F WHERE X=1 ".
  out += IsBlankText(select) ? std::string("SELECT * ") : "SELECT " + select + " ";
  out += "FROM " + DoubleApostrophes(dlg.fileBox) + " ";
  AppendInnerJoin(dlg.fileBox, out);
  if (!IsBlankText(join)) {
    out += "WHERE " + join + " ";
    // The brackets keep an OR inside the user's condition from escaping the join: J AND (X=1 OR
    // Y=2), not J AND X=1 OR Y=2.
    if (!IsBlankText(where)) out += "AND (" + where + ") ";
  } else if (!IsBlankText(where)) {
    out += "WHERE " + where + " ";
  }
  if (!IsBlankText(Clause(kClauseGroupBy))) out += "GROUP BY " + Clause(kClauseGroupBy) + " ";
  if (!IsBlankText(Clause(kClauseHaving))) out += "HAVING " + Clause(kClauseHaving) + " ";
  if (!IsBlankText(Clause(kClauseOrderBy))) out += "ORDER BY " + Clause(kClauseOrderBy) + " ";
  return FinishStatement(out);
}

int BuildCountStatement(const MainDialogTexts& dlg, const std::string* fileName,
                        std::string& out) {
  out.clear();
  // Both flags are cleared before any return, so they never carry over from an earlier call, not
  // even when this one fails.
  g_state.countGrouped = false;
  g_state.countAggregate = false;
  // The count of a named file uses no clause, so it works with an incomplete store and leaves both
  // flags false.
  if (fileName) {
    out = "SELECT COUNT(*) FROM  " + DoubleApostrophes(*fileName) + " ";
    return FinishStatement(out);
  }
  if (!g_state.clauses.complete()) return 0;
  g_state.countGrouped =
      !IsBlankText(Clause(kClauseGroupBy)) || !IsBlankText(Clause(kClauseHaving));
  // Aggregates are looked for only without grouping; a grouped query gets its count statement even
  // when its SELECT text has SUM( in it.
  if (!g_state.countGrouped) {
    // The host takes these in any case, so the test does too.
    static const char* const kAggregates[] = {"AVG(", "MIN(", "MAX(", "SUM(", "COUNT(*)"};
    for (const char* a : kAggregates) {
      if (ContainsNoCase(Clause(kClauseSelect), a)) {
        g_state.countAggregate = true;
        // Success with an empty statement: the caller must look at countAggregate before sending
        // `out`.
        return 1;
      }
    }
  }
  const std::string& where = Clause(kClauseWhere);
  const std::string& join = Clause(kClauseJoinBy);
  out += "SELECT COUNT(*) ";
  out += "FROM " + DoubleApostrophes(dlg.fileBox) + " ";
  AppendInnerJoin(dlg.fileBox, out);
  if (!IsBlankText(join)) {
    out += "WHERE " + join + " ";
    if (!IsBlankText(where)) out += "AND (" + where + ") ";
  } else if (!IsBlankText(where)) {
    out += "WHERE (" + where + ") ";
  }
  if (!IsBlankText(Clause(kClauseGroupBy))) out += "GROUP BY " + Clause(kClauseGroupBy) + " ";
  if (!IsBlankText(Clause(kClauseHaving))) out += "HAVING " + Clause(kClauseHaving) + " ";
  return FinishStatement(out);
}

int BuildReplaceClause(const MainDialogTexts& dlg, std::string& out) {
  out.clear();
  const TransferProfile& p = program().profile;
  // This form names no fields and returns without reading a field description file; the other form
  // reads it first and fails if that fails.
  if (p.PCFILEKIND == 0 && p.PCCRTFDF == 0) {
    out = "REPLACE  * INTO ";
    return 1;
  }
  if (!ReadFieldDescriptionFile(dlg)) return 0;
  const FieldDescriptionTable& t = fdf_table();
  out = "REPLACE ";
  for (size_t i = 0; i < t.fields.size(); ++i) {
    if (i) out += ", ";
    out += DoubleApostrophes(t.fields[i].name);
  }
  out += " INTO ";
  return 1;
}

int BuildReplaceStatement(const MainDialogTexts& dlg, std::string& out) {
  if (!BuildReplaceClause(dlg, out)) {
    out.clear();
    return 0;
  }
  const TransferProfile& p = program().profile;
  out += DoubleApostrophes(p.AS4FILENAME) + " ";
  out += p.AS4OBJ == 1 ? "CRTFILE(YES)" : "CRTFILE(NO)";
  out += " ";
  // The file attributes are sent only when the file is to be created. With PCFILEKIND 0, PCCRTFDF
  // 0, AS4RCDLEN 80 and AS4AUTH 1 this part reads "FILETYPE(SOURCE) RCDLEN(80) PUBAUT(READ)".
  if (p.AS4OBJ == 1) {
    out += p.PCFILEKIND == 0 ? "FILETYPE(SOURCE)" : "FILETYPE(DATA)";
    out += " ";
    if (p.PCCRTFDF == 0)
      out += "RCDLEN(" + std::to_string(p.AS4RCDLEN) + ")";
    else
      out += "REFFILE(" + DoubleApostrophes(p.AS4FRFNAME) + ")";
    out += " ";
    static const char* const kAuth[] = {"PUBAUT(READ/WRITE)", "PUBAUT(READ)", "PUBAUT(ALL)",
                                        "PUBAUT(NONE)"};
    // The test guards the table index; a value of 4 or more sends no PUBAUT keyword.
    if (p.AS4AUTH < 4) out += kAuth[p.AS4AUTH];
  }
  out += " ";
  if (p.AS4OBJ == 1 && !p.AS4FILETXT.empty())
    out += "FILETEXT('" + DoubleApostrophes(p.AS4FILETXT) + "') ";
  // The values 0 and 1 both create a member; any other value sends neither CRTMBR nor MBRTEXT.
  if (p.AS4OBJ == 0 || p.AS4OBJ == 1) {
    out += "CRTMBR(YES) ";
    if (!p.AS4MBRTXT.empty()) out += "MBRTEXT('" + DoubleApostrophes(p.AS4MBRTXT) + "') ";
  }
  return FinishStatement(out);
}

int BuildOptionsStatement(std::string& out) {
  static const char* const kTimeFormat[] = {"TIMFMT(HMS) ", "TIMFMT(ISO) ", "TIMFMT(USA) ",
                                            "TIMFMT(EUR) ", "TIMFMT(JIS) ", "TIMFMT(DDS) ",
                                            "TIMFMT(DFT) "};
  static const char* const kTimeSep[] = {"TIMSEP(':') ", "TIMSEP('.') ", "TIMSEP(',') ",
                                         "TIMSEP(' ') ", "TIMSEP(NUL) ", "TIMSEP(DFT) "};
  static const char* const kDateFormat[] = {"DATFMT(MDY) ", "DATFMT(DMY) ", "DATFMT(YMD) ",
                                            "DATFMT(JUL) ", "DATFMT(ISO) ", "DATFMT(USA) ",
                                            "DATFMT(EUR) ", "DATFMT(JIS) ", "DATFMT(DDS) ",
                                            "DATFMT(DFT) "};
  static const char* const kDateSep[] = {"DATSEP('/')", "DATSEP('-')", "DATSEP('.')",
                                         "DATSEP(',')", "DATSEP(' ')", "DATSEP(NUL)",
                                         "DATSEP(DFT) "};
  out = "OPTIONS ";
  TransferProfile& p = program().profile;
  int tf, ts, df, ds;
  // A receive takes zero-based choices straight from the profile; with all of them 0 the text is
  // "OPTIONS IGNDECERR(N) TIMFMT(HMS) TIMSEP(':') DATFMT(MDY) DATSEP('/')".
  if (!program().SendDirection) {
    out += p.IGNOREDECERR == 1 ? "IGNDECERR(Y) " : "IGNDECERR(N) ";
    tf = p.TIMEFORMAT;
    ts = p.TIMESEP;
    df = p.DATEFORMAT;
    ds = p.DATESEP;
  } else {
    if (!fdf_table_loaded()) {
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, "FDF handle failed.");
      out.clear();
      return 0;
    }
    const FieldDescriptionTable& t = fdf_table();
    // PCFO entries count from 1, with 0 for no choice: PCFO[0] of 2 becomes index 1, TIMFMT(ISO),
    // while 0 becomes index 6, TIMFMT(DFT). The defaults 6, 5, 9 and 6 are the DFT entries of the
    // four tables, so adding a table entry means changing them too.
    auto choice = [&](int i, int def) { return t.PCFO[i] - 1 < 0 ? def : t.PCFO[i] - 1; };
    tf = choice(0, 6);
    ts = choice(1, 5);
    df = choice(2, 9);
    ds = choice(3, 6);
    // Changes the shared profile, so SetDecimalPoint must run after this to follow the table. The
    // default 2 makes it use the Windows setting.
    p.DECIMALSEP = static_cast<uint8_t>(choice(4, 2));
  }
  // An index outside its table leaves the keyword out instead of failing. The sizes passed below
  // must match the tables.
  auto pick = [&](const char* const* table, int n, int v) {
    if (v >= 0 && v < n) out += table[v];
  };
  pick(kTimeFormat, 7, tf);
  pick(kTimeSep, 6, ts);
  pick(kDateFormat, 10, df);
  pick(kDateSep, 7, ds);
  return 1;
}

int BuildExtractTablesStatement(std::string_view listText, std::string& out) {
  // Only the element being edited becomes the pattern; blanks after it are cut so that they do not
  // become part of the name.
  std::string_view pattern = TrimTrailingBlanks(listText.substr(LastListElementStart(listText)));
  out = "EXTRACT TABLES " + DoubleApostrophes(pattern);
  return FinishStatement(out);
}

int BuildExtractColumnsStatement(std::string_view fileText, std::string& out) {
  out = "EXTRACT COLUMNS  " + DoubleApostrophes(fileText);
  return FinishStatement(out);
}

int SetDecimalPoint() {
  switch (program().profile.DECIMALSEP) {
    case 0: g_state.decimalPoint = '.'; break;
    case 1: g_state.decimalPoint = ','; break;
    case 2: {
      std::string s = services().win_ini_get("intl", "sDecimal", ".");
      // Only the first character of the Windows setting counts, and an empty setting falls back to
      // '.'.
      g_state.decimalPoint = s.empty() ? '.' : s[0];
      break;
    }
    // An unknown separator value keeps the character set before.
    default: break;
  }
  return 1;
}

char DecimalPoint() { return g_state.decimalPoint; }

// Makes each text present but empty, which satisfies complete(). PARTOUT keeps its value.
int InitClauseTexts() {
  for (auto& t : g_state.clauses.texts) t = std::string();
  return 1;
}

// Makes the texts missing again, so the clause-based SELECT and count builders return 0 until they
// are set anew.
int FreeClauseTexts() {
  for (auto& t : g_state.clauses.texts) t.reset();
  return 1;
}

int ReadClauseTexts(const std::string& profileFile) {
  const Services& s = services();
  for (int i = 0; i < kClauseCount; ++i) {
    // An absent key reads as "", so after this call the store is complete.
    std::string v = s.profile_get(profileFile, "AS400", kClauseKeys[i], "");
    // The limit holds for one clause; several long ones together can still fail in
    // FinishStatement.
    if (v.size() > 4095) v.resize(4095);
    g_state.clauses.texts[i] = std::move(v);
  }
  int partout = ParseProfileInt(s.profile_get(profileFile, "AS400", "PARTOUT", "1"), 1);
  // Only a number that parses to 0 turns PARTOUT off; absent or non-numeric text gives 1.
  g_state.clauses.PARTOUT = partout == 0 ? 0 : 1;
  return 1;
}

int WriteClauseTexts(const std::string& profileFile) {
  const Services& s = services();
  auto put = [&](const char* key, std::string_view v) {
    s.profile_put(profileFile, "AS400", key, OneLine(v));
  };
  // Missing texts are skipped, leaving their keys in the profile untouched, while an empty text is
  // written as empty.
  if (g_state.clauses.texts[kClauseSelect]) put("SELECT", Clause(kClauseSelect));
  // FROM comes from the transfer profile, not the clause store, and ReadClauseTexts does not read
  // it back. The loop after it starts at WHERE because SELECT is already written.
  put("FROM", program().profile.AS4FILENAME);
  for (int i = kClauseWhere; i < kClauseCount; ++i)
    if (g_state.clauses.texts[i]) put(kClauseKeys[i], Clause(i));
  put("PARTOUT", g_state.clauses.PARTOUT == 0 ? "0" : "1");
  return 1;
}

}  // namespace ft
