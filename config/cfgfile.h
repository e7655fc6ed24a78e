// NB400.INI, the one configuration file of the suite: its keys with their
// defaults and limits, value helpers, the DevList codec, the language
// table of the language library, the defaults writer, the auto sign-on
// keys and the gateway client's Remote value.
//
// DESIGN: no state (but a test's keyboard type). Every access goes through the profile functions with
// the file's DOS path, so programs running side by side see each other's
// writes at once; the limits are those of the readers' buffers.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

constexpr int kCfgMaxDevices = 32;
constexpr int kCfgTitleMax = 63;

// ---- Values -------------------------------------------------------------------
// The value (cut at `limit` characters), or `def` when the key is missing.
std::string cfg_get(const std::string& file, const char* section, const char* key, int limit,
                    const char* def = "");
int cfg_get_int(const std::string& file, const char* section, const char* key, int def);
// false when the file could not be written.
bool cfg_put(const std::string& file, const char* section, const char* key, const std::string& value);
bool cfg_delete_key(const std::string& file, const char* section, const char* key);
bool cfg_delete_section(const std::string& file, const char* section);
// Yes/No values: the first character upper-cased, else the default.
bool cfg_yes(std::string_view value, bool def);
const char* cfg_yes_no(bool yes);
std::string cfg_upper(std::string text);
bool cfg_iequal(std::string_view a, std::string_view b);
// "Device<n>".
std::string cfg_device_section(int device);
// Each '?' becomes the next character of the code, until the code ends.
std::string cfg_fill_pattern(std::string pattern, std::string_view code);
// The directory of a DOS path, with its backslash ("C:\CFG\NB400.INI" -> "C:\CFG\").
std::string cfg_directory_of(const std::string& path);

// ---- Keys -----------------------------------------------------------------------
// One key of the file: its section ("Device" stands for every [Device<n>]),
// the default a reader takes when it is missing, the longest value a reader
// takes, and whether the value is a file-name pattern whose "??" is the
// language code.
struct CfgKeyRule {
  const char* section;
  const char* key;
  const char* reader_default;
  int limit;
  bool pattern;
};
std::span<const CfgKeyRule> cfg_schema();
// The rule of a key (section "Device7" finds the "Device" rules); nullptr
// for a key the file does not define.
const CfgKeyRule* cfg_rule(std::string_view section, std::string_view key);
// A key read by its rule: cut at the limit, the reader default when missing,
// and a pattern filled with `code` when one is given.
std::string cfg_read(const std::string& file, const std::string& section, const char* key,
                     std::string_view code = {});

// ---- DevList --------------------------------------------------------------------
// Device numbers in list order. Any character that is not a digit separates
// them; 0, numbers above 32 and repeats are skipped; at most 32 are kept.
std::vector<int> cfg_parse_dev_list(std::string_view text);
// Each number followed by one blank.
std::string cfg_format_dev_list(std::span<const int> devices);
std::vector<int> cfg_read_dev_list(const std::string& file);
bool cfg_write_dev_list(const std::string& file, std::span<const int> devices);

// ---- Language table ------------------------------------------------------------
// The rows of RCDATA "CfgLang" of the language library: 46 bytes each.
struct CfgLangRow {
  std::string description;
  std::string code;        // two letters
  std::string host_kbid;
  int charset = 0, codepage = 0;
};
constexpr int kCfgLangRowSize = 46;
std::vector<CfgLangRow> cfg_parse_lang_table(std::span<const uint8_t> data);
std::vector<CfgLangRow> cfg_lang_table(HINSTANCE language);
const CfgLangRow* cfg_find_lang(const std::vector<CfgLangRow>& rows, std::string_view code);

// ---- Defaults writer -----------------------------------------------------------
// 0 done / 1 failed (DEFAULT.INI or its DistLanguage missing, the file not
// writable). Fills only keys that read back empty; the attribute files and
// the keyboard map those keys name are copied beside the file when missing.
int WriteDefaultConfig(const char* program_dir, const char* config_file, HWND owner, const char* caption);
// The keyboard type the desktop reports, for the default keyboard map; a
// test may set it (0 = ask the desktop).
void cfg_set_keyboard_type(int type);

// ---- Auto sign-on ---------------------------------------------------------------
struct AutoSignOnValues {
  bool on = false;
  std::string user, menu, library, program;   // 10 characters each, as typed
};
AutoSignOnValues cfg_read_auto_signon(const std::string& file, int device);
bool cfg_write_auto_signon(const std::string& file, int device, const AutoSignOnValues& v);

// ---- Gateway client: WIN.INI [Wnap] Remote ---------------------------------------
constexpr int kWnapServerMax = 15;
// Remote holds gateway servers when its second character (its first, when it
// has one) is a backslash; an empty Remote is a name.
bool wnap_is_server_list(std::string_view remote);
// The first and second server of a server list (each without blanks).
void wnap_split_servers(std::string_view remote, std::string& first, std::string& second);
// "\\first", and " \\second" when there is one.
std::string wnap_join_servers(std::string_view first, std::string_view second);
