// Transfer profiles: the .ATO file (an INI-form text), New, Open, Save,
// Save As, the window's fields taken before a run, and the load by content
// that hands other products' files to their readers.
#include <cstdio>
#include <cstdlib>

#include "ftengine.h"
#include "ftio.h"
#include "ftprogram.h"
#include "ftrun.h"
#include "ftstate.h"
#include "ftutil.h"
#include "statements.h"
#include "win/commdlg.h"
#include "win/dialog.h"
#include "win/file.h"
#include "win/module.h"
#include "win/user.h"

namespace ft {

namespace {

// Cuts the value to limit characters without telling the caller, so a longer text in the file
// loads shortened. The limits passed by ReadProfile are the lengths its fields are kept to, such
// as 255 for a PC path.
std::string Get(const std::string& file, const char* section, const char* key, const char* def,
                size_t limit) {
  std::string v = services().profile_get(file, section, key, def);
  if (v.size() > limit) v.resize(limit);
  return v;
}

// Leading digits with an optional sign; `def` when there are none.
int ParseInt(const std::string& s, int def) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  // Covers an empty string, plain text and a lone sign, which all give def. Text after the digits
  // is ignored, so "12abc" gives 12.
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return def;
  // The loop stops once v reaches 100000, so v can't pass 999999 and a 32-bit long doesn't
  // overflow. "1234567" therefore gives 123456.
  long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000) v = v * 10 + (s[i++] - '0');
  return static_cast<int>(neg ? -v : v);
}

// A missing key, an empty value and a value that doesn't start with a number all end in def, so
// callers can't tell them apart.
int GetInt(const std::string& file, const char* section, const char* key, int def) {
  std::string v = services().profile_get(file, section, key, "");
  return v.empty() ? def : ParseInt(v, def);
}

// Looks in the common section. def stands in for a missing key, while a value that is there but
// doesn't match YES counts as no, even where def is "YES".
bool GetYes(const std::string& file, const char* key, const char* def) {
  return SameDosName(Get(file, "common", key, def, 8), "YES");
}

// Profile integers keep -1 for a missing key; the 16-bit fields hold it
// as its two's complement.
template <typename T>
T As(int v) {
  return static_cast<T>(v);
}
// Undoes As<uint16_t> for writing: 0xFFFF goes back to the file as -1, not as 65535, so a key that
// was missing when read still reads as unset next time.
int AsSigned(uint16_t v) { return static_cast<int16_t>(v); }

// The PC file name as it is written: fully qualified when the file exists.
std::string QualifiedWhenExists(const std::string& name) {
  if (name.empty()) return name;
  return DosFileExists(name) ? DosFullPath(name) : name;
}

// Swaps the extension for FDF: "C:\DATA\A.TXT" gives "C:\DATA\A.FDF". An empty name gives a
// wildcard.
std::string DerivedFdfName(const std::string& pcName) {
  if (pcName.empty()) return "*.FDF";
  size_t dot = pcName.rfind('.');
  // A dot counts as an extension only after the last separator, so "C:\MY.DIR\A" becomes
  // "C:\MY.DIR\A.FDF" and the directory name stays whole.
  size_t sep = pcName.find_last_of("\\:");
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
    return pcName.substr(0, dot + 1) + "FDF";
  // 251 characters plus the four of ".FDF" make 255, the length ReadProfile keeps for PCFDFPATH. A
  // longer name is returned as it is.
  return pcName.size() < 252 ? pcName + ".FDF" : pcName;
}

// An INI value ends with its line, so text from the first CR or LF on is dropped; otherwise it
// would land in the file as a line of its own.
std::string OneLine(const std::string& s) {
  size_t n = s.find_first_of("\r\n");
  return n == std::string::npos ? s : s.substr(0, n);
}

// The profile's settings as the window shows them.
void ProfileToWindow() {
  ShellState& sh = shell();
  const TransferProfile& p = program().profile;
  // WriteProfile and TakeProfileFromWindow copy these two texts back over the profile, so they
  // have to follow each load, or the names of the previous profile would return.
  sh.pcFileText = p.PCFILENAME;
  sh.fileText = p.AS4FILENAME;
  RefreshWindowFields();
}

// False means cancelled as well as failed, and path is then left untouched. Save and Open differ
// in the call made and in the overwrite question.
bool FileDialog(bool save, UINT filterId, UINT titleId, std::string& path) {
  std::string filter = LoadText(filterId);
  std::string title = LoadText(titleId);
  if (filter.empty() || title.empty()) {
    MessageBox(shell().mainWindow, "Error loading string from DLL", "ATO", MB_OK | MB_ICONHAND);
    return false;
  }
  // The dialog wants its filter as NUL-separated pairs closed by two NULs. "Profiles;*.ATO"
  // becomes "Profiles", NUL, "*.ATO", NUL, with the string's own terminator as the second. A
  // semicolon therefore can't be used to join two patterns in the text.
  for (char& c : filter)
    if (c == ';') c = '\0';
  filter.push_back('\0');
  // The dialog reads this buffer as the initial file name, so it must start out as an empty
  // string.
  char file[256] = "";
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = shell().mainWindow;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = shell().lastDirectory.empty() ? nullptr : shell().lastDirectory.c_str();
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrDefExt = "ATO";
  // OFN_NOCHANGEDIR keeps the current directory as it was, so relative PC file names go on meaning
  // the same files. Open doesn't insist on an existing file, so its caller must cope with a name
  // that can't be read.
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
              (save ? OFN_OVERWRITEPROMPT : 0);
  BOOL ok = save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
  if (!ok) return false;
  path = file;
  return true;
}

}  // namespace

// Returns 0 before any state is touched when ATOVER is missing or negative. OpenProfile relies on
// this to keep the current profile, and LoadAnyProfile to go on trying other forms. The path and
// title are left to the caller.
int ReadProfile(const std::string& path) {
  if (GetInt(path, "common", "ATOVER", -1) < 0) return 0;
  ShellState& sh = shell();
  ProgramState& ps = program();
  TransferProfile& p = ps.profile;
  RunState& rs = run_state();
  sh.ForeignProfile = false;
  // Any value other than SEND means receive, and the two direction flags are set as opposites.
  bool send = SameDosName(Get(path, "common", "TRANS", "RECV", 8), "SEND");
  ps.SendDirection = send;
  ps.ReceiveDirection = !send;
  // The defaults for missing keys are not those of a new profile: AUTORUN is off and MINRUN on
  // here, while NewProfile sets them the other way round.
  sh.AUTORUN = GetYes(path, "AUTORUN", "NO");
  rs.MINRUN = GetYes(path, "MINRUN", "YES");
  rs.SHOWRECNUM = GetYes(path, "SHOWRECNUM", "YES");
  rs.NOTIFYDONE = GetYes(path, "NOTIFYDONE", "YES");
  sh.DGNOTIFYDONE = GetYes(path, "DGNOTIFYDONE", "YES");
  sh.CLOSEWHENDONE = GetYes(path, "CLOSEWHENDONE", "NO");
  // These five fall back to the same values NewProfile sets, so a file without them still has
  // usable formats.
  p.DATEFORMAT = As<uint8_t>(GetInt(path, "common", "DATEFORMAT", 9));
  p.DATESEP = As<uint8_t>(GetInt(path, "common", "DATESEP", 6));
  p.TIMEFORMAT = As<uint8_t>(GetInt(path, "common", "TIMEFORMAT", 6));
  p.TIMESEP = As<uint8_t>(GetInt(path, "common", "TIMESEP", 5));
  p.DECIMALSEP = As<uint8_t>(GetInt(path, "common", "DECIMALSEP", 2));
  p.IGNOREDECERR = GetYes(path, "IGNOREDECERR", "YES") ? 1 : 0;

  p.AS4FILENAME = Get(path, "AS400", "AS4FILENAME", "", 4095);
  p.AS4SYSNAME = Get(path, "AS400", "AS4SYSNAME", "", 10);
  RebuildHostList(p.AS4SYSNAME, true);
  p.AS4FRFNAME = Get(path, "AS400", "AS4FRFNAME", "", 50);
  // From here on a missing number is kept as -1, or 0xFFFF in the unsigned fields. The profile
  // still loads, and TakeProfileFromWindow refuses the run if the setting matters for its
  // direction.
  p.AS4RCDLEN = As<uint16_t>(GetInt(path, "AS400", "AS4RCDLEN", -1));
  p.AS4OBJ = As<int16_t>(GetInt(path, "AS400", "AS4OBJ", -1));
  p.AS4AUTH = As<uint16_t>(GetInt(path, "AS400", "AS4AUTH", -1));
  p.AS4FILETXT = Get(path, "AS400", "AS4FILETXT", "", 50);
  p.AS4MBRTXT = Get(path, "AS400", "AS4MBRTXT", "", 50);
  FreeClauseTexts();
  ReadClauseTexts(path);

  p.PCFILENAME = Get(path, "PC", "PCFILENAME", "", 255);
  p.PCCRTFDF = As<uint16_t>(GetInt(path, "PC", "PCCRTFDF", -1));
  p.PCFILETYPE = As<int16_t>(GetInt(path, "PC", "PCFILETYPE", -1));
  // A type outside 0 to 4 shows as no selection. With PCFILETYPE=7 the index is -1, so
  // TakeProfileFromWindow doesn't overwrite the 7 and its range check stops the run.
  sh.typeIndex = p.PCFILETYPE >= 0 && p.PCFILETYPE <= 4 ? p.PCFILETYPE : -1;
  p.PCFDFPATH = Get(path, "PC", "PCFDFPATH", "", 255);
  rs.PCFILEOP = As<uint16_t>(GetInt(path, "PC", "PCFILEOP", -1));
  p.PCFILEKIND = As<uint16_t>(GetInt(path, "PC", "PCFILEKIND", -1));

  ProfileToWindow();
  // Cleared after the fields are filled, so a change flagged during the refresh doesn't count as
  // the user's. With PcFileNameEdited false, WriteProfile keeps the file's PCFDFPATH instead of
  // deriving one.
  sh.ProfileChanged = false;
  ps.PcFileNameEdited = false;
  sh.ProfileHasFile = true;
  return 1;
}

// The two file names and the host come from the window texts, not from the profile, so unsaved
// typing is included. Returns 0 at the first key that can't be written, with ProfileChanged still
// set.
int WriteProfile(const std::string& path) {
  ShellState& sh = shell();
  ProgramState& ps = program();
  TransferProfile& p = ps.profile;
  RunState& rs = run_state();
  p.PCFILENAME = sh.pcFileText.substr(0, 255);
  p.AS4FILENAME = sh.fileText.substr(0, 4095);

  std::string pcName = QualifiedWhenExists(p.PCFILENAME);
  // An edited PC name no longer goes with the stored description file, so one is derived from it:
  // "C:\B.TXT" gives "C:\B.FDF". Otherwise the stored path stays. The profile's own PCFDFPATH
  // isn't changed.
  std::string fdf = ps.PcFileNameEdited ? DerivedFdfName(pcName) : QualifiedWhenExists(p.PCFDFPATH);
  auto yes = [](bool b) { return std::string(b ? "YES" : "NO"); };
  auto num = [](int v) { return std::to_string(v); };
  const ClauseStore& c = statement_state().clauses;
  // An unset clause is written as an empty value, which replaces any older text under that key.
  auto clause = [&](int i) { return c.texts[i] ? OneLine(*c.texts[i]) : std::string(); };

  struct Key {
    const char* section;
    const char* key;
    std::string value;
  };
  std::vector<Key> keys;
  // ReadProfile accepts a file only if this text starts with a non-negative number. If the text
  // can't be loaded, an ATOVER already in the file is left alone.
  std::string version = LoadText(991);
  if (!version.empty()) keys.push_back({"common", "ATOVER", version});
  keys.push_back({"common", "TRANS", ps.SendDirection ? "SEND" : "RECV"});
  keys.push_back({"common", "AUTORUN", yes(sh.AUTORUN)});
  keys.push_back({"common", "MINRUN", yes(rs.MINRUN)});
  keys.push_back({"common", "SHOWRECNUM", yes(rs.SHOWRECNUM)});
  keys.push_back({"common", "NOTIFYDONE", yes(rs.NOTIFYDONE)});
  keys.push_back({"common", "DGNOTIFYDONE", yes(sh.DGNOTIFYDONE)});
  keys.push_back({"common", "CLOSEWHENDONE", yes(sh.CLOSEWHENDONE)});
  keys.push_back({"common", "DATEFORMAT", num(p.DATEFORMAT)});
  keys.push_back({"common", "DATESEP", num(p.DATESEP)});
  keys.push_back({"common", "TIMEFORMAT", num(p.TIMEFORMAT)});
  keys.push_back({"common", "TIMESEP", num(p.TIMESEP)});
  keys.push_back({"common", "DECIMALSEP", num(p.DECIMALSEP)});
  keys.push_back({"common", "IGNOREDECERR", yes(p.IGNOREDECERR != 0)});
  keys.push_back({"AS400", "AS4FILENAME", OneLine(p.AS4FILENAME)});
  keys.push_back({"AS400", "AS4SYSNAME", OneLine(sh.hostText.substr(0, 10))});
  keys.push_back({"AS400", "AS4FRFNAME", OneLine(p.AS4FRFNAME)});
  keys.push_back({"AS400", "AS4RCDLEN", num(AsSigned(p.AS4RCDLEN))});
  keys.push_back({"AS400", "AS4OBJ", num(p.AS4OBJ)});
  keys.push_back({"AS400", "AS4AUTH", num(AsSigned(p.AS4AUTH))});
  keys.push_back({"AS400", "AS4RCDLEN", num(AsSigned(p.AS4RCDLEN))});
  keys.push_back({"AS400", "AS4FILETXT", OneLine(p.AS4FILETXT)});
  keys.push_back({"AS400", "AS4MBRTXT", OneLine(p.AS4MBRTXT)});
  keys.push_back({"AS400", "SELECT", clause(kClauseSelect)});
  keys.push_back({"AS400", "FROM", OneLine(p.AS4FILENAME)});
  keys.push_back({"AS400", "WHERE", clause(kClauseWhere)});
  keys.push_back({"AS400", "GROUP", clause(kClauseGroupBy)});
  keys.push_back({"AS400", "HAVING", clause(kClauseHaving)});
  keys.push_back({"AS400", "ORDER", clause(kClauseOrderBy)});
  keys.push_back({"AS400", "JOIN", clause(kClauseJoinBy)});
  // Written also when 0: the reader takes a missing key for 1, and an old
  // PARTOUT=1 left in the file would otherwise turn an inner join outer.
  keys.push_back({"AS400", "PARTOUT", num(c.PARTOUT == 0 ? 0 : 1)});
  keys.push_back({"PC", "PCCRTFDF", num(AsSigned(p.PCCRTFDF))});
  keys.push_back({"PC", "PCFILETYPE", num(p.PCFILETYPE)});
  keys.push_back({"PC", "PCFILENAME", pcName});
  keys.push_back({"PC", "PCFDFPATH", fdf});
  keys.push_back({"PC", "PCFILEOP", num(AsSigned(rs.PCFILEOP))});
  keys.push_back({"PC", "PCFILEKIND", num(AsSigned(p.PCFILEKIND))});
  // Keys are put one at a time in list order, so after a failure the earlier ones are already in
  // the file.
  for (const Key& k : keys) {
    if (!services().profile_put(path, k.section, k.key, k.value)) {
      ShowBox(FormatText(1860, path), MB_OK | MB_ICONHAND);
      return 0;
    }
  }
  sh.ProfileChanged = false;
  return 1;
}

// Resets without asking; NewProfileWithPrompt puts the question first. The direction and the host
// system are kept from before.
void NewProfile() {
  ShellState& sh = shell();
  ProgramState& ps = program();
  TransferProfile& p = ps.profile;
  RunState& rs = run_state();
  sh.profilePath.clear();
  p.AS4FILENAME.clear();
  // The numbers set here and below lie inside the ranges TakeProfileFromWindow checks, so a new
  // profile can run once its names and host are filled in. A changed default has to stay within
  // them.
  p.AS4OBJ = 2;
  p.AS4AUTH = 0;
  p.AS4RCDLEN = 92;
  p.AS4FRFNAME.clear();
  p.AS4FILETXT.clear();
  p.AS4MBRTXT.clear();
  FreeClauseTexts();
  InitClauseTexts();
  p.PCFILETYPE = 0;
  // Must move together with PCFILETYPE, since a run copies the index back over the profile's type.
  sh.typeIndex = 0;
  p.PCFDFPATH.clear();
  p.PCFILENAME.clear();
  statement_state().clauses.PARTOUT = 1;
  p.PCCRTFDF = 1;
  rs.PCFILEOP = 1;
  p.PCFILEKIND = 1;
  sh.pcFileText.clear();
  sh.fileText.clear();
  // Emptying the PC file edit counts as an edit of the name.
  ps.PcFileNameEdited = true;
  sh.ProfileChanged = false;
  sh.ProfileHasFile = false;
  sh.HelpMode = false;
  sh.ForeignProfile = false;
  if (!ps.SendDirection) ps.ReceiveDirection = true;
  sh.AUTORUN = true;
  rs.SHOWRECNUM = true;
  rs.NOTIFYDONE = true;
  sh.DGNOTIFYDONE = true;
  rs.MINRUN = false;
  sh.CLOSEWHENDONE = false;
  // Chosen only while no directory is remembered: first the configuration directory, then the one
  // holding the program.
  if (sh.lastDirectory.empty()) {
    sh.lastDirectory = ConfigDirectory();
    if (sh.lastDirectory.empty()) {
      char exe[260] = "";
      GetModuleFileName(sh.instance, exe, sizeof exe);
      sh.lastDirectory = PathDirectory(exe);
    }
    // Trailing backslashes go, but three characters are kept so that a root stays a root:
    // "C:\ATO\" becomes "C:\ATO", while "C:\" is left, as "C:" would mean the drive's current
    // directory.
    while (sh.lastDirectory.size() > 3 && sh.lastDirectory.back() == '\\')
      sh.lastDirectory.pop_back();
  }
  if (sh.importDirectory.empty()) sh.importDirectory = sh.lastDirectory;
  p.DATEFORMAT = 9;
  p.DATESEP = 6;
  p.TIMEFORMAT = 6;
  p.TIMESEP = 5;
  p.DECIMALSEP = 2;
  p.IGNOREDECERR = 0;
  sh.title = LoadText(ps.SendDirection ? 1451 : 1450);
  RefreshWindowFields();
}

// Returns 1 when the caller may replace the profile and 0 when it must stop.
int AskToSaveProfile(UINT textId) {
  ShellState& sh = shell();
  if (!sh.ProfileChanged) return 1;
  std::string text = LoadText(textId);
  if (!text.empty()) {
    int a = ShowBox(text, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    if (a == IDCANCEL) return 0;
    // Leaving the Save As dialog also stops the caller, so answering Yes and then cancelling
    // doesn't lose the edits.
    if (a == IDYES && !SaveProfile()) return 0;
  }
  sh.ProfileChanged = false;
  return 1;
}

int NewProfileWithPrompt() {
  if (!AskToSaveProfile(1516)) return 0;
  NewProfile();
  return 1;
}

int OpenProfile() {
  if (!AskToSaveProfile(1516)) return 0;
  std::string path;
  if (!FileDialog(false, 2306, 2307, path)) return 0;
  ShellState& sh = shell();
  // Remembered even if the read below fails, so the next dialog opens where the user last looked.
  sh.lastDirectory = PathDirectory(path);
  if (!ReadProfile(path)) {
    ShowBox(FormatText(1632, path), MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  // Set only after a successful read, so after a failed one Save still goes to the profile that is
  // in the window.
  sh.profilePath = UpperText(path);
  SetProfileTitle();
  return 1;
}

int SaveProfile() {
  ShellState& sh = shell();
  if (sh.profilePath.empty()) return SaveProfileAs();
  // An imported profile isn't written straight back to profilePath, because the keys would go into
  // another product's file. The user picks a target instead.
  if (sh.ForeignProfile) {
    if (!SaveProfileAs()) return 0;
    sh.ForeignProfile = false;
    return 1;
  }
  HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
  WriteProfile(sh.profilePath);
  SetCursor(old);
  return 1;
}

int SaveProfileAs() {
  std::string path;
  if (!FileDialog(true, 2304, 2305, path)) return 0;
  ShellState& sh = shell();
  sh.lastDirectory = PathDirectory(path);
  WriteProfile(path);
  sh.profilePath = UpperText(path);
  SetProfileTitle();
  sh.ProfileHasFile = true;
  // The profile now exists in ATO form, so the next Save can write to profilePath without a
  // dialog.
  sh.ForeignProfile = false;
  return 1;
}

// Fields are copied as they are checked, so a refusal can leave the profile partly updated. A send
// also needs its PC file to exist; a receive only needs a name.
int TakeProfileFromWindow() {
  ShellState& sh = shell();
  ProgramState& ps = program();
  TransferProfile& p = ps.profile;
  p.PCFILENAME = sh.pcFileText.substr(0, 255);
  if (p.PCFILENAME.empty() || (ps.SendDirection && !DosFileExists(p.PCFILENAME))) {
    ShowBox(LoadText(1485), MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  p.AS4FILENAME = sh.fileText.substr(0, 4095);
  if (p.AS4FILENAME.empty()) {
    ShowBox(LoadText(1486), MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  if (sh.hostText.empty()) return 0;
  p.AS4SYSNAME = sh.hostText.substr(0, 10);
  if (sh.typeIndex >= 0) p.PCFILETYPE = static_cast<int16_t>(sh.typeIndex);
  // A profile missing its numeric keys holds -1 there; no run goes ahead
  // with a setting it has no rule for.
  const RunState& rs = run_state();
  // The unsigned fields need no test below zero, since a stored -1 is 0xFFFF and fails the upper
  // bound. Only settings used by the current direction are checked further.
  bool bad = p.PCFILETYPE < 0 || p.PCFILETYPE > 4 || p.PCCRTFDF > 1;
  if (ps.SendDirection)
    bad = bad || p.AS4OBJ < 0 || p.AS4OBJ > 2 || p.AS4AUTH > 3 || p.PCFILEKIND > 1 ||
          p.AS4RCDLEN == 0xFFFF;
  else
    bad = bad || rs.PCFILEOP > 1;
  if (bad) {
    // A bad object or authority setting on a send has its own message, even if something else is
    // wrong too. A receive with PCFILEOP at 0xFFFF gets the general one.
    ShowBox(LoadText(ps.SendDirection && (p.AS4OBJ < 0 || p.AS4OBJ > 2 || p.AS4AUTH > 3) ? 1517
                                                                                          : 2578),
            MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  // The engine gets the system name only once every check has passed, so a refused run leaves it
  // unchanged.
  engine().systemName = p.AS4SYSNAME;
  return 1;
}

// Decides by content, not by extension: a marker on the first line, then ATOVER, then the type
// keys of two other INI forms. Returns 0 if none fits or the chosen reader fails.
int LoadAnyProfile(const std::string& path) {
  ShellState& sh = shell();
  std::string bytes;
  // Profiles are small; a PC Support request has at most a few hundred
  // lines of up to 4095 characters.
  if (!services().read_file(path, bytes, 1 << 20)) return 0;
  if (bytes.size() > (1 << 20)) return 0;
  // DOS text: CR LF is one line end, Ctrl-Z ends the file.
  size_t eof = bytes.find('\x1A');
  if (eof != std::string::npos) bytes.resize(eof);
  std::vector<std::string> lines;
  size_t at = 0;
  // Blank lines are kept as empty strings, but a final line end adds none: "A", CR LF, "B", CR LF
  // gives two lines.
  while (at < bytes.size()) {
    size_t nl = bytes.find('\n', at);
    std::string line = bytes.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  if (lines.empty()) return 0;
  std::string first = UpperText(lines[0].substr(0, 19));
  if (first.rfind("TRTOPC", 0) == 0 || first.rfind("TRFRPC", 0) == 0) {
    // Raised before the reader runs and lowered again if it fails, so a failed import doesn't send
    // the next Save to Save As.
    sh.ForeignProfile = true;
    std::vector<std::string> rest(lines.begin() + 1, lines.end());
    // The third letter tells the two markers apart, T in TRTOPC and F in TRFRPC. The readers get
    // the lines after the marker.
    int ok = first[2] == 'T' ? ImportTtoProfile(path, rest) : ImportTfrProfile(path, rest);
    if (!ok) sh.ForeignProfile = false;
    return ok;
  }
  // Reads the file again by key through the profile service; the lines split above serve only the
  // marker forms.
  if (ReadProfile(path)) {
    sh.ForeignProfile = false;
    return 1;
  }
  std::string rumba = Get(path, "RUMBAFIL", "TYPE", "", 16);
  // Stays 0 for a type that matches neither direction, so an unknown one is refused like a failed
  // import.
  int ok = 0;
  if (!rumba.empty()) {
    sh.ForeignProfile = true;
    if (SameDosName(rumba, "SEND")) ok = ImportRtoSend(path);
    else if (SameDosName(rumba, "RECV")) ok = ImportRtoReceive(path);
  } else {
    std::string type = Get(path, "General", "Type", "", 16);
    if (type.empty()) return 0;
    sh.ForeignProfile = true;
    if (SameDosName(type, "P2A")) ok = ImportP2aProfile(path);
    else if (SameDosName(type, "A2P")) ok = ImportA2pProfile(path);
  }
  if (!ok) sh.ForeignProfile = false;
  return ok;
}

}  // namespace ft
