// Communication errors and status: ReportCommError records what failed,
// maps APPC or TCP/IP return codes to language texts through the four
// RCDATA tables of the program, writes the failure to the trace, resets
// the conversation and opens the error or status dialog. The texts of the
// dialogs' controls are built here, so the dialog procedures only place them.
#include <cstdarg>
#include <cstring>

#include "bindcomm.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "win/resource.h"
#include "win/text.h"

namespace {

// The RCDATA tables store their numbers low byte first: the bytes DC FE read as 0xFEDC. Host data
// is the other way round and is not read with these.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Some callers pass a language text as the format, so the placeholders in that text must agree
// with the arguments given here.
std::string fmt(const char* format, ...) {
  char out[1100];
  va_list ap;
  va_start(ap, format);
  wvsprintf(out, format, ap);
  va_end(ap);
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Copies the resource, so the bytes stay valid after it is released. A missing table gives an
// empty vector, for which the lookups below answer 0, no text.
std::vector<uint8_t> comm_table(const char* name) {
  const HINSTANCE module = host_context().tables;
  HRSRC res = FindResource(module, name, RT_RCDATA);
  if (!res) return {};
  HGLOBAL loaded = LoadResource(module, res);
  if (!loaded) return {};
  const DWORD size = SizeofResource(module, res);
  std::vector<uint8_t> out;
  if (const auto* p = static_cast<const uint8_t*>(LockResource(loaded))) out.assign(p, p + size);
  UnlockResource(loaded);
  FreeResource(loaded);
  return out;
}

// Rows of 4 bytes: code, then text id. The first match wins and 0xFEDC matches any code, so that
// row has to stand behind the specific ones; rows after it are never reached. An incomplete last
// row is ignored.
unsigned comm_lookup_major(std::span<const uint8_t> t, uint16_t code) {
  for (size_t at = 0; at + 4 <= t.size(); at += 4) {
    const uint16_t c = le16(t.data() + at);
    if (c == code || c == 0xFEDC) return le16(t.data() + at + 2);
  }
  return 0;
}

// The same search with 6-byte rows: a 32-bit code, then the text id, with 0xFEDCBA98 as the row
// that matches everything.
unsigned comm_lookup_minor(std::span<const uint8_t> t, uint32_t code) {
  for (size_t at = 0; at + 6 <= t.size(); at += 6) {
    const uint32_t c = le32(t.data() + at);
    if (c == code || c == 0xFEDCBA98u) return le16(t.data() + at + 4);
  }
  return 0;
}

// Rows of 7 bytes: four code characters, one byte that is skipped, then the text id at offset 5. A
// row of four blanks matches everything, including a code that is not four characters long, and
// ends the search.
unsigned comm_lookup_response(std::span<const uint8_t> t, const std::string& code) {
  for (size_t at = 0; at + 7 <= t.size(); at += 7) {
    const char* c = reinterpret_cast<const char*>(t.data() + at);
    if (std::memcmp(c, "    ", 4) == 0) return le16(t.data() + at + 5);
    if (code.size() == 4 && std::memcmp(c, code.data(), 4) == 0) return le16(t.data() + at + 5);
  }
  return 0;
}

// Maps an adapter result to a text id. The two families number their results separately, so 116 is
// text 1430 for TN5250 but falls to the default 1085 for APPC.
unsigned comm_adapter_text(bool tn5250, unsigned result) {
  if (!tn5250) {
    switch (result) {
      case 101: return 1071;
      case 110: return 1072;
      case 111: return 1073;
      case 112: return 1074;
      case 113: return 1075;
      case 115: return 1076;
      default: return 1085;
    }
  }
  switch (result) {
    case 116: return 1430;
    case 117: case 121: return 1435;
    case 118: return 1433;
    case 120: case 123: return 1431;
    case 122: return 1436;
    case 124: return 1441;
    case 125: return 1442;
    case 126: return 1443;
    case 127: return 1444;
    case 129: return 1447;
    case 131: return 1448;
    default: return 1446;
  }
}

const char* comm_release_text(uint16_t release) {
  switch (release) {
    case 0x0100: return "V1R1M0";
    case 0x0110: return "V1R1M1";
    case 0x0200: return "V1R2M0";
    case 0x0300: return "V1R3M0";
    case 0x0400: return "V2R1M0";
    case 0x0410: return "V2R1M1";
    case 0x0500: return "V2R2M0";
    default: return "";
  }
}

// Fills conv_state().comm for the dialogs and returns the dialog to open, or nullopt for an
// unknown kind. Kinds 1 (APPC) and 4 (TCP/IP) are failed operations, 2 is an error told by
// `information_text`, and 3 is an error type from the allocate response data, which goes to the
// status dialog.
std::optional<CommDialog> comm_record_error(int kind, unsigned operation_text,
                                            unsigned information_text, unsigned result) {
  ConvState& c = conv_state();
  CommRecord& r = c.comm;
  const bool tn = bind_state().tn5250;
  // Texts of an earlier failure must go, because the control texts take the first nonzero id they
  // find. status_text is not cleared here; each known kind sets it.
  r.operation_text = r.adapter_text = r.major_text = r.minor_text = r.information_text = 0;
  r.primary = 0;
  r.secondary = 0;
  switch (kind) {
    case 1:
    case 4: {
      r.operation_text = operation_text;
      r.status_text = kind == 1 ? 1094 : 1040;
      // Results 100 (APPC) and 114 (TCP/IP) mean that the return codes in the conversation state
      // tell the failure. Any other result is itself the reason: kind 4 with result 129 gives
      // adapter text 1447, and the record's codes stay 0.
      if (result == (kind == 1 ? 100u : 114u)) {
        r.primary = c.primary;
        r.secondary = c.secondary;
        r.major_text = comm_lookup_major(comm_table(kind == 1 ? "MAJMSG" : "TCPIPMAJMSG"), c.primary);
        r.minor_text = comm_lookup_minor(comm_table(kind == 1 ? "MINMSG" : "TCPIPMINMSG"), c.secondary);
      } else {
        r.adapter_text = comm_adapter_text(kind == 4, result);
      }
      break;
    }
    case 2:
    case 3:
      r.status_text = 1090;
      r.information_text = information_text;
      break;
    default: break;
  }

  // The trace prints the codes of the conversation state, not of the record, so they appear even
  // when only an adapter text was recorded.
  if (trace_on()) {
    switch (kind) {
      case 1:
        TraceText("APPC or DLL error\r\n", "");
        TraceText(fmt("APPC return code: major %04X, minor %08lX", c.primary, c.secondary).c_str(), "\r\n");
        break;
      case 2:
        TraceError(information_text);
        TraceText("\r\n", "");
        break;
      case 3: {
        // For kind 3 the error type is also the id of its language text, hence the same value is
        // printed and looked up.
        TraceText(fmt("Error type %d in allocate response data:\r\n", static_cast<int>(information_text)).c_str(), "");
        const std::string t = host_text(information_text);
        TraceText(t.empty() ? "\t(unknown error type)" : fmt("\t%s\r\n", t.c_str()).c_str(), "\r\n");
        break;
      }
      case 4:
        TraceText("TCP/IP or DLL error\r\n", "");
        TraceText(fmt("Return code: major %04X, minor %08lX", c.primary, c.secondary).c_str(), "\r\n");
        break;
      default:
        TraceText(fmt("Error of unknown type %d", kind).c_str(), "\r\n");
        break;
    }
  }

  // The record is complete by now, so the flags can drop; comm_status_control_text reads them only
  // when no status_text is recorded.
  c.connected = c.awaiting_startup = c.end_sent = c.host_turn = false;
  switch (kind) {
    case 1: return CommDialog::CommErr;
    case 2: return tn ? CommDialog::TcpCommErr : CommDialog::CommErr;
    case 3: return tn ? CommDialog::TcpCommSts : CommDialog::CommSts;
    case 4: return CommDialog::TcpCommErr;
    default: return std::nullopt;
  }
}

// Text for one control of an error dialog, from the record comm_record_error left. `hidden` is set
// on each call and can become true only for 102, when a TN5250 session kept no sense bytes.
std::string comm_error_control_text(int id, bool& hidden) {
  const ConvState& c = conv_state();
  const CommRecord& r = c.comm;
  const S5250Model& m = s5250_model();
  const bool tn = bind_state().tn5250;
  hidden = false;
  switch (id) {
    case 102:
      hidden = tn && !m.sense_kept;
      return host_text(102);
    case 103:
      // Each byte as two digits, so different codes never print alike.
      if (!tn || !m.sense_kept) return "";
      return fmt("x%02X%02X%02X%02X", m.kept_sense[0], m.kept_sense[1], m.kept_sense[2], m.kept_sense[3]);
    case 104: return r.operation_text ? host_text(r.operation_text) : "";
    case 105:
      if (tn) {
        const std::string minor = r.minor_text ? host_text(r.minor_text) : "";
        // The TN5250 dialog shows only the bracketed start of the minor text: "[12] text" becomes
        // "[12]". Without a closing bracket the control stays empty.
        const size_t close = minor.find(']');
        return close == std::string::npos ? "" : minor.substr(0, close + 1);
      }
      if (r.adapter_text) return "";
      // Codes 1 and 3 print as 0001 and 00000003, each behind its language label. An adapter text
      // means no return codes were recorded, so the line is left empty then.
      return fmt("%s%04X, %s%08lX", host_text(1038).c_str(), r.primary, host_text(1039).c_str(),
                 r.secondary);
    case 106: {
      std::string text;
      if (r.adapter_text) {
        text = host_text(r.adapter_text);
        // Text 1448 is itself a format with two number placeholders.
        if (tn && r.adapter_text == 1448) text = fmt(text.c_str(), 1, 1);
      } else if (r.major_text) {
        text = host_text(r.major_text);
      } else if (r.information_text) {
        // A protocol fault has no return code: its own text says what failed.
        text = host_text(r.information_text);
      }
      // For these APPC code pairs alone the minor text is added on a second line.
      if (!tn && !r.adapter_text &&
          ((r.primary == 1 && (r.secondary == 3 || r.secondary == 0x15B)) ||
           (r.primary == 3 && r.secondary == 0x080F6051)))
        text += "\n" + host_text(r.minor_text);
      return text;
    }
    default: return "";
  }
}

std::string comm_status_control_text(int id) {
  const ConvState& c = conv_state();
  const CommRecord& r = c.comm;
  const bool tn = bind_state().tn5250;
  switch (id) {
    case 101: return host_context().session_title;
    case 111: {
      const int row = bind_state().row;
      // The row may lie outside the adapter table, for which the description is empty.
      return row >= 0 && row < kAdapterRows ? host_text(adapter_table()[row].description_text) : "";
    }
    case 102: {
      // A recorded status wins; with none, the text follows the connection flags. Connected and
      // still awaiting start-up gives 1091, for example.
      unsigned t = r.status_text;
      if (!t) {
        if (c.connected && c.awaiting_startup) t = 1091;
        else if (c.connected) t = tn ? 1097 : 1092;
        else t = c.end_sent ? 1093 : 1090;
      }
      const std::string text = host_text(t);
      // For TN5250 the status text is used as a format that takes the host name.
      return tn ? fmt(text.c_str(), c.host_name.c_str()) : text;
    }
    case 103: {
      std::string text = tn && c.awaiting_startup ? "" : rtrim(r.host_system);
      if (r.system_type == 0x0560) text += std::string("    AS/400    ") + comm_release_text(r.release);
      return text;
    }
    case 110: return tn ? c.terminal_type : "";
    case 104: return tn ? fmt("%i", static_cast<int>(conv_settings().tcp_port)) : rtrim(r.device_name);
    case 105:
      // The names are filled only when the start-up response carries them, so an empty or blank
      // first name drops the whole line.
      if (r.names[0].empty() || r.names[0][0] == ' ') return "";
      return rtrim(r.names[0]) + "  /  " + rtrim(r.names[1]) + "  /  " + r.names[2];
    case 106: return r.name8.rfind("*N", 0) == 0 ? "" : rtrim(r.name8);
    case 107:
      // The most specific text comes first: minor before major, unlike control 106 of the error
      // dialogs.
      for (unsigned t : {r.adapter_text, r.minor_text, r.major_text, r.information_text})
        if (t) return host_text(t);
      return "";
    default: return "";
  }
}
