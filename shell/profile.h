// The session profile reader of the display emulator: the [Common],
// [Display] and [Device<n>] keys of NB400.INI, the translation file, the
// monochrome and colour attribute files, the adapter binding, the typeahead
// buffer and the administrator restrictions, plus two small services of
// window sizing (PadWithBlanks, the menu-bar wrap measurement).
//
// DESIGN: one module state (profile_state()) holding where the files are,
// the language library for messages and the profile read (SessionProfile).
// The reader fills the engine's model (translation tables, the settings the
// interpreter reads) and keeps everything else in SessionProfile, from which
// the start-up hands each part its settings. Every message the reader shows
// is also kept in the state, so callers and tests see why a read failed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <windows.h>

constexpr int kProfileMaxDevice = 32;
constexpr int kProfilePathMax = 79;
constexpr int kAttrRows = 32;
constexpr int kPaletteSize = 16;
constexpr int kVDevEntries = 32;
constexpr int kVDevBlockSize = 360;
constexpr int kMenuWrapEntries = 8;

using AttrRow = std::array<uint8_t, 5>;   // font, foreground, background, column separator, blink
using AttrRows = std::array<AttrRow, kAttrRows>;
using Palette = std::array<COLORREF, kPaletteSize>;

enum class CfgType : uint8_t { Automatic, VController, VDevList };
enum : uint8_t { kCopyText = 0x01, kCopyBitmap = 0x02 };
enum : uint8_t { kCopyOptCr = 0x01, kCopyOptTab = 0x02 };
enum : uint8_t {
  kPasteNewLine = 0x01, kPasteSpace = 0x02, kPasteTab = 0x04, kPastePosition = 0x08,
  kPasteFldExit = 0x10,
};

struct SessionProfile {
  // [Common] and [Display].
  bool passthru = false;
  int tcp_cnv_buf_size = 1024, tcp_cnv_buf_num = 27, tcp_max_buf_num = 12, tcp_timeout = 200;
  int conv_buff_size = 1968;
  int appc_delay = 0;
  int keyboard_type = 0;
  std::string host_kbid = "USB";
  std::array<uint8_t, 4> host_kbid_ebcdic{};
  uint8_t column_sep_char = 183;
  std::array<uint8_t, 3> chrid_charset_ebcdic{}, chrid_codepage_ebcdic{};
  int chrid_charset = 697, chrid_codepage = 37;
  std::string keyboard_profile;           // the keyboard map file
  std::string pcfile_drives = "C";        // drives the host's PC file requests may reach
  // The adapter binding.
  uint16_t comm_binding_id = 3;
  uint16_t comm_type = 0;
  uint16_t companion = 0;
  std::array<uint8_t, 10> adapter_work{};
  bool tn5250 = false;
  // Tables.
  std::string translation_file;
  std::array<uint8_t, 256> host_to_pc{}, pc_to_host{};
  std::string mono_file, colour_file, colour_table;
  AttrRows mono_rows{}, colour_rows{};
  Palette mono_fg{}, mono_bg{}, colour_fg{}, colour_bg{};
  bool off_screen_grey = false;
  // [Device<n>].
  bool active = false;
  std::string title;
  uint8_t device_caps = 0;                // 0x80 27 x 132, 0x40 colour
  bool other_editor = false;              // TextEditor set and not TEXTASSIST
  int key_buff_size = 4000;
  bool has_window_rect = false;
  RECT window_rect{};                     // x, y, width, height as stored
  int font_w = 0, font_h = 0;             // 0: the default cell
  bool show_attr = false, blink = false;
  bool use_color = false;
  char use_color_key = 'A';               // 'Y', 'N' or 'A' as set, so a save can keep "A"
  int show_type = 1;
  bool save_settings = true, show_menu = true, show_toolbar = true;
  bool auto_select = true, auto_size = true;
  bool pos_display_mouse = false;
  std::string autoplay;
  char hllapi_name = 0;                   // 0: no short name
  bool copy_prompt = false, paste_prompt = false;
  uint8_t copy_type = kCopyText | kCopyBitmap;
  uint8_t copy_opt = kCopyOptCr;
  uint8_t paste_opt = kPasteFldExit;
  bool trace = false;
  bool hotspots_defined = true, hotspots_undefined = true, hotspots_dblclicks = true;
  int hotspot_mode = 2;                   // 2 shared table, 3 the session's own file
  std::string hotspots_file;
  std::string tcp_host;
  std::string system;                     // PC characters
  std::vector<uint8_t> system_ebcdic;
  uint16_t tcp_port = 23;
  CfgType cfg_type = CfgType::Automatic;
  std::string virt_ctrlr;
  std::vector<uint8_t> virt_ctrlr_ebcdic;
  std::vector<std::string> vdevs;         // the virtual device names, in key order
  std::array<uint8_t, 8> lu_alias{}, local_tp{}, plu_alias{}, mode{}, remote_tp{};
  std::array<uint8_t, 10> user_id{}, password{};
  // The APPC names as read (PC characters), for the conversation driver,
  // which converts them itself.
  std::string lu_alias_text, local_tp_text, plu_alias_text, mode_text, user_id_text, remote_tp_text;
  int rcv_buff_size = 6144;               // [Display] APPCRcvBuffSize, checked by the conversation
  bool auto_signon = false;               // AutoSignOn and its names
  std::string signon_user, signon_menu, signon_program, signon_library;
  std::string password_stored;            // APPCPassword as stored
  bool password_unreadable = false;       // the stored value did not unscramble
  bool prompt_logon = true;
};

struct ProfileMessage {
  UINT text_id = 0;                       // 0 for the "ColorTable!!" box
  std::string text;
  bool warning_only = false;              // the read went on
};

struct ProfileHooks {
  void (*close_start_logo)() = nullptr;
  // The keyboard's typeahead ring resized to this many entries; false: no memory.
  bool (*typeahead_sized)(int entries) = nullptr;
  // Pending key action, macro playback, pause and recording state and the
  // macro text buffer cleared.
  void (*clear_key_state)() = nullptr;
  // Colours of the display (GetDeviceCaps NUMCOLORS when empty).
  int (*display_colours)() = nullptr;
  // The adapter load (LoadAdapterLibrary when empty); 1 bound / 0.
  int (*load_adapter)(uint16_t binding_id) = nullptr;
};

struct ProfileState {
  int device = 1;
  std::string config_dir;                 // DOS path of the configuration directory
  std::string ini_file;                   // DOS path of the file; "" = config_dir\NB400.INI
  std::string program_dir;                // DOS path of the program directory ("" = the running program's)
  HINSTANCE language = 0;
  std::string caption = "NB400DSP";
  SessionProfile profile;
  std::vector<ProfileMessage> messages;
  HGLOBAL typeahead = 0;                  // KeyBuffSize x 6 + 6 bytes
  HGLOBAL vdev_block = 0;                 // 360 bytes
  HMENU kept_menu = 0;                    // the menu bar taken away by Object3 = 2
  bool menu_removed = false;
  std::array<uint16_t, kMenuWrapEntries> menu_wrap{};
  ProfileHooks hooks;
};

ProfileState& profile_state();
// Frees the blocks and resets the state (hooks included).
void profile_reset();
// The configuration file: ini_file, else configuration directory + "NB400.INI".
std::string profile_ini_path();

// 1 read / 0 failed (a message has been shown and kept). A successful
// read also hands the parts their settings (ApplySessionProfile).
int ReadSessionProfile();
// The profile read into the conversation settings, the painter's display
// profile and the engine's configuration.
void ApplySessionProfile();
int BindCommAdapter(const char* section);
int ProbeEarlyLoadAdapter();
// 0 / 1 (no memory).
int AllocTypeahead();

// Restrictions on the session window's menus and its toolbar (the child
// with control id 101, when there is one). Locking toolbar editing belongs
// to the toolbar schemes (config/scheme.h): ToolbarNotAvailable tells the
// caller to lock it there.
enum class [[nodiscard]] RestrictionResult { Applied, ToolbarNotAvailable };
void ApplyMenuRestrictions(HWND window);
RestrictionResult ApplyToolbarRestrictions(HWND window);
// The session window's toolbar child; 0 when it has none.
HWND session_toolbar(HWND window);

void PadWithBlanks(char* text, int length);
void PadWithBlanks(std::string& text, size_t length);
void MeasureMenuWrap(HWND window);
void MeasureMenuTitle(HMENU menu, HDC dc, int position, int* width);
// The wrap table from the title widths, blank width s and dialog base unit b.
std::array<uint16_t, kMenuWrapEntries> menu_wrap_table(std::span<const int> widths, int s, int b);

// Readers of single values, shared with tests and the replay tool.
// [Common] DevList: device numbers 1-32 in list order (blanks, commas, tabs
// and line ends separate; other entries and repeats are skipped).
std::vector<int> parse_dev_list(const std::string& text);
bool parse_xlate_row(const char* text, std::array<uint8_t, 16>& out);
bool parse_attr_row(const char* text, AttrRow& out);
bool parse_colour(const char* text, COLORREF& out);
