// hostsim's reader of the transfer language.
#include "ftstmt.h"

#include <cctype>

namespace hsft {

namespace {

// The cast matters here and in NameChar, Upper and the scans below: the ctype functions are
// undefined for the negative values a plain char holds for bytes above 0x7F.
bool NameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '$' || c == '#' || c == '@' || c == '_';
}
bool NameChar(char c) { return NameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reading position over a string it does not own, so the string must outlive it. ParseStatement
// runs one cursor over the whole statement, which lets i serve directly as an error offset.
struct Cursor {
  const std::string& s;
  size_t i = 0;
  void blanks() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
  bool end() {
    blanks();
    return i >= s.size();
  }
  // The keyword (any case) at the cursor, ending at a non-name character.
  bool keyword(const char* kw) {
    // Blanks are skipped even when the match then fails, so a failed call may move the cursor,
    // though not past a non-blank. Callers can therefore try one keyword after another.
    blanks();
    size_t n = std::char_traits<char>::length(kw);
    if (i + n > s.size()) return false;
    // Just the text is folded, so kw itself must be given in upper case.
    for (size_t k = 0; k < n; ++k)
      if (std::toupper(static_cast<unsigned char>(s[i + k])) != kw[k]) return false;
    // Refuses a keyword that is merely the start of a longer name: FROM does not match in
    // FROMDATE. The rule is waived for a keyword that ends in a non-name character.
    if (i + n < s.size() && NameChar(s[i + n]) && NameChar(kw[n - 1])) return false;
    i += n;
    return true;
  }
  bool peek(const char* kw) {
    size_t save = i;
    bool k = keyword(kw);
    i = save;
    return k;
  }
};

// Where the next top-level clause keyword starts, from `from` on (outside
// quotes and parentheses), or the end.
size_t ClauseEnd(const std::string& s, size_t from, const std::vector<const char*>& stops) {
  int depth = 0;
  bool quote = false;
  for (size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    // A doubled quote needs no case of its own: the first closes the text and the second opens it
    // again at once.
    if (quote) {
      if (c == '\'') quote = false;
      continue;
    }
    if (c == '\'') quote = true;
    else if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (depth == 0 && (i == from || !NameChar(s[i - 1]))) {
      // Keywords are tried where a word can begin. Because keyword() skips blanks, the result may
      // be a blank just before the keyword, so callers read the keyword again from there instead
      // of adding its length.
      for (const char* kw : stops) {
        Cursor cur{s, i};
        if (cur.keyword(kw)) return i;
      }
    }
  }
  return s.size();
}

// "LIB/FILE(MBR,FMT)" list, commas inside parentheses kept.
std::vector<std::string> SplitOuter(const std::string& s) {
  // Empty parts are kept, and an empty string gives one empty part, so callers can refuse "A,,B"
  // or a trailing comma. Parts come back untrimmed.
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char c : s) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Checks the characters itself because ParseFileSpec accepts whatever it is given. Returns false
// at the first bad entry, with the entries before it already appended to out.
bool FileList(const std::string& text, std::vector<FileSpec>& out) {
  for (const std::string& part : SplitOuter(text)) {
    std::string t = Trim(part);
    if (t.empty()) return false;
    for (char c : t)
      if (!(NameChar(c) || c == '/' || c == '(' || c == ')' || c == ',' || c == '*' || c == ' '))
        return false;
    FileSpec f = ParseFileSpec(t);
    if (f.file.empty()) return false;
    out.push_back(f);
  }
  return !out.empty();
}

// KEYWORD(value) options; a quoted value keeps its text with '' undone.
bool KeywordOptions(Cursor& c, std::map<std::string, std::string>& out, std::string& error) {
  while (!c.end()) {
    size_t start = c.i;
    while (c.i < c.s.size() && NameChar(c.s[c.i])) ++c.i;
    std::string kw = Upper(c.s.substr(start, c.i - start));
    c.blanks();
    // The cursor goes back to the start of the keyword because the caller reports c.i as the error
    // offset.
    if (kw.empty() || c.i >= c.s.size() || c.s[c.i] != '(') {
      error = "keyword expected";
      c.i = start;
      return false;
    }
    ++c.i;
    std::string value;
    if (c.i < c.s.size() && c.s[c.i] == '\'') {
      ++c.i;
      for (;;) {
        if (c.i >= c.s.size()) {
          error = "text not ended";
          return false;
        }
        if (c.s[c.i] == '\'') {
          if (c.i + 1 < c.s.size() && c.s[c.i + 1] == '\'') {
            value += '\'';
            c.i += 2;
            continue;
          }
          ++c.i;
          break;
        }
        value += c.s[c.i++];
      }
      // Separators are given quoted; keep them recognisable as such.
      if (kw == "DATSEP" || kw == "TIMSEP") value = "'" + value + "'";
    } else {
      size_t v = c.i;
      int depth = 0;
      // Runs to the parenthesis that closes the option, counting nested ones: in REFFILE(LIB/F(M))
      // the first ")" only brings depth back to 0, the second stops the loop, and the value is
      // LIB/F(M).
      while (c.i < c.s.size() && (c.s[c.i] != ')' || depth > 0)) {
        if (c.s[c.i] == '(') ++depth;
        if (c.s[c.i] == ')') --depth;
        ++c.i;
      }
      value = Trim(c.s.substr(v, c.i - v));
      if (kw != "REFFILE") value = Upper(value);
    }
    c.blanks();
    if (c.i >= c.s.size() || c.s[c.i] != ')') {
      error = "\")\" expected";
      return false;
    }
    ++c.i;
    // A keyword given twice keeps its last value.
    out[kw] = value;
  }
  return true;
}

}  // namespace

// Splits without checking; pieces that are absent are not reported. "LIB/FILE(MBR,FMT)" gives lib
// LIB, file FILE and member MBR, and the name after the comma is dropped.
FileSpec ParseFileSpec(const std::string& textIn) {
  std::string text = Trim(textIn);
  FileSpec f;
  size_t slash = text.find('/');
  std::string rest = text;
  if (slash != std::string::npos) {
    f.lib = Trim(text.substr(0, slash));
    rest = text.substr(slash + 1);
  }
  size_t paren = rest.find('(');
  // When there is no parenthesis, paren is npos and substr takes the whole rest. The cuts at ")"
  // and "," below rely on the same behaviour.
  f.file = Trim(rest.substr(0, paren));
  if (paren != std::string::npos) {
    std::string m = rest.substr(paren + 1);
    size_t close = m.find(')');
    m = m.substr(0, close);
    f.member = Trim(m.substr(0, m.find(',')));
  }
  return f;
}

// Appends the tokens of s to out. s is usually a slice of the statement and base its position
// there, so offsets refer to the whole statement: in "SELECT A ? B FROM F" the slice starts at 6,
// "?" is at 3 in it, and offset becomes 9. On failure out keeps the tokens read so far.
bool Tokenize(const std::string& s, size_t base, std::vector<Token>& out, std::string& error,
              size_t& offset) {
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token t;
    t.offset = base + i;
    if (NameStart(c)) {
      size_t a = i;
      while (i < s.size() && NameChar(s[i])) ++i;
      t.kind = TokKind::Name;
      t.text = s.substr(a, i - a);
      // T1.CUSTNO becomes one token with qualifier T1 and text CUSTNO. The point must touch both
      // names; in "T1. CUSTNO" it is left over and refused as a character.
      if (i + 1 < s.size() && s[i] == '.' && NameStart(s[i + 1])) {
        t.qualifier = t.text;
        size_t b = ++i;
        while (i < s.size() && NameChar(s[i])) ++i;
        t.text = s.substr(b, i - b);
      }
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t a = i;
      bool point = false;
      // A second point ends the number, so 1.2.3 reads as 1.2 followed by .3.
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] == '.' && !point))) {
        point |= s[i] == '.';
        ++i;
      }
      // The exponent is taken only if a digit follows it: 1E+5 is one number, while 1EX is the
      // number 1 and then the name EX.
      if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        size_t e = i + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        if (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) {
          i = e;
          while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
      }
      t.kind = TokKind::Number;
      t.text = s.substr(a, i - a);
    } else if (c == '\'') {
      ++i;
      t.kind = TokKind::String;
      for (;;) {
        if (i >= s.size()) {
          error = "text not ended";
          offset = t.offset;
          return false;
        }
        // Two quotes in a row stand for one, so 'O''NEIL' yields O'NEIL; a single quote ends the
        // text.
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            t.text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.text += s[i++];
      }
    } else {
      static const char* const kTwo[] = {"<>", "><", "<=", ">=", "||"};
      t.kind = TokKind::Punct;
      // Pairs are tried before single characters, otherwise "<=" would come out as "<" and "=". A
      // lone "|" matches neither set and is refused, as is ";".
      for (const char* two : kTwo)
        if (s.compare(i, 2, two) == 0) t.text = two;
      if (t.text.empty()) {
        if (std::string("=<>+-*/(),").find(c) == std::string::npos) {
          error = std::string("character \"") + c + "\" not valid";
          offset = t.offset;
          return false;
        }
        t.text = std::string(1, c);
      }
      i += t.text.size();
    }
    out.push_back(t);
  }
  return true;
}

// Cuts a condition at a top-level AND whose parenthesised group reaches the end. "A.X = B.X AND (C
// > 1)" puts A.X = B.X in on and (C > 1), parentheses included, in rest. With no such group
// everything goes to on and rest is left as it was.
void SplitJoinCondition(const std::vector<Token>& where, std::vector<Token>& on,
                        std::vector<Token>& rest) {
  int depth = 0;
  for (size_t i = 0; i < where.size(); ++i) {
    const Token& t = where[i];
    if (t.kind == TokKind::Punct && t.text == "(") ++depth;
    if (t.kind == TokKind::Punct && t.text == ")") --depth;
    // The qualifier test keeps a column written as T.AND from being taken for the operator.
    bool andParen = depth == 0 && t.kind == TokKind::Name && t.qualifier.empty() &&
                    Upper(t.text) == "AND" && i + 1 < where.size() && where[i + 1].text == "(" &&
                    where.back().text == ")";
    if (!andParen) continue;
    // The group must run from here to the end.
    int d = 0;
    size_t k = i + 1;
    for (; k < where.size(); ++k) {
      if (where[k].text == "(") ++d;
      if (where[k].text == ")" && --d == 0) break;
    }
    // In "X = Y AND (P = 1) AND (Q = 2)" the first group closes early, so the scan goes on and
    // splits at the second AND.
    if (k + 1 != where.size()) continue;
    on.assign(where.begin(), where.begin() + static_cast<long>(i));
    rest.assign(where.begin() + static_cast<long>(i + 1), where.end());
    return;
  }
  on = where;
}

// On false, error and offset describe the failure and out may be partly filled, so its contents
// count only after true.
bool ParseStatement(const std::string& s, Parsed& out, std::string& error, size_t& offset) {
  Cursor c{s};
  offset = 0;
  auto fail = [&](const char* why, size_t at) {
    error = why;
    offset = at;
    return false;
  };
  if (c.keyword("OPTIONS")) {
    out.kind = StmtKind::Options;
    // The comma expression sets offset and returns false; KeywordOptions has already set error.
    if (!KeywordOptions(c, out.options, error)) return offset = c.i, false;
    return true;
  }
  if (c.keyword("EXTRACT")) {
    if (c.keyword("TABLES")) {
      out.kind = StmtKind::ExtractTables;
      // Nothing after TABLES leaves an empty pattern, which is accepted. Unlike a file list, the
      // pattern may not contain blanks inside.
      out.pattern = Trim(s.substr(c.i));
      for (char ch : out.pattern)
        if (!(NameChar(ch) || ch == '/' || ch == '(' || ch == ')' || ch == ',' || ch == '*'))
          return fail("name pattern not valid", c.i);
      return true;
    }
    if (c.keyword("COLUMNS")) {
      out.kind = StmtKind::ExtractColumns;
      if (!FileList(s.substr(c.i), out.files)) return fail("file list not valid", c.i);
      return true;
    }
    return fail("TABLES or COLUMNS expected", c.i);
  }
  if (c.keyword("REPLACE")) {
    out.kind = StmtKind::Replace;
    Replace& r = out.replace;
    size_t into = ClauseEnd(s, c.i, {"INTO"});
    if (into >= s.size()) return fail("INTO expected", c.i);
    std::string names = Trim(s.substr(c.i, into - c.i));
    if (names == "*") {
      r.all = true;
    } else {
      r.all = false;
      for (const std::string& n : SplitOuter(names)) {
        std::string t = Trim(n);
        if (t.empty() || !NameStart(t[0])) return fail("field name expected", c.i);
        for (char ch : t)
          if (!NameChar(ch)) return fail("field name not valid", c.i);
        r.names.push_back(t);
      }
    }
    c.i = into;
    // The result needs no test, since ClauseEnd matched INTO at this very position.
    c.keyword("INTO");
    // Without CRTFILE, opts is the end of the statement and KeywordOptions below finds nothing to
    // read. With it, the cursor stays in front of CRTFILE so that it is stored as an option too.
    size_t opts = ClauseEnd(s, c.i, {"CRTFILE"});
    std::vector<FileSpec> target;
    if (!FileList(s.substr(c.i, opts - c.i), target) || target.size() != 1)
      return fail("file name expected", c.i);
    r.target = target[0];
    c.i = opts;
    if (!KeywordOptions(c, r.options, error)) return offset = c.i, false;
    return true;
  }
  if (!c.keyword("SELECT")) return fail("statement not known", c.i);
  out.kind = StmtKind::Select;
  Select& sel = out.select;
  size_t from = ClauseEnd(s, c.i, {"FROM"});
  if (from >= s.size()) return fail("FROM expected", c.i);
  std::vector<Token> list;
  if (!Tokenize(s.substr(c.i, from - c.i), c.i, list, error, offset)) return false;
  // The field list at top-level commas.
  SelectItem item;
  int depth = 0;
  // Commas inside parentheses stay in the item, so "A, F(B,1)" gives two items.
  for (const Token& t : list) {
    if (t.kind == TokKind::Punct && t.text == "(") ++depth;
    if (t.kind == TokKind::Punct && t.text == ")") --depth;
    if (depth == 0 && t.kind == TokKind::Punct && t.text == ",") {
      if (item.tokens.empty()) return fail("field expected", t.offset);
      sel.items.push_back(item);
      item.tokens.clear();
      continue;
    }
    item.tokens.push_back(t);
  }
  // Catches an empty field list and a trailing comma, which the loop cannot see.
  if (item.tokens.empty()) return fail("field expected", from);
  sel.items.push_back(item);
  c.i = from;
  c.keyword("FROM");
  static const std::vector<const char*> kStops = {"*INNER", "WHERE", "GROUP", "HAVING", "ORDER"};
  size_t filesEnd = ClauseEnd(s, c.i, kStops);
  if (!FileList(s.substr(c.i, filesEnd - c.i), sel.files)) return fail("file list not valid", c.i);
  c.i = filesEnd;
  if (c.keyword("*INNER")) sel.inner = true;
  struct Part {
    const char* kw1;
    const char* kw2;
    std::vector<Token>* into;
  };
  Part parts[] = {{"WHERE", nullptr, &sel.where},
                  {"GROUP", "BY", &sel.group_by},
                  {"HAVING", nullptr, &sel.having},
                  {"ORDER", "BY", &sel.order_by}};
  // First clause still allowed. Clauses may be left out, but the search never goes back to an
  // earlier one.
  size_t next = 0;
  while (!c.end()) {
    size_t at = c.i;
    bool found = false;
    for (size_t p = next; p < 4 && !found; ++p) {
      if (!c.keyword(parts[p].kw1)) continue;
      if (parts[p].kw2 && !c.keyword(parts[p].kw2)) return fail("BY expected", c.i);
      static const std::vector<const char*> kLater[] = {
          {"GROUP", "HAVING", "ORDER"}, {"HAVING", "ORDER"}, {"ORDER"}, {}};
      // A clause ends just at a keyword that may follow it; other text up to there becomes its
      // tokens.
      size_t e = ClauseEnd(s, c.i, kLater[p]);
      if (!Tokenize(s.substr(c.i, e - c.i), c.i, *parts[p].into, error, offset)) return false;
      if (parts[p].into->empty()) return fail("clause is empty", c.i);
      c.i = e;
      next = p + 1;
      found = true;
    }
    // Reached, for example, when the text after *INNER does not begin with a clause keyword.
    if (!found) return fail("clause not expected here", at);
  }
  return true;
}

}  // namespace hsft
