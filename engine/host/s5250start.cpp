// Session start-up: the conversation buffers, the start-up request that
// carries the device's identity to the host (template, WSF and PASSTHRU
// forms), the start of the transaction program and the allocate, and the
// parser of the host's start-up response.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "bindcomm.h"
#include "scramble.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"

namespace {

// Already in host bytes, so it goes to the adapter as it stands, without put_text.
const char kLocalTpName[] = "\x30\xF0\xF0\xF5";

// Host order, high byte first: 115 is stored as 00 73. Bits above the low 16 are dropped.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// `text` upper-cased, blank-padded or cut to `n`, in EBCDIC.
void put_text(uint8_t* p, const std::string& text, size_t n, bool upper = true) {
  // Exactly `n` bytes are written, with no terminating zero. Case is changed before the table
  // lookup, because toupper works on the PC character and not on the EBCDIC one.
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    if (upper) c = static_cast<uint8_t>(std::toupper(c));
    p[i] = s5250_model().pc_to_host[c];
  }
}

void put_digits(uint8_t* p, int value) {
  char d[4];
  // Clamped so that three digits always suffice: 37 becomes 037 and 1200 becomes 999.
  const int v = std::clamp(value, 0, 999);
  d[0] = static_cast<char>('0' + v / 100);
  d[1] = static_cast<char>('0' + v / 10 % 10);
  d[2] = static_cast<char>('0' + v % 10);
  for (int i = 0; i < 3; ++i) p[i] = s5250_model().pc_to_host[static_cast<uint8_t>(d[i])];
}

// The device block of the template and WSF forms (34 bytes).
void device_block(uint8_t* p, const ConvSettings& s, int device) {
  p[0] = 0x00;
  p[1] = 0x22;
  p[2] = 0xC4;
  put_text(p + 3, s.host_kbid, 3);
  p[6] = 0x40;
  put_digits(p + 7, s.chrid_charset);
  p[10] = 0x40;
  put_digits(p + 11, s.chrid_codepage);
  std::memset(p + 14, 0x40, 18);
  // The last two bytes name the device by a letter for the tens and a digit for the units: device
  // 7 is S7, 12 is T2 and 32 is V2.
  const int d = std::clamp(device, 0, 32);
  const char letter = d < 10 ? 'S' : d < 20 ? 'T' : d < 30 ? 'U' : 'V';
  p[32] = s5250_model().pc_to_host[static_cast<uint8_t>(letter)];
  p[33] = s5250_model().pc_to_host[static_cast<uint8_t>('0' + d % 10)];
}

// The sign-on block (65 bytes).
void signon_block(uint8_t* p, const ConvSettings& s, bool filled) {
  p[0] = 0x00;
  p[1] = 0x41;
  p[2] = 0xC1;
  uint8_t flags = 0;
  p[4] = p[5] = p[6] = 0x00;
  // Blanks from offset 7 to the end, 7 + 58 = 65, so a field that is not filled in reads as blank.
  std::memset(p + 7, 0x40, 58);
  if (filled) {
    // Writes a field and sets its flag together; an empty value leaves both alone, so the flag
    // byte names just the fields that hold something.
    auto field = [&](int at, const std::string& v, uint8_t flag) {
      const std::string t = v.substr(0, 10);
      if (t.empty()) return;
      put_text(p + at, t, 10);
      flags |= flag;
    };
    field(15, s.signon_user, 0x80);
    // The user id is written a second time, in the field after the first, without a flag of its
    // own.
    if (!s.signon_user.empty()) put_text(p + 25, s.signon_user.substr(0, 10), 10);
    field(35, s.signon_menu, 0x40);
    field(45, s.signon_program, 0x20);
    field(55, s.signon_library, 0x01);
  }
  p[3] = flags;
}

std::string from_host(const uint8_t* p, size_t n) {
  const S5250Model& m = s5250_model();
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    // Bytes 0x20 to 0x3F are kept as they are instead of going through the table; the rest are
    // translated.
    out.push_back(static_cast<char>(c >= 0x20 && c <= 0x3F ? c : m.host_to_pc[c]));
  }
  return out;
}

}  // namespace

// APPCPassword is kept scrambled; a value that does not unscramble cleanly
// is no password at all, never the stored bytes sent as one.
std::string ReadStoredPassword(const std::string& stored) {
  std::string clear;
  return unscramble_value(stored, clear) == ScrambleStatus::Ok ? clear : std::string();
}

// Accepts sizes from 6144 to 32767; any other shows warning 1560 and returns 0. A buffer that
// already has the right size is kept with its contents.
int AllocReceiveBuffers() {
  const int size = conv_settings().rcv_buff_size;
  if (size < 6144 || size >= 32768) {
    host_warning(1560);
    return 0;
  }
  ConvState& c = conv_state();
  if (c.receive.size() != static_cast<size_t>(size)) c.receive.assign(static_cast<size_t>(size), 0);
  return 1;
}

// Forgets the answer and the sense bytes of the previous attempt, so the dialogs cannot show them
// for a new one. OpenHostSession calls it before the request is built.
void ClearStartupResponse() {
  conv_state().comm = CommRecord{};
  s5250_model().sense_kept = false;
  s5250_model().kept_sense = {};
}

// Builds the request in conv_state().startup and returns its total length, or 0 when it cannot be
// built and the error has been reported. The first 14 bytes are headers, written last because they
// need the length of the body. template_form takes precedence over passthru; the other form serves
// both template and WSF.
uint32_t BuildStartupRequest() {
  const ConvSettings& s = conv_settings();
  ConvState& c = conv_state();
  S5250Model& m = s5250_model();
  uint8_t* r = c.startup.data();
  std::memset(r, 0, c.startup.size());
  uint8_t* b = r + 14;
  uint8_t type[4], model[4];
  s5250_device_type(m, type, model);
  uint32_t body = 0;
  if (!s.template_form && s.passthru) {
    // A device list that is configured but could not be reached ends the attempt here, rather than
    // sending a request with an incomplete list.
    if (s.cfg_vdevlist && !s.vdev_list_reachable) {
      c.state = kConvTerm;
      ReportCommError(2, 0, 1088, 0);
      return 0;
    }
    put16(b, 0x0560);
    put16(b + 2, 0x0200);
    b[4] = s.cfg_vdevlist ? 0x20 : 0x40;
    b[5] = 0x02;
    b[6] = 0x23;
    std::memcpy(b + 17, type, 4);
    std::memcpy(b + 21, model, 4);
    put_text(b + 25, s.host_kbid, 4);
    body = 41;
    if (s.cfg_vdevlist) {
      // At most 64 names go in. The block length counts its 3 leading bytes, so two names give 2 *
      // 10 + 3 = 23.
      const size_t n = std::min<size_t>(s.vdev_list.size(), 64);
      put16(b + body, static_cast<uint32_t>(n * 10 + 3));
      b[body + 2] = 0xD3;
      for (size_t i = 0; i < n; ++i) put_text(b + body + 3 + i * 10, s.vdev_list[i], 10);
      body += static_cast<uint32_t>(n * 10 + 3);
    } else {
      b[body] = 0x00;
      b[body + 1] = 0x0D;
      b[body + 2] = 0xC3;
      put_text(b + body + 3, s.virt_ctrlr, 10);
      body += 13;
    }
    // The closing block is 47 bytes, 0x2F in its own header. With a controller name instead of a
    // list the body is 41 + 13 + 47 = 101 bytes and the request 115.
    uint8_t* d = b + body;
    const uint8_t head[6] = {0x00, 0x2F, 0xC4, 0xD6, 0x00, 0x00};
    std::memcpy(d, head, 6);
    d[6] = s.cfg_automatic ? 1 : 0;
    put_text(d + 7, s.host_kbid, 3);
    put16(d + 15, static_cast<uint32_t>(s.chrid_charset));
    put16(d + 17, static_cast<uint32_t>(s.chrid_codepage));
    std::memcpy(d + 27, type, 4);
    std::memcpy(d + 31, model, 4);
    d[43] = 0xFF;
    d[44] = 0xFE;
    d[45] = 0x02;
    d[46] = 0x00;
    body += 47;
  } else {
    put16(b, 0x0510);
    put16(b + 2, 0x0100);
    b[6] = 0x23;
    put_text(b + 7, s.vdev_list.empty() ? std::string() : s.vdev_list[0], 10);
    std::memcpy(b + 17, type, 4);
    std::memcpy(b + 21, model, 4);
    std::memset(b + 25, 0x40, 4);
    // The device block fills offsets 41 to 74, which is why the sign-on block starts at 75.
    device_block(b + 41, s, host_context().device);
    body = 75;
    // The template form carries the sign-on block even without automatic sign-on; its fields are
    // then blank and its flags 0.
    if (s.template_form || s.auto_signon) {
      signon_block(b + 75, s, s.auto_signon);
      body += 65;
    }
  }
  // Three nested headers, each length counted from its own start to the end of the request: for a
  // body of 75 they are 89, 85 and 81.
  const uint32_t ll = body + 14;
  put16(r, ll);
  put16(r + 2, 0x12F5);
  put16(r + 4, ll - 4);
  put16(r + 6, 0x12E2);
  put16(r + 8, ll - 8);
  put16(r + 10, 0x12A0);
  r[12] = 0x20;
  r[13] = 0x00;
  return ll;
}

// Reads type and model back from the finished request: 31 and 35 are the 14 header bytes plus body
// offsets 17 and 21. `name` keeps its former value when the request is too short or the pair is
// not listed.
void TerminalTypeName(std::string& name, std::span<const uint8_t> request) {
  if (request.size() < 39) return;
  std::string type = from_host(request.data() + 31, 4);
  std::string model = from_host(request.data() + 35, 4);
  model.erase(0, model.find_first_not_of(' '));
  if (type == "3196" && model == "A1") name = "IBM-3196-A1";
  else if (type == "3179" && model == "0002") name = "IBM-3179-2";
  else if (type == "3180" && model == "0002") name = "IBM-3180-2";
  else if (type == "3477" && model == "FC") name = "IBM-3477-FC";
}

// Checks the host's answer, stores what it tells in the communication record and returns 0 when
// the session is accepted, otherwise the id of the text that says why not. `length` must equal the
// length in the first two bytes and fit the receive buffer.
int ParseStartupResponse(uint32_t length) {
  ConvState& c = conv_state();
  CommRecord& comm = c.comm;
  S5250Model& m = s5250_model();
  if (length > c.receive.size()) return 1191;
  const uint8_t* r = c.receive.data();
  if (length < 5 || static_cast<uint32_t>(r[0] << 8 | r[1]) != length || r[2] != 0x12 || r[3] != 0xA0)
    return 1191;
  if (!(r[4] & 0x80)) return 1192;
  bool code_taken = false;
  const bool info = (r[4] & 0x10) != 0;
  // The long form needs at least 72 bytes, since the last field read, name8, ends at offset 71. A
  // shorter answer can still give its response code, and without either the text stays 1193.
  if (info && length > 6 + 65) {
    comm.system_type = static_cast<uint16_t>(r[6] << 8 | r[7]);
    comm.release = static_cast<uint16_t>(r[8] << 8 | r[9]);
    comm.response_code = from_host(r + 16, 4);
    comm.host_system = from_host(r + 20, 8);
    comm.device_name = from_host(r + 28, 10);
    if (r[10] & 0x80) {
      comm.names[0] = from_host(r + 38, 10);
      comm.names[1] = from_host(r + 48, 10);
      comm.names[2] = from_host(r + 58, 6);
      comm.name8 = from_host(r + 64, 8);
    }
    code_taken = true;
  } else if (info && length > 6 + 14) {
    comm.response_code = from_host(r + 16, 4);
    code_taken = true;
  }
  unsigned result = 1193;
  if (code_taken) result = comm_lookup_response(comm_table("RSPMSG"), comm.response_code);
  comm.status_text = result;
  comm.major_text = comm.minor_text = 0;
  // This bit decides acceptance, whatever the response code says; the status text looked up above
  // is kept in the record.
  if (length > 10 && (r[10] & 0x20)) {
    c.awaiting_startup = false;
    // The change is counted only on the step from unavailable to available, so a repeated
    // acceptance does not raise the counter.
    if (!m.session_available) ++m.status_changes;
    m.session_available = true;
    host_events().status_line_due();
    return 0;
  }
  return static_cast<int>(result);
}

// Starts the transaction program if none is running, then allocates the conversation with the
// start-up request as its data. Returns 0 or a failure code. Since 0 also covers a sign-on the
// user gave up and a request already reported as failed, awaiting_startup tells whether an
// allocate went through.
int OpenHostSession() {
  ConvState& c = conv_state();
  const ConvSettings& s = conv_settings();
  const BindState& b = bind_state();
  const AdapterEntries& ad = b.entries;
  c.gateway = adapter_is_gateway(b.row);
  ClearStartupResponse();

  // Mode, password and user id: 8, 10 and 10 EBCDIC bytes, blank-padded.
  char mode[9] = {}, password[11] = {}, user[11] = {};
  // The converted user id and password are needed up to the last allocate attempt; each exit after
  // they are filled must call this.
  auto wipe = [&] {
    std::memset(password, 0, sizeof password);
    std::memset(user, 0, sizeof user);
  };
  if (c.gateway) {
    std::string uid, pwd;
    if (s.prompt_logon) {
      const uint8_t kept = c.state;
      c.state = kConvTerm;  // nested message loops run no conversation steps
      // Only the part of the alias before its first blank goes in the caption; without a blank,
      // find gives npos and the whole alias is used.
      std::string partner = s.plu_alias.substr(0, s.plu_alias.find(' '));
      const int answer = host_ui().ports->signon(host_ui().user, partner.c_str(), uid, pwd);
      c.state = kept;
      if (answer != 101) {
        c.connected = c.awaiting_startup = c.end_sent = false;
        return 0;
      }
    } else {
      uid = s.stored_user_id;
      pwd = ReadStoredPassword(s.stored_password);
    }
    // User id and password keep their case, while the mode name is upper-cased. Each array has one
    // byte more than its field, so the zero at the end survives.
    put_text(reinterpret_cast<uint8_t*>(user), uid.substr(0, 10), 10, false);
    put_text(reinterpret_cast<uint8_t*>(password), pwd.substr(0, 10), 10, false);
    std::fill(pwd.begin(), pwd.end(), '\0');
    put_text(reinterpret_cast<uint8_t*>(mode), s.mode.substr(0, 8), 8);
  }

  const uint32_t length = BuildStartupRequest();
  if (length == 0) {
    wipe();
    return 0;
  }
  uint16_t primary = 0;
  uint32_t secondary = 0;
  // An id of all zeros means that no transaction program is started. A nonzero one from an earlier
  // call is used again.
  const bool no_tp = std::all_of(c.tp_id.begin(), c.tp_id.end(), [](uint8_t v) { return v == 0; });
  if (no_tp) {
    char alias[9];
    // The alias is a fixed field of 8 characters, padded with blanks: an alias of "LU1" is
    // followed by five.
    std::memset(alias, ' ', 8);
    std::memcpy(alias, s.lu_alias.data(), std::min<size_t>(s.lu_alias.size(), 8));
    alias[8] = 0;
    const AdapterResult r = ad.tpstarted(alias, kLocalTpName, c.tp_id.data(), &primary, &secondary);
    if (r != kAdOk) {
      c.primary = primary;
      c.secondary = secondary;
      c.tp_id.fill(0);
      wipe();
      // For a gateway this code pair returns the adapter's own result; other start failures become
      // 1013.
      if (c.gateway && primary == 1 && secondary == 3) return r;
      return 1013;
    }
  }
  const std::string host = b.tn5250 ? s.tcp_host : s.system;
  if (b.tn5250) {
    c.host_name = host;
    TerminalTypeName(c.terminal_type, std::span<const uint8_t>(c.startup.data(), length));
    // A missing tcp_init entry counts like a failed one, which answers 0. For TN5250
    // comm_adapter_text turns result 123 into text 1431.
    if (!ad.tcp_init || ad.tcp_init(s.tcp_cnv_buf_size, s.tcp_cnv_buf_num, s.tcp_max_buf_num,
                                    s.tcp_timeout, s.tcp_port) == 0) {
      wipe();
      return 123;
    }
  }
  const HWND window = host_context().session_window;
  AdapterResult r = kAdOk;
  // At most two attempts, the second only when the adapter reports the retry code. TN5250 leaves
  // after one and is not traced here.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (c.gateway) {
      r = ad.allocate(window, c.tp_id.data(), static_cast<uint16_t>(s.conv_buff_size), kConvTypeBasic,
                      kSyncConfirm, s.plu_alias.c_str(), s.remote_tp.c_str(), mode, password, user,
                      static_cast<uint16_t>(length), c.startup.data(), &c.conversation_id,
                      &c.primary, &c.secondary);
    } else {
      r = ad.allocate(window, c.tp_id.data(), static_cast<uint16_t>(s.conv_buff_size), kConvTypeBasic,
                      kSyncConfirm, host.empty() ? nullptr : host.c_str(), kLocalTpName, nullptr,
                      nullptr, nullptr, static_cast<uint16_t>(length), c.startup.data(),
                      &c.conversation_id, &c.primary, &c.secondary);
    }
    if (b.tn5250) {
      ++c.allocations;
      break;
    }
    TraceConversationStep(kTrAllocate, c.startup.data(), length, 0);
    if (!(r == kAdVerbFailed && c.primary == 1 && c.secondary == kAsAllocateRetry)) break;
  }
  wipe();
  if (r != kAdOk) {
    // The transaction program is ended and its id cleared, so the next call starts a new one. The
    // local code variables are used because c.primary and c.secondary still hold the reason the
    // allocate failed.
    if (!b.tn5250) {
      (void)ad.tpended(c.tp_id.data(), kTpEndedNormal, &primary, &secondary);
      c.tp_id.fill(0);
    }
    return r;
  }
  // Set only after a successful allocate; awaiting_startup stays on until ParseStartupResponse
  // sees the session accepted or an error resets it.
  c.state = kConvSend;
  c.awaiting_startup = true;
  ShowCommMessage();
  return 0;
}
