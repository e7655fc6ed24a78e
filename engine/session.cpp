/*
 * Joins the interpreter's questions to the engine parts that can answer them and passes program
 * launch and resource lookup on to the program. The interpreter gets one constant table whose
 * entries keep no state and read g_program at each call. So session_connect fills g_program before
 * it hands out the table, and session_disconnect resets it last.
 */
#include "session.h"

#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pcf.h"
#include "s5250pnt.h"
#include "s5250sts.h"
#include "text.h"
#include "textedit.h"
#include "texthnd.h"

namespace {

const SessionPorts kNoProgramPorts{};

// ports is never null: with no program connected it points at the defaults, so the table entries
// call through it unchecked.
struct Program {
  const SessionPorts* ports = &kNoProgramPorts;
  void* user = nullptr;
} g_program;

constexpr S5250Ports kSessionPorts = {
    .is_iconic = [](void*) { return paint_window_iconic(); },
    .has_window = [](void*) { return paint_has_window(); },
    .text_mode_on = [](void*) { return TextModeIsOn(); },
    .parse_text_fields = [](void*, std::span<const uint8_t> fields) {
      return ParseTextFields(fields);
    },
    .operator_record_queued = [](void*) { return OperatorRecordPending(); },
    .repaint_held = [](void*) { return pcf_repaint_hold(); },
    .keys_held = [](void*) { return pcf_hold_keys(); },
    .win_exec = [](void*, const char* command_line) {
      return g_program.ports->win_exec(g_program.user, command_line);
    },
    .marker_screen_text = [](void*) { return conv_marker_screen_text(); },
    .load_rcdata = [](void*, const char* name) {
      return g_program.ports->load_rcdata(g_program.user, name);
    },
};

// The status line shows the PC file service's transfer count.
constexpr StatusPorts kStatusPorts = {
    .transfer_blocks = [](void*) { return pcf_transfer_blocks(); },
};

}  // namespace

void session_reset() {
  s5250_reset_model();
  kbd_reset();
  text_reset();
  pcf_reset();
  conv_reset();
}

void session_connect(const SessionPorts* ports, void* user) {
  // Null ports also discard user, so the default entries receive nullptr.
  g_program = {ports ? ports : &kNoProgramPorts, ports ? user : nullptr};
  s5250_connect_ports(&kSessionPorts, nullptr);
  status_connect_ports(&kStatusPorts, nullptr);
  conv_install_hooks();
  text_install_engine_hooks();
}

void session_disconnect() {
  // This also drops subscribers that session_connect did not add; they must subscribe again.
  s5250_events().clear_all();
  s5250_connect_ports(nullptr, nullptr);
  status_connect_ports(nullptr, nullptr);
  text_events().clear_all();
  // text_join_session sets these ports, the handlers' and the painter's text ports, so
  // session_connect alone does not restore them.
  text_connect_ports(nullptr, nullptr);
  text_edit_connect_ports(nullptr, nullptr);
  text_handler_connect_ports(nullptr, nullptr);
  host_events().clear_all();
  host_connect_ui(nullptr, nullptr);
  paint_connect_text(nullptr, nullptr);
  paint_connect_macros(nullptr, nullptr);
  paint_connect_ports(nullptr, nullptr);
  kbd_disconnect();
  g_program = {};
}
