// Readers of other products' transfer profiles: PC Support download and
// upload requests (line files), Voxa host-to-PC and PC-to-host profiles and
// Rumba profiles (INI form). Nothing is written in these formats.
//
// These files come from elsewhere: every line and value is cut to the
// width of its profile field, and their clause texts become the profile's
// clauses, which reach the host only inside the request statements.
#include <cstdio>
#include <cstdlib>

#include "ftio.h"
#include "ftprogram.h"
#include "ftrun.h"
#include "ftstate.h"
#include "ftutil.h"
#include "statements.h"
#include "win/commdlg.h"
#include "win/dialog.h"

namespace ft {

namespace {

constexpr size_t kLineLimit = 4095;

// Longer values are cut silently to `limit`, which callers set to the width of the profile field,
// such as 10 for a system name.
std::string Get(const std::string& file, const char* section, const char* key, const char* def,
                size_t limit) {
  std::string v = services().profile_get(file, section, key, def);
  if (v.size() > limit) v.resize(limit);
  return v;
}

// An integer value; `def` when missing or without digits.
int GetInt(const std::string& file, const char* section, const char* key, int def) {
  std::string v = services().profile_get(file, section, key, "");
  size_t i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
  // A value without a digit after its optional sign returns `def`, so "abc" and "-" count as
  // missing, while "12x" gives 12.
  if (i >= v.size() || v[i] < '0' || v[i] > '9') return def;
  // The loop stops once n reaches 100000, so the result has at most six digits and cannot
  // overflow: "1234567" gives 123456, still above the 0xFFFF limit tested for record lengths.
  long n = 0;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9' && n < 100000) n = n * 10 + (v[i++] - '0');
  return static_cast<int>(neg ? -n : n);
}

// This is a prefix test: no blank is required after the word, so "FROMLIB" also passes for "FROM".
bool StartsWithWord(const std::string& line, const char* word) {
  size_t n = std::char_traits<char>::length(word);
  return line.size() >= n && SameDosName(std::string_view(line).substr(0, n), word);
}

// A keyword line's value: from the thirteenth character on.
std::string ValueOf(const std::string& line) { return line.size() > 12 ? line.substr(12) : ""; }

// A position past the end gives '\0', which matches no case in the switches of this file, so a
// short line takes the default branch instead of being read out of range.
char At(const std::string& line, size_t pos) { return pos < line.size() ? line[pos] : '\0'; }

// Codes not listed, and the '\0' of a missing character, become text files. The codes are not
// those of RumbaFileType: '5' is DIF here, while 5 there means no conversion.
int PcSupportType(char code) {
  switch (code) {
    case '2': return kPcRandom;
    case '3': return kPcCsv;
    case '5': return kPcDif;
    case '6': return kPcNoConversion;
    default: return kPcText;
  }
}

void ImportError(UINT id, const std::string& path, int line) {
  ShowBox(FormatText(id, path, line), MB_OK | MB_ICONHAND);
}

// The run options every PC Support request sets. A request read from
// another product's file is not run by itself when loaded: it runs from
// the window, or with "-a".
void PcSupportRunOptions(bool send) {
  ShellState& sh = shell();
  program().SendDirection = send;
  program().ReceiveDirection = !send;
  sh.AUTORUN = true;
  run_state().SHOWRECNUM = true;
  run_state().NOTIFYDONE = true;
  sh.DGNOTIFYDONE = true;
  run_state().MINRUN = false;
  sh.CLOSEWHENDONE = false;
}

// Runs last in each importer, once the profile is filled, because it copies the file names into
// the window's texts and then refreshes the fields. The line-file importers pass false and leave
// the changed and file marks as they were; the INI importers pass true.
void FinishForeign(bool windowFlagsClear) {
  ShellState& sh = shell();
  sh.pcFileText = program().profile.PCFILENAME;
  sh.fileText = program().profile.AS4FILENAME;
  if (windowFlagsClear) {
    sh.ProfileChanged = false;
    program().PcFileNameEdited = false;
    sh.ProfileHasFile = true;
  }
  RefreshWindowFields();
}

void SetHost(const std::string& name, bool always) {
  program().profile.AS4SYSNAME = name.substr(0, 10);
  RebuildHostList(program().profile.AS4SYSNAME, always);
}

// The lines of a PC Support request after its first, numbered from 2.
struct LineReader {
  const std::vector<std::string>& lines;
  size_t next = 0;
  bool get(std::string& out, int& number) {
    if (next >= lines.size()) return false;
    out = lines[next].substr(0, kLineLimit);
    number = static_cast<int>(next) + 2;
    ++next;
    return true;
  }
};

// One keyword group of a .TTO file: the first line must begin with the
// keyword; repeated lines add their values after a blank. `line` holds the
// first line on entry and the line after the group on return (false at the
// end of the file). A wrong first line is reported and left for the next
// step.
bool ReadGroup(LineReader& r, const std::string& path, const char* keyword, std::string& line,
               int& number, bool& haveLine, std::string* value, size_t limit, bool& tooLong) {
  if (!haveLine) return false;
  // A missing group is reported, yet true is returned with `value` untouched and `line` kept, so
  // the caller tries its next keyword on this same line.
  if (!StartsWithWord(line, keyword)) {
    ImportError(2414, path, number);
    return true;
  }
  std::string v = ValueOf(line);
  for (;;) {
    // Reading one line ahead is how the group finds its end; that line stays in `line` and belongs
    // to the next group or step.
    haveLine = r.get(line, number);
    if (!haveLine || !StartsWithWord(line, keyword)) break;
    std::string more = ValueOf(line);
    // The added blank counts: 4090 characters plus a blank plus 5 make 4096, which is over a limit
    // of 4095. The first value needs no test, as a line of at most 4095 characters leaves 4083
    // after its first twelve.
    if (v.size() + 1 + more.size() > limit) {
      tooLong = true;
      ImportError(2426, path, number);
      break;
    }
    v += ' ';
    v += more;
  }
  if (value) *value = std::move(v);
  return true;
}

}  // namespace

// Lines are taken by their place in the file, except that the clause groups are also recognised by
// keyword and may span several lines. Fields are stored as the lines come, so a return of 0 can
// leave the profile partly filled and must not be taken as loaded.
int ImportTtoProfile(const std::string& path, const std::vector<std::string>& lines) {
  LineReader r{lines};
  std::string line;
  int number = 1;
  if (!r.get(line, number)) {
    ImportError(2414, path, number + 1);
    return 0;
  }
  TransferProfile& p = program().profile;
  ClauseStore& c = statement_state().clauses;
  FreeClauseTexts();
  InitClauseTexts();

  // The query part: FROM, SELECT, WHERE, ORDER BY.
  bool have = r.get(line, number);
  std::string from, select, where, order;
  bool tooLong = false;
  struct Group {
    const char* keyword;
    std::string* value;
    size_t limit;
  };
  // Only FROM has a limit, because its text goes to AS4FILENAME; the others become clause texts,
  // and SIZE_MAX lets them grow. The order here is the order expected in the file.
  const Group query[] = {{"FROM", &from, 4095},
                         {"SELECT", &select, SIZE_MAX},
                         {"WHERE", &where, SIZE_MAX},
                         {"ORDER BY", &order, SIZE_MAX}};
  bool ended = false;
  for (const Group& g : query) {
    if (!have) {
      ended = true;
      break;
    }
    if (tooLong) break;
    ReadGroup(r, path, g.keyword, line, number, have, g.value, g.limit, tooLong);
  }
  if (tooLong) {
    // A file list cut short would name other files than the request did.
    FreeClauseTexts();
    InitClauseTexts();
    return 0;
  }
  if (ended || !have) {
    // The file ended inside the query part: its clauses are dropped.
    ImportError(2414, path, number + 1);
    from.clear();
    select.clear();
    where.clear();
    order.clear();
  }
  p.AS4FILENAME = from;
  c.texts[kClauseSelect] = select;
  c.texts[kClauseWhere] = where;
  c.texts[kClauseOrderBy] = order;

  // Output device (the line that ended the query part), PC file name, file
  // type, one unused line, FDF path, join option.
  std::string next;
  auto need = [&](std::string& out) {
    if (!r.get(out, number)) {
      ImportError(2414, path, number + 1);
      return false;
    }
    return true;
  };
  if (!have && !need(line)) return 0;
  std::string pcName, type, unused, fdf, join;
  // The chain reads from left to right and stops at the first missing line, so the order of the
  // names must remain the order of the lines in the file.
  if (!need(pcName) || !need(type) || !need(unused) || !need(fdf) || !need(join)) return 0;
  p.PCFILENAME = pcName.substr(0, 255);
  // This line carries several one-character settings: "5-01" gives DIF, PCFILEOP 0 and PCCRTFDF 1.
  // The character at position 1 is not read.
  p.PCFILETYPE = static_cast<int16_t>(PcSupportType(At(type, 0)));
  shell().typeIndex = p.PCFILETYPE;
  run_state().PCFILEOP = At(type, 2) == '1' ? 1 : 0;
  p.PCCRTFDF = At(type, 3) == '1' ? 1 : 0;
  p.PCFDFPATH = fdf.substr(0, 255);
  c.PARTOUT = At(join, 0) == '1' ? 1 : 0;

  // JOIN BY, GROUP BY, HAVING.
  have = r.get(line, number);
  std::string joinBy, groupBy, having;
  const Group tail[] = {{"JOIN BY", &joinBy, SIZE_MAX},
                        {"GROUP BY", &groupBy, SIZE_MAX},
                        {"HAVING", &having, SIZE_MAX}};
  for (const Group& g : tail) {
    if (!have) break;
    bool unusedLong = false;
    ReadGroup(r, path, g.keyword, line, number, have, g.value, g.limit, unusedLong);
  }
  c.texts[kClauseJoinBy] = joinBy;
  c.texts[kClauseGroupBy] = groupBy;
  c.texts[kClauseHaving] = having;
  if (!have) {
    ImportError(2414, path, number + 1);
    return 0;
  }
  SetHost(ValueOf(line), true);

  bool got = r.get(line, number);
  // A missing OPTIONS line is reported, but the import goes on and returns 1, with the separators
  // and formats left as they were.
  if (!got || !StartsWithWord(line, "OPTIONS")) {
    ImportError(2414, path, got ? number : number + 1);
  } else {
    // The settings sit at fixed positions. With five blanks after OPTIONS and then "1.-,EURISO",
    // IGNOREDECERR, TIMESEP, DATESEP and DECIMALSEP all become 1, TIMEFORMAT 3 and DATEFORMAT 4.
    // Separator characters not listed leave their field unchanged.
    if (line.size() > 7) p.IGNOREDECERR = At(line, 12) == '1' ? 1 : 0;
    switch (At(line, 13)) {
      case ':': p.TIMESEP = 0; break;
      case '.': p.TIMESEP = 1; break;
      case ',': p.TIMESEP = 2; break;
      case ' ': case 'N': case 'n': p.TIMESEP = 3; break;
      case 'D': case 'd': p.TIMESEP = 5; break;
      default: break;
    }
    switch (At(line, 14)) {
      case '/': p.DATESEP = 0; break;
      case '-': p.DATESEP = 1; break;
      case '.': p.DATESEP = 2; break;
      case ',': p.DATESEP = 3; break;
      case ' ': p.DATESEP = 4; break;
      case 'N': case 'n': p.DATESEP = 5; break;
      case 'D': case 'd': p.DATESEP = 6; break;
      default: break;
    }
    switch (At(line, 15)) {
      case '.': p.DECIMALSEP = 0; break;
      case ',': p.DECIMALSEP = 1; break;
      case 'D': case 'd': p.DECIMALSEP = 2; break;
      default: break;
    }
    SetDecimalPoint();
    // The position in each table is the number stored in the profile, so the entries must keep
    // their order.
    static const char* const kTime[] = {"HMS", "ISO", "USA", "EUR", "JIS", "DDS", "DFT"};
    static const char* const kDate[] = {"MDY", "DMY", "YMD", "JUL", "ISO",
                                        "USA", "EUR", "JIS", "DDS", "DFT"};
    // substr throws when its start lies past the end, so a line too short for the whole name gives
    // an empty one instead.
    std::string tf = line.size() >= 19 ? line.substr(16, 3) : "";
    std::string df = line.size() >= 22 ? line.substr(19, 3) : "";
    for (uint8_t i = 0; i < 7; ++i)
      if (SameDosName(tf, kTime[i])) p.TIMEFORMAT = i;
    for (uint8_t i = 0; i < 10; ++i)
      if (SameDosName(df, kDate[i])) p.DATEFORMAT = i;
  }
  PcSupportRunOptions(false);
  FinishForeign(false);
  return 1;
}

// All ten lines are read and checked before the profile is touched, so a bad file leaves it as it
// was. `l` is indexed by the file's line number; entries 0 and 1 stay empty.
int ImportTfrProfile(const std::string& path, const std::vector<std::string>& lines) {
  LineReader r{lines};
  std::string l[12];
  int number = 1;
  int authority = 0;
  for (int i = 2; i <= 11; ++i) {
    bool bad = !r.get(l[i], number);
    if (!bad && i == 3) bad = !StartsWithWord(l[3], "TO");
    if (!bad && i == 7) {
      // The seventh character, '1' to '4', becomes an authority of 0 to 3. Anything else,
      // including a line too short to have it, rejects the file.
      switch (At(l[7], 6)) {
        case '1': authority = 0; break;
        case '2': authority = 1; break;
        case '3': authority = 2; break;
        case '4': authority = 3; break;
        default: bad = true; break;
      }
    }
    if (bad) {
      ImportError(2415, path, i);
      return 0;
    }
  }
  TransferProfile& p = program().profile;
  p.AS4FILENAME = ValueOf(l[3]).substr(0, 4095);
  p.PCFILENAME = l[4].substr(0, 255);
  p.PCCRTFDF = At(l[5], 0) == '1' ? 1 : 0;
  p.PCFILETYPE = static_cast<int16_t>(PcSupportType(At(l[5], 1)));
  shell().typeIndex = p.PCFILETYPE;
  p.PCFDFPATH = l[6].substr(0, 255);
  switch (At(l[7], 0)) {
    case '1': p.AS4OBJ = 0; break;
    case '2': p.AS4OBJ = 1; break;
    case '3': p.AS4OBJ = 2; break;
    default: break;
  }
  p.PCFILEKIND = At(l[7], 1) == '1' ? 0 : 1;
  int rcdlen = 0;
  for (size_t i = 2; i < 6 && i < l[7].size() && l[7][i] >= '0' && l[7][i] <= '9'; ++i)
    rcdlen = rcdlen * 10 + (l[7][i] - '0');
  p.AS4RCDLEN = static_cast<uint16_t>(rcdlen);
  p.AS4AUTH = static_cast<uint16_t>(authority);
  p.AS4FRFNAME = l[8].substr(0, 50);
  p.AS4FILETXT = l[9].substr(0, 50);
  p.AS4MBRTXT = l[10].substr(0, 50);
  SetHost(ValueOf(l[11]), true);
  PcSupportRunOptions(true);
  FinishForeign(false);
  return 1;
}

namespace {

bool Is(const std::string& v, const char* word) { return SameDosName(v, word); }

// [Options] of the Voxa profiles.
void VoxaRunOptions(const std::string& path) {
  ShellState& sh = shell();
  RunState& rs = run_state();
  sh.AUTORUN = true;
  rs.MINRUN = Is(Get(path, "Options", "RunIconized", "no", 8), "yes");
  rs.SHOWRECNUM = true;
  rs.NOTIFYDONE = Is(Get(path, "Options", "Notify", "yes", 8), "yes");
  sh.DGNOTIFYDONE = true;
  // Exit is tested the other way round from the two settings above: any value but "no" sets
  // CLOSEWHENDONE, while RunIconized and Notify need "yes".
  sh.CLOSEWHENDONE = !Is(Get(path, "Options", "Exit", "no", 8), "no");
}

// The Voxa file type names are texts 2510 to 2519; a position above 4 is
// no type of ours and becomes text.
void VoxaFileType(const std::string& name) {
  TransferProfile& p = program().profile;
  // A name not found leaves the earlier PCFILETYPE in place, subject to the range test below.
  // Empty texts are skipped, so a missing text cannot match an empty name.
  for (int i = 0; i < 10; ++i) {
    std::string t = LoadText(static_cast<UINT>(2510 + i));
    if (!t.empty() && SameDosName(t, name)) {
      p.PCFILETYPE = static_cast<int16_t>(i);
      break;
    }
  }
  if (p.PCFILETYPE > 4 || p.PCFILETYPE < 0) p.PCFILETYPE = 0;
  shell().typeIndex = p.PCFILETYPE;
}

// The index of `value` among texts first.., or -1.
int MatchText(const std::string& value, UINT first, int count) {
  for (int i = 0; i < count; ++i) {
    std::string t = LoadText(first + static_cast<UINT>(i));
    if (!t.empty() && SameDosName(t, value)) return i;
  }
  return -1;
}

}  // namespace

int ImportA2pProfile(const std::string& path) {
  ProgramState& ps = program();
  TransferProfile& p = ps.profile;
  ps.SendDirection = false;
  ps.ReceiveDirection = true;
  VoxaRunOptions(path);

  std::string v = UpperText(Get(path, "Date", "Format", "", 3));
  static const char* const kDate[] = {"MDY", "DMY", "YMD", "JUL", "ISO",
                                      "USA", "EUR", "JIS", "DDS", "DFT"};
  for (uint8_t i = 0; i < 10; ++i)
    if (v == kDate[i]) p.DATEFORMAT = i;
  switch (At(Get(path, "Date", "Separator", "", 1), 0)) {
    case ',': p.DATESEP = 3; break;
    case '-': p.DATESEP = 1; break;
    case '.': p.DATESEP = 2; break;
    case '/': p.DATESEP = 0; break;
    case 'B': case 'b': p.DATESEP = 4; break;
    case 'D': case 'd': p.DATESEP = 6; break;
    case 'N': case 'n': p.DATESEP = 5; break;
    default: break;
  }
  switch (At(Get(path, "Decimal", "Separator", "", 1), 0)) {
    case ',': p.DECIMALSEP = 1; break;
    case '.': p.DECIMALSEP = 0; break;
    case 'D': case 'd': p.DECIMALSEP = 2; break;
    default: break;
  }
  p.IGNOREDECERR = Is(Get(path, "Decimal", "IgnoreErrors", "no", 8), "yes") ? 1 : 0;
  v = UpperText(Get(path, "Time", "Format", "", 3));
  static const char* const kTime[] = {"HMS", "ISO", "USA", "EUR", "JIS", "DDS", "DFT"};
  for (uint8_t i = 0; i < 7; ++i)
    if (v == kTime[i]) p.TIMEFORMAT = i;
  // B and N both give 3 here, whereas the date separator keeps them apart as 4 and 5.
  switch (At(Get(path, "Time", "Separator", "", 1), 0)) {
    case ',': p.TIMESEP = 2; break;
    case '.': p.TIMESEP = 1; break;
    case ':': p.TIMESEP = 0; break;
    case 'B': case 'b': case 'N': case 'n': p.TIMESEP = 3; break;
    case 'D': case 'd': p.TIMESEP = 5; break;
    default: break;
  }

  std::string list;
  for (int i = 1; i < 100; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "Member%02d", i);
    // The default "\x01" is not expected as a real value, so a missing key ends the list while a
    // key with an empty value does not.
    std::string m = Get(path, "HostFile", key, "\x01", 255);
    if (m == "\x01") break;
    size_t grown = list.size() + (list.empty() ? 0 : 2) + m.size();
    if (grown > 4095) break;
    if (!list.empty()) list += ", ";
    list += m;
  }
  p.AS4FILENAME = list;
  SetHost(Get(path, "General", "SystemName", "", 10), false);

  FreeClauseTexts();
  InitClauseTexts();
  struct Section {
    const char* name;
    int clause;
  };
  const Section sections[] = {{"Select", kClauseSelect},   {"Where", kClauseWhere},
                              {"OrderBy", kClauseOrderBy}, {"GroupBy", kClauseGroupBy},
                              {"Having", kClauseHaving},   {"Join", kClauseJoinBy}};
  ClauseStore& c = statement_state().clauses;
  for (const Section& s : sections) {
    std::string text;
    for (int i = 1; i < 100; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "Line%02d", i);
      std::string l = Get(path, s.name, key, "", kLineLimit);
      // Missing and empty lines look the same here, so a clause ends at its first empty LineNN
      // even if later ones hold text.
      if (l.empty()) break;
      text += l;
      // The blank keeps the last word of one line apart from the first word of the next: "A" and
      // "B" give "A B ".
      text += ' ';
    }
    c.texts[s.clause] = text;
  }
  c.PARTOUT = 1;
  p.PCFILENAME = Get(path, "SavePCFileTo", "Name", "", 255);
  p.PCFDFPATH = Get(path, "General", "FieldDesFile", "", 255);
  VoxaFileType(Get(path, "General", "PCFileType", "", 64));
  run_state().PCFILEOP = 1;
  FinishForeign(true);
  return 1;
}

int ImportP2aProfile(const std::string& path) {
  ProgramState& ps = program();
  TransferProfile& p = ps.profile;
  ps.SendDirection = true;
  ps.ReceiveDirection = false;
  VoxaRunOptions(path);
  p.AS4FILENAME = Get(path, "General", "ToHostMember", "", 4095);
  SetHost(Get(path, "General", "SystemName", "", 10), false);
  p.AS4FRFNAME = Get(path, "Advanced", "HostFieldDefFile", "", 50);
  int rcdlen = GetInt(path, "Advanced", "PCRecordLen", 92);
  // GetInt can return a negative number or one up to 999999. Both cases fall back to 92 rather
  // than being cut to 16 bits, where 70000 would become 4464.
  p.AS4RCDLEN = static_cast<uint16_t>(rcdlen < 0 || rcdlen > 0xFFFF ? 92 : rcdlen);
  int obj = MatchText(Get(path, "Advanced", "HostCreation", "", 64), 2521, 3);
  if (obj >= 0) p.AS4OBJ = static_cast<int16_t>(obj);
  int auth = MatchText(Get(path, "Advanced", "HostObjAuthority", "", 64), 2524, 4);
  if (auth >= 0) p.AS4AUTH = static_cast<uint16_t>(auth);
  p.AS4FILETXT = Get(path, "Advanced", "HostFileDes", "", 50);
  p.AS4MBRTXT = Get(path, "Advanced", "HostMemberDes", "", 50);
  p.PCFILENAME = Get(path, "General", "FromPCFile", "", 255);
  p.PCFDFPATH = Get(path, "General", "FieldDesFile", "", 255);
  p.PCCRTFDF = p.PCFDFPATH.empty() ? 0 : 1;
  VoxaFileType(Get(path, "Advanced", "PCFileType", "", 64));
  int kind = MatchText(Get(path, "Advanced", "HostFileType", "", 64), 2529, 2);
  if (kind >= 0) p.PCFILEKIND = static_cast<uint16_t>(kind);
  // Placed after the match so that it wins: with PCFDFPATH empty the kind is 0, whatever
  // HostFileType says.
  if (p.PCFDFPATH.empty()) p.PCFILEKIND = 0;
  FinishForeign(true);
  return 1;
}

namespace {

bool TrueValue(const std::string& path, const char* key, const char* def) {
  return Is(Get(path, "RUMBAFIL", key, def, 8), "TRUE");
}

int RumbaFileType(int code) {
  switch (code) {
    case 2: return kPcRandom;
    case 3: return kPcCsv;
    case 4: return kPcDif;
    case 5: return kPcNoConversion;
    default: return kPcText;
  }
}

void RumbaCommon(const std::string& path, bool send) {
  ShellState& sh = shell();
  ProgramState& ps = program();
  TransferProfile& p = ps.profile;
  RunState& rs = run_state();
  ps.SendDirection = send;
  ps.ReceiveDirection = !send;
  sh.AUTORUN = TrueValue(path, "AUTO", "FALSE");
  rs.MINRUN = TrueValue(path, "MIN", "TRUE");
  rs.SHOWRECNUM = true;
  rs.NOTIFYDONE = TrueValue(path, "NOTIFY", "TRUE");
  sh.DGNOTIFYDONE = true;
  sh.CLOSEWHENDONE = TrueValue(path, "CLOSE", "TRUE");
  int v = GetInt(path, "RUMBAFIL", "Ignore", 0);
  if (v == 0 || v == 1) p.IGNOREDECERR = static_cast<uint8_t>(v);
  // The file counts these codes from 1 and the profile from 0, so a DecSep of 2 gives DECIMALSEP
  // 1. The default 0 lies outside the accepted range, so a missing key keeps the field's value.
  v = GetInt(path, "RUMBAFIL", "DecSep", 0);
  if (v >= 1 && v <= 3) p.DECIMALSEP = static_cast<uint8_t>(v - 1);
  v = GetInt(path, "RUMBAFIL", "TimSep", 0);
  // Time separators need a table because 4 and 5 share the value 3 and 6 gives 5. The -1 only
  // fills index 0, which the range test keeps out.
  static const int kTimSep[] = {-1, 0, 1, 2, 3, 3, 5};
  if (v >= 1 && v <= 6) p.TIMESEP = static_cast<uint8_t>(kTimSep[v]);
  v = GetInt(path, "RUMBAFIL", "TimFor", 0);
  if (v >= 1 && v <= 7) p.TIMEFORMAT = static_cast<uint8_t>(v - 1);
  v = GetInt(path, "RUMBAFIL", "DatSep", 0);
  if (v >= 1 && v <= 7) p.DATESEP = static_cast<uint8_t>(v - 1);
  v = GetInt(path, "RUMBAFIL", "DatFor", 0);
  if (v >= 1 && v <= 10) p.DATEFORMAT = static_cast<uint8_t>(v - 1);
  p.AS4FILENAME = Get(path, "RUMBAFIL", "ASNAME", "", 4095);
  SetHost(Get(path, "RUMBAFIL", "SYSNAME", "", 10), false);
  p.PCFILENAME = Get(path, "RUMBAFIL", "PCNAME", "", 255);
}

}  // namespace

int ImportRtoReceive(const std::string& path) {
  RumbaCommon(path, false);
  TransferProfile& p = program().profile;
  ClauseStore& c = statement_state().clauses;
  FreeClauseTexts();
  InitClauseTexts();
  c.texts[kClauseSelect] = Get(path, "FRAS", "SEL", "", kLineLimit);
  c.texts[kClauseWhere] = Get(path, "FRAS", "WHR", "", kLineLimit);
  c.texts[kClauseGroupBy] = Get(path, "FRAS", "GRP", "", kLineLimit);
  c.texts[kClauseHaving] = Get(path, "FRAS", "HAV", "", kLineLimit);
  c.texts[kClauseOrderBy] = Get(path, "FRAS", "ORD", "", kLineLimit);
  c.texts[kClauseJoinBy] = Get(path, "FRAS", "JOIN", "", kLineLimit);
  // The defaults decide for missing keys: MISS and STD become 2 and give PARTOUT 1 and PCCRTFDF 1,
  // while APP below becomes 1 and gives PCFILEOP 0.
  c.PARTOUT = GetInt(path, "FRAS", "MISS", 2) == 2 ? 1 : 0;
  p.PCCRTFDF = GetInt(path, "TOPC", "STD", 2) == 1 ? 0 : 1;
  p.PCFILETYPE = static_cast<int16_t>(RumbaFileType(GetInt(path, "TOPC", "FTYPE", -1)));
  shell().typeIndex = p.PCFILETYPE;
  p.PCFDFPATH = Get(path, "TOPC", "FNAME", "", 255);
  run_state().PCFILEOP = GetInt(path, "TOPC", "APP", 1) == 1 ? 0 : 1;
  FinishForeign(true);
  return 1;
}

int ImportRtoSend(const std::string& path) {
  RumbaCommon(path, true);
  TransferProfile& p = program().profile;
  p.AS4FRFNAME = Get(path, "TOAS", "FRFNAME", "", 50);
  int rcdlen = GetInt(path, "TOAS", "RECL", 92);
  p.AS4RCDLEN = static_cast<uint16_t>(rcdlen < 0 || rcdlen > 0xFFFF ? 92 : rcdlen);
  // Unlike in the P2A import, an unknown or missing value overwrites the field, here with 1; AUTH
  // below falls back to 0.
  switch (GetInt(path, "TOAS", "OBJ", 2)) {
    case 1: p.AS4OBJ = 0; break;
    case 3: p.AS4OBJ = 2; break;
    default: p.AS4OBJ = 1; break;
  }
  switch (GetInt(path, "TOAS", "AUTH", 1)) {
    case 2: p.AS4AUTH = 1; break;
    case 3: p.AS4AUTH = 2; break;
    case 4: p.AS4AUTH = 3; break;
    default: p.AS4AUTH = 0; break;
  }
  p.AS4FILETXT = Get(path, "TOAS", "FTXT", "", 50);
  p.AS4MBRTXT = Get(path, "TOAS", "MTXT", "", 50);
  p.PCCRTFDF = GetInt(path, "FrPC", "PCFD", 2) == 1 ? 0 : 1;
  p.PCFILETYPE = static_cast<int16_t>(RumbaFileType(GetInt(path, "FrPC", "FTYPE2", -1)));
  shell().typeIndex = p.PCFILETYPE;
  p.PCFDFPATH = Get(path, "FrPC", "FNM", "", 255);
  p.PCFILEKIND = GetInt(path, "FrPC", "sDB", 1) == 1 ? 1 : 0;
  FinishForeign(true);
  return 1;
}

int ImportProfile() {
  ShellState& sh = shell();
  static const UINT kFilters[] = {2501, 2502, 2504, 2505, 2506};
  static const char* const kExt[] = {"TTO", "TFR", "A2P", "P2A", "RTO"};
  // `kind` indexes both tables above, so an importKind out of range becomes 0, the TTO entry.
  int kind = sh.importKind >= 0 && sh.importKind <= 4 ? sh.importKind : 0;
  if (!AskToSaveProfile(2411)) return 0;
  std::string filter = LoadText(kFilters[kind]);
  std::string title = LoadText(2500);
  // The dialog expects filter parts separated by zero characters, with an extra zero at the end.
  // The text holds ';' in their place: "A;*.TTO" becomes two parts, closed by the zero added below
  // and the string's own terminator.
  for (char& ch : filter)
    if (ch == ';') ch = '\0';
  filter.push_back('\0');
  char file[256] = "";
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = sh.mainWindow;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = sh.importDirectory.empty() ? nullptr : sh.importDirectory.c_str();
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrDefExt = kExt[kind];
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (!GetOpenFileName(&ofn)) return 0;
  std::string path = file;
  // Remembered even when the load below fails, so the next dialog opens in the directory the user
  // just chose.
  sh.importDirectory = PathDirectory(path);
  // Only the path is passed on, so the kind chosen above steers the dialog's filter and default
  // extension but not the loader.
  if (!LoadAnyProfile(path)) {
    ShowBox(FormatText(2413, path), MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  sh.profilePath = UpperText(path);
  SetProfileTitle();
  return 1;
}

}  // namespace ft
