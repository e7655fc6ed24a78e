// The file transfer core's edges: message boxes, profile keys and files.
//
// The core never calls the desktop directly. Everything that shows a box,
// reads or writes an INI key or touches a file goes through the hooks here,
// so the core runs headless in tests and the program binds the real desktop
// (MessageBox, the private profile functions, the DOS file functions).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ft {

// Who owns a box: the main window, or the progress window of a run.
enum class MsgOwner : uint8_t { Main, Progress, None };
enum class MsgIcon : uint8_t { Error, Warning };
enum class MsgButtons : uint8_t { Ok, OkCancel };

enum class WriteResult : uint8_t { Ok, CannotOpen, ShortWrite };

struct Services {
  // Shows a box; returns 1 for OK, 0 for Cancel (and for a box not shown).
  int (*message)(MsgOwner owner, MsgIcon icon, MsgButtons buttons, const std::string& text);
  // Private profile string of an INI file; `def` when the key is absent.
  std::string (*profile_get)(const std::string& file, const char* section, const char* key,
                             const char* def);
  // Writes one key; false when the file cannot be written.
  bool (*profile_put)(const std::string& file, const char* section, const char* key,
                      const std::string& value);
  // WIN.INI string.
  std::string (*win_ini_get)(const char* section, const char* key, const char* def);
  // The file's bytes, at most `limit` + 1 of them (so a caller sees that a
  // file is too long without reading all of it); false when it cannot be
  // opened or read.
  bool (*read_file)(const std::string& path, std::string& bytes, size_t limit);
  // Creates or empties the file and writes the bytes.
  WriteResult (*write_file)(const std::string& path, std::string_view bytes);
};

// The services in force; the defaults reach the platform layer.
const Services& services();
void set_services(const Services& s);
void reset_services();
Services default_services();

// Shorthand for services().message.
int show_message(MsgOwner owner, MsgIcon icon, MsgButtons buttons, const std::string& text);

// printf-style formatting into a std::string (texts of the program are
// format strings with %s, %d and %lu fields).
std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ft
