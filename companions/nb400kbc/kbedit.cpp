// The keyboard map editor's model: lists, sequence and macro edits, the
// undo ring, saving and the save prompt.
#include "kbedit.h"

#include <algorithm>
#include <cctype>

#include "win/dialog.h"

namespace kbc {

namespace {

// Keeps an open keyboard map as plain state that a window can mirror. Opening a file fills the
// document's nodes; the list functions derive from them the entry lines of the current mode and
// the sequences of the selected entry, and edits change the node first and then copy it back into
// those lines. Sequence edits, renames and macro deletion work on the current selection, which
// must be set beforehand and which rebuilding the entry list clears. Edits record steps in a ring,
// and undo replays the opposite edit through the same methods with recording turned off.
std::vector<std::string> split_blanks(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    size_t b = s.find(' ', at);
    if (b == std::string::npos) b = s.size();
    // Leading blanks and runs of blanks give no empty key.
    if (b > at) out.push_back(s.substr(at, b - at));
    at = b + 1;
  }
  return out;
}

// Control characters go along with the blanks. The cast matters: as plain signed char, bytes from
// 0x80 up would be negative and be cut too.
std::string trim_right(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.pop_back();
  return s;
}

std::string bounded(const std::string& s) { return s.size() > kUndoTextMax ? s.substr(0, kUndoTextMax) : s; }

bool side(char c) { return c == 'L' || c == 'R'; }

// The first character of a function or macro name is a marker, '*' when it has no sequences, so
// names are compared without it. An empty name is passed through because substr(1) would throw on
// it.
std::string tail(const std::string& name) { return name.empty() ? name : name.substr(1); }

}  // namespace

// The order of the arguments matters, since a side-neutral key is treated differently in the
// existing and the new sequence. "CTRL F1" against a new "LCTRL F1" matches: same last key, and
// "LCTRL" is "CTRL" behind a side letter.
bool SequencesMatch(std::string a, std::string b) {
  if (!a.empty() && a.back() == ' ') a.pop_back();
  if (!b.empty() && b.back() == ' ') b.pop_back();
  // Cheap rejection before splitting: with single blanks between keys, a different number of
  // blanks means a different number of keys. An empty text matches nothing.
  if (a.empty() || b.empty() || std::count(a.begin(), a.end(), ' ') != std::count(b.begin(), b.end(), ' ')) {
    return false;
  }
  a = trim_right(a);
  b = trim_right(b);
  std::vector<std::string> ka = split_blanks(a), kb = split_blanks(b);
  // The last key has to be the same in both, while the keys before it may stand in any order.
  if (ka.empty() || kb.empty() || ka.back() != kb.back()) return false;
  if (ka.size() == 1 || kb.size() == 1) return ka.size() == kb.size();
  // The last keys are already known to be equal, so only the keys held before them remain to be
  // looked up.
  ka.pop_back();
  kb.pop_back();
  // Keys are compared whole: "C" is no part of "LCTRL".
  for (size_t i = ka.size(); i-- > 0;) {
    const std::string& k = ka[i];
    bool found = false;
    for (size_t j = 0; j < kb.size() && !found; ++j) {
      const std::string& t = kb[j];
      // Either the same key, or the existing side-neutral key met by its left or right copy in the
      // new sequence.
      found = t == k || (t.size() == k.size() + 1 && side(t[0]) && t.compare(1, std::string::npos, k) == 0);
      // A side copy in the existing sequence and the side-neutral key in
      // the new one, unless that key opens it.
      found = found || (j > 0 && k.size() > 1 && side(k[0]) && t == k.substr(1));
    }
    if (!found) return false;
  }
  return true;
}

// The vocabulary and the UI are held by reference and must outlive the editor. The function list
// is built here, but the lists stay empty until Open succeeds, because SetMode refuses to work
// without an open file.
KeyMapEditor::KeyMapEditor(const Vocabulary& vocabulary, KbcUi& ui, std::string language_code)
    : v_(vocabulary), ui_(ui), code_(std::move(language_code)) {
  CreateFunctionList(v_, doc_);
}

bool KeyMapEditor::Open(const std::string& path) {
  ClearUndo();
  // The prompt comes before the read because reading replaces the document; Cancel or a failed
  // save leaves the map as it was.
  if (save_enabled_ && !AskSaveChanges()) return false;
  std::string name = path;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!IsKeyMapName(name, code_)) {
    const std::string t = ui_.text(1529);
    if (!t.empty()) ui_.box(FormatText(t, code_), MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    return false;
  }
  // A file that cannot be read gives -1 before the document is reset, so the map opened earlier
  // and its name stay in place.
  const int type = ReadKeyMapFile(v_, doc_, name, ui_);
  if (type < 0) {
    const std::string t = ui_.text(1530);
    if (!t.empty()) ui_.box(FormatText(t, name), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  keyboard_type_ = type;
  // Set directly, since SetMode would refuse while no file is open yet. The new document then
  // needs its entry list rebuilt.
  mode_ = kModeFunctions;
  FillEntryList();
  current_file_ = name;
  file_open_ = true;
  save_enabled_ = false;
  undo_enabled_ = false;
  return true;
}

bool KeyMapEditor::Save() {
  if (!file_open_) return false;
  // The flag of unsaved changes clears only once the map is written.
  if (!WriteKeyMapFile(v_, doc_, keyboard_type_, current_file_, code_, ui_)) return false;
  save_enabled_ = false;
  return true;
}

bool KeyMapEditor::SaveAs(const std::string& path) {
  if (!file_open_) return false;
  std::string name = path;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string old = current_file_;
  // Save writes under current_file_, so the new name is put there first and the old one comes back
  // if writing fails.
  current_file_ = name;
  if (Save()) return true;
  current_file_ = old;
  return false;
}

bool KeyMapEditor::AskSaveChanges() {
  if (!save_enabled_) return true;
  const std::string t = ui_.text(1524);
  const int answer = t.empty() ? IDNO : ui_.box(t, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
  // Cancel stops the caller; No lets it go on and leaves the unsaved flag set.
  if (answer == IDCANCEL) return false;
  // Yes writes under the current name, the file the title bar shows.
  if (answer == IDYES && file_open_) return Save();
  return true;
}

void KeyMapEditor::SetMode(int mode) {
  if (!file_open_ || (mode != kModeFunctions && mode != kModeMacros)) return;
  mode_ = mode;
  FillEntryList();
}

// Rebuilds the lines from the nodes of the current mode and drops both selections. Node positions
// shift when a macro is erased, so this has to run after such a change before entries_ is used
// again.
void KeyMapEditor::FillEntryList() {
  entries_.clear();
  entry_lines_.clear();
  sequence_lines_.clear();
  entry_sel_ = seq_sel_ = -1;
  const Kind want = mode_ == kModeFunctions ? Kind::Function : Kind::Macro;
  for (size_t i = 0; i < doc_.nodes.size(); ++i) {
    FunctionNode& f = doc_.nodes[i];
    if (f.kind != want) continue;
    // The marker is written into the document itself, not only into the displayed line.
    if (f.sequences.empty() && !f.name.empty()) f.name[0] = '*';
    f.index = static_cast<int>(entry_lines_.size());
    // entries_ runs parallel to entry_lines_: line n of the list shows node entries_[n].
    entries_.push_back(static_cast<int>(i));
    entry_lines_.push_back(f.name);
  }
}

// The pointer goes into doc_.nodes and is no longer valid once a node is added or erased.
FunctionNode* KeyMapEditor::selected_node() {
  if (entry_sel_ < 0 || static_cast<size_t>(entry_sel_) >= entries_.size()) return nullptr;
  return &doc_.nodes[static_cast<size_t>(entries_[static_cast<size_t>(entry_sel_)])];
}

// A line outside the list means no selection, and the sequence list is then emptied.
void KeyMapEditor::SelectEntry(int line) {
  entry_sel_ = line >= 0 && static_cast<size_t>(line) < entry_lines_.size() ? line : -1;
  FillSequenceList();
}

void KeyMapEditor::FillSequenceList() {
  sequence_lines_.clear();
  seq_sel_ = -1;
  if (const FunctionNode* f = selected_node()) sequence_lines_ = f->sequences;
}

void KeyMapEditor::SelectSequence(int line) {
  seq_sel_ = line >= 0 && static_cast<size_t>(line) < sequence_lines_.size() ? line : -1;
}

int KeyMapEditor::FindEntry(const std::string& name) const {
  for (size_t i = 0; i < entry_lines_.size(); ++i) {
    if (tail(entry_lines_[i]) == tail(name)) return static_cast<int>(i);
  }
  return -1;
}

int KeyMapEditor::FindSequence(const std::string& text) const {
  for (size_t i = 0; i < sequence_lines_.size(); ++i) {
    if (sequence_lines_[i] == text) return static_cast<int>(i);
  }
  return -1;
}

// Works on the selected entry and does nothing without one. The result is false only when the user
// answers No to the duplicate question.
bool KeyMapEditor::EditSequence(SeqOp op, std::string text) {
  FunctionNode* f = selected_node();
  if (!f) return true;
  if (op == SeqOp::Delete) {
    if (seq_sel_ < 0) return true;
    const std::string old = sequence_lines_[static_cast<size_t>(seq_sel_)];
    // Recorded while the selection is still valid, since the lines below reset it.
    RecordUndo(kUndoSeqDeleted, entry_sel_, seq_sel_, nullptr, &old);
    auto it = std::find(f->sequences.begin(), f->sequences.end(), old);
    if (it != f->sequences.end()) f->sequences.erase(it);
    if (f->sequences.empty() && !f->name.empty()) f->name[0] = '*';
    entry_lines_[static_cast<size_t>(entry_sel_)] = f->name;
    sequence_lines_ = f->sequences;
    seq_sel_ = -1;
    save_enabled_ = true;
    return true;
  }
  text = trim_right(text);
  if (text.size() > kSequenceMax) text.resize(kSequenceMax);
  // A key combination that is already assigned is a question, not an error.
  const std::string question = ui_.text(1508);
  // The search covers functions, macros and other keywords alike, and the selected entry too. The
  // question comes once for each match until one is answered No; without a message text the key
  // combination is accepted unasked.
  for (const FunctionNode& other : doc_.nodes) {
    for (const std::string& s : other.sequences) {
      if (!SequencesMatch(s, text)) continue;
      // Only functions and macros have their first character dropped for display.
      const std::string name = other.kind == Kind::Other ? other.name : tail(other.name);
      if (!question.empty() && ui_.box(FormatText(question, {text, name}), MB_YESNO | MB_ICONEXCLAMATION) == IDNO) {
        return false;
      }
    }
  }
  // Blank input ends here without a change; an empty text matches no sequence, so no question was
  // asked either.
  if (text.empty()) return true;
  save_enabled_ = true;
  if (op == SeqOp::Change && seq_sel_ >= 0) {
    const std::string old = sequence_lines_[static_cast<size_t>(seq_sel_)];
    RecordUndo(kUndoSeqReplaced, entry_sel_, seq_sel_, &old, &text);
    // Equal copies within the entry are all replaced, not just the selected one.
    for (std::string& s : f->sequences) {
      if (s == old) s = text;
    }
  } else {
    f->sequences.push_back(text);
    RecordUndo(kUndoSeqAdded, entry_sel_, static_cast<int>(f->sequences.size() - 1), nullptr, &text);
  }
  // The entry now has a sequence, so its '*' marker goes.
  if (!f->name.empty() && f->name[0] == '*') f->name[0] = ' ';
  entry_lines_[static_cast<size_t>(entry_sel_)] = f->name;
  sequence_lines_ = f->sequences;
  seq_sel_ = FindSequence(text);
  return true;
}

// Adds a macro or renames the selected one, in macro mode only. The name is cut to kSequenceMax
// and its ASCII letters are put in upper case before it is compared.
void KeyMapEditor::StoreMacroName(bool add, const std::string& text) {
  if (!file_open_ || mode_ != kModeMacros) return;
  std::string upper = text.substr(0, std::min(text.size(), kSequenceMax));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper.empty()) return;
  const std::string name = "*" + upper;
  auto refuse = [&](unsigned id) {
    const std::string t = ui_.text(id);
    if (!t.empty()) ui_.box(FormatText(t, upper), MB_OK | MB_ICONINFORMATION);
  };
  for (const FunctionNode& f : doc_.nodes) {
    // A new macro may not take the name of any node, whereas a rename is checked against macros
    // alone.
    if (tail(f.name) != upper || (!add && f.kind != Kind::Macro)) continue;
    refuse(1511);
    // Shows the user the macro that already holds the name.
    if (f.kind == Kind::Macro) SelectEntry(f.index);
    return;
  }
  save_enabled_ = true;
  if (add) {
    // The session's compiler takes at most 63 macros per map.
    if (doc_.macro_count() >= kMacroMax) {
      refuse(1512);
      return;
    }
    FunctionNode f;
    f.name = name.substr(0, kNameMax);
    f.kind = Kind::Macro;
    doc_.nodes.push_back(std::move(f));
    // The new node is last in the document, so the present number of lines is the line it gets
    // when the list is rebuilt.
    RecordUndo(kUndoMacroAdded, static_cast<int>(entry_lines_.size()), 0, nullptr, &name);
    FillEntryList();
    SelectEntry(FindEntry(name));
    return;
  }
  FunctionNode* f = selected_node();
  if (!f) return;
  const std::string old = f->name;
  // The marker in front is kept: " COPY" renamed to PASTE becomes " PASTE", and "*COPY" becomes
  // "*PASTE".
  const std::string renamed = (old.empty() ? std::string("*") : old.substr(0, 1)) + upper;
  RecordUndo(kUndoMacroRenamed, entry_sel_, 0, &old, &renamed);
  f->name = renamed.substr(0, kNameMax);
  entry_lines_[static_cast<size_t>(entry_sel_)] = f->name;
}

void KeyMapEditor::DeleteMacro() {
  FunctionNode* f = selected_node();
  if (!f || f->kind != Kind::Macro) return;
  const size_t node = static_cast<size_t>(entries_[static_cast<size_t>(entry_sel_)]);
  // Records of the vocabulary are never removed: the writer pairs them with its rows.
  if (node < doc_.table_rows) return;
  // A copy, because RecordUndo moves the vector away into the undo slot.
  std::vector<std::string> held = f->sequences;
  const std::string name = f->name;
  RecordUndo(kUndoMacroDeleted, entry_sel_, static_cast<int>(f->data_length()), nullptr, &name, 0, &held);
  doc_.nodes.erase(doc_.nodes.begin() + static_cast<std::ptrdiff_t>(node));
  if (doc_.current == static_cast<int>(node)) doc_.current = -1;
  FillEntryList();
  save_enabled_ = true;
}

void KeyMapEditor::KeyboardCommand(int command) {
  const int type = command == kCmdKb101 ? 101 : command == kCmdKb83 ? 83 : command == kCmdKb122 ? 122 : 0;
  if (!type || !file_open_) return;
  if (type != keyboard_type_) {
    // Undo goes back to the keyboard that was checked before.
    const int back = keyboard_type_ == 101 ? kCmdKb101 : keyboard_type_ == 83 ? kCmdKb83 : kCmdKb122;
    keyboard_type_ = type;
    RecordUndo(kUndoKeyboard, 0, 0, nullptr, nullptr, back);
  }
  save_enabled_ = true;
}

void KeyMapEditor::RecordUndo(unsigned action, int entry, int sequence, const std::string* text1,
                              const std::string* text2, int command, std::vector<std::string>* held) {
  // During undo the edits run through the usual methods; without this check each step back would
  // be recorded as a new one.
  if (undoing_) return;
  UndoSlot& s = ring_[static_cast<size_t>(head_)];
  s.mode = mode_;
  s.action = action;
  s.entry = entry;
  s.sequence = sequence;
  s.command = command;
  s.holding = held != nullptr;
  s.held = held ? std::move(*held) : std::vector<std::string>{};
  if (text1) s.text1 = bounded(*text1);
  if (text2) s.text2 = bounded(*text2);
  // head_ is the next free slot and tail_ the oldest step, equal when the ring is empty. One of
  // the eleven slots therefore stays free, which gives ten steps. With tail_ at 0, the eleventh
  // step goes into slot 10, head_ wraps to 0 and tail_ moves on to 1, dropping the oldest.
  head_ = (head_ + 1) % static_cast<int>(ring_.size());
  if (head_ == tail_) {
    tail_ = (tail_ + 1) % static_cast<int>(ring_.size());
    ring_[static_cast<size_t>(head_)].held.clear();
    ring_[static_cast<size_t>(head_)].holding = false;
  }
  undo_enabled_ = true;
}

void KeyMapEditor::ClearUndo() {
  for (UndoSlot& s : ring_) s = UndoSlot{};
  head_ = tail_ = 0;
  undo_enabled_ = false;
}

void KeyMapEditor::UndoLastEdit() {
  if (head_ == tail_) return;
  // Adding the size before subtracting keeps the index from going negative: from 0 it steps back
  // to 10.
  head_ = (head_ + static_cast<int>(ring_.size()) - 1) % static_cast<int>(ring_.size());
  UndoSlot s = std::move(ring_[static_cast<size_t>(head_)]);
  ring_[static_cast<size_t>(head_)] = UndoSlot{};
  undoing_ = true;
  // The recorded line numbers belong to the list of that mode. A keyboard change applies in both
  // modes and needs no switch.
  if (s.mode != mode_ && s.action != kUndoKeyboard) SetMode(s.mode);
  switch (s.action) {
    case kUndoSeqAdded:
      SelectEntry(s.entry);
      // Looked up by its text, as its position in the list may have changed since.
      SelectSequence(FindSequence(s.text2));
      EditSequence(SeqOp::Delete, {});
      break;
    case kUndoSeqReplaced:
      SelectEntry(s.entry);
      SelectSequence(FindSequence(s.text2));
      // Without a selected sequence, EditSequence would take a Change for an Add and append the
      // old text.
      if (seq_sel_ >= 0) EditSequence(SeqOp::Change, s.text1);
      break;
    case kUndoSeqDeleted:
      SelectEntry(s.entry);
      // The sequence comes back at the end of the list, not at its former place.
      EditSequence(SeqOp::Add, s.text2);
      break;
    case kUndoMacroAdded:
      SelectEntry(FindEntry(s.text2));
      DeleteMacro();
      break;
    case kUndoMacroRenamed:
      SelectEntry(FindEntry(s.text2));
      StoreMacroName(false, tail(s.text1));
      break;
    case kUndoMacroDeleted:
      StoreMacroName(true, tail(s.text2));
      // The macro is created again without sequences, then each held one is added. The entry is
      // selected by name, for its line may differ from the one it had.
      for (const std::string& seq : s.held) {
        SelectEntry(FindEntry(s.text2));
        EditSequence(SeqOp::Add, seq);
      }
      break;
    case kUndoKeyboard:
      KeyboardCommand(s.command);
      break;
    default:
      break;
  }
  if (head_ == tail_) undo_enabled_ = false;
  undoing_ = false;
}

}  // namespace kbc
