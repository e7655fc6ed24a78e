// The host conversation driver: one step of the APPC half-duplex
// conversation per call, from the idle work of the message loop. Each step
// makes at most one adapter call of substance, so the window stays
// responsive; received pieces are accumulated in place in the receive
// buffer until the adapter marks the end of a record.
#include <algorithm>
#include <cstring>

#include "bindcomm.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "text.h"
#include "win/text.h"
#include "win/time.h"

namespace {

ConvSettings g_settings;
ConvState g_conv;


bool tn() { return bind_state().tn5250; }
const AdapterEntries& ad() { return bind_state().entries; }
bool iconic() { return s5250_iconic(); }

void report(int appc_kind_text, int tn_text, unsigned result) {
  ReportCommError(tn() ? 4 : 1, static_cast<unsigned>(tn() ? tn_text : appc_kind_text), 0, result);
}
void fault(unsigned appc_text, unsigned tn_text) {
  ReportCommError(2, 0, tn() ? tn_text : appc_text, 0);
}

void trace(int verb, const uint8_t* data = nullptr, uint32_t length = 0, uint32_t max = 0) {
  TraceConversationStep(verb, data, length, max);
}

// A text-assist record (reply or save) waits to be sent.
bool text_record_ready() { return !TextRecord().empty(); }

// Whether something waits to be sent.
bool something_to_send() {
  const S5250Model& m = s5250_model();
  return (!g_conv.connected && !g_conv.end_sent) || OperatorRecordPending() ||
         m.pending_response_len || m.pending_reply || text_record_ready() ||
         (m.aid && m.invited);
}

void clear_trace_buffer() {
  g_conv.trace_buffer.fill(0);
  g_conv.trace_length = 0;
}

uint32_t trace_copy_length() {
  return std::min<uint32_t>(g_conv.trace_length, kAdapterTraceBufferSize);
}

void step_reset() {
  if (!g_conv.connected) return;
  if (ad().ver) {
    VersionRecord record{};
    (void)ad().ver(record.data());
  }
  const int r = OpenHostSession();
  if (r) {
    report(1001, 1021, static_cast<unsigned>(r));
    return;
  }
  if (tn()) host_ui().ports->open_progress(host_ui().user, host_context().device);
}

enum class Sent { Nothing, End, Operator, Response, Reply, Text, TextSave, Read };

// What the display sends at this step, in order of precedence; reads the
// state and changes nothing.
Sent choose_send() {
  const S5250Model& m = s5250_model();
  if (!g_conv.connected && !g_conv.end_sent) return Sent::End;
  // The keyboard's record (error code, SysReq, attention, test request).
  if (OperatorRecordPending()) return Sent::Operator;
  if (m.pending_response_len) return Sent::Response;
  if (m.pending_reply == kReplySave && (g_conv.text_save_ready || TextModeIsOn())) {
    // Save Screen of a text screen: a text reply built before the host
    // asked for the save goes first; the save follows at a later step.
    if (!g_conv.text_save_ready && text_record_ready()) return Sent::Text;
    return Sent::TextSave;
  }
  if (m.pending_reply) return Sent::Reply;
  if (text_record_ready()) return Sent::Text;
  if (m.aid && m.invited) return Sent::Read;
  return Sent::Nothing;
}

struct Outbound {
  Sent what = Sent::Nothing;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

// The bytes of the record chosen. Only the text save is kept once built
// (until it is sent, so a busy answer sends the same bytes again); every
// other record is built afresh from the state at each step.
Outbound build_send(Sent what) {
  S5250Model& m = s5250_model();
  Outbound out{what};
  switch (what) {
    case Sent::Nothing: break;
    case Sent::End:
      // A bare header with the TERM flag.
      s5250_put_header(m.pending_response.data(), kS5250HeaderSize, 0, 0, kOpNone, 0x40);
      out.data = m.pending_response.data();
      out.length = kS5250HeaderSize;
      break;
    case Sent::Operator: {
      const std::span<const uint8_t> op = OperatorRecord();
      out.data = op.data();
      out.length = static_cast<uint32_t>(op.size());
      break;
    }
    case Sent::Response:
      out.data = m.pending_response.data();
      out.length = m.pending_response_len;
      break;
    case Sent::TextSave:
      if (!g_conv.text_save_ready && !SaveTextScreen()) {
        // A text save that cannot be built: the screen's own save, so the
        // host still gets its answer.
        return build_send(Sent::Reply);
      }
      g_conv.text_save_ready = true;
      [[fallthrough]];
    case Sent::Text:
      out.data = TextRecord().data();
      out.length = static_cast<uint32_t>(TextRecord().size());
      break;
    case Sent::Reply:
      out.length = s5250_pending_reply_record();
      out.data = m.send.data();
      break;
    case Sent::Read:
      out.length = s5250_read_reply_record();
      out.data = m.send.data();
      break;
  }
  if (out.length > 0xFFFF) out.length = 0xFFFF;
  return out;
}

// The adapter took the record: the state moves on past it.
void commit_send(const Outbound& out) {
  S5250Model& m = s5250_model();
  if (out.length) g_conv.host_turn = false;
  switch (out.what) {
    case Sent::Response: m.pending_response_len = 0; break;
    case Sent::TextSave: m.pending_reply = 0; break;
    case Sent::Reply: s5250_pending_reply_sent(); break;
    case Sent::Read:
      if (out.length) s5250_read_reply_sent();
      break;
    default: break;
  }
}

void step_send() {
  S5250Model& m = s5250_model();
  // A save emptied from outside (the text record reset) is built again.
  if (!text_record_ready()) g_conv.text_save_ready = false;
  const Outbound out = build_send(choose_send());
  const uint32_t length = out.length;
  const uint8_t* data = out.data;
  const Sent what = out.what;

  // A record not sent now stays where it is: nothing may be lost.
  const bool host_turn = g_conv.host_turn && !length;
  const bool call = (length && !g_conv.end_sent && !(!tn() && g_conv.awaiting_startup)) ||
                    (!length && !g_conv.host_rts && m.invited) || host_turn ||
                    text_record_ready();
  if (call) {
    clear_trace_buffer();
    uint8_t rts = 0;
    const AdapterResult r =
        ad().senddata(g_conv.tp_id.data(), g_conv.conversation_id, static_cast<uint16_t>(length),
                      length ? data : nullptr, &rts, &g_conv.primary, &g_conv.secondary,
                      g_conv.trace_buffer.data(), &g_conv.trace_length);
    if (r == kAdVerbFailed && g_conv.primary == kApBusy) return;
    if (tn() && r == kAdInformation &&
        (g_conv.primary == kApSentNegotiation || g_conv.primary == kApReceivedNegotiation)) {
      const bool sent = g_conv.primary == kApSentNegotiation;
      TraceVerb(sent ? kTrSendData : kTrRcvImmd, sent ? kConvSend : kConvReceive, kWrComplete,
                g_conv.trace_buffer.data(), trace_copy_length(), 0, true);
      return;
    }
    commit_send(out);
    trace(kTrSendData, length ? data : nullptr, length);
    if (!g_conv.connected) {
      g_conv.end_sent = true;
      ShowCommMessage();
    }
    if (r != kAdOk) {
      report(1011, 1031, r);
      return;
    }
    if (rts) g_conv.host_rts = true;
    if (what == Sent::Text || what == Sent::TextSave) {
      // The record is empty again and the line turns around.
      g_conv.text_save_ready = false;
      ResetTextRecord();
    }
    if (what == Sent::Operator) {
      // A text record still waiting is not dropped: it follows at the
      // next turn, so the operator's edits reach the host.
      OperatorRecordSent();
      g_conv.host_rts = true;
      if (m.keyboard_inhibited) {
        if (!(s5250_state_word(m) & kStLocked)) m.keyboard_inhibited = false;
        if (!iconic()) host_events().status_line_due();
      }
    }
  }

  // The turn.
  if (!g_conv.host_rts && !g_conv.end_sent && !g_conv.awaiting_startup) {
    const bool outstanding = m.pending_response_len || m.pending_reply || OperatorRecordPending() ||
                             m.invited || (!g_conv.connected && !g_conv.end_sent) ||
                             g_conv.host_turn;
    if (outstanding) return;
  }
  const AdapterResult r =
      ad().pprcv(g_conv.tp_id.data(), g_conv.conversation_id, &g_conv.primary, &g_conv.secondary);
  trace(kTrPrepRcv);
  g_conv.host_rts = false;
  g_conv.host_turn = false;
  if (r != kAdOk) {
    report(1007, 1027, r);
    return;
  }
  g_conv.state = kConvReceive;
  g_conv.turn_requested = false;
}

void complete_record(uint32_t length) {
  S5250Model& m = s5250_model();
  if (tn() && g_conv.awaiting_startup) {
    g_conv.awaiting_startup = false;
    if (!m.session_available) ++m.status_changes;
    m.session_available = true;
    host_events().status_line_due();
    g_conv.comm.status_text = 1480;
    g_conv.comm.major_text = g_conv.comm.minor_text = 0;
  } else if (!tn() && g_conv.awaiting_startup) {
    const int t = ParseStartupResponse(length);
    if (t) ReportCommError(3, 0, static_cast<unsigned>(t), 0);
    return;
  }
  const int h = CheckRecordHeader(g_conv.receive.data(), length);
  if (h != 0 && g_conv.connected) {
    fault(1082, 1354);
    return;
  }
  if (g_conv.connected && g_conv.state != kConvTerm) {
    InterpretRecord(std::span<const uint8_t>(g_conv.receive.data(), length));
  }
}

void step_receive() {
  // One request per receive phase: the partner keeps it until it gives the
  // turn, and repeating it every poll would flood the trace.
  if (g_conv.accumulated == 0 && something_to_send() && !g_conv.turn_requested) {
    g_conv.turn_requested = true;
    const AdapterResult r =
        ad().rts(g_conv.tp_id.data(), g_conv.conversation_id, &g_conv.primary, &g_conv.secondary);
    trace(kTrReqSend);
    if (r != kAdOk) {
      report(1011, 1031, r);
      return;
    }
  }
  const uint32_t size = static_cast<uint32_t>(g_conv.receive.size());
  if (g_conv.accumulated >= size) {
    trace(kTrRcvImmd);
    fault(1089, 1352);
    return;
  }
  uint32_t max = std::min<uint32_t>(static_cast<uint32_t>(std::max(g_settings.conv_buff_size - 48, 1)),
                                    size - g_conv.accumulated);
  max = std::min<uint32_t>(max, 0xFFFF);
  clear_trace_buffer();
  uint16_t got = 0;
  uint8_t what = kWrOther, rts = 0;
  const AdapterResult r = ad().rcvimmd(
      g_conv.tp_id.data(), g_conv.conversation_id, kFillLogicalRecord, static_cast<uint16_t>(max),
      g_conv.receive.data() + g_conv.accumulated, &got, &what, &rts, &g_conv.primary,
      &g_conv.secondary, g_conv.trace_buffer.data(), &g_conv.trace_length);
  if (rts) g_conv.host_rts = true;
  g_conv.what_received = what;
  const uint8_t* piece = g_conv.receive.data() + g_conv.accumulated;
  if (r != kAdOk) {
    const uint16_t p = g_conv.primary;
    const bool nothing = tn() ? (r == kAdInformation && (p == kApNoDataYet || p == kApSentNegotiation ||
                                                          p == kApReceivedNegotiation))
                              : (r == kAdVerbFailed && (p == kApNoDataYet || p == kApBusy));
    if (nothing) {
      if (tn() && (p == kApSentNegotiation || p == kApReceivedNegotiation) && g_conv.trace_length) {
        const bool sent = p == kApSentNegotiation;
        TraceVerb(sent ? kTrSendData : kTrRcvImmd, sent ? kConvSend : kConvReceive, kWrComplete,
                  g_conv.trace_buffer.data(), trace_copy_length(), 0, true);
      } else {
        trace(kTrRcvNoData);
      }
      return;
    }
    const bool end = tn() ? (r == kAdTcpFailure && p == kApDeallocNormal)
                          : (g_conv.end_sent && r == kAdVerbFailed && (p == 6 || p == kApDeallocNormal));
    if (end) {
      trace(kTrRcvImmd, nullptr, 0, max);
      CloseConversation();
      return;
    }
    if (tn() && r == kAdConnected) {
      g_conv.connect_notice = true;
      ShowCommMessage();
      return;
    }
    trace(kTrRcvImmd, nullptr, 0, max);
    report(1009, 1029, r);
    return;
  }
  // A piece longer than asked for has already crossed the limit the
  // adapter was given: never taken, the conversation ends with an error.
  if (got > max) {
    trace(kTrRcvImmd, nullptr, 0, max);
    fault(1089, 1352);
    return;
  }
  trace(kTrRcvImmd, got ? piece : nullptr, got, max);
  switch (what) {
    case kWrData: fault(1081, 1353); break;
    case kWrComplete: {
      const uint32_t length = got + g_conv.accumulated;
      g_conv.accumulated = 0;
      complete_record(length);
      break;
    }
    case kWrIncomplete: g_conv.accumulated += got; break;
    case kWrConfirm: g_conv.state = kConvConfirm; break;
    case kWrConfirmSend: g_conv.state = kConvCfmSend; break;
    case kWrConfirmDealloc: g_conv.state = kConvCfmDeal; break;
    case kWrSend:
      g_conv.turn_requested = false;
      g_conv.state = kConvSend;
      g_conv.host_turn = true;
      break;
    default: fault(1083, 1355); break;
  }
}

void step_confirm() {
  const AdapterResult r = ad().confirmed(g_conv.tp_id.data(), g_conv.conversation_id,
                                         &g_conv.primary, &g_conv.secondary);
  trace(kTrConfirmed);
  if (r != kAdOk) {
    report(1003, 1023, r);
    return;
  }
  g_conv.state = g_conv.state == kConvConfirm ? kConvReceive
                 : g_conv.state == kConvCfmSend ? kConvSend
                                                : kConvTerm;
}

void end_conversation(uint16_t dealloc_type, uint16_t tp_type) {
  if (ad().dealloc) {
    (void)ad().dealloc(g_conv.tp_id.data(), g_conv.conversation_id, dealloc_type, &g_conv.primary,
                       &g_conv.secondary);
  }
  if (ad().tpended) (void)ad().tpended(g_conv.tp_id.data(), tp_type, &g_conv.primary, &g_conv.secondary);
  g_conv.tp_id.fill(0);
  g_conv.conversation_id = 0;
  // A text record still waiting belonged to the conversation that ended.
  if (text_record_ready()) ResetTextRecord();
  g_conv.text_save_ready = false;
  g_conv.connected = g_conv.awaiting_startup = g_conv.end_sent = false;
  g_conv.host_turn = g_conv.host_rts = g_conv.connect_notice = g_conv.turn_requested = false;
  if (OperatorRecordPending()) OperatorRecordSent();  // it belonged to the conversation that ended
  g_conv.accumulated = 0;
  S5250Model& m = s5250_model();
  m.pending_response_len = 0;
  m.invited = 0;
  m.pending_reply = 0;
  host_ui().ports->close_progress(host_ui().user);
  g_conv.state = kConvReset;
  ResetPresentationSpace();
  trace(kTrDealloc);
}

}  // namespace

ConvSettings& conv_settings() { return g_settings; }
ConvState& conv_state() { return g_conv; }

const char* conv_marker_screen_text() {
  // Read once per language library.
  static HINSTANCE loaded_from = 0;
  static std::string text;
  if (loaded_from != host_context().language || text.empty()) {
    loaded_from = host_context().language;
    text = host_text(992);
  }
  return text.empty() ? nullptr : text.c_str();
}

void conv_install_hooks() {
  S5250Events& ev = s5250_events();
  ev.end_requested.subscribe([](void*) { g_conv.state = kConvTerm; });
  ev.fault.subscribe([](void*, int kind, int text_id) {
    ReportCommError(kind, 0, static_cast<unsigned>(text_id), 0);
    g_conv.state = kConvTerm;
  });
  ev.comm_message_due.subscribe([](void*) { ShowCommMessage(); });
  // A sent text record turns the line around: the host gets the turn.
  text_events().record_sent.subscribe([](void*) { g_conv.host_rts = true; });
}

void conv_reset() {
  g_settings = ConvSettings{};
  g_conv = ConvState{};
  trace_reset_context();
}

void conv_reset_all() {
  conv_reset();
  conv_install_hooks();
}

void ResetConversation() { end_conversation(kDeallocAbnormal, kTpEndedFailure); }

void ReportCommError(int kind, unsigned operation_text, unsigned information_text, unsigned result) {
  const std::optional<CommDialog> dialog =
      comm_record_error(kind, operation_text, information_text, result);
  if (g_conv.state != kConvTerm && g_conv.state != kConvReset) ResetConversation();
  if (dialog) host_ui().ports->comm_dialog(host_ui().user, *dialog);
}
void CloseConversation() { end_conversation(kDeallocNormal, kTpEndedNormal); }

uint16_t PumpConversation() {
  const HostUiConnection& ui = host_ui();
  const uint32_t now = GetTickCount();
  if (trace_on() && nb_tick_elapsed(g_conv.flash_time, now) > 500) {
    ui.ports->flash_caption(ui.user, true);
    g_conv.flash_time = now;
  }
  if (g_conv.state < kConvSend || g_conv.state > kConvCfmDeal) {
    g_conv.step_noted = false;
  } else {
    if (!g_conv.step_noted) {
      g_conv.step_noted = true;
      g_conv.step_time = now;
      return 0;
    }
    const int delay = std::clamp(g_settings.appc_delay, 0, 1000);
    // Steps are paced only when a delay is configured: with data in hand
    // the next step runs on the next idle pass, not a clock tick later.
    if (delay > 0 && nb_tick_elapsed(g_conv.step_time, now) <= static_cast<uint32_t>(delay)) return 0;
    g_conv.step_time = now;
  }
  if (tn() && ui.ports->progress_cancelled(ui.user) && !g_conv.connect_notice) {
    ui.ports->close_progress(ui.user);
    ui.ports->toggle_connection(ui.user);
    return 0;
  }
  // With no adapter bound there is no conversation to drive.
  if (!ad().senddata) return 0;
  switch (g_conv.state) {
    case kConvTerm: break;
    case kConvReset: step_reset(); break;
    case kConvSend: step_send(); break;
    case kConvReceive: step_receive(); break;
    case kConvConfirm: case kConvCfmSend: case kConvCfmDeal: step_confirm(); break;
    default: fault(1084, 1356); break;
  }
  return 0;
}

void ShowCommMessage() {
  const bool awaited_or_sent = g_conv.awaiting_startup || g_conv.end_sent;
  if (g_conv.connected && !awaited_or_sent) return;
  unsigned id;
  bool with_host = false;
  if (!awaited_or_sent) {
    if (g_conv.connected) return;
    id = 1090;
  } else if (tn()) {
    with_host = true;
    if (g_conv.connect_notice) {
      host_ui().ports->close_progress(host_ui().user);
      id = 1099;
    } else {
      id = g_conv.connected ? 1098 : 1100;
    }
  } else {
    id = g_conv.connected ? 1091 : 1093;
  }
  S5250Model& m = s5250_model();
  const int cols = m.columns;
  const int row = std::clamp<int>(m.error_row, 1, m.rows);
  const int start = (row - 1) * cols;
  if (start + cols > kS5250PsSize || cols < 2) return;
  std::memset(m.ps.data() + start, 0x00, static_cast<size_t>(cols));
  m.ps[start] = 0x22;
  m.ps[start + cols - 1] = 0x27;
  if (m.attribute_plane) {
    std::memset(m.attribute_plane + start, m.host_to_pc[0x22], static_cast<size_t>(cols));
    m.attribute_plane[start + cols - 1] = m.host_to_pc[0x27];
  }
  ++m.ps_changes;
  std::string text = host_text(id);
  if (with_host && !text.empty()) {
    char out[1100];
    wsprintf(out, text.c_str(), g_conv.host_name.c_str());
    text = out;
  }
  for (size_t i = 0; i < text.size() && static_cast<int>(i) + 1 < cols - 1; ++i)
    m.ps[start + 1 + i] = AsciiToHost(static_cast<uint8_t>(text[i]));
  m.geometry_flags |= 0x01;
  if (!iconic()) host_events().window_due();
}
