// The printer's host conversation: one APPC conversation with the host's
// 5250 printer support, through whichever adapter the device is bound to.
// It sends the printer start-up request, checks the start-up response,
// receives the SCS print records and hands them to the interpreter, sends
// the short replies the printer owes the host, ends the conversation in an
// orderly way, reports adapter failures and writes the communication trace.
//
// DESIGN: one conversation per program, so the state is one module-level
// record (prt_conv()). The adapter is a table of bound entry points, the
// clock a function, and every window it opens goes through PrtConvUi; the
// program installs the real ones, tests install recorders. An empty UI
// function means that window cannot be shown: the caller goes on as when
// the user closed it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "adapter.h"
#include "scs.h"

enum : uint8_t {
  kPcTerm = 0, kPcReset = 1, kPcSend = 2, kPcReceive = 3,
  kPcConfirm = 4, kPcCfrmSend = 5, kPcCfrmDeal = 6,
};

// Pending-send bits, sent in this order.
enum : uint8_t { kPcAck = 0x01, kPcError = 0x04, kPcEnd = 0x08 };

// Trace verbs.
enum : int {
  kTvAllocate = 1, kTvConfirm = 2, kTvConfirmed = 3, kTvDealloc = 4, kTvFlush = 5,
  kTvGetAttrs = 6, kTvPrepRecv = 7, kTvRecvImmd = 8, kTvRecvWait = 9, kTvReqToSend = 10,
  kTvSendData = 11, kTvSendError = 12, kTvRcvNoData = 13, kTvClosePmAuto = 14, kTvClosePmTime = 15,
};

// Menu states the conversation asks the window for.
enum class PrtMenuState { Disconnected, Connected, Stopping, Starting };

constexpr int kPcReceiveBuffer = 1024;
// The sign-on word of adapter rows over an SNA stack (partner LU, mode,
// password and user id at allocate).
constexpr uint16_t kPcSignonSna = 2;
constexpr int kPcStartupLength = 93;
constexpr uint32_t kPcEndWaitMs = 5000;

// The session's settings the conversation reads (the shell fills them
// from NB400.INI). Texts are ANSI; the conversation converts them.
struct PrtConvSettings {
  int device = 1;
  uint16_t signon_kind = 1;         // the adapter row's sign-on word (2: an SNA stack)
  uint16_t description_text = 0;    // the adapter row's description
  std::string lu_alias, local_tp = "QUILN", plu_alias, mode = "QPCSUPP";
  std::array<uint8_t, 8> remote_tp{0x30, 0xF0, 0xF0, 0xF5, 0x40, 0x40, 0x40, 0x40};
  bool remote_tp_set = false;       // APPCRmtTPName given
  std::string user_id, password;    // in clear
  bool prompt_logon = true;
  std::string system;               // upper case; empty for the default system
  std::string vdev1;                // at most 10 characters
  std::string msgq;                 // "LIB/QUEUE", "QUEUE" or empty
  scs::Model model = scs::kModel5224;
  bool autocut = true;
  bool trace = false;
  std::string trace_dir;            // host directory of SESSIDnn.TRC
  std::string title;                // the session title (dialogs)
  // EBCDIC to ANSI of the printer (NXLate); the start-up request uses its
  // inverse.
  std::array<uint8_t, 256> from_ebcdic{};
};

struct PrtIdentity {
  uint16_t host_type = 0, host_release = 0;
  std::string system, device, job, user, number, last;
};

// The fields of the last error report (language text ids, 0 = none).
struct PrtErrorFields {
  unsigned step = 0, adapter_text = 0, major = 0, minor = 0, status = 0, detail = 0;
  uint16_t primary = 0;
  uint32_t secondary = 0;
};

struct PrtConvUi {
  // The SIGNON dialog: 101 with user id and password, anything else cancels.
  int (*signon)(const std::string& partner, std::string& user_id, std::string& password) = nullptr;
  void (*error_dialog)() = nullptr;     // COMMERR
  void (*status_dialog)() = nullptr;    // COMMSTSPRN
  void (*info_box)(unsigned text_id) = nullptr;
  void (*flash)() = nullptr;
  void (*menu_state)(PrtMenuState) = nullptr;
  void (*repaint)() = nullptr;
};

struct PrtConv {
  PrtConvSettings settings;
  const AdapterEntries* adapter = nullptr;
  uint32_t (*clock)() = nullptr;    // nullptr: GetTickCount
  void (*wait)() = nullptr;         // between end polls; nullptr: a millisecond's sleep
  PrtConvUi ui;
  HWND window = 0;                  // passed to the allocate
  // Language texts ("" when missing) and the program's MAJMSG and MINMSG.
  std::string (*text)(unsigned id) = nullptr;
  std::vector<uint8_t> majmsg, minmsg;

  uint8_t state = kPcReset;
  bool busy = false, awaiting = false, session_up = false, ending = false;
  uint8_t host_rts = 0;
  bool rts_sent = false;
  std::array<uint8_t, 8> tp_id{};
  uint32_t conversation = 0;
  uint16_t primary = 0;
  uint32_t secondary = 0;
  uint8_t what = 0;
  std::array<uint8_t, kPcReceiveBuffer> rx{};
  uint16_t fill = 0;
  uint16_t record_length = 0;
  bool record_held = false;         // taken, waiting for the interpreter to be free
  uint8_t pending = 0;
  std::array<uint8_t, 10> ack{};
  std::array<uint8_t, 14> err{};
  std::array<uint8_t, 10> end{};
  std::array<uint8_t, kPcStartupLength> startup{};
  std::string ebcdic_user, ebcdic_password;  // 10 bytes each once signed on
  PrtIdentity id;
  PrtErrorFields error;
  // Trace.
  bool trace_created = false, last_no_data = false;
  uint32_t last_flash = 0;
  // The last conversation ended by a failure (its open print job is void).
  bool failed = false;
  // Counters for the status and tests.
  uint32_t records_taken = 0;
};

PrtConv& prt_conv();
// Back to no conversation, default settings, no adapter and no windows.
void prt_conv_reset();

int OpenPrinterSession();
void PumpPrinterConversation();
void EndPrinterConversation();
int ReportPrinterCommError(int kind, unsigned step_text, unsigned detail_text, unsigned result);
int CheckPrinterRecord(int length);
int ParsePrinterStartupResponse(int length);
void TakePrinterRecord();
int BuildPrinterStartupRecord();
void WriteConversationTrace(int verb, const uint8_t* data, int length);

// The session is connected (up, or its start-up response awaited).
inline bool prt_connected() { return prt_conv().session_up || prt_conv().awaiting; }
// Asks for a reply (kPcAck, kPcError, kPcEnd).
void prt_request_reply(uint8_t bit);
// The status text of the status dialog (and the menu state it implies).
unsigned prt_status_text();
// The session tag of the start-up request for a device number.
std::array<uint8_t, 2> prt_session_tag(int device);
// The message queue and its library, 10 characters each, blank-padded.
void prt_split_msgq(const std::string& msgq, std::string& queue, std::string& library);
// Text of the communication dialogs, by item id, as their procedures fill
// them ("" for an item left empty).
std::string prt_commerr_item(int item);
std::string prt_commsts_item(int item);
// The trace file's host path.
std::string prt_trace_path();
