// Toolbar schemes: not built yet; the session has no toolbar and every
// request answers that it could not be done.
#include "scheme.h"

// Answers the whole toolbar scheme interface with fixed results: empty values, zeros, false or a
// status code, without reading the arguments. Only toolbar_setup, toolbar_reset and
// LockToolbarEditing do real work, and they share the one ToolbarState that toolbar_state() hands
// out.
std::array<uint8_t, kSchemeRecordSize> scheme_record_encode(const SchemeRecord&) { return {}; }
SchemeRecord scheme_record_decode(std::span<const uint8_t, kSchemeRecordSize>) { return {}; }
bool scheme_file_name_ok(const std::string&) { return false; }
SchemeItem scheme_item(int, int, int, int, const std::string&, const std::string&, const std::string&) { return {}; }
int scheme_item_glyph(const SchemeItem&) { return 0; }
int scheme_item_command(const SchemeItem&) { return 0; }
int scheme_item_style(const SchemeItem&) { return 0; }
std::string scheme_item_label(const SchemeItem&) { return {}; }
std::string scheme_item_description(const SchemeItem&) { return {}; }
std::string scheme_item_group(const SchemeItem&) { return {}; }
// Of the refusals, TooShort is the fixed answer; the caller's Scheme is left as it was.
SchemeFileStatus scheme_file_decode(std::span<const uint8_t>, Scheme&) { return SchemeFileStatus::TooShort; }
std::vector<uint8_t> scheme_file_encode(const Scheme&) { return {}; }
HGLOBAL scheme_block_make(const Scheme&) { return 0; }
bool scheme_block_read(HGLOBAL, Scheme&) { return false; }
// The state is built with its member defaults on the first call, and every later call returns the
// same object.
ToolbarState& toolbar_state() {
  static ToolbarState s;
  return s;
}
// Assigning a fresh object also drops the hooks and the editing lock, while references to the
// state stay valid.
void toolbar_reset() { toolbar_state() = ToolbarState{}; }
void toolbar_setup(const CfgSession& session, bool show_toolbar, bool auto_select, bool auto_size,
                   const ToolbarHooks& hooks) {
  // Only these five fields are replaced; a lock set earlier stays until toolbar_reset.
  ToolbarState& t = toolbar_state();
  t.session = session;
  t.show_toolbar = show_toolbar;
  t.auto_select = auto_select;
  t.auto_size = auto_size;
  t.hooks = hooks;
}
void CreateToolbar(HWND, bool) {}
void ReadToolbarSettings() {}
void WriteToolbarSettings() {}
void ResetToolbarScheme() {}
SchemeRecord GetSchemeRecord(const std::string&) { return {}; }
HGLOBAL LoadSchemeFile(const SchemeRecord&) { return 0; }
// 1 means the user buttons were left as they were, so a caller has nothing to write back.
int MergeUserButtons(Scheme&) { return 1; }
std::vector<SchemeItem> UserButtonItems() { return {}; }
Scheme BuildDefaultScheme(bool) { return {}; }
// The answer must not be 0, because 0 is kToolbarApplied.
int CustomizeToolbar() { return kToolbarMissing; }
HGLOBAL LoadToolbarScheme(const char*) { return 0; }
int SaveToolbarScheme(HGLOBAL) { return 0; }
int DeleteToolbarScheme(const char*) { return 0; }
void UpdateToolbarButtons() {}
void ShowToolbarState() {}
void LockToolbarEditing() { toolbar_state().editing_locked = true; }
LRESULT OnToolbarRequest(WPARAM, LPARAM) { return 0; }
void ToggleToolbar() {}
int CustomizeToolbarCommand() { return kToolbarMissing; }
std::vector<SchemeRecord> FillSchemeList() { return {}; }
bool FindMasterRecord(SchemeRecord&, const std::string&) { return false; }
bool AppendMasterRecord(const SchemeRecord&) { return false; }
std::string NewSchemeFileName() { return {}; }
LRESULT TE_MSGFILTERHOOKFUNC(int, WPARAM, LPARAM) { return 0; }
