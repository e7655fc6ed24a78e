// The keyboard map file of the keyboard map editor: the vocabulary (the
// 5250 keywords with their display names, the PC key names), the function
// list the editor works on, the reader and the writer. A map the writer
// produces is what the session's keyboard-map compiler reads.
//
// DESIGN: the function list is a vector of records; record i < table_rows
// belongs to vocabulary row i for the life of the program and keeps that
// row in `row`, so removing records behind the table can never shift a
// keyword onto the wrong record. Messages and texts go through KbcUi.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace kbc {

// What the map code needs of the program around it: a language text by
// number ("" when it cannot be loaded) and a message box (MB_ style,
// answers IDOK, IDYES, IDNO, IDCANCEL).
struct KbcUi {
  virtual ~KbcUi() = default;
  virtual std::string text(unsigned id) = 0;
  virtual int box(const std::string& text, unsigned style) = 0;
};

// A text with its "%s" replaced by the arguments in order (other '%' forms
// stand as they are): language texts are never used as printf formats.
std::string FormatText(const std::string& text, std::initializer_list<std::string_view> args);
inline std::string FormatText(const std::string& text, std::string_view arg) { return FormatText(text, {arg}); }

struct KeyWord {
  std::string keyword;   // as in files: upper case, no blanks
  std::string display;   // the list's text; its first character is the marker place
};
struct PcKeyWord {
  uint16_t code = 0;
  std::string name;
};

struct Vocabulary {
  std::vector<KeyWord> words;    // AS5250KeyWords
  std::vector<PcKeyWord> keys;   // PCKeyWords
  int find_keyword(std::string_view keyword) const;   // exact; -1 none
  int find_key(unsigned code) const;                  // code without side bits; -1 none
};

// The two tables from their resource bytes; false when a table has no end.
bool ParseKeyWords(std::span<const uint8_t> data, std::vector<KeyWord>& out);
bool ParsePcKeyWords(std::span<const uint8_t> data, std::vector<PcKeyWord>& out);
// AS5250KeyWords from the keyboard library (else the language library),
// PCKeyWords from the language library.
bool LoadVocabulary(HINSTANCE language, HINSTANCE keyboard, Vocabulary& out);

enum class Kind : uint8_t { Other = 0, Function = 1, Macro = 2 };

constexpr size_t kNameMax = 99;       // a record name, marker included
constexpr int kMacroMax = 63;         // what the session's compiler takes per map

struct FunctionNode {
  std::string name;                    // marker first (functions, macros); the keyword (other)
  int index = 0;                       // line in the entry list of its mode
  Kind kind = Kind::Other;
  int row = -1;                        // vocabulary row, -1 behind the table
  std::vector<std::string> sequences;  // key sequences in the order read or added
  size_t data_length() const;          // bytes, each sequence with its NUL
};

struct KeyMapDoc {
  std::vector<FunctionNode> nodes;
  size_t table_rows = 0;
  std::vector<std::string> comments;   // the comment block, one line each
  int current = -1;                    // target of appended sequences
  int macro_count() const;
};

// One record per vocabulary row, in row order.
void CreateFunctionList(const Vocabulary& v, KeyMapDoc& doc);
// Back to the table records, each empty with a blank marker; no comments.
void ResetFunctionList(KeyMapDoc& doc);

// Registration as the reader does it (also used by the editor): the record
// becomes current; -1 when nothing could be registered.
int RegisterMacro(KeyMapDoc& doc, std::string_view name_with_blank);
int RegisterKeyword(const Vocabulary& v, KeyMapDoc& doc, std::string_view keyword, KbcUi& ui);

// Reads map text into the list and the comment block; returns the keyboard
// type found (101, 122 or 83; 101 when none).
int ReadKeyMapText(const Vocabulary& v, KeyMapDoc& doc, std::string_view text, KbcUi& ui);
// The file: -1 when it cannot be read (the list is left as it was).
int ReadKeyMapFile(const Vocabulary& v, KeyMapDoc& doc, const std::string& path, KbcUi& ui);

// The map text for keyboard type 101, 122 or 83 (0: none checked).
std::string KeyMapText(const Vocabulary& v, const KeyMapDoc& doc, int type, KbcUi& ui);
// Whether a path names a keyboard map: extension ".KBM" or "." + code.
bool IsKeyMapName(const std::string& path, const std::string& language_code);
// Writes the file through a temporary file beside it, so a failed write
// keeps the old map; false after its message (1529 bad name, 1528 cannot
// be written).
bool WriteKeyMapFile(const Vocabulary& v, const KeyMapDoc& doc, int type, const std::string& path,
                     const std::string& language_code, KbcUi& ui);

}  // namespace kbc
