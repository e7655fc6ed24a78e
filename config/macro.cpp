// Keystroke macros: the macro file's header and tokens, playback one token
// per idle pass through the key dispatch, recording into a temporary file
// and its save, pause, AutoPlay and the macro menu's commands.
#include "macro.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "filedlg.h"
#include "profile.h"
#include "s5250pnt.h"
#include "win/file.h"

namespace {

// The state of the one macro run, shared by the menu commands, the idle step and the engine hooks.
// The commands that start playback or recording refuse or stop the other, so the two do not run
// together and can share the paused flag. The files are owned here: begin_play and StopMacro close
// the playback file, drop_temp closes and deletes the temporary one.
struct MacroRun {
  MacroHost host;
  bool connected = false;
  bool playing = false, recording = false, paused = false;
  // Playback: the open file, its current line and the next character.
  FILE* play = nullptr;
  std::string line;
  size_t pos = 0;
  // Playback stopped inside a quoted string; the next step types one more of its characters.
  bool in_string = false;
  // Recording: the temporary file and what was recorded.
  std::string temp_path;
  FILE* temp = nullptr;
  // The first tells whether a further pause deserves a token, the second whether there is anything
  // to save at the end.
  bool since_pause = false, anything = false;
  // AutoPlay is tried once per connection; macro_reset clears this again.
  bool autoplay_done = false;
  bool in_step = false;        // a playback step is running (it may be asking)
};
MacroRun g;

// Without the host's function the text is empty, and warn and ask_yes then show no box.
std::string text(UINT id) { return g.host.text ? g.host.text(id) : std::string(); }
HWND session() { return g.host.session ? g.host.session() : 0; }
std::string config_dir() { return g.host.config_dir ? g.host.config_dir() : std::string(); }
void repaint() {
  if (g.host.repaint_status) g.host.repaint_status();
}

// A box over the session window; the focus goes back where it was.
int box(const std::string& body, UINT type) {
  HWND focus = GetFocus();
  const int r = MessageBox(session(), body.c_str(), text(1400).c_str(), type);
  if (focus) SetFocus(focus);
  return r;
}
void warn(UINT id, const std::string& arg = "") {
  std::string t = text(id);
  if (t.empty()) return;
  if (!arg.empty()) t += " \"" + arg + "\"";
  MessageBeep(MB_ICONEXCLAMATION);
  box(t, MB_OK | MB_ICONEXCLAMATION);
}
// Yes/No with the token in quotes; true on Yes.
bool ask_yes(UINT id, const std::string& arg) {
  std::string t = text(id);
  // Without a text there is no question, and the answer counts as No: playback goes on.
  if (t.empty()) return false;
  if (!arg.empty()) t += " \"" + arg + "\"";
  return box(t, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
// Space, tab, carriage return and the other codes below 33 separate tokens. The cast keeps
// characters from 128 up, which may be negative as char, from counting as separators.
bool separator(char c) { return static_cast<unsigned char>(c) < '!'; }
bool has_dir_part(const std::string& name) { return name.find_first_of(":\\") != std::string::npos; }

void update_menu() {
  if (HWND w = session())
    if (HMENU m = GetMenu(w)) SetMacroMenuStates(m, kbd_typeahead_count() > 0);
}
void empty_typeahead() {
  KbdState& k = kbd_state();
  // Equal positions mean an empty ring, so the keys waiting in it are dropped.
  k.ring_out = k.ring_in;
}

// ---- Tokens ----------------------------------------------------------------

// The token from `from` up to the next separator.
std::string gather(const std::string& l, size_t& i) {
  // Moves i to the separator or the line's end. Callers skip separators first, so the token is not
  // empty.
  const size_t start = i;
  while (i < l.size() && !separator(l[i])) ++i;
  return l.substr(start, i - start);
}

int function_row(const std::string& name) {
  const KeyTables& t = key_tables();
  // Row 0 is passed over. The comparison is exact, and callers bring the name in upper case.
  for (int r = 1; r < t.function_count; ++r)
    if (kbf_name(r) == name) return r;
  // The cursor tokens of mouse clicks name the cursor keys' local functions
  // when the keyboard library calls them otherwise.
  static constexpr struct { const char* token; int id; } kCursor[] = {
      {"[CURUP]", 7}, {"[CURDWN]", 8}, {"[CURRGT]", 11}, {"[FSTRGT]", 12}, {"[CURLFT]", 9}, {"[FSTLFT]", 10}};
  // Found by local function id when no name matches. The ids must agree with record_cursor_kind,
  // or a recorded cursor token would play as another movement.
  for (const auto& c : kCursor) {
    if (name != c.token) continue;
    for (int r = 1; r < t.function_count; ++r)
      if (kbf_class(r) == kKcLocal && kbf_id(r) == c.id) return r;
  }
  return -1;
}

// "x" and two hex digits: the character the recorder writes that way.
bool hex_char_token(const std::string& tok, uint8_t& ch) {
  // For example, x41 gives 4 * 16 + 1 = 65, the letter A, and xC9 gives 12 * 16 + 9 = 201.
  if (tok.size() != 3 || (tok[0] != 'x' && tok[0] != 'X')) return false;
  unsigned v = 0;
  for (size_t i = 1; i < 3; ++i) {
    const char c = tok[i];
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
  }
  ch = static_cast<uint8_t>(v);
  return true;
}

// Past the ")" of a combination starting after its "(" (the character after
// a double quote skipped unseen); the line's end when there is none.
size_t skip_combination(const std::string& l, size_t i) {
  while (i < l.size()) {
    if (l[i] == '"') {
      // A quoted parenthesis does not end the combination. The closing quote also takes the
      // character after it, which is why a space stands between it and the real ")".
      i += 2;
      continue;
    }
    if (l[i] == ')') return i + 1;
    ++i;
  }
  return l.size();
}

const KeyRecord* find_record(const KeyRecord& want) {
  const bool named = (want.conditions & kKrVirtual) != 0;
  const auto records = named ? kbd_vk_records(want.key) : kbd_char_records(want.key);
  for (const KeyRecord& r : records) {
    // The conditions must be equal, not merely included: a combination with SHIFT does not find a
    // record that also asks for CONTROL. The companion key is compared just when the conditions
    // name one.
    if (r.conditions != want.conditions) continue;
    if ((want.conditions & kKrCompDown) && r.companion != want.companion) continue;
    return &r;
  }
  return nullptr;
}

void type_character(uint8_t c) {
  for (const KeyRecord& r : kbd_char_records(c)) {
    // Takes the character's record without shift or control conditions. If there is none, the
    // character is dropped without a message.
    if (r.conditions == 0) {
      ExecuteKeyAction(&r, false, 0);
      return;
    }
  }
}

// What is wrong with a line, for the check before playback: "" when every
// token is one the player knows.
std::string bad_token(const std::string& l) {
  // Follows the same rules as PlayMacroStep, so a token added to one must be added to the other. A
  // word runs up to the next separator: x41[ENTER] without a space is one unknown word.
  size_t i = 0;
  while (i < l.size()) {
    if (separator(l[i])) {
      ++i;
      continue;
    }
    if (l[i] == '"') {
      for (++i; i < l.size(); ++i) {
        if (l[i] != '"') continue;
        // A doubled quote stands for one quote inside the string. A string without its closing
        // quote ends with the line and is accepted.
        if (i + 1 < l.size() && l[i + 1] == '"') {
          ++i;
          continue;
        }
        ++i;
        break;
      }
      continue;
    }
    if (l[i] == '(') {
      KeyRecord r;
      const size_t start = i;
      if (!ParseKeyCombination(l.substr(i + 1), r)) {
        i = skip_combination(l, i + 1);
        return l.substr(start, i - start);
      }
      i = skip_combination(l, i + 1);
      continue;
    }
    const std::string tok = gather(l, i);
    uint8_t ch = 0;
    if (tok.front() == '[') {
      const std::string name = upper(tok);
      if (name != "[PAUSE]" && function_row(name) < 0) return tok;
    } else if (!hex_char_token(tok, ch)) {
      return tok;
    }
  }
  return "";
}

// Reads a line of at most 199 characters; false at the end of the file.
// `whole` is false when the line went on beyond the limit.
bool read_line(FILE* f, std::string& out, bool& whole) {
  // One byte is for the terminating zero. With a limit of 199, a line of 199 characters plus its
  // newline is whole; with 200, the last character is put back and whole is false.
  char buf[kMacroLineMax + 1];
  if (!std::fgets(buf, sizeof buf, f)) return false;
  out = buf;
  whole = !out.empty() && out.back() == '\n';
  if (whole) {
    out.pop_back();
  } else {
    // A line of exactly the limit still ends here; the last line needs no end.
    const int c = std::fgetc(f);
    if (c == '\n' || c == EOF) whole = true;
    else std::ungetc(c, f);
  }
  return true;
}

// Opens a macro for playback and checks the whole file; 0 or the text id
// shown (with `what`, the offending token).
UINT open_for_play(const std::string& path, FILE*& out, std::string& what) {
  out = nullptr;
  FILE* f = _dos_fopen(path.c_str(), "r");
  if (!f) return kTxtMacroOpen;
  if (UINT e = ReadMacroHeader(f, nullptr)) {
    std::fclose(f);
    return e;
  }
  // The place after the header. The check reads the file to its end, and playback must start from
  // here again.
  const long body = std::ftell(f);
  std::string line;
  bool whole = true;
  while (read_line(f, line, whole)) {
    if (!whole) {
      std::fclose(f);
      return kTxtMacroLineTooLong;
    }
    // The whole file is checked before the first token plays, so a macro with an unknown word does
    // not stop halfway through a host screen.
    what = bad_token(line);
    if (!what.empty()) {
      std::fclose(f);
      return kTxtMacroUnknownWord;
    }
  }
  // The reading loop ends alike on an error and at the end of the file, so the error is asked for
  // separately.
  if (std::ferror(f) || std::fseek(f, body, SEEK_SET) != 0) {
    std::fclose(f);
    return kTxtMacroRead;
  }
  out = f;
  return 0;
}

// The macro opened for playback, or null once the reason is shown.
FILE* open_for_play_or_warn(const std::string& path) {
  FILE* f = nullptr;
  std::string what;
  if (UINT e = open_for_play(path, f, what)) {
    warn(e, e == kTxtMacroUnknownWord ? what : std::string());
    return nullptr;
  }
  return f;
}

// Takes over the open file and closes one left from before. The emptied line makes the next step
// read the first line of tokens. Playback starts once show_playing sets the flag.
void begin_play(FILE* f) {
  if (g.play) std::fclose(g.play);
  g.play = f;
  g.line.clear();
  g.pos = 0;
  g.in_string = false;
}

// Playback under way, shown on the menu and the status row.
void show_playing() {
  g.playing = true;
  g.paused = false;
  update_menu();
  repaint();
}

std::string full_name(const std::string& name) {
  // A name with a colon or backslash is used as it stands. Otherwise the configuration directory
  // goes in front, and it must end in its own separator.
  return has_dir_part(name) ? name : config_dir() + name;
}

// ---- Recording's file ------------------------------------------------------

bool temp_write(const std::string& s) {
  if (!g.temp) return false;
  // Flushed at each write, so a full disk shows up now and not when the recording is saved.
  return std::fwrite(s.data(), 1, s.size(), g.temp) == s.size() && std::fflush(g.temp) == 0;
}
void flush_record_line() {
  KbdState& k = kbd_state();
  // The file is open in binary mode, so the line end is written out in full. The line is emptied
  // even after a failed write, and its text is then lost.
  if (!temp_write(k.record_line + "\r\n")) warn(kTxtMacroWrite);
  k.record_line.clear();
  // A string does not carry over to the next line: the player, too, starts each line outside
  // quotes.
  k.in_quote = false;
}
// Closes and deletes the recording. It can be called when there is none.
void drop_temp() {
  if (g.temp) std::fclose(g.temp);
  g.temp = nullptr;
  if (!g.temp_path.empty()) _dos_remove(g.temp_path.c_str());
  g.temp_path.clear();
}
bool reopen_temp() {
  // Opened for appending, so that what was recorded before the save dialog is kept.
  g.temp = _dos_fopen(g.temp_path.c_str(), "ab");
  KbdState& k = kbd_state();
  k.record_line.clear();
  k.in_quote = false;
  return g.temp != nullptr;
}

// The saved macro, written beside the target and moved over it in one step.
// 0, or the text of the failure (the target is then as it was).
UINT write_macro(const std::string& target, bool append, const std::string& description) {
  std::string dir, name;
  SplitFilePath(target, dir, name);
  // The work file stands in the target's directory, so replacing the target does not have to move
  // data between drives.
  const std::string work = dir + "~RCDSAVE.TMP";
  FILE* out = _dos_fopen(work.c_str(), "wb");
  if (!out) return kTxtMacroOpen;
  bool ok = true;
  char block[200];
  auto copy = [&](FILE* in) {
    size_t n;
    while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0) ok = std::fwrite(block, 1, n, out) == n;
    // A read that fails also ends the loop above, and must not pass for the end of the file.
    if (std::ferror(in)) ok = false;
  };
  if (append) {
    // Appending keeps the old file's header, so the description goes unused here.
    FILE* old = _dos_fopen(target.c_str(), "rb");
    if (!old) {
      std::fclose(out);
      _dos_remove(work.c_str());
      return kTxtMacroOpen;
    }
    copy(old);
    std::fclose(old);
    // A target that does not end its last line gets one before the tokens.
    if (ok && std::ftell(out) > 0) {
      // The check below reads the file through a second handle, which does not see bytes still in
      // this one's buffer.
      std::fflush(out);
      FILE* chk = _dos_fopen(work.c_str(), "rb");
      // Without this line end, an old file ending in x41 and new tokens starting with [CURUP]
      // would join into one word that the player refuses.
      if (chk && std::fseek(chk, -1, SEEK_END) == 0 && std::fgetc(chk) != '\n') ok = std::fputs("\r\n", out) >= 0;
      if (chk) std::fclose(chk);
    }
  } else {
    const std::string h = MacroHeaderLine(description);
    ok = std::fwrite(h.data(), 1, h.size(), out) == h.size();
  }
  if (ok) {
    FILE* in = _dos_fopen(g.temp_path.c_str(), "rb");
    if (!in) ok = false;
    else {
      copy(in);
      std::fclose(in);
    }
  }
  // The last buffered bytes are written at closing, so this result decides, too, whether the
  // target may be replaced.
  if (std::fclose(out) != 0) ok = false;
  if (!ok || _dos_replace(work.c_str(), target.c_str()) != 0) {
    _dos_remove(work.c_str());
    return kTxtMacroWrite;
  }
  return 0;
}

// Turns a local function id into the kind RecordCursorToken takes, its place in that token list
// counted from 1. Other ids give 0, which records nothing.
int record_cursor_kind(int local_id) {
  switch (local_id) {
    case 7: return 1;
    case 8: return 2;
    case 11: return 3;
    case 12: return 4;
    case 9: return 5;
    case 10: return 6;
    default: return 0;
  }
}

void install_engine_hooks() {
  // Static, so the pointer handed to the keyboard engine stays good after this function returns.
  static constexpr KbdMacroPorts kKeyboardPorts = {
      .macro_playing = [](void*) { return g.playing; },
      .macro_paused = [](void*) { return g.playing && g.paused; },
      .macro_recording = [](void*) { return g.recording; },
      .macro_record_paused = [](void*) { return g.recording && g.paused; },
      .play_macro_file = [](void*, const char* name) { PlayMacroFile(name); },
      .record_write = [](void*, const std::string& line) { return temp_write(line); },
      .record_changed = [](void*) { g.since_pause = g.anything = true; },
  };
  kbd_connect_macros(&kKeyboardPorts, nullptr);
  static constexpr PaintMacroPorts kPainterPorts = {
      .macro_state = [](void*) { return static_cast<int>(CurrentMacroState()); },
      .ask_stop_macro =
          [](void*) {
            MessageBeep(MB_ICONEXCLAMATION);
            const std::string t = text(kTxtMacroActive);
            // Without a text there is nothing to ask, and the macro is stopped. This is the
            // opposite of ask_yes, where a missing text means No.
            return t.empty() || box(t, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
          },
      .stop_macro = [](void*) { StopMacro(); },
      .record_cursor_token = [](void*, int id) { RecordCursorToken(record_cursor_kind(id)); },
  };
  paint_connect_macros(&kPainterPorts, nullptr);
}

void remove_engine_hooks() {
  kbd_connect_macros(nullptr, nullptr);
  paint_connect_macros(nullptr, nullptr);
}

}  // namespace

// ---- Connection --------------------------------------------------------------

void macro_connect(const MacroHost& host) {
  // The reset comes first, so that files of an earlier connection are closed and deleted before
  // its state is replaced.
  macro_reset();
  g.host = host;
  g.connected = true;
  file_dialog_set_session(host.session);
  install_engine_hooks();
}

void macro_disconnect() {
  macro_reset();
  remove_engine_hooks();
  g.host = MacroHost{};
  g.connected = false;
}

// Ends a run at once: a recording is deleted without a question. Just the host and the connected
// flag survive, and AutoPlay may run again.
void macro_reset() {
  if (g.play) std::fclose(g.play);
  g.play = nullptr;
  // Must come before the state is cleared below, which would lose the file handle and the path to
  // delete.
  drop_temp();
  const MacroHost host = g.host;
  const bool connected = g.connected;
  g = MacroRun{};
  g.host = host;
  g.connected = connected;
  file_dialog_guard() = false;
}

// A reference into the session's profile: assigning to it changes the setting itself.
std::string& AutoPlayName() { return profile_state().profile.autoplay; }

// ---- State -------------------------------------------------------------------

MacroState CurrentMacroState() {
  if (g.playing) return g.paused ? kMacroPlayingPaused : kMacroPlaying;
  if (g.recording) return g.paused ? kMacroRecordingPaused : kMacroRecording;
  return kMacroIdle;
}
bool MacroPlaying() { return g.playing; }
bool MacroRecording() { return g.recording; }
bool MacroPaused() { return g.paused; }

void SetMacroMenuStates(HMENU menu, bool typeahead_waiting) {
  if (!menu) return;
  auto enable = [menu](UINT id, bool on) { EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  auto check = [menu](UINT id, bool on) { CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); };
  const bool active = g.playing || g.recording;
  check(kMenuMacroPlay, g.playing);
  check(kMenuMacroRecord, g.recording);
  check(kMenuMacroPause, active && g.paused);
  enable(kMenuMacroPlay, !active);
  enable(kMenuMacroRecord, !active);
  enable(kMenuMacroAutoPlay, !active);
  enable(kMenuMacroStop, active);
  // While recording, pause stays grayed as long as typed keys wait. During playback it is
  // available at any time.
  enable(kMenuMacroPause, g.playing || (g.recording && !typeahead_waiting));
}

// ---- File format ---------------------------------------------------------------

UINT CheckMacroHeaderLine(const std::string& line, std::string* description) {
  if (line.size() > static_cast<size_t>(kMacroHeaderMax)) return kTxtMacroNoHeader;
  const size_t last = line.rfind('*');
  if (last == std::string::npos) return kTxtMacroNoHeader;
  size_t end = last;  // 0-based index of the character reached, +1
  while (end > 0 && line[end - 1] == ' ') --end;
  // The character reached stands at 1-based position `end`.
  if (end < 4) return kTxtMacroNoHeader;
  const std::string cut = line.substr(0, end);
  const size_t first = cut.find('*');
  if (first == std::string::npos) return kTxtMacroNoHeader;
  size_t b = first + 1;
  while (b < cut.size() && cut[b] == ' ') ++b;
  if (description) *description = cut.substr(b);
  return 0;
}

// Reads just the header line and leaves the file behind it, where open_for_play expects the tokens
// to start.
UINT ReadMacroHeader(FILE* file, std::string* description) {
  if (!file) return kTxtMacroRead;
  char buf[kMacroLineMax + 1];
  if (!std::fgets(buf, sizeof buf, file)) return std::ferror(file) ? kTxtMacroRead : kTxtMacroNoHeader;
  std::string line = buf;
  if (line.size() == static_cast<size_t>(kMacroLineMax) && line.back() != '\n') return kTxtMacroNoHeader;
  return CheckMacroHeaderLine(line, description);
}

// The form CheckMacroHeaderLine takes apart. Stars inside the description do no harm, since that
// check cuts at the last star and starts after the first.
std::string MacroHeaderLine(const std::string& description) { return " * " + description + " * \r\n"; }

// Expects the text after the "(" and splits it into elements: the last is the key, those before it
// are conditions. The result is assigned at the very end, so a failure leaves it untouched.
bool ParseKeyCombination(const std::string& l, KeyRecord& out, size_t* end) {
  std::vector<std::string> elements;
  size_t i = 0;
  bool closed = false;
  for (;;) {
    while (i < l.size() && separator(l[i])) ++i;
    if (i >= l.size()) break;
    if (l[i] == ')') {
      ++i;
      closed = true;
      break;
    }
    std::string e;
    while (i < l.size()) {
      const char c = l[i];
      if (c == '"') {
        e += c;
        // A quote takes the character after it unseen, so a quoted space or ")" belongs to the
        // element and does not end it.
        if (++i < l.size()) e += l[i++];
        continue;
      }
      if (c == ')' || separator(c)) break;
      e += c;
      ++i;
    }
    if (e.size() > static_cast<size_t>(kMacroElementMax)) {
      if (end) *end = skip_combination(l, i);
      return false;
    }
    elements.push_back(e);
  }
  if (end) *end = i;
  if (!closed || elements.empty()) return false;
  KeyRecord r;
  // The words for the two shift keys come from the host's texts, with English ones as a fallback.
  // The comparison is exact, so case matters.
  const std::string shift = text(kTxtShiftWord).empty() ? "SHIFT" : text(kTxtShiftWord);
  const std::string control = text(kTxtControlWord).empty() ? "CONTROL" : text(kTxtControlWord);
  for (size_t n = 0; n + 1 < elements.size(); ++n) {
    const std::string& e = elements[n];
    if (e == shift) r.conditions |= kKrShiftDown;
    else if (e == "NOSHIFT") r.conditions |= kKrShiftUp;
    else if (e == control) r.conditions |= kKrCtrlDown;
    else if (e == "NOCONTROL") r.conditions |= kKrCtrlUp;
    else {
      const int row = find_key_name(e);
      // The code is stored in one byte, so unknown names and codes of 255 or more are refused. If
      // two companion keys are named, the last one stands.
      if (row < 0 || key_name_code(row) >= 255) return false;
      r.conditions |= kKrCompDown;
      r.companion = static_cast<uint8_t>(key_name_code(row));
    }
  }
  std::string key = elements.back();
  while (!key.empty() && separator(key.back())) key.pop_back();
  if (key.size() >= 3 && key[0] == '"' && key.back() == '"' && key.size() <= 4) {
    // "c", or the doubled quote """" for the quote itself.
    if (key.size() == 4 && !(key[1] == '"' && key[2] == '"')) return false;
    r.key = static_cast<uint8_t>(key[1]);
  } else {
    const int row = find_key_name(key);
    if (row < 0 || key_name_code(row) >= 255) return false;
    r.key = static_cast<uint8_t>(key_name_code(row));
    // Marks the key as a named one, which sends find_record to the virtual key records instead of
    // the character records.
    r.conditions |= kKrVirtual;
  }
  out = r;
  return true;
}

// ---- Playback ------------------------------------------------------------------

int PlayMacroFile(const char* name) {
  if (!name || !*name) return kMacroNotDone;
  const std::string n(name, strnlen(name, kMacroNameMax));
  // A recording in progress is offered for saving before the new macro is opened.
  if (g.playing || g.recording) StopMacro();
  if (g.recording) return kMacroNotDone;   // the save was cancelled: recording goes on
  FILE* f = open_for_play_or_warn(full_name(n));
  if (!f) return kMacroNotDone;
  begin_play(f);
  show_playing();
  return kMacroDone;
}

// Opens the chosen macro but does not set the playing flag; StartMacroPlayback does that after it
// has emptied the type-ahead.
int ChooseAndPlayMacro() {
  // A file dialog is already up, and a second one would overwrite the shared block.
  if (file_dialog_guard()) return kMacroNotDone;
  FileDlgBlock& b = file_dialog_block();
  b = FileDlgBlock{};
  b.directory = config_dir();
  b.name = "*.rcd";
  b.pattern = "*.rcd";
  b.caption = kTxtPlayCaption;
  b.ok_text = kTxtPlayOk;
  const int r = RunFileDialog(false, session(), g.host.language ? g.host.language() : 0);
  if (r != kFileDlgOk) return kMacroNotDone;
  FILE* f = open_for_play_or_warn(b.path);
  if (!f) return kMacroNotDone;
  begin_play(f);
  return kMacroDone;
}

// Plays dspmsg.rcd from the configuration directory. A missing or faulty file gives no message,
// just the result.
int PlayMessageMacro() {
  if (g.playing) return kMacroNotDone;
  FILE* f = nullptr;
  std::string what;
  if (open_for_play(config_dir() + "dspmsg.rcd", f, what) != 0) return kMacroNotDone;
  if (g.recording) {
    std::fclose(f);
    return kMacroNotDone;
  }
  empty_typeahead();
  begin_play(f);
  show_playing();
  return kMacroDone;
}

// Plays one token, or one character of a string, per call. The string "a""b" takes five calls: the
// opening quote, a, the doubled quote, b and the closing quote.
void PlayMacroStep() {
  // A question of a step runs a modal loop whose idle work calls here
  // again: the next token waits for the answer.
  if (!g.playing || g.paused || !g.play || g.in_step) return;
  g.in_step = true;
  // Clears the flag on every way out of the function.
  struct Done {
    ~Done() { g.in_step = false; }
  } done;
  if (g.pos >= g.line.size()) {
    bool whole = true;
    if (!read_line(g.play, g.line, whole)) {
      // Asked before StopMacro, which closes the file.
      const bool failed = std::ferror(g.play) != 0;
      StopMacro();
      if (failed) warn(kTxtMacroRead);
      return;
    }
    g.pos = 0;
    g.in_string = false;
  }
  // A key action may start another macro, and begin_play then empties this line and sets the
  // position to 0. So the position is moved on before an action runs, and the line is not read
  // after it.
  const std::string& l = g.line;
  if (g.in_string) {
    const char c = l[g.pos++];
    if (c == '"') {
      if (g.pos < l.size() && l[g.pos] == '"') {
        ++g.pos;
        type_character('"');
      } else {
        g.in_string = false;
      }
      return;
    }
    type_character(static_cast<uint8_t>(c));
    return;
  }
  while (g.pos < l.size() && separator(l[g.pos])) ++g.pos;
  if (g.pos >= l.size()) return;
  const char c = l[g.pos];
  if (c == '"') {
    g.in_string = true;
    ++g.pos;
    return;
  }
  if (c == '(') {
    KeyRecord want;
    size_t end = 0;
    const std::string rest = l.substr(g.pos + 1);
    const bool ok = ParseKeyCombination(rest, want, &end);
    // Counts the "(" and everything up to its ")". With "(CTRL F1) x" the skip gives 8 in the text
    // after the parenthesis, so the position moves from 0 to 9. This also passes a combination
    // that did not parse.
    g.pos += 1 + skip_combination(rest, 0);
    if (ok)
      if (const KeyRecord* r = find_record(want)) ExecuteKeyAction(r, false, 0);
    return;
  }
  const std::string tok = gather(l, g.pos);
  if (c == '[') {
    const std::string name = upper(tok);
    if (name == "[PAUSE]") {
      // The position is already behind the token, so ToggleMacroPause resumes with the next one.
      g.paused = true;
      update_menu();
      repaint();
      return;
    }
    const int row = function_row(name);
    if (row >= 0) {
      // The token names a function, not a key, so a record is made up from the function's row and
      // carried out like one from the keyboard tables.
      KeyRecord r;
      r.cls = static_cast<uint8_t>(kbf_class(row));
      r.id = static_cast<uint8_t>(kbf_id(row));
      r.subclass = static_cast<uint8_t>(kbf_subclass(row));
      r.flags = static_cast<uint8_t>(kbf_flags(row));
      r.function = static_cast<uint16_t>(row);
      ExecuteKeyAction(&r, false, 0);
      return;
    }
    // Yes stops the macro; No passes over this word, and the next call goes on behind it.
    if (ask_yes(kTxtMacroUnknownName, tok)) StopMacro();
    return;
  }
  uint8_t ch = 0;
  if (hex_char_token(tok, ch)) {
    type_character(ch);
    return;
  }
  if (ask_yes(kTxtMacroUnknownToken, tok)) StopMacro();
}

void MacroIdle(bool ready_for_input) {
  if (!g.connected) return;
  if (!g.autoplay_done && ready_for_input) {
    // Set before the attempt, so a macro that cannot be opened is not tried, and its warning not
    // shown, at each idle pass.
    g.autoplay_done = true;
    if (!AutoPlayName().empty()) {
      empty_typeahead();
      PlayMacroFile(AutoPlayName().c_str());
    }
  }
  // Waits while vKEY still holds an action, so a token does not overtake the one before it.
  if (g.playing && !g.paused && kbd_state().vKEY.cls == 0) PlayMacroStep();
}

// ---- Recording -----------------------------------------------------------------

int StartRecording() {
  char path[260] = "";
  // GetTempFileName creates the file as well as naming it, so it has to be removed when it cannot
  // be opened.
  if (!GetTempFileName(0, "RCD", 0, path) || !(g.temp = _dos_fopen(path, "wb"))) {
    if (path[0]) _dos_remove(path);
    warn(kTxtMacroOpen);
    return kMacroNotDone;
  }
  g.temp_path = path;
  KbdState& k = kbd_state();
  k.record_line.clear();
  k.in_quote = false;
  g.since_pause = g.anything = false;
  return kMacroDone;
}

// Returns 0 when the recording is over, saved or dropped, and 1 when it goes on. StopMacro clears
// the recording flag by this result.
int SaveRecording() {
  KbdState& k = kbd_state();
  if (!g.anything) {
    drop_temp();
    k.record_line.clear();
    k.in_quote = false;
    return 0;
  }
  if (file_dialog_guard()) return 1;
  if (!k.record_line.empty()) flush_record_line();
  // Closed so that write_macro can open the file by its path and find the complete recording in
  // it.
  if (g.temp) std::fclose(g.temp);
  g.temp = nullptr;
  FileDlgBlock& b = file_dialog_block();
  b = FileDlgBlock{};
  b.directory = config_dir();
  b.name = "*.rcd";
  b.pattern = "*.rcd";
  b.extension = ".RCD";
  const int r = RunFileDialog(true, session(), g.host.language ? g.host.language() : 0);
  if (r == kFileDlgDiscard) {
    drop_temp();
    return 0;
  }
  if (r == kFileDlgSave || r == kFileDlgReplace || r == kFileDlgAppend) {
    std::string description = b.description;
    // A blank description would make a header that CheckMacroHeaderLine refuses, and the saved
    // macro could not be played.
    if (description.find_first_not_of(' ') == std::string::npos) description = text(kTxtDefaultDescription);
    if (UINT e = write_macro(b.path, r == kFileDlgAppend, description)) {
      // The recording is kept: the user can save it elsewhere.
      warn(e);
      reopen_temp();
      return 1;
    }
    drop_temp();
    return 0;
  }
  // Cancel: recording goes on.
  if (!reopen_temp()) {
    // The file cannot be continued, so the recording ends here although the user cancelled the
    // dialog.
    warn(kTxtMacroOpen);
    drop_temp();
    return 0;
  }
  return 1;
}

void RecordCursorToken(int kind) {
  static constexpr const char* kTokens[] = {"[CURUP]", "[CURDWN]", "[CURRGT]", "[FSTRGT]", "[CURLFT]", "[FSTLFT]"};
  if (!g.recording || g.paused || kind < 1 || kind > 6) return;
  KbdState& k = kbd_state();
  // Tested before the token is added: a line of 64 characters plus the longest token here, 9 with
  // its space, ends at 73, well below the player's line limit.
  if (k.record_line.size() > 64) flush_record_line();
  k.record_line += std::string(kTokens[kind - 1]) + " ";
  k.in_quote = false;
  g.since_pause = g.anything = true;
}

// ---- Commands ------------------------------------------------------------------

int StartMacroPlayback() {
  if (!g.connected) return kMacroNotAvailable;
  if (g.playing) return kMacroNotDone;
  if (g.recording) {
    warn(kTxtMacroBusy);
    return kMacroNotDone;
  }
  if (ChooseAndPlayMacro() != kMacroDone) return kMacroNotDone;
  // Done after the dialog, so that keys typed before or during it do not run in among the macro's
  // own.
  empty_typeahead();
  show_playing();
  return kMacroDone;
}

// Does not interrupt a playback: the user is told to stop it first. The flag is set after the
// temporary file is open, since the keyboard engine starts recording on it.
int BeginMacroRecording() {
  if (!g.connected) return kMacroNotAvailable;
  if (g.recording) return kMacroNotDone;
  if (g.playing) {
    warn(kTxtMacroBusy);
    return kMacroNotDone;
  }
  if (StartRecording() != kMacroDone) {
    repaint();
    return kMacroNotDone;
  }
  g.recording = true;
  g.paused = false;
  update_menu();
  repaint();
  return kMacroDone;
}

int ToggleMacroPause() {
  if (!g.connected) return kMacroNotAvailable;
  if (!g.playing && !g.recording) return kMacroNotDone;
  g.paused = !g.paused;
  // The token is written when the pause begins, not when it ends. If nothing was recorded since
  // the last one, none is added, so pausing twice in a row leaves a single [PAUSE].
  if (g.recording && g.paused && g.since_pause) {
    KbdState& k = kbd_state();
    if (k.record_line.size() > 64) flush_record_line();
    k.record_line += "[PAUSE] ";
    k.in_quote = false;
    g.since_pause = false;
  }
  update_menu();
  repaint();
  return kMacroDone;
}

int StopMacro() {
  if (!g.connected) return kMacroNotAvailable;
  if (g.playing) {
    if (g.play) std::fclose(g.play);
    g.play = nullptr;
    g.playing = false;
  }
  // When the save dialog is cancelled or the write fails, the flag stays set and recording goes
  // on, no longer paused.
  if (g.recording && SaveRecording() != 1) g.recording = false;
  g.paused = false;
  update_menu();
  repaint();
  return kMacroDone;
}

int ChooseAutoPlayMacro() {
  if (!g.connected) return kMacroNotAvailable;
  if (file_dialog_guard()) return kMacroNotDone;
  FileDlgBlock& b = file_dialog_block();
  b = FileDlgBlock{};
  const std::string current = AutoPlayName();
  // With no AutoPlay macro set, the dialog opens on the configuration directory; otherwise on the
  // current file.
  if (current.empty()) {
    b.directory = config_dir();
    b.name = "*.rcd";
  } else {
    SplitFilePath(current, b.directory, b.name);
    if (b.directory.empty()) b.directory = config_dir();
  }
  b.pattern = "*.rcd";
  b.caption = kTxtAutoPlayCaption;
  b.ok_text = kTxtAutoPlayOk;
  const int r = RunFileDialog(false, session(), g.host.language ? g.host.language() : 0);
  // Stored with its path. The choice of none clears the setting, and a cancelled dialog leaves it
  // unchanged.
  if (r == kFileDlgOk) AutoPlayName() = b.path;
  else if (r == kFileDlgNone) AutoPlayName().clear();
  else return kMacroNotDone;
  return kMacroDone;
}
