// The communication trace: every adapter call of the host conversation
// written to "SESSIDnn.TRC" in the program directory with the data sent or
// received, decoded record headers and the Telnet negotiation. Each entry
// opens, appends and closes the file, so it is whole whenever the program
// stops. What the user typed into non-display fields (passwords) is masked,
// and no line reads past the piece it describes.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "win/file.h"
#include "win/text.h"
#include "win/time.h"
#include "win/user.h"

namespace {

// Turns each traced adapter call into one summary line and, when bytes came with it, a decoded
// header and a hex dump, appended to the session's trace file. TraceVerb, TraceText and TraceError
// each check the trace switch, get a handle at the end of the file from open_trace, write and
// close it again. TraceVerb passes data on to dump, which asks secret_mask about sent records
// before hex_lines prints them. The context g_trc carries state between entries: whether the file
// was created, whether the last verb was an empty one and whether the next received piece
// continues a record.
struct TraceContext {
  bool no_data = false;
  bool opened_once = false;
  OFSTRUCT ofs{};
  std::string file_name;
  bool record_continues = false;
};
TraceContext g_trc;

const char* kStateText[] = {"TERM    ", "RESET   ", "SEND    ", "RECEIVE ",
                            "CONFIRM ", "CFMSEND ", "CFMDEAL "};

const char* verb_text(int verb, bool with_data) {
  switch (verb) {
    case kTrAllocate: return "ALLOCATE ";
    case kTrConfirm: return "CONFIRM  ";
    case kTrConfirmed: return "CONFIRMD ";
    case kTrDealloc: return "DEALLOC  ";
    case kTrFlush: return "FLUSH    ";
    case kTrGetAttrs: return "GETATTRS ";
    case kTrPrepRcv: return "PREP-RCV ";
    case kTrRcvImmd: return "RCV-IMMD ";
    case kTrRecvWait: return "RECVWAIT ";
    case kTrReqSend: return "REQ-SEND ";
    case kTrSendData: return with_data ? "SENDDATA " : "SND-NODT ";
    case kTrSendError: return "SEND-ERR ";
    case kTrRcvNoData: return "RCV-NODT ";
    default: return "Unknown  ";
  }
}

const char* what_text(uint8_t wr) {
  switch (wr) {
    case 1: return "WhatRcvd=Complete    ";
    case 0: case 2: return "WhatRcvd=Incomplete  ";
    case 3: return "WhatRcvd=Cfm/Receive ";
    case 4: return "WhatRcvd=Cfm/Send    ";
    case 5: return "WhatRcvd=Cfm/Dealloc ";
    case 6: return "WhatRcvd=Send        ";
    default: return "";
  }
}

const char* opcode_name(uint8_t op) {
  switch (op) {
    case 1: return "INV";
    case 2: return "PUT";
    case 3: return "PUT/GET";
    case 4: return "SAVE";
    case 5: return "REST";
    case 6: return "READIMM";
    case 8: return "READSC";
    case 10: return "CANCEL";
    case 11: return "MSGON";
    case 12: return "MSGOFF";
    default: return "UNKNOWN";
  }
}

std::string fmt(const char* format, ...) {
  char out[1100];
  va_list ap;
  va_start(ap, format);
  wvsprintf(out, format, ap);
  va_end(ap);
  return out;
}

std::string hex2(uint8_t b) {
  static const char d[] = "0123456789ABCDEF";
  return {d[b >> 4], d[b & 15]};
}

// Returns a handle placed at the end of the file, or HFILE_ERROR, in which case the caller drops
// its entry. The caller owns the handle and must close it.
HFILE open_trace() {
  if (g_trc.file_name.empty()) g_trc.file_name = trace_file_name();
  HFILE f;
  // The first open creates the file and empties an old one. opened_once is set only on success, so
  // after a failed create the next entry tries to create it again.
  if (!g_trc.opened_once) {
    f = OpenFile(g_trc.file_name.c_str(), &g_trc.ofs, OF_CREATE | OF_WRITE);
    if (f != HFILE_ERROR) {
      g_trc.opened_once = true;
      const std::string product = host_text(990);
      if (!product.empty()) {
        const HostContext& ctx = host_context();
        char when[32] = {};
        struct tm tm {};
        if (nb_localtime(nb_time(nullptr), &tm)) nb_asctime(&tm, when);
        std::string head = fmt("----- %s, %s -----\r\n", ctx.caption.c_str(), product.c_str());
        head += "Trace started " + std::string(when, std::min<size_t>(24, std::strlen(when))) + "\r\n";
        head += fmt("Session name is '%s'\r\n\r\n", ctx.session_title.c_str());
        _lwrite(f, head.data(), static_cast<UINT>(head.size()));
      }
    }
  } else {
    // OF_REOPEN finds the file through the OFSTRUCT that the first open filled, so ofs must be
    // kept as long as opened_once stays true.
    f = OpenFile(g_trc.file_name.c_str(), &g_trc.ofs, OF_REOPEN | OF_WRITE);
  }
  if (f == HFILE_ERROR) {
    for (int i = 0; i < 3; ++i) MessageBeep(0);
    return HFILE_ERROR;
  }
  _llseek(f, 0, 2);
  return f;
}

void write(HFILE f, const std::string& s) {
  if (!s.empty()) _lwrite(f, s.data(), static_cast<UINT>(s.size()));
}

// Bytes of an outbound record that hold what the user typed into
// non-display fields. A read reply in SBA form or in data-only form has its
// fields found by address or by reply order; any other record (a saved
// screen, say) while a non-display field holds data is masked whole after
// its header, so a password never reaches the file.
std::vector<bool> secret_mask(const uint8_t* d, uint32_t n) {
  std::vector<bool> mask(n, false);
  const S5250Model& m = s5250_model();
  // The display attribute sits in the cell just before the field. Attributes run from 0x20 to
  // 0x3F, and the low three bits all set mean non-display: 0x27 hides its field, 0x24 does not.
  auto hidden = [&m](int field) {
    const int start = s5250_field_start(m, field);
    const uint8_t a = start > 0 && start <= kS5250PsSize ? m.ps[start - 1] : 0;
    return a >= 0x20 && a <= 0x3F && (a & 0x07) == 0x07;
  };
  bool secret = false;
  uint32_t data_only = 0;
  for (int i = 0; i < m.field_count; ++i) {
    const int start = s5250_field_start(m, i), end = s5250_field_end(m, i);
    if (start > end || end >= kS5250PsSize) continue;
    data_only += static_cast<uint32_t>(end - start + 1);
    if (!hidden(i)) continue;
    for (int c = start; c <= end; ++c)
      if (m.ps[c] != 0x00 && m.ps[c] != 0x40) secret = true;
  }
  if (!secret || n <= 10) return mask;
  auto mask_all = [&] {
    for (uint32_t k = 10; k < n; ++k) mask[k] = true;
    return mask;
  };
  if (d[2] != 0x12 || d[3] != 0xA0 || d[6] != 4) return mask_all();
  uint32_t p = 10;
  // The flag announces an extra part whose first byte is its length, that byte included: a 5 at
  // offset 10 moves p to 15. A length of zero or one that runs past the record masks everything.
  if (d[8] & 0x80) {
    if (d[p] < 1 || p + d[p] > n) return mask_all();
    p += d[p];
  }
  // Accepts the data only if it is a run of groups, each 0x11, row, column and text. The result is
  // built in out and copied at the end, so a failed try leaves mask untouched for the next one.
  auto sba_form = [&](uint32_t at) -> bool {
    if (at >= n || d[at] != 0x11) return false;
    std::vector<bool> out(n, false);
    while (at < n) {
      if (d[at] != 0x11 || at + 3 > n) return false;
      // Row and column count from 1: with 80 columns, row 2 and column 5 give 1 * 80 + 4 = 84.
      const int offset = (d[at + 1] - 1) * m.columns + (d[at + 2] - 1);
      at += 3;
      int field = -1;
      for (int i = 0; i < m.field_count; ++i)
        if (s5250_field_start(m, i) == offset) field = i;
      const uint32_t start = at;
      while (at < n && d[at] != 0x11) ++at;
      if (field < 0 || hidden(field))
        for (uint32_t k = start; k < at; ++k) out[k] = true;
    }
    mask = out;
    return true;
  };
  auto data_form = [&](uint32_t at) -> bool {
    // n < at is tested first because the unsigned difference would wrap. The length must match
    // exactly: fields of 10 and 8 cells need 18 bytes, and if the second in reply order is hidden,
    // the bytes at + 10 to at + 17 are masked.
    if (n < at || n - at != data_only) return false;
    for (int i = NextFieldInOrder(-1); i >= 0; i = NextFieldInOrder(i)) {
      const uint32_t len = static_cast<uint32_t>(s5250_field_end(m, i) - s5250_field_start(m, i) + 1);
      if (hidden(i))
        for (uint32_t k = at; k < at + len && k < n; ++k) mask[k] = true;
      at += len;
    }
    return true;
  };
  // With or without the cursor and AID after the header.
  if (sba_form(p + 3) || sba_form(p) || data_form(p + 3) || data_form(p)) return mask;
  return mask_all();
}

// Prints 24 bytes a line in three groups of eight, starting at from, the first byte not yet shown
// decoded. A masked byte prints as two asterisks, so positions and length stay readable. The mask
// is indexed like d and must cover n bytes.
void hex_lines(HFILE f, const uint8_t* d, uint32_t n, const std::vector<bool>* mask, uint32_t from) {
  for (uint32_t at = from; at < n; at += 24) {
    std::string line;
    for (int g = 0; g < 3; ++g) {
      for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t i = at + static_cast<uint32_t>(g) * 8 + k;
        if (i >= n) break;
        line += mask && (*mask)[i] ? "**" : hex2(d[i]);
      }
      line += " ";
    }
    write(f, line + "\r\n");
  }
}

// Codes 0 and 1 are option numbers outside a subnegotiation but the IS and SEND commands inside
// one, so the caller must track where it stands.
const char* telnet_name(uint8_t b, bool in_sub) {
  switch (b) {
    case 0: return in_sub ? "IS " : "BINARY ";
    case 1: return in_sub ? "SEND " : "ECHO ";
    case 3: return "SUPGA ";
    case 5: return "STATUS ";
    case 6: return "TIME MARK ";
    case 24: return "TERMINAL TYPE ";
    case 25: return "END OF RECORD ";
    case 29: return "REGIME ";
    case 34: return "LINE MODE ";
    case 239: return "EOR ";
    case 240: return "SE ";
    case 241: return "NOP ";
    case 242: return "DM ";
    case 243: return "BREAK ";
    case 244: return "IP ";
    case 245: return "AO ";
    case 246: return "AYT ";
    case 247: return "EC ";
    case 248: return "EL ";
    case 249: return "GA ";
    case 250: return "SB ";
    case 251: return "WILL ";
    case 252: return "WONT ";
    case 253: return "DO ";
    case 254: return "DONT ";
    case 255: return "IAC ";
    default: return "";
  }
}

void dump(HFILE f, int verb, uint8_t wr, const uint8_t* d, uint32_t n, bool negotiation) {
  if (negotiation) {
    hex_lines(f, d, n, nullptr, 0);
    std::string names;
    bool sub = false;
    for (uint32_t i = 0; i < n; ++i) {
      // SE closes the subnegotiation before its own name is looked up, and SB opens it after. The
      // bytes FF FA 18 01 FF F0 thus read IAC SB TERMINAL TYPE SEND IAC SE.
      if (d[i] == 240) sub = false;
      names += telnet_name(d[i], sub);
      if (d[i] == 250) sub = true;
    }
    write(f, names + "\r\n");
    return;
  }
  uint32_t decoded = 0;
  // A continuation piece has no header; its bytes 2 and 3 are plain data that could match a record
  // ID by chance.
  if (!g_trc.record_continues) {
    if (n >= 6 && d[2] == 0x12 && d[3] == 0xA0) {
      std::string line;
      for (int i = 0; i < 6; ++i) line += hex2(d[i]);
      line += "\t\t\t; LL ID ";
      const uint8_t g = d[4];
      if (g & 0x80) line += "SUC ";
      if (g & 0x40) line += "TERM ";
      if (g & 0x20) line += "SUR ";
      if (g & 0x10) line += "INFO ";
      if (g & 0x08) line += "RST ";
      if (g & 0x07) line += "UNKNOWN ";
      write(f, line + "\r\n");
      decoded = 6;
      if (!(g & 0x80) && n >= 10) {
        line.clear();
        for (int i = 6; i < 10; ++i) line += hex2(d[i]);
        line += "\t\t\t; L  ";
        const uint8_t f1 = d[7], f2 = d[8];
        if (f1 & 0x01) line += "HLPE ";
        if (f1 & 0x02) line += "TSTR ";
        if (f1 & 0x04) line += "SYSR ";
        if (f1 & 0x10) line += (f1 & 0x08) ? "RMA " : "RM ";
        if (f1 & 0x40) line += "ATTN ";
        if (f1 & 0x80) line += "ERR ";
        line += (f2 & 0x80) ? "PP " : "NP ";
        if (f2 & 0x7F) line += "UNKNOWN ";
        line += opcode_name(d[9]);
        write(f, line + "\r\n");
        // The header's own length byte may claim more than the piece holds.
        decoded = std::min<uint32_t>(n, 6u + d[6]);
      }
    } else if (n >= 12 && d[2] == 0x12 && d[3] == 0xF5) {
      const char* notes[] = {"\t\t\t; LL SUR\r\n", "\t\t\t; LL PIP\r\n", "\t\t\t; LL DSPT\r\n"};
      for (int k = 0; k < 3; ++k) {
        std::string line;
        for (int i = 0; i < 4; ++i) line += hex2(d[k * 4 + i]);
        write(f, line + notes[k]);
      }
      decoded = 12;
    }
  }
  // Set after the header test, because it speaks about the next piece. A dumped entry other than
  // an incomplete receive clears it; negotiation returned earlier and leaves it alone.
  g_trc.record_continues = (verb == kTrRcvImmd || verb == kTrRecvWait) && (wr == 0 || wr == 2);
  std::vector<bool> mask;
  if (verb == kTrSendData) mask = secret_mask(d, n);
  hex_lines(f, d, n, mask.empty() ? nullptr : &mask, decoded);
}

}  // namespace

bool trace_on() { return conv_settings().trace; }
void trace_set(bool on) { conv_settings().trace = on; }
// The next entry then works out the file name again and creates the file anew, dropping what it
// held.
void trace_reset_context() { g_trc = TraceContext{}; }

std::string trace_file_name() {
  char name[300];
  wsprintf(name, "%sSESSID%02d.TRC", host_program_dir().c_str(), host_context().device);
  return name;
}

void TraceVerb(int verb, uint8_t shown_state, uint8_t wr, const uint8_t* data, uint32_t length,
               uint32_t max_length, bool negotiation) {
  if (!trace_on()) return;
  const bool empty_verb = verb == kTrRcvNoData || (verb == kTrSendData && !data);
  // In a run of empty sends and receives only the first is written, so repeated polling does not
  // fill the file. Any other verb that gets written ends the run.
  if (empty_verb && g_trc.no_data) return;
  const HFILE f = open_trace();
  if (f == HFILE_ERROR) return;
  const bool receive = verb == kTrRcvImmd || verb == kTrRecvWait;
  // DataLen is shown for verbs that can carry data; a receive counts only up to value 2, because
  // the higher values report a confirmation request or a turn to send.
  const bool follows = verb == kTrAllocate || verb == kTrGetAttrs || verb == kTrSendError ||
                       (verb == kTrSendData && data) || (receive && wr <= 2);
  std::string line = "Cmd=";
  line += verb_text(verb, data != nullptr);
  line += "State=";
  line += shown_state <= kConvCfmDeal ? kStateText[shown_state] : "";
  line += conv_state().host_rts ? "HostRTS=Yes " : "HostRTS=No  ";
  if (receive) line += what_text(wr);
  if (follows) {
    line += fmt("DataLen=%u", static_cast<unsigned>(length & 0xFFFF));
    if (verb == kTrRcvImmd) line += fmt("  MaxLen=%u", static_cast<unsigned>(max_length & 0xFFFF));
  }
  write(f, line + "\r\n");
  g_trc.no_data = empty_verb;
  if (follows && data && length) dump(f, verb, wr, data, length, negotiation);
  _lclose(f);
}

void TraceConversationStep(int verb, const uint8_t* data, uint32_t length, uint32_t max_length) {
  const ConvState& c = conv_state();
  const uint8_t wr = (verb == kTrRcvImmd || verb == kTrRecvWait) ? c.what_received : uint8_t{kWrComplete};
  TraceVerb(verb, c.state, wr, data, length, max_length, false);
}

// Writes the two parts back to back without a line end, so the caller supplies it. A null part
// counts as empty. Nothing here is masked.
void TraceText(const char* first, const char* second) {
  if (!trace_on()) return;
  const HFILE f = open_trace();
  if (f == HFILE_ERROR) return;
  write(f, first ? first : "");
  write(f, second ? second : "");
  _lclose(f);
}

void TraceError(unsigned id) {
  if (!trace_on()) return;
  const HFILE f = open_trace();
  if (f == HFILE_ERROR) return;
  const CommRecord& r = conv_state().comm;
  std::string line = "System:  ";
  if (r.system_type == 0x0560) line += std::string("AS/400  ") + comm_release_text(r.release);
  write(f, line + "\r\n");
  const char* text = nullptr;
  switch (id) {
    case 1081: text = "Received incomplete datastream from host"; break;
    case 1082: text = "Invalid pass-through flag received"; break;
    case 1083: text = "Unknown 'what received' value in APPC control area"; break;
    case 1084: text = "Unknown conversation state, internal program error"; break;
    case 1085: text = "Unknown error code from APPC DLL module"; break;
    case 1086: text = "Unknown major return code"; break;
    case 1087: text = "Unknown minor return code"; break;
    case 1088: text = "Internal error with device list memory"; break;
    case 1089: text = "AS/400 application data exceeds receive buffer size"; break;
    default: break;
  }
  write(f, text ? std::string("Error : ") + text + "\r\n"
                : fmt("Error:\t%d (unknown)", static_cast<int>(id)) + "\r\n");
  _lclose(f);
}
