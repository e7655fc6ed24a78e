// The keyboard map editor's model: the entry list of the current mode
// (5250 functions or macros) and the key sequences of the selected entry,
// the edits on them, the undo ring of ten steps, the unsaved-changes flag
// and the save prompt. The main window mirrors this state in its controls;
// tests drive it directly.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "kbmapfile.h"

namespace kbc {

enum : int { kModeFunctions = 1, kModeMacros = 2 };
enum : unsigned {
  kUndoSeqAdded = 0x8000,
  kUndoSeqReplaced = 0x4000,
  kUndoSeqDeleted = 0x2000,
  kUndoMacroAdded = 0x1000,
  kUndoMacroRenamed = 0x0800,
  kUndoMacroDeleted = 0x0400,
  kUndoKeyboard = 0x0200,
};
// Keyboard menu commands.
enum : int { kCmdKb101 = 20, kCmdKb83 = 21, kCmdKb122 = 22 };
constexpr size_t kUndoTextMax = 129;
constexpr size_t kSequenceMax = 80;

// Whether two key sequences are taken for the same key combination:
// the same number of keys, the same last key, and each other key of
// `existing` found among the other keys of `added`, a side-neutral key
// standing for both its copies.
bool SequencesMatch(std::string existing, std::string added);

class KeyMapEditor {
 public:
  enum class SeqOp { Add, Change, Delete };

  KeyMapEditor(const Vocabulary& vocabulary, KbcUi& ui, std::string language_code);

  // Files. Open reads the map (after the save prompt), Save writes under
  // the current name, SaveAs under a new one; false when nothing happened.
  bool Open(const std::string& path);
  bool Save();
  bool SaveAs(const std::string& path);
  // Yes/No/Cancel before a file is closed: false when the user cancelled or
  // the changes could not be written.
  bool AskSaveChanges();

  // The lists.
  void SetMode(int mode);
  void FillEntryList();
  void SelectEntry(int line);
  void SelectSequence(int line);
  const std::vector<std::string>& entry_lines() const { return entry_lines_; }
  const std::vector<std::string>& sequence_lines() const { return sequence_lines_; }
  int entry_selection() const { return entry_sel_; }
  int sequence_selection() const { return seq_sel_; }
  // The entry line of a name (compared from its second character), -1 none.
  int FindEntry(const std::string& name) const;

  // Edits.
  bool EditSequence(SeqOp op, std::string text);   // false: a duplicate refused
  void StoreMacroName(bool add, const std::string& text);
  void DeleteMacro();
  void KeyboardCommand(int command);
  void UndoLastEdit();

  int mode() const { return mode_; }
  int keyboard_type() const { return keyboard_type_; }
  bool save_enabled() const { return save_enabled_; }
  bool undo_enabled() const { return undo_enabled_; }
  bool file_open() const { return file_open_; }
  const std::string& current_file() const { return current_file_; }
  const KeyMapDoc& doc() const { return doc_; }

 private:
  struct UndoSlot {
    int mode = 0;
    unsigned action = 0;
    int entry = 0, sequence = 0;
    int command = 0;
    std::vector<std::string> held;   // a deleted macro's sequences
    bool holding = false;
    std::string text1, text2;
  };
  FunctionNode* selected_node();
  void RecordUndo(unsigned action, int entry, int sequence, const std::string* text1, const std::string* text2,
                  int command = 0, std::vector<std::string>* held = nullptr);
  void ClearUndo();
  void FillSequenceList();
  int FindSequence(const std::string& text) const;

  const Vocabulary& v_;
  KbcUi& ui_;
  std::string code_;
  KeyMapDoc doc_;
  int mode_ = kModeFunctions;
  int keyboard_type_ = 101;
  bool save_enabled_ = false;
  bool undo_enabled_ = false;
  bool file_open_ = false;
  bool undoing_ = false;
  std::string current_file_;
  std::vector<int> entries_;                 // node of each entry line
  std::vector<std::string> entry_lines_, sequence_lines_;
  int entry_sel_ = -1, seq_sel_ = -1;
  std::array<UndoSlot, 11> ring_{};
  int head_ = 0, tail_ = 0;
};

}  // namespace kbc
