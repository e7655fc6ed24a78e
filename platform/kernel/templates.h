// MENU, ACCELERATORS and DIALOG resource templates parsed into plain
// structures for the user layer (LoadMenu, LoadAccelerators, DialogBox,
// CreateDialogIndirect). Texts are converted to the ANSI code page.
//
// Each parser checks every count, string and alignment against the bytes
// it is given and answers false for a malformed template.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kernel/resfile.h"

namespace nbwin::res {

// One menu item. For MENU templates `flags` holds the item's MF_ flags as
// stored (MF_GRAYED 0x1, MF_DISABLED 0x2, MF_CHECKED 0x8, MF_POPUP 0x10,
// MF_MENUBARBREAK 0x20, MF_MENUBREAK 0x40, MF_HELP 0x4000; the end marker
// 0x80 removed); a separator has flags 0, id 0 and no text, and `separator`
// set. For MENUEX templates `type`, `state` and `help_id` hold the stored
// values and `flags` is MF_POPUP for popups.
struct MenuItem {
  uint16_t flags = 0;
  uint32_t id = 0;
  std::string text;
  bool separator = false;
  uint32_t type = 0;
  uint32_t state = 0;
  uint32_t help_id = 0;
  std::vector<MenuItem> items;  // of a popup
};

struct MenuTemplate {
  bool extended = false;  // MENUEX
  uint32_t help_id = 0;
  std::vector<MenuItem> items;
};

// FVIRTKEY 0x01, FNOINVERT 0x02, FSHIFT 0x04, FCONTROL 0x08, FALT 0x10.
struct Accelerator {
  uint8_t flags = 0;
  uint16_t key = 0;
  uint16_t cmd = 0;
};

struct DialogItem {
  uint32_t style = 0;
  uint32_t ex_style = 0;
  uint32_t help_id = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  uint32_t id = 0;
  // The control class: a predefined one by ordinal (0x80 button, 0x81
  // edit, 0x82 static, 0x83 list box, 0x84 scroll bar, 0x85 combo box), or
  // by name ("VLMCanvas"). `class_name` holds the name either way
  // ("BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX").
  uint16_t class_ordinal = 0;
  std::string class_name;
  // The text, or a resource ordinal (an icon of a static control).
  Id text;
  std::vector<uint8_t> creation_data;
};

struct DialogTemplate {
  bool extended = false;  // DIALOGEX
  uint32_t style = 0;
  uint32_t ex_style = 0;
  uint32_t help_id = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  Id menu;        // ordinal 0 and empty name: none
  Id class_name;  // the dialog's own class ("VLMDIALOG"), or none
  std::string title;
  bool has_font = false;  // DS_SETFONT
  int point_size = 0;
  int weight = 0;
  bool italic = false;
  uint8_t charset = 0;
  std::string font_name;
  std::vector<DialogItem> items;
};

bool parse_menu(std::span<const uint8_t> bytes, MenuTemplate& out);
bool parse_accelerators(std::span<const uint8_t> bytes, std::vector<Accelerator>& out);
bool parse_dialog(std::span<const uint8_t> bytes, DialogTemplate& out);

}  // namespace nbwin::res
