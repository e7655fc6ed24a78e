// LOCRES pool-string operations: allocate, release, load a text by
// identifier, copy, concatenate and resize. Failures the caller should
// hear about are reported and answered with the error text, which every
// caller may treat as a string.
#include <cstring>
#include <string>

#include "lr_internal.h"
#include "win/resource.h"

namespace {

constexpr int kTextMax = 254;

// A stored text of the single character 0x01 stands for the empty text,
// since string tables cannot hold one.
std::string read_text(HINSTANCE module, WORD id, bool& found) {
  char buf[kTextMax + 2] = {};
  int n = LoadString(module, id, buf, kTextMax + 1);
  found = n > 0;
  if (n == 1 && buf[0] == '\x01') return {};
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// The source text of a copy or concatenation, as our own copy: the source
// may be the very string that is about to be resized.
std::string source_text(LPCSTR source, int api) {
  if (lr::is_id(source)) return lr::load_slot_text(lr::id_of(source), api);
  return source;
}

char* new_string(const std::string& text) {
  char* s = lr::pool_take(text.size() + 1);
  if (s) std::memcpy(s, text.c_str(), text.size() + 1);
  return s;
}

size_t pool_strlen(const char* s) { return strnlen(s, lr::pool_room(s)); }

}  // namespace

namespace lr {

std::string load_slot_text(WORD id, int api) {
  int slot = find_slot_id(id);
  if (slot < 0) return {};
  bool found = false;
  std::string text = read_text(slot_module(slot), id, found);
  if (!found) report(api, LR_ERR_STRING_LOAD, LR_HINT_INSTALL, {word_value(id)});
  return text;
}

std::string load_inst_text(HINSTANCE inst, WORD id, int api) {
  if (inst) {
    bool found = false;
    std::string text = read_text(inst, id, found);
    if (found) return text;
  }
  return load_slot_text(id, api);
}

}  // namespace lr

extern "C" {

LPSTR LR_ALLOCSTRING(UINT size) {
  if (!lr::ensure_started()) return nullptr;
  char* s = lr::pool_take(size ? size : 1);
  if (s) s[0] = '\0';
  return s;
}

BOOL LR_FREESTRING(LPSTR string) {
  if (!lr::ensure_started()) return FALSE;
  if (lr::is_error_text(string)) return TRUE;
  if (lr::pool_give_back(string)) return TRUE;
  lr::report(LR_API_FREESTRING, LR_ERR_DEALLOC, LR_HINT_INSTALL);
  return FALSE;
}

LPSTR LR_LOADSTRING(UINT id) {
  if (!lr::ensure_started()) return lr::error_text();
  std::string text = lr::load_slot_text(static_cast<WORD>(id), LR_API_LOADSTRING);
  if (char* s = new_string(text)) return s;
  lr::report(LR_API_LOADSTRING, LR_ERR_ALLOC, LR_HINT_MEMORY);
  return lr::error_text();
}

LPSTR LR_LOADSTRINGINST(HINSTANCE inst, UINT id) {
  if (!lr::ensure_started()) return nullptr;
  return new_string(lr::load_inst_text(inst, static_cast<WORD>(id), LR_API_LOADSTRING));
}

LPSTR LR_COPYSTRING(LPSTR* variable, LPCSTR source) {
  if (!lr::ensure_started()) return lr::error_text();
  std::string text = source ? source_text(source, LR_API_COPYSTRING) : std::string();
  char* out = nullptr;
  // A variable still holding the error text holds no string of ours.
  if (variable && *variable && !lr::is_error_text(*variable)) {
    if (!lr::pool_is_string(*variable)) {
      lr::report(LR_API_COPYSTRING, LR_ERR_BAD_BUFFER, LR_HINT_INSTALL);
      return lr::error_text();
    }
    out = lr::pool_resize(*variable, text.size() + 1);
    if (!out) {
      lr::report(LR_API_COPYSTRING, LR_ERR_REALLOC, LR_HINT_MEMORY);
      return lr::error_text();
    }
  } else {
    out = lr::pool_take(text.size() + 1);
    if (!out) {
      lr::report(LR_API_COPYSTRING, LR_ERR_ALLOC, LR_HINT_MEMORY);
      return lr::error_text();
    }
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  if (variable) *variable = out;
  return out;
}

LPSTR LR_CONCATSTRING(LPSTR* variable, LPCSTR source) {
  if (!lr::ensure_started()) return lr::error_text();
  if (!variable || !*variable) {
    lr::report(LR_API_CONCATSTRING, LR_ERR_NULL_DEST, LR_HINT_INSTALL);
    return lr::error_text();
  }
  if (!lr::pool_is_string(*variable)) {
    lr::report(LR_API_CONCATSTRING, LR_ERR_BAD_BUFFER, LR_HINT_INSTALL);
    return lr::error_text();
  }
  std::string text = source ? source_text(source, LR_API_CONCATSTRING) : std::string();
  // The text may have reported and the report may have run other code:
  // check the variable again before using it.
  if (!lr::pool_is_string(*variable)) {
    lr::report(LR_API_CONCATSTRING, LR_ERR_BAD_BUFFER, LR_HINT_INSTALL);
    return lr::error_text();
  }
  size_t have = pool_strlen(*variable);
  char* out = lr::pool_resize(*variable, have + text.size() + 1);
  if (!out) {
    lr::report(LR_API_CONCATSTRING, LR_ERR_REALLOC, LR_HINT_MEMORY);
    return lr::error_text();
  }
  std::memcpy(out + have, text.c_str(), text.size() + 1);
  *variable = out;
  return out;
}

LPSTR LR_RESIZESTRING(LPSTR* variable, UINT size) {
  if (!lr::ensure_started()) return lr::error_text();
  if (!variable || !lr::pool_is_string(*variable)) {
    lr::report(LR_API_RESIZESTRING, LR_ERR_BAD_BUFFER, LR_HINT_INSTALL);
    return lr::error_text();
  }
  char* out = lr::pool_resize(*variable, size ? size : 1);
  if (!out) {
    lr::report(LR_API_RESIZESTRING, LR_ERR_REALLOC, LR_HINT_INSTALL);
    return lr::error_text();
  }
  *variable = out;
  return out;
}

}  // extern "C"
