// The join of text-assist mode to the keyboard, the painter, its key
// handlers and the conversation trace.
#include "textjoin.h"

#include <algorithm>
#include <cstring>

#include "s5250conv.h"
#include "s5250kbd.h"
#include "s5250pnt.h"
#include "text.h"
#include "textedit.h"
#include "texthnd.h"
#include "win/user.h"

namespace {

TextKey text_key(const KeyAction& a) { return TextKey{a.cls, a.id, a.subclass, a.flags}; }

// The error row written by the keyboard shows in text mode through the
// cell attributes: its attribute on the cells between the two ends.
void error_row_attributes(int first_cell, int columns, uint8_t attribute) {
  TextState& t = text_state();
  if (first_cell < 0 || columns <= 0 || first_cell + columns > t.size) return;
  const uint8_t a = attribute >= 0x20 && attribute <= 0x3F ? attribute - 0x20 : 0;
  for (int c = 0; c < columns; ++c) {
    const bool inner = c > 0 && c < columns - 1;
    t.attrs[first_cell + c] = CellAttr{static_cast<uint8_t>(inner ? a : 0), true, 0, true};
  }
  DisplayFromCodes(first_cell, columns);
  InvalidateCells(first_cell, columns);
}

// The pass-through record goes where the keyboard's own SysReq and
// Attention records go.
void queue_operator_record(std::span<const uint8_t> record) {
  KbdState& k = kbd_state();
  const size_t n = std::min(record.size(), k.oper.size());
  std::memcpy(k.oper.data(), record.data(), n);
  k.oper_length = static_cast<uint16_t>(n);
  k.oper_pending = true;
}

void drop_pending_keys() {
  KbdState& k = kbd_state();
  if (k.vKEY.cls) k.reset_while_pending = true;
  k.vKEY = KeyAction{};
  k.ring_out = k.ring_in;
  k.status_indicators = static_cast<uint8_t>((k.status_indicators & ~0x01) | 0x80);
}

void invalidate_cells(int row0, int col0, int row1, int col1) {
  const PaintState& s = paint_state();
  if (!s.window || s.cell_w <= 0 || s.cell_h <= 0) return;
  RECT r{(col0 - s.h_origin) * s.cell_w, s.toolbar_h + (row0 - s.v_origin) * s.cell_h,
         (col1 - s.h_origin) * s.cell_w, s.toolbar_h + (row1 + 1 - s.v_origin) * s.cell_h};
  InvalidateRect(s.window, &r, FALSE);
}

// Typed characters go to the editor; records and dropped keys to the
// keyboard.
constexpr TextPorts kTextPorts = {
    .type_char = [](void*, uint8_t display, uint8_t code) { (void)TypeTextChar(display, code); },
    .queue_operator_record = [](void*, std::span<const uint8_t> r) { queue_operator_record(r); },
    .drop_pending_keys = [](void*) { drop_pending_keys(); },
};

// The painter draws the text planes and moves the text cursor with its own.
constexpr PaintTextPorts kPainterPorts = {
    .text_mode = [](void*) { return TextModeIsOn(); },
    .text_view =
        [](void*, PaintTextView& v) {
          v.chars = text_display_chars();
          v.cell_attrs = text_cell_attr_bytes();
          v.columns = text_state().numCols;
          return true;
        },
    .set_text_cursor =
        [](void*, int position) {
          TextState& t = text_state();
          if (position >= 0 && position < t.size) t.TextCursor = static_cast<uint16_t>(position);
        },
};

// The keyboard hands its key actions to text-mode dispatch and its error row
// to the text planes.
constexpr KbdTextPorts kKeyboardPorts = {
    .dispatch_text_key = [](void*, const KeyAction& a) { return DispatchTextKey(text_key(a)); },
    .text_row_attributes =
        [](void*, int first_cell, int columns, uint8_t attribute) {
          error_row_attributes(first_cell, columns, attribute);
        },
    .text_key_must_wait = [](void*) { return TextKeyMustWait(text_key(kbd_state().vKEY)); },
};

// The handlers trace into the conversation's trace and print through the
// keyboard's screen print.
constexpr TextHandlerPorts kHandlerPorts = {
    .trace_text = [](void*, const char* first, const char* second) { TraceText(first, second); },
    .print_screen = [](void*) { kbd_print_screen(); },
};

}  // namespace

const TextPorts& text_join_ports() { return kTextPorts; }
const PaintTextPorts& text_join_painter_ports() { return kPainterPorts; }
const KbdTextPorts& text_join_keyboard_ports() { return kKeyboardPorts; }

void text_join_session() {
  text_install_engine_hooks();
  text_install_handlers();
  text_handler_connect_ports(&kHandlerPorts, nullptr);
  kbd_connect_text(&kKeyboardPorts, nullptr);
  text_connect_ports(&kTextPorts, nullptr);
  text_events().cells_changed.subscribe([](void*, int row0, int col0, int row1, int col1) {
    invalidate_cells(row0, col0, row1, col1);
  });
  paint_connect_text(&kPainterPorts, nullptr);
}
