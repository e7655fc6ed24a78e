// LOCRES formatting and message-box exports: formats given as texts or
// identifiers, formatted into a pool string, and boxes shown through the
// VLMUI message-box service.
#include <string>

#include "lr_internal.h"

namespace {

// Size of the block taken before the length of the result is known. It includes the NUL, so longer
// results are cut at 1275 characters.
constexpr size_t kOutputSize = 1276;

// The formatted text as a pool string, the error text after a reported
// failure, or nullptr when an INST format could be found nowhere.
char* format_positional(bool inst_mode, HINSTANCE inst, LPCSTR format, lr::ArgReader args) {
  std::string text;
  if (lr::is_id(format)) {
    WORD id = lr::id_of(format);
    if (inst_mode) {
      text = lr::load_inst_text(inst, id, LR_API_LOADSTRING);
      // Leaves before a pool block is taken, so there is nothing to give back.
      if (text.empty()) return nullptr;
    } else {
      text = lr::load_slot_text(id, LR_API_LOADSTRING);
    }
  } else {
    text = format;
  }
  char* out = lr::pool_take(kOutputSize);
  if (!out) {
    lr::report(LR_API_FORMATSTRING, LR_ERR_ALLOC, LR_HINT_MEMORY);
    return lr::error_text();
  }
  size_t len = 0;
  // The true argument turns on the type list after '@', so a translated text can reorder the
  // caller's values.
  if (lr::format_text(text, true, args, out, kOutputSize, &len) != lr::FmtStatus::Ok) {
    (void)lr::pool_give_back(out);
    lr::report(LR_API_FORMATSTRING, LR_ERR_BAD_FORMAT, LR_HINT_INSTALL);
    return lr::error_text();
  }
  // Cuts the block down to the text and its NUL: a 5-character result keeps 6 bytes. If resizing
  // fails, the full-size block is still valid and is returned instead.
  if (char* shrunk = lr::pool_resize(out, len + 1)) out = shrunk;
  return out;
}

// In mode 1 the values are read straight from ap; otherwise ap holds one pointer to the caller's
// own va_list, and reading advances that list. A null pointer there is reported as a bad format.
char* format_from(bool inst_mode, HINSTANCE inst, int mode, LPCSTR format, va_list& ap) {
  if (mode == 1) return format_positional(inst_mode, inst, format, lr::va_reader(&ap));
  va_list* list = va_arg(ap, va_list*);
  if (!list) {
    lr::report(LR_API_FORMATSTRING, LR_ERR_BAD_FORMAT, LR_HINT_INSTALL);
    return lr::error_text();
  }
  return format_positional(inst_mode, inst, format, lr::va_reader(list));
}

void release(char* s) {
  // The error text can arrive here in place of a formatted string. It does not belong to the pool,
  // so it must not be given back.
  if (s && !lr::is_error_text(s)) (void)lr::pool_give_back(s);
}

// A text or caption reference as text; `none` when it is a null caption.
std::string text_of(bool inst_mode, HINSTANCE inst, LPCSTR ref) {
  if (!ref) return {};
  if (!lr::is_id(ref)) return ref;
  WORD id = lr::id_of(ref);
  return inst_mode ? lr::load_inst_text(inst, id, LR_API_LOADSTRING)
                   : lr::load_slot_text(id, LR_API_LOADSTRING);
}

int message_box(bool inst_mode, HINSTANCE inst, HWND owner, LPCSTR text, LPCSTR caption,
                UINT style) {
  // Both strings are local copies that have to live until the box returns, because it gets bare
  // pointers into them.
  std::string body = text_of(inst_mode, inst, text);
  std::string title = text_of(inst_mode, inst, caption);
  // A null caption is passed on as null, so that "no caption" stays distinct from an empty one.
  return lr::vlmui_message_box(owner, body.c_str(), caption ? title.c_str() : nullptr, style);
}

}  // namespace

extern "C" {

LPSTR _LR_FORMATSTRING(int mode, LPCSTR format, ...) {
  if (!lr::ensure_started()) return lr::error_text();
  va_list ap;
  va_start(ap, format);
  char* out = format_from(false, 0, mode, format, ap);
  va_end(ap);
  return out;
}

LPSTR _LR_FORMATSTRINGINST(HINSTANCE inst, int mode, LPCSTR format, ...) {
  // The INST variant answers a failed start-up with null, where _LR_FORMATSTRING hands out the
  // error text.
  if (!lr::ensure_started()) return nullptr;
  va_list ap;
  va_start(ap, format);
  char* out = format_from(true, inst, mode, format, ap);
  va_end(ap);
  return out;
}

int LR_MESSAGEBOX(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  if (!lr::ensure_started()) return 0;
  return message_box(false, 0, owner, text, caption, style);
}

int LR_MESSAGEBOXINST(HINSTANCE inst, HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  if (!lr::ensure_started()) return 0;
  return message_box(true, inst, owner, text, caption, style);
}

int _LR_MESSAGEBOXPRINTF(UINT style, LPCSTR text, LPCSTR caption, UINT owner, ...) {
  if (!lr::ensure_started()) return 0;
  va_list ap;
  // The values begin after owner, the last named parameter.
  va_start(ap, owner);
  char* formatted = format_positional(false, 0, text, lr::va_reader(&ap));
  va_end(ap);
  // After a reported format failure, formatted is the error text, and the box shows that.
  int r = message_box(false, 0, static_cast<HWND>(owner), formatted, caption, style);
  release(formatted);
  return r;
}

int _LR_MESSAGEBOXPRINTFINST(HINSTANCE inst, HWND owner, LPCSTR text, LPCSTR caption,
                             UINT style, ...) {
  if (!lr::ensure_started()) return 0;
  va_list ap;
  va_start(ap, style);
  char* formatted = format_positional(true, inst, text, lr::va_reader(&ap));
  va_end(ap);
  if (!formatted) return 0;  // no text anywhere: no box
  int r = message_box(true, inst, owner, formatted, caption, style);
  // The pool string is needed only until the box returns; the caller never sees it, so it is given
  // back here.
  release(formatted);
  return r;
}

}  // extern "C"
