// What the LOCRES modules share: start-up, the slots, the reporter, the
// string pool, the safe formatter and the date and time settings.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "locres.h"
#include "win/types.h"

namespace lr {

// Text references: high bits zero = an identifier in the low 16 bits.
inline bool is_id(LPCSTR ref) { return IS_INTRESOURCE(ref); }
inline WORD id_of(LPCSTR ref) { return LOWORD(reinterpret_cast<uintptr_t>(ref)); }

// An entry bound with GetProcAddress, as the type it was exported with.
template <class F>
F proc_as(FARPROC p) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// ---- library (library.cpp)

// Runs the library start-up on first use; false while it cannot start
// (every export then answers its failure value).
bool ensure_started();
HINSTANCE own_instance();
// LOCRES's own string `id`, at most `max_len` characters; "" when missing.
std::string own_string(UINT id, int max_len);
// VLMUI services; each answers the failure result when VLMUI is absent.
void vlmui_announce(WORD template_id);
int vlmui_dialog_box(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc, bool param,
                     LPARAM init);
HWND vlmui_create_dialog(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc, bool param,
                         LPARAM init);
int vlmui_message_box(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// ---- slots (slots.cpp)

// The slot answering identifier `id`, -1 when none (or a named resource).
int find_slot(LPCSTR name);
int find_slot_id(WORD id);
HINSTANCE slot_module(int slot);
bool slot_logs(int slot);
// Frees every loaded slot library and clears the table (tests).
void reset_slots();

// ---- formatting values (format_core.cpp)

enum class Kind : uint8_t { Word, Dword, Text };
struct Value {
  Kind kind = Kind::Word;
  uint32_t num = 0;
  const char* text = nullptr;
};
inline Value word_value(uint16_t v) { return Value{Kind::Word, v, nullptr}; }
inline Value dword_value(uint32_t v) { return Value{Kind::Dword, v, nullptr}; }
inline Value text_value(const char* t) { return Value{Kind::Text, 0, t}; }

// Hands out the caller's values one at a time, in the caller's order, as
// the kind the consuming directive needs; false when it has none of that
// kind (a typed list that ran out or holds another kind).
struct ArgReader {
  void* ctx = nullptr;
  bool (*read)(void* ctx, Kind kind, Value& out) = nullptr;
};
// Reads a va_list: Word as int, Dword as DWORD, Text as const char*.
ArgReader va_reader(va_list* args);
struct ListCursor {
  std::span<const Value> values;
  size_t next = 0;
};
ArgReader list_reader(ListCursor& cursor);

enum class [[nodiscard]] FmtStatus { Ok, BadFormat };

// Formats `format` with the platform's directives into `out` (`size`
// bytes, NUL included, never more). With `positional`, an '@' ends the
// format and starts its type list. Every directive is checked against the
// value it gets before it is formatted. `len` receives the length written.
FmtStatus format_text(std::string_view format, bool positional, ArgReader args, char* out,
                      size_t size, size_t* len);

// ---- reporter (report.cpp)

void report(int api, int code, int hint, std::initializer_list<Value> values = {});
void reset_error_state();

// ---- string pool (pool.cpp)

bool pool_create();
void pool_release();
bool pool_ready();
// A string with room for `size` bytes (NUL included), or nullptr.
char* pool_take(size_t size);
// False when `s` is not a pool string in use (or the pool could not
// finish giving it back).
bool pool_give_back(char* s);
bool pool_is_string(const char* s);
// The string resized to `size` bytes (maybe moved), nullptr when the size
// cannot be had (the string is then unchanged). `s` must be a pool string.
char* pool_resize(char* s, size_t size);
// Room of a pool string, NUL included (0 for anything else).
size_t pool_room(const char* s);
// The error text, freshly written.
char* error_text();
bool is_error_text(const char* s);

// ---- texts (strings.cpp)

// The text of `id` through the slots (at most 254 characters); a slot that
// answers but lacks the text is reported as code 4 under `api`.
std::string load_slot_text(WORD id, int api);
// The caller's instance first, then the slots.
std::string load_inst_text(HINSTANCE inst, WORD id, int api);

// ---- date and time (datetime.cpp)

void read_intl_settings();
void reset_intl_settings();

// ---- menus and accelerator tables (user_seam.cpp)

HMENU load_menu(HINSTANCE inst, LPCSTR name);
HACCEL load_accelerators(HINSTANCE inst, LPCSTR name);

}  // namespace lr
