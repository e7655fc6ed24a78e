// The reader of Win32 .res files (as windres writes them) and the raw
// resource access the user and GDI layers build on.
//
// A .res file is a run of entries: DWORD data size, DWORD header size,
// type and name (each 0xFFFF + WORD ordinal, or a NUL-ended UTF-16
// string), DWORD-aligned, then data version, memory flags, language,
// version and characteristics, then the data, DWORD-aligned. The first
// entry is the empty 32-byte signature. Every field is checked against
// the file's size; a malformed file parses to failure, never past its end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "win/types.h"

namespace nbwin::res {

// A type or name as stored: an ordinal, or a string in the ANSI code page.
struct Id {
  uint16_t ordinal = 0;  // 0 when `name` is used
  std::string name;
};

struct Entry {
  Id type;
  Id name;
  uint16_t language = 0;
  uint16_t memory_flags = 0;
  size_t offset = 0;  // of the data within the image
  size_t size = 0;
};

struct File {
  std::vector<uint8_t> image;
  std::vector<Entry> entries;
};

enum class [[nodiscard]] Status { Ok, NotRes, Malformed, TooLarge };

// True when the bytes begin with the 32-byte .res signature.
bool has_signature(std::span<const uint8_t> bytes);
// Parses a whole .res image; `out` holds the entries on Ok.
Status parse(std::vector<uint8_t> image, File& out);
// Reads and parses a file (host path).
Status load(const std::string& host_path, File& out);

// A query name or type as the desktop's calls pass it: MAKEINTRESOURCE(n),
// "#n", or a string (compared ignoring case).
Id query_id(LPCSTR p);
bool matches(const Id& stored, const Id& query);
// The first entry of that type and name, or nullptr.
const Entry* find(const File& file, const Id& type, const Id& name);

// The bytes of a resource of a module (NULL = the running program); empty
// when there is none. Valid while the module stays loaded.
std::span<const uint8_t> raw(HINSTANCE instance, LPCSTR name, LPCSTR type);
// The .res file of a module, or nullptr (code modules may have none).
// Implemented by the module table.
const File* module_file(HINSTANCE instance);
// Called by the module table just before a module goes: drops the
// resource handles and loaded blocks that belong to it.
void module_released(HINSTANCE instance);
// Parts of the desktop that keep objects made from a module's resources
// (loaded icons) are told when the module goes, before its resources.
using ModuleReleasedFn = void (*)(HINSTANCE instance);
void on_module_released(ModuleReleasedFn fn);
void off_module_released(ModuleReleasedFn fn);

}  // namespace nbwin::res
