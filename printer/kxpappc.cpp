// The printer's host conversation: state machine, start-up request and
// response, record checks, replies, error reports and the trace.
#include "kxpappc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "win/time.h"
#include "win/user.h"

namespace {

// The one conversation of the process. Every function below works on it directly, so they are not
// reentrant across threads, and prt_conv() hands callers this same object.
PrtConv g;

// Bytes 0 and 1 hold the big-endian record length (0x000A is 10, the array size) and bytes 2 and 3
// the 0x12A0 type that CheckPrinterRecord() also demands. Byte 9 is a slot: TakePrinterRecord()
// overwrites it in the session's copy.
constexpr uint8_t kAckTemplate[10] = {0x00, 0x0A, 0x12, 0xA0, 0x01, 0x02, 0x04, 0x00, 0x00, 0x00};
constexpr uint8_t kErrTemplate[14] = {0x00, 0x0E, 0x12, 0xA0, 0x01, 0x02, 0x08,
                                      0x80, 0x00, 0x01, 0x08, 0x11, 0x02, 0x00};
constexpr uint8_t kEndTemplate[10] = {0x00, 0x0A, 0x12, 0xA0, 0x40, 0x00, 0x04, 0x00, 0x00, 0x00};

// The invariant characters of the EBCDIC code pages, for text the printer's
// own table cannot give back.
struct Inv {
  char c;
  uint8_t e;
};
constexpr Inv kInvariant[] = {
    {' ', 0x40}, {'.', 0x4B}, {'<', 0x4C}, {'(', 0x4D}, {'+', 0x4E}, {'&', 0x50}, {'*', 0x5C},
    {')', 0x5D}, {';', 0x5E}, {'-', 0x60}, {'/', 0x61}, {',', 0x6B}, {'%', 0x6C}, {'_', 0x6D},
    {'>', 0x6E}, {'?', 0x6F}, {':', 0x7A}, {'\'', 0x7D}, {'=', 0x7E}, {'"', 0x7F},
};

uint32_t now() { return g.clock ? g.clock() : GetTickCount(); }

// Id 0 means "no text", which lets the error fields use 0 for unset. Without a text callback the
// result is an empty string as well.
std::string text(unsigned id) { return id && g.text ? g.text(id) : std::string(); }

uint8_t to_ebcdic(uint8_t c) {
  if (c >= 'A' && c <= 'I') return static_cast<uint8_t>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<uint8_t>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<uint8_t>(0xE2 + (c - 'S'));
  if (c >= 'a' && c <= 'i') return static_cast<uint8_t>(0x81 + (c - 'a'));
  if (c >= 'j' && c <= 'r') return static_cast<uint8_t>(0x91 + (c - 'j'));
  if (c >= 's' && c <= 'z') return static_cast<uint8_t>(0xA2 + (c - 's'));
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
  for (const Inv& i : kInvariant)
    if (static_cast<uint8_t>(i.c) == c) return i.e;
  // Variant characters ($, #, @ and the national letters) through the
  // printer's table read backwards.
  for (int e = 0x41; e < 256; ++e)
    if (g.settings.from_ebcdic[static_cast<size_t>(e)] == c) return static_cast<uint8_t>(e);
  return 0x6F;  // '?'
}

// `n` characters of text, cut and blank-padded, in EBCDIC.
void put_ebcdic(uint8_t* at, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) at[i] = i < s.size() ? to_ebcdic(static_cast<uint8_t>(s[i])) : 0x40;
}

std::string pad(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// Record fields are big-endian whatever the byte order of the machine: 0x12A0 is stored as 12 A0.
void put16(uint8_t* at, unsigned v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v);
}

unsigned get16(const uint8_t* at) { return static_cast<unsigned>(at[0] << 8 | at[1]); }

// Entries are four bytes, a little-endian code and then a little-endian text id: 03 00 10 04 maps
// code 3 to text 0x0410. The code 0xFEDC matches everything, so entries after it are never
// reached. An incomplete entry at the end is ignored, and 0 means no text was found.
unsigned lookup_major(uint16_t code) {
  const auto& t = g.majmsg;
  for (size_t at = 0; at + 4 <= t.size(); at += 4) {
    const unsigned c = static_cast<unsigned>(t[at] | t[at + 1] << 8);
    if (c == code || c == 0xFEDC) return static_cast<unsigned>(t[at + 2] | t[at + 3] << 8);
  }
  return 0;
}

// Works like lookup_major() with six-byte entries: a 32-bit code, a 16-bit text id and 0xFEDCBA98
// as the catch-all.
unsigned lookup_minor(uint32_t code) {
  const auto& t = g.minmsg;
  for (size_t at = 0; at + 6 <= t.size(); at += 6) {
    const uint32_t c = static_cast<uint32_t>(t[at]) | static_cast<uint32_t>(t[at + 1]) << 8 |
                       static_cast<uint32_t>(t[at + 2]) << 16 | static_cast<uint32_t>(t[at + 3]) << 24;
    if (c == code || c == 0xFEDCBA98u) return static_cast<unsigned>(t[at + 4] | t[at + 5] << 8);
  }
  return 0;
}

// Adapter calls: an entry point the adapter lacks is an adapter failure.
constexpr AdapterResult kNoEntry = kAdInternal;
// Without an adapter this yields an empty table, so callers need only test the single entry they
// want and never the adapter pointer.
const AdapterEntries& ad() {
  static const AdapterEntries none{};
  return g.adapter ? *g.adapter : none;
}

// Gives the turn to the host. The state is left alone; the caller moves to kPcReceive only when
// the result is kAdOk.
AdapterResult pprcv() {
  return ad().pprcv ? ad().pprcv(g.tp_id.data(), g.conversation, &g.primary, &g.secondary) : kNoEntry;
}

void menu(PrtMenuState s) {
  if (g.ui.menu_state) g.ui.menu_state(s);
}

bool host_deallocated(uint16_t primary) { return primary >= 6 && primary <= 9; }

// Merges the replies the interpreter asked for since the last step.
void take_interpreter_replies() { g.pending |= scs::take_pending_send(); }

// A record accepted: the interpreter gets it as soon as it has taken the
// one before.
void post_held_record() {
  // Only Busy keeps the record held; any other status releases it and is not reported. While it is
  // held, g.rx must stay untouched, which step_receive() ensures by reading nothing.
  if (!g.record_held) return;
  const auto st = scs::post_record(std::span<const uint8_t>(g.rx.data(), g.record_length), g.id.host_release);
  if (st != scs::Status::Busy) g.record_held = false;
}

// Indexed by verb number in WriteConversationTrace(), so the order must match the kTv constants.
// Slot 0 serves verbs outside 1 to 15. kStates is indexed by g.state in the same way.
const char* const kVerbs[] = {"unknown    ", "ALLOCATE   ", "CONFIRM    ", "CONFIRMED  ", "DEALLOC    ",
                              "FLUSH      ", "GETATTRS   ", "PREPRECV   ", "RECVIMMD   ", "RECVWAIT   ",
                              "REQTOSEND  ", "SENDDATA   ", "SENDERROR  ", "RCV-NODAT  ", "CLOSEPM-AUTO",
                              "CLOSEPM-TIME"};
const char* const kStates[] = {"TERM      ", "RESET     ", "SEND      ", "RECEIVE   ",
                               "CONFIRM   ", "CFRMSEND  ", "CFRMDEAL  "};

const char* what_word(uint8_t w) {
  switch (w) {
    case 0:
    case 2: return "WhatRCVD=Incomplete data  ";
    case 1: return "WhatRCVD=Complete data    ";
    case 3: return "WhatRCVD=Confirm/Receive  ";
    case 4: return "WhatRCVD=Confirm/Send     ";
    case 5: return "WhatRCVD=Confirm/Dealloc  ";
    case 6: return "WhatRCVD=Send             ";
    default: return "";
  }
}

void beep3() {
  for (int i = 0; i < 3; ++i) MessageBeep(0);
}

}  // namespace

PrtConv& prt_conv() { return g; }

// Replaces settings, adapter and callbacks along with the state. No adapter call is made, so a
// conversation still open there is not deallocated by this.
void prt_conv_reset() { g = PrtConv{}; }

// Replies are bits, so asking twice for the same one before it goes out sends it once. step_send()
// later sends them one per step.
void prt_request_reply(uint8_t bit) { g.pending |= bit; }

// The tens digit picks the letter and the units digit follows in EBCDIC: device 27 gives 0xE4
// 0xF7, "U7". Devices from 40 up stay on the last letter, so 45 gives "V5" just as 35 does.
std::array<uint8_t, 2> prt_session_tag(int device) {
  const int tens = std::clamp(device / 10, 0, 3);
  const uint8_t letters[4] = {0xE2, 0xE3, 0xE4, 0xE5};  // S T U V
  return {letters[tens], static_cast<uint8_t>(0xF0 + device % 10)};
}

// Splits at the first slash, library first: "QGPL/MYQ" gives queue "MYQ" and library "QGPL", each
// cut or blank-padded to 10. A blank setting selects QSYSOPR, and a name without a slash is looked
// up through *LIBL.
void prt_split_msgq(const std::string& msgq_in, std::string& queue, std::string& library) {
  std::string m = msgq_in;
  while (!m.empty() && m.back() == ' ') m.pop_back();
  if (m.empty()) {
    queue = pad("QSYSOPR", 10);
    library = pad("*LIBL", 10);
    return;
  }
  const size_t slash = m.find('/');
  if (slash == std::string::npos) {
    queue = pad(m, 10);
    library = pad("*LIBL", 10);
  } else {
    queue = pad(m.substr(slash + 1), 10);
    library = pad(m.substr(0, slash), 10);
  }
}

int BuildPrinterStartupRecord() {
  auto& b = g.startup;
  // Offsets that are not written below go out as zero, so the clearing matters when a second
  // session uses another model.
  b.fill(0);
  // Three nested headers, each a length followed by a type. Every length counts from its own first
  // byte to the end of the record, so each is four less than the one around it; all follow from
  // kPcStartupLength.
  put16(&b[0], kPcStartupLength);
  put16(&b[2], 0x12F5);
  put16(&b[4], kPcStartupLength - 4);
  put16(&b[6], 0x12E2);
  put16(&b[8], kPcStartupLength - 8);
  put16(&b[10], 0x12A0);
  b[12] = 0x01;
  const uint8_t fixed[7] = {0x05, 0x10, 0x01, 0x00, 0x00, 0x00, 0x23};
  std::memcpy(&b[14], fixed, sizeof fixed);
  const PrtConvSettings& s = g.settings;
  put_ebcdic(&b[21], s.vdev1, 10);
  // Any model other than 5219 and 3812 is announced as a 5224.
  const char* type = "5224";
  const char* model = "0002";
  if (s.model == scs::kModel5219) {
    type = "5219";
    model = "  D1";
  } else if (s.model == scs::kModel3812) {
    type = "3812";
    model = "0001";
  }
  put_ebcdic(&b[31], type, 4);
  put_ebcdic(&b[35], model, 4);
  put_ebcdic(&b[39], "", 4);
  put16(&b[55], 0x0026);
  b[57] = 0xD7;
  if (s.model != scs::kModel5224) put_ebcdic(&b[58], "011", 3);
  // For a 5224 both this byte and the three at offset 58 stay zero. On a 3812 the value depends on
  // the autocut setting; a 5219 has one fixed value.
  if (s.model == scs::kModel3812) b[68] = s.autocut ? 0xC1 : 0xC3;
  else if (s.model == scs::kModel5219) b[68] = 0xC3;
  std::string queue, library;
  prt_split_msgq(s.msgq, queue, library);
  put_ebcdic(&b[69], queue, 10);
  put_ebcdic(&b[79], library, 10);
  const auto tag = prt_session_tag(s.device);
  b[89] = tag[0];
  b[90] = tag[1];
  put16(&b[91], 0x0300);
  return kPcStartupLength;
}

// Returns 0 when the conversation is allocated, 102 when the logon was not completed, 1013 when
// the transaction program could not be started, or else the adapter's result. Success does not yet
// mean a session: session_up is set only once PumpPrinterConversation() has received and accepted
// the start-up response.
int OpenPrinterSession() {
  g.busy = true;
  g.pending = 0;
  g.fill = 0;
  g.record_held = false;
  // Fresh copies are needed because TakePrinterRecord() patches byte 9 of the acknowledge and
  // error replies during a session.
  std::memcpy(g.ack.data(), kAckTemplate, sizeof kAckTemplate);
  std::memcpy(g.err.data(), kErrTemplate, sizeof kErrTemplate);
  std::memcpy(g.end.data(), kEndTemplate, sizeof kEndTemplate);
  g.trace_created = g.last_no_data = false;
  g.id = PrtIdentity{};
  // A new conversation starts from a clean record of its errors.
  g.error = PrtErrorFields{};
  g.failed = false;
  (void)scs::take_pending_send();
  // Together with the discarded take_pending_send() above, this keeps replies and input of an
  // earlier session from entering the new one.
  scs::reset_input();
  const PrtConvSettings& s = g.settings;
  g.ebcdic_user = g.ebcdic_password = "";
  std::string user = s.user_id, password = s.password;
  if (s.prompt_logon && s.signon_kind == kPcSignonSna) {
    // The pump does nothing in kPcTerm, so pumping while the logon dialog is up makes no adapter
    // calls. The former state returns as soon as the dialog closes.
    const uint8_t saved = g.state;
    g.state = kPcTerm;
    std::string partner = s.plu_alias;
    if (const size_t blank = partner.find(' '); blank != std::string::npos) partner.resize(blank);
    const int r = g.ui.signon ? g.ui.signon(partner, user, password) : 0;
    g.state = saved;
    // Only 101 goes on. A missing signon callback counts as 0 and therefore also ends here, before
    // anything was started at the adapter.
    if (r != 101) {
      g.busy = g.awaiting = g.ending = false;
      return 102;
    }
  }
  if (s.signon_kind == kPcSignonSna) {
    // Sized first because put_ebcdic() writes through a raw pointer and needs all 10 bytes to
    // exist.
    g.ebcdic_user.resize(10);
    g.ebcdic_password.resize(10);
    put_ebcdic(reinterpret_cast<uint8_t*>(g.ebcdic_user.data()), pad(user, 10), 10);
    put_ebcdic(reinterpret_cast<uint8_t*>(g.ebcdic_password.data()), pad(password, 10), 10);
  }
  const int length = BuildPrinterStartupRecord();
  // A nonzero id means the transaction program was started earlier. EndPrinterConversation() keeps
  // the id, so a later session skips this call; a failed start zeroes it so that the next attempt
  // tries again.
  const bool no_tp = std::all_of(g.tp_id.begin(), g.tp_id.end(), [](uint8_t b) { return b == 0; });
  if (no_tp) {
    const std::string lu = pad(s.lu_alias, 8), tp = pad(s.local_tp, 8);
    const AdapterResult r =
        ad().tpstarted ? ad().tpstarted(lu.c_str(), tp.c_str(), g.tp_id.data(), &g.primary, &g.secondary) : kNoEntry;
    if (r != kAdOk) {
      g.tp_id.fill(0);
      g.busy = false;
      // This one combination of codes is passed up as it is, so the caller can tell it from other
      // start failures, which all become 1013.
      if (s.signon_kind == kPcSignonSna && r == kAdVerbFailed && g.primary == 1 && g.secondary == 3) return r;
      return 1013;
    }
  }
  std::string partner, tp_name, mode;
  const char* p_partner = nullptr;
  const char* p_mode = nullptr;
  const char* p_password = nullptr;
  const char* p_user = nullptr;
  if (s.signon_kind == kPcSignonSna) {
    partner = pad(s.plu_alias, 8);
    // Taken over as eight raw bytes without conversion, unlike the mode name below, which is
    // converted to EBCDIC.
    tp_name.assign(reinterpret_cast<const char*>(s.remote_tp.data()), 8);
    mode.resize(8);
    put_ebcdic(reinterpret_cast<uint8_t*>(mode.data()), pad(s.mode.empty() ? "QPCSUPP" : s.mode, 8), 8);
    p_partner = partner.c_str();
    p_mode = mode.c_str();
    p_password = g.ebcdic_password.c_str();
    p_user = g.ebcdic_user.c_str();
  } else {
    tp_name = std::string("\x30\xF0\xF0\xF9", 4);
    // An empty or "*DEFAULT" system leaves the partner pointer null. Mode, user and password are
    // null too on this path.
    if (!s.system.empty() && s.system != "*DEFAULT") {
      partner = s.system;
      p_partner = partner.c_str();
    }
  }
  const AdapterResult r =
      ad().allocate ? ad().allocate(g.window, g.tp_id.data(), 1000, kConvTypeBasic, kSyncConfirm, p_partner,
                                    tp_name.c_str(), p_mode, p_password, p_user, static_cast<uint16_t>(length),
                                    g.startup.data(), &g.conversation, &g.primary, &g.secondary)
                    : kNoEntry;
  WriteConversationTrace(kTvAllocate, g.startup.data(), length);
  if (r != kAdOk) {
    g.busy = false;
    return r;
  }
  g.state = kPcSend;
  // This flag steers the next steps: step_send() turns the line round at once, and step_receive()
  // reads the first complete record as the start-up response instead of print data.
  g.awaiting = true;
  g.busy = false;
  g.rts_sent = false;
  g.host_rts = 0;
  return 0;
}

// Returns -2 for a bad length, -1 for another record type, otherwise the high four bits of byte 4,
// so 0x12 gives 0x10. The length is tested first because g.rx can still hold bytes of an earlier
// record. At least 10 bytes are required since TakePrinterRecord() reads byte 9.
int CheckPrinterRecord(int length) {
  if (length < 4 || static_cast<int>(get16(&g.rx[0])) != length) return -2;
  if (get16(&g.rx[2]) != 0x12A0) return -1;
  if (length < 10) return -2;
  return g.rx[4] & 0xF0;
}

// Expects a record that passed CheckPrinterRecord(), with g.record_length already set, as posting
// takes its length from there.
void TakePrinterRecord() {
  if (g.rx[6] < 4) {
    MessageBeep(0);
    if (g.ui.info_box) g.ui.info_box(420);
    // Nothing more of this conversation can be read: it ends here rather
    // than leaving a session that looks connected but never prints.
    if (ad().dealloc) {
      uint16_t p = 0;
      uint32_t s = 0;
      (void)ad().dealloc(g.tp_id.data(), g.conversation, kDeallocAbnormal, &p, &s);
    }
    g.state = kPcReset;
    g.session_up = g.awaiting = g.busy = false;
    g.pending = 0;
    g.failed = true;
    menu(PrtMenuState::Disconnected);
    return;
  }
  // Both replies carry the record's byte 9 back, so whichever is sent refers to the latest record
  // taken. This is done before posting, since the interpreter may ask for a reply.
  g.ack[9] = g.rx[9];
  g.err[9] = g.rx[9];
  g.record_held = true;
  ++g.records_taken;
  post_held_record();
}

// Returns 0 or the text id of the reason, which step_receive() passes on as the detail of its
// error report. The minimum of 11 bytes covers the flag test on byte 10.
int ParsePrinterStartupResponse(int length) {
  if (length < 11 || static_cast<int>(get16(&g.rx[0])) != length || get16(&g.rx[2]) != 0x12A0) return 1191;
  if (!(g.rx[4] & 0x80)) return 1192;
  if (!(g.rx[10] & 0x20)) return 1193;
  g.id = PrtIdentity{};
  // Without this flag the session still comes up, only with an empty identity.
  if (g.rx[4] & 0x10) {
    // Only what the record holds: a short response leaves names empty.
    const int base = 6;
    // Offsets are relative to byte 6: the system name at 14 occupies record bytes 20 to 27, and
    // the device name follows at 28.
    auto at = [&](int off) { return base + off; };
    if (at(4) <= length) {
      g.id.host_type = static_cast<uint16_t>(get16(&g.rx[static_cast<size_t>(at(0))]));
      g.id.host_release = static_cast<uint16_t>(get16(&g.rx[static_cast<size_t>(at(2))]));
    }
    auto name = [&](int off, int n) {
      std::string out;
      for (int i = 0; i < n && at(off) + i < length; ++i) {
        const uint8_t c = g.rx[static_cast<size_t>(at(off) + i)];
        // Bytes 0x20 to 0x3F are kept as they are, the rest go through the printer's table. A zero
        // result ends the name early.
        const uint8_t a = c >= 0x20 && c <= 0x3F ? c : g.settings.from_ebcdic[c];
        if (a == 0) break;
        out += static_cast<char>(a);
      }
      return out;
    };
    g.id.system = name(14, 8);
    g.id.device = name(22, 10);
    g.id.job = name(32, 10);
    g.id.user = name(42, 10);
    g.id.number = name(52, 6);
    g.id.last = name(58, 8);
  }
  g.awaiting = false;
  g.session_up = true;
  return 0;
}

// Kind 1 is a failed adapter call, described by step_text and result; other kinds are conversation
// errors described by detail_text. Either way the conversation is torn down to kPcReset, so
// callers must return without touching the state again. The kind is returned.
int ReportPrinterCommError(int kind, unsigned step_text, unsigned detail_text, unsigned result) {
  // Each report stands alone: texts of an earlier one never show in its place.
  PrtErrorFields& e = g.error;
  e = PrtErrorFields{};
  g.failed = true;
  if (kind == 1) {
    e.step = step_text;
    e.status = 1094;
    // Primary and secondary codes are used only for a failed verb. Other results map to a fixed
    // text, for example 111 to 1073, and leave the codes at zero.
    if (result == kAdVerbFailed) {
      e.primary = g.primary;
      e.secondary = g.secondary;
      e.major = lookup_major(g.primary);
      e.minor = lookup_minor(g.secondary);
    } else {
      switch (result) {
        case 101: e.adapter_text = 1071; break;
        case 110: e.adapter_text = 1072; break;
        case 111: e.adapter_text = 1073; break;
        case 112: e.adapter_text = 1074; break;
        case 113: e.adapter_text = 1075; break;
        case 115: e.adapter_text = 1076; break;
        default: e.adapter_text = 1085; break;
      }
    }
  } else {
    e.status = 1090;
    e.detail = detail_text;
  }
  menu(PrtMenuState::Disconnected);
  g.busy = g.awaiting = g.ending = false;
  // In RESET and TERM there is no conversation left to deallocate. Local result variables keep
  // this call from overwriting g.primary and g.secondary.
  if (g.state != kPcReset && g.state != kPcTerm && ad().dealloc) {
    uint16_t p = 0;
    uint32_t s = 0;
    (void)ad().dealloc(g.tp_id.data(), g.conversation, kDeallocAbnormal, &p, &s);
  }
  g.session_up = false;
  g.state = kPcReset;
  g.host_rts = 0;
  g.pending = 0;
  g.record_held = false;
  g.fill = 0;
  // The dialogs come last, when the state is already RESET, so a pump running while they are open
  // finds nothing to do.
  if (kind == 1) {
    if (g.ui.error_dialog) g.ui.error_dialog();
  } else {
    if (g.ui.status_dialog) g.ui.status_dialog();
    if (g.ui.repaint) g.ui.repaint();
  }
  return kind;
}

namespace {

void step_send() {
  // The host's wish to send goes before replies waiting here; they stay in g.pending until the
  // line is in SEND again.
  if (g.awaiting || g.host_rts) {
    const AdapterResult r = pprcv();
    WriteConversationTrace(kTvPrepRecv, nullptr, 0);
    if (r == kAdOk) g.state = kPcReceive;
    else (void)ReportPrinterCommError(1, 1007, 0, r);
    return;
  }
  uint8_t bit = 0;
  // One reply per step, in the order acknowledge, error, end. With acknowledge and end both
  // pending, the first step sends the acknowledge and stays in SEND; the second sends the end and
  // then turns the line round.
  for (uint8_t b : {kPcAck, kPcError, kPcEnd})
    if (g.pending & b) {
      bit = b;
      break;
    }
  g.pending = static_cast<uint8_t>(g.pending & ~bit);
  const uint8_t* data = nullptr;
  uint16_t length = 0;
  if (bit == kPcAck) data = g.ack.data(), length = static_cast<uint16_t>(g.ack.size());
  else if (bit == kPcError) data = g.err.data(), length = static_cast<uint16_t>(g.err.size());
  else if (bit == kPcEnd) data = g.end.data(), length = static_cast<uint16_t>(g.end.size());
  uint16_t trace_len = 0;
  // With nothing pending this goes out with null data and length 0. It still passes g.host_rts,
  // which the next step tests to decide whether to give up the turn.
  const AdapterResult r = ad().senddata ? ad().senddata(g.tp_id.data(), g.conversation, length, data, &g.host_rts,
                                                        &g.primary, &g.secondary, nullptr, &trace_len)
                                        : kNoEntry;
  if (r == kAdVerbFailed && g.primary == kApBusy) {
    // The bit was cleared above, so it must be put back or the reply would be lost.
    g.pending |= bit;
    return;
  }
  WriteConversationTrace(kTvSendData, data, length);
  g.rts_sent = false;
  if (r != kAdOk) {
    (void)ReportPrinterCommError(1, 1011, 0, r);
    return;
  }
  // The turn is handed over only after a real reply and once none is left; an empty send leaves
  // the state at SEND.
  if (bit && g.pending == 0) {
    const AdapterResult p = pprcv();
    WriteConversationTrace(kTvPrepRecv, nullptr, 0);
    if (p == kAdOk) g.state = kPcReceive;
    else (void)ReportPrinterCommError(1, 1005, 0, p);
  }
}

void step_receive() {
  // The record before this one is still waiting for the interpreter: the
  // receive buffer holds it, so nothing more is read yet.
  post_held_record();
  if (g.record_held) return;
  uint16_t length = 0, trace_len = 0;
  g.what = 0;
  // Fragments are appended behind those already held. Room is never zero here, because a full
  // buffer is reported as an error and that resets g.fill.
  const uint16_t room = static_cast<uint16_t>(kPcReceiveBuffer - g.fill);
  AdapterResult r = ad().rcvimmd
                        ? ad().rcvimmd(g.tp_id.data(), g.conversation, kFillLogicalRecord, room, g.rx.data() + g.fill,
                                       &length, &g.what, &g.host_rts, &g.primary, &g.secondary, nullptr, &trace_len)
                        : kNoEntry;
  bool quiet = false;
  if (r != kAdOk) {
    bool accepted = false;
    if (r == kAdVerbFailed) {
      if (g.busy && ((g.primary == 1 && g.secondary == 2) || host_deallocated(g.primary))) {
        // The host ended the conversation while it was being ended here:
        // nothing more can be sent or received.
        accepted = true;
        g.busy = false;
        g.pending = 0;
      } else if (g.primary == kApNoDataYet || g.primary == kApBusy) {
        // No data yet is the normal idle case, not a failure. Execution goes on, so a pending
        // reply can still lead to a request to send below.
        accepted = true;
        quiet = true;
      }
    }
    if (!accepted) {
      (void)ReportPrinterCommError(1, 1009, 0, r);
      return;
    }
    length = 0;
    g.what = kWrData;  // nothing received
  }
  if (length > room) length = room;  // an adapter never hands more than asked
  if (quiet) WriteConversationTrace(kTvRcvNoData, nullptr, 0);
  else WriteConversationTrace(kTvRecvImmd, g.rx.data() + g.fill, length);
  if (r != kAdOk && !g.busy && g.ending) return;  // the host let go while ending
  // Replies can go out only in SEND, so the host is asked for the turn, once until the next send
  // clears rts_sent. No request is made during start-up or when the turn has just arrived.
  if (!g.awaiting && g.what != kWrSend && g.pending && !g.rts_sent) {
    const AdapterResult t =
        ad().rts ? ad().rts(g.tp_id.data(), g.conversation, &g.primary, &g.secondary) : kNoEntry;
    WriteConversationTrace(kTvReqToSend, nullptr, 0);
    if (t != kAdOk) {
      (void)ReportPrinterCommError(1, 1010, 0, t);
      return;
    }
    g.rts_sent = true;
  }
  switch (g.what) {
    case kWrData: break;
    case kWrComplete: {
      // With 300 bytes held and 200 received now, the record is 500 bytes long. g.fill is cleared
      // at once so the next record starts at the front of the buffer.
      const int total = length + g.fill;
      g.fill = 0;
      g.record_length = static_cast<uint16_t>(total);
      if (g.awaiting) {
        const int p = ParsePrinterStartupResponse(total);
        if (p) (void)ReportPrinterCommError(3, 0, static_cast<unsigned>(p), 0);
        break;
      }
      const int flags = CheckPrinterRecord(total);
      // Malformed records, other types and those flagged 0x40 are dropped without a reply.
      if (flags < 0 || (flags & 0x40)) break;  // dropped
      // While the conversation is being ended, a record with other flags set is an error; one with
      // no flags is still taken.
      if (flags && g.busy) {
        (void)ReportPrinterCommError(2, 0, 1082, 0);
        break;
      }
      TakePrinterRecord();
      break;
    }
    case kWrIncomplete:
      g.fill = static_cast<uint16_t>(g.fill + length);
      // A record larger than the buffer cannot be assembled.
      if (g.fill >= kPcReceiveBuffer) (void)ReportPrinterCommError(2, 0, 1089, 0);
      break;
    case kWrConfirm: g.state = kPcConfirm; break;
    case kWrConfirmSend: g.state = kPcCfrmSend; break;
    case kWrConfirmDealloc: g.state = kPcCfrmDeal; break;
    case kWrSend: g.state = kPcSend; break;
    default: (void)ReportPrinterCommError(2, 0, 1083, 0); break;
  }
}

void step_confirm() {
  const AdapterResult r = ad().confirmed
                              ? ad().confirmed(g.tp_id.data(), g.conversation, &g.primary, &g.secondary)
                              : kNoEntry;
  WriteConversationTrace(kTvConfirmed, nullptr, 0);
  if (r != kAdOk) {
    (void)ReportPrinterCommError(1, 1003, 0, r);
    return;
  }
  // The state tells which confirmation was asked for and so where to go next. TERM rather than
  // RESET marks an end by the host: it stops the loop in EndPrinterConversation(), which then
  // skips the deallocate.
  if (g.state == kPcConfirm) g.state = kPcReceive;
  else if (g.state == kPcCfrmSend) g.state = kPcSend;
  else {
    // The host has ended the conversation and this side confirmed it.
    g.state = kPcTerm;
    g.session_up = g.awaiting = false;
    g.busy = false;
    g.pending = 0;
  }
}

}  // namespace

// Does at most one state's step per call, so it has to be called repeatedly. Interpreter replies
// are merged before the switch so that this very step can send them or ask for the turn.
void PumpPrinterConversation() {
  if (g.settings.trace && g.ui.flash && now() - g.last_flash > 500) {
    g.last_flash = now();
    g.ui.flash();
  }
  take_interpreter_replies();
  switch (g.state) {
    case kPcTerm:
    case kPcReset: break;
    case kPcSend: step_send(); break;
    case kPcReceive: step_receive(); break;
    case kPcConfirm:
    case kPcCfrmSend:
    case kPcCfrmDeal: step_confirm(); break;
    default: (void)ReportPrinterCommError(2, 0, 1084, 0); break;
  }
}

void EndPrinterConversation() {
  if (g.state == kPcReset) return;
  take_interpreter_replies();
  prt_request_reply(kPcEnd);
  // Setting busy makes step_receive() accept a deallocation by the host as the expected end;
  // clearing busy there is what releases the loop below.
  g.busy = g.ending = true;
  // The sum may wrap, so the loop tests the signed difference: with a deadline of 0x00000100 and a
  // clock at 0xFFFFFF00 the difference is -512, and waiting goes on.
  const uint32_t deadline = now() + kPcEndWaitMs;
  // Bounded: ends when the end reply is out and the host has let go, when
  // the conversation is over (TERM: nothing more will come) or at 5 s.
  while (static_cast<int32_t>(now() - deadline) < 0 && ((g.pending & kPcEnd) || g.busy) &&
         g.state != kPcTerm && g.state != kPcReset) {
    const uint8_t before_state = g.state, before_pending = g.pending;
    PumpPrinterConversation();
    // Pauses only when the step changed nothing, so pending replies and state changes are worked
    // through without delay.
    if (g.state == before_state && g.pending == before_pending && g.busy) {
      if (g.wait) g.wait();
      else usleep(1000);
    }
  }
  if (g.state != kPcTerm && g.state != kPcReset && ad().dealloc) {
    // Also after the host deallocated: the adapter lets go of its side.
    (void)ad().dealloc(g.tp_id.data(), g.conversation, kDeallocNormal, &g.primary, &g.secondary);
  }
  // Written before the state is reset so that the entry shows the state the conversation ended in.
  // It appears even when no deallocate call was needed.
  WriteConversationTrace(kTvDealloc, nullptr, 0);
  g.state = kPcReset;
  g.busy = g.ending = g.session_up = g.awaiting = false;
  g.pending = 0;
  g.record_held = false;
}

// The order is the priority: a recorded error hides everything else, and ending hides a session
// that is still up.
unsigned prt_status_text() {
  if (g.error.status) return g.error.status;
  if (g.ending) return 1093;
  if (g.awaiting) return 1091;
  if (g.session_up) return 1092;
  return 1090;
}

// Device 5 gives SESSID05.TRC. The clamp keeps the number at two digits, and an empty directory
// gives a path relative to the working directory.
std::string prt_trace_path() {
  char name[32];
  std::snprintf(name, sizeof name, "SESSID%02d.TRC", std::clamp(g.settings.device, 0, 99));
  std::string dir = g.settings.trace_dir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name;
}

// Opens, writes and closes the file for each entry, so earlier entries are already handed to the
// system if the program stops. Returns at once when tracing is off.
void WriteConversationTrace(int verb, const uint8_t* data, int length) {
  if (!g.settings.trace) return;
  // A run of empty receives is traced once; otherwise polling would fill the file.
  if (verb == kTvRcvNoData && g.last_no_data) return;
  if (verb == kTvSendData && length == 0) return;
  bool carries = verb == kTvAllocate || verb == kTvGetAttrs || verb == kTvSendData || verb == kTvSendError;
  // Only codes 0 to 2 mean that data came along; for the others neither length nor dump is
  // written.
  if (verb == kTvRecvImmd || verb == kTvRecvWait) carries = g.what <= 2;
  const std::string path = prt_trace_path();
  // Print data is in the trace: the file is the user's alone.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (g.trace_created ? O_APPEND : O_TRUNC);
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) {
    beep3();
    return;
  }
  std::string out;
  char line[256];
  // OpenPrinterSession() clears this flag, so the first entry of a session truncates the old trace
  // and writes the heading, and later entries append.
  if (!g.trace_created) {
    std::string head = text(422);
    if (head.empty()) head = "Trace of printer session %d";
    std::snprintf(line, sizeof line, head.c_str(), g.settings.device);
    out += line;
    out += "  ";
    out += text(990);
    out += "\r\n";
    g.trace_created = true;
  }
  const int v = verb >= 1 && verb <= 15 ? verb : 0;
  out += "Cmd=";
  out += verb == kTvSendData && !data ? "SND-NODAT  " : kVerbs[v];
  out += "  State=";
  out += g.state <= kPcCfrmDeal ? kStates[g.state] : "          ";
  out += g.host_rts ? "HostRTS=Yes  " : "HostRTS=No   ";
  if (verb == kTvRecvImmd || verb == kTvRecvWait) out += what_word(g.what);
  if (carries) {
    std::snprintf(line, sizeof line, "%sLen=%-4u", "", static_cast<unsigned>(std::max(length, 0)));
    out += line;
  }
  out += "\r\n";
  // Forty bytes a line, two hex digits each: 90 bytes give lines of 40, 40 and 10.
  if (carries && data)
    for (int i = 0; i < length; i += 40) {
      for (int j = i; j < length && j < i + 40; ++j) {
        std::snprintf(line, sizeof line, "%02X", data[j]);
        out += line;
      }
      out += "\r\n";
    }
  // Updated by every entry written, so the first empty receive after any other event is traced
  // again.
  g.last_no_data = verb == kTvRcvNoData;
  const ssize_t w = write(fd, out.data(), out.size());
  (void)w;
  close(fd);
}

// Maps the item numbers of the error dialog to text. The codes in 105 and the table texts in 106
// belong to failed verbs; when adapter_text is set, 105 is empty and 106 shows that text alone.
std::string prt_commerr_item(int item) {
  const PrtErrorFields& e = g.error;
  char buf[160];
  switch (item) {
    case 101: return g.settings.title;
    case 104: return text(e.step);
    case 105:
      if (e.adapter_text) return "";
      std::snprintf(buf, sizeof buf, "%s%04X, %s%08lX", text(1038).c_str(), e.primary, text(1039).c_str(),
                    static_cast<unsigned long>(e.secondary));
      return buf;
    case 106:
      if (e.adapter_text) return text(e.adapter_text);
      return e.minor ? text(e.major) + "\n" + text(e.minor) : text(e.major);
    default: return "";
  }
}

std::string prt_commsts_item(int item) {
  const PrtErrorFields& e = g.error;
  auto rtrim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  switch (item) {
    case 111: return text(g.settings.description_text);
    case 101: return g.settings.title;
    case 102: return text(prt_status_text());
    case 103: {
      std::string s = rtrim(g.id.system);
      if (g.id.host_type == 0x0560) {
        s += "    AS/400";
        // A release that is not listed adds nothing, leaving just the system name and "AS/400";
        // 0x0300 adds V1R3M0.
        const struct { uint16_t code; const char* text; } releases[] = {
            {0x0100, "    V1R1M0"}, {0x0110, "    V1R1M1"}, {0x0200, "    V1R2M0"}, {0x0300, "    V1R3M0"},
            {0x0400, "    V2R1M0"}, {0x0410, "    V2R1M1"}, {0x0500, "    V2R2M0"}};
        for (const auto& r : releases)
          if (r.code == g.id.host_release) s += r.text;
      }
      return s;
    }
    case 104: return rtrim(g.id.device);
    case 105:
      // Without a job name the whole line is empty, rather than separators with nothing between
      // them.
      if (g.id.job.empty() || g.id.job[0] == ' ') return "";
      return rtrim(g.id.job) + "  /  " + rtrim(g.id.user) + "  /  " + g.id.number;
    case 106: return g.id.last.rfind("*N", 0) == 0 ? "" : rtrim(g.id.last);
    case 107:
      // The first id that is set wins, so the minor text is preferred to the more general major
      // one.
      for (unsigned id : {e.adapter_text, e.minor, e.major, e.detail})
        if (id) return text(id);
      return "";
    default: return "";
  }
}
