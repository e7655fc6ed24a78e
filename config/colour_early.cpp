// Colour tables and the colour editor: not built yet; every operation
// answers that it could not be done.
#include "colour.h"

// Stands in for the colour tables and the editor so that code written against colour.h links and
// runs. Only the conversion from components or a packed colour to a ColourElement does real work;
// the file operations report failure without touching a file, and the dialog entries do nothing.
// The state returned by colour_editor_state() therefore changes only if a caller changes it.
// colour_editor.cpp defines several of the same functions, so the two cannot be linked into one
// program.
ColourElement colour_element(int r, int g, int b) {
  ColourElement e;
  e.red = static_cast<uint16_t>(r);
  e.green = static_cast<uint16_t>(g);
  e.blue = static_cast<uint16_t>(b);
  e.packed = RGB(r, g, b);
  return e;
}
ColourElement colour_element(COLORREF c) { return colour_element(GetRValue(c), GetGValue(c), GetBValue(c)); }
int ParseHexByte(char, char) { return 0; }
std::string colour_value_text(COLORREF) { return "00 00 00 "; }
COLORREF colour_value_parse(const char*) { return 0; }
bool colour_is_near_grey(int, int, int) { return false; }
COLORREF colour_near_grey_rule(COLORREF c) { return c; }
// Clears the caller's list first, so entries from an earlier call are not taken for tables of this
// file.
ColourFileResult colour_table_names(const std::string&, std::vector<ColourTableName>& out) {
  out.clear();
  return ColourFileResult::NoFile;
}
int colour_table_count(const std::string&) { return -1; }
ColourFileResult colour_table_read(const std::string&, int, std::array<COLORREF, kColourTableColours>&) {
  return ColourFileResult::NoFile;
}
ColourFileResult colour_table_write(const std::string&, int, std::array<COLORREF, kColourElements>&) {
  return ColourFileResult::WriteFailed;
}
ColourFileResult colour_table_add(const std::string&, const std::string&, std::array<COLORREF, kColourElements>&,
                                  int&) {
  return ColourFileResult::WriteFailed;
}
bool colour_file_convert(const std::string&) { return false; }
std::string colour_delete_transform(const std::string& text, int) { return text; }
// The extern declaration in colour.h gives this array external linkage; a const at namespace scope
// would otherwise be private to its source file.
const char kColourTablesAddedKey[] = "TablesAdded";
// Answers true, so a caller that asks before deleting keeps the table.
bool IsColorTableInUse(int, const std::string&) { return true; }
void RenumberDeviceColorTables(int, const std::string&) {}
bool colour_assign_table(const std::string&, int, int) { return false; }
int colour_device_table(const std::string&, int) { return -1; }
ColourFileResult DeleteColorTableSection(const std::string&, int) { return ColourFileResult::WriteFailed; }
int OpenColourEditor(const CfgSession&) { return kColourEditorFailed; }
void SendElementColours(HWND, const std::array<ColourElement, kColourElements>&) {}
BOOL CUSTCNTLDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
BOOL SAVEDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
BOOL DELETEDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
UINT CHOOSECOLORHOOKPROC(HWND, UINT, WPARAM, LPARAM) { return 0; }
LRESULT CLRMSGFILTERHOOKFUNC(int, WPARAM, LPARAM) { return 0; }
ColourEditorState& colour_editor_state() {
  static ColourEditorState s;
  return s;
}
void SetDefaultPalette(std::array<ColourElement, kPaletteSwatches>& palette) { palette.fill({}); }
