// What the colour editor and the toolbar schemes need to know of the display
// session they serve: its window, the language library and the directories.
// The display program fills one record at session start and hands it over.
#pragma once

#include <string>

#include <windows.h>

struct CfgSession {
  HWND session = 0;           // the session window; its word 0 holds the device number
  HINSTANCE language = 0;     // the language library (texts, dialogs, glyph strip)
  std::string config_dir;     // DOS path of the configuration directory, ending in '\'
  std::string program_dir;    // DOS path of the program directory, ending in '\'
  std::string language_code;  // the language library's extension, for help file names
  std::string caption;        // the program caption
  int device = 0;             // 0: read from word 0 of the session window
};

// The device number of the session: `device`, else word 0 of its window.
int cfg_session_device(const CfgSession& s);
// config_dir + "NB400.INI".
std::string cfg_session_ini(const CfgSession& s);
