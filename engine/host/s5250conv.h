// The host conversation of a display session: the one-step pump over the
// bound adapter, session start-up (start-up request and response, the
// conversation buffers), communication error reports and their tables, and
// the communication trace.
//
// DESIGN: one conversation per program (conv_state()), driven only from the
// window thread. The settings are the session profile's (conv_settings(),
// filled by the profile reader or a test). Every adapter call goes through
// the entry points bound by bindcomm; every failure through
// ReportCommError: the error is recorded (comm_record_error), then the
// driver resets the conversation before it shows the dialog, so nested
// message loops find a quiet conversation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter.h"

enum class CommDialog;  // s5250host.h

// Conversation states.
enum : uint8_t {
  kConvTerm = 0, kConvReset = 1, kConvSend = 2, kConvReceive = 3,
  kConvConfirm = 4, kConvCfmSend = 5, kConvCfmDeal = 6,
};

constexpr uint32_t kConvSendBufferSize = 9216;
constexpr int kConvDefaultRcvBuffSize = 6144;

// The session profile values the conversation reads.
struct ConvSettings {
  int appc_delay = 0;                 // [Display] APPCDelay, 0-1000 ms
  int conv_buff_size = 6192;          // [Display] ConvBuffSize, 271-6192
  int rcv_buff_size = kConvDefaultRcvBuffSize;  // [Display] APPCRcvBuffSize
  bool trace = false;                 // [Device<n>] Trace
  // APPC and gateway settings.
  bool prompt_logon = true;           // APPCPromptLogon (a first letter N: use the stored values)
  std::string plu_alias, lu_alias, mode, remote_tp;
  std::string stored_user_id;         // APPCUserID
  std::string stored_password;        // APPCPassword, in its stored form
  std::string system;                 // System
  // TN5250.
  std::string tcp_host;
  uint16_t tcp_port = 23;
  uint16_t tcp_cnv_buf_size = 4096, tcp_cnv_buf_num = 8, tcp_max_buf_num = 32, tcp_timeout = 30;
  // The start-up request.
  bool template_form = true;          // TextEditor missing or TEXTASSIST
  bool passthru = false;              // [Common] Interface PASSTHRU (else WSF)
  bool cfg_vdevlist = false;          // CfgType VDEVLIST
  bool cfg_automatic = false;         // CfgType automatic
  std::string virt_ctrlr;             // VirtCtrlr
  std::vector<std::string> vdev_list; // the virtual device list
  bool vdev_list_reachable = true;
  std::string host_kbid = "USB";      // HostKBID
  int chrid_charset = 697, chrid_codepage = 37;  // ChrID
  bool auto_signon = false;           // AutoSignOn Yes
  std::string signon_user, signon_menu, signon_program, signon_library;
};

// The start-up response's values and the last failure, kept until the next
// session start, so the status command shows them.
struct CommRecord {
  unsigned operation_text = 0, adapter_text = 0, major_text = 0, minor_text = 0;
  unsigned status_text = 0, information_text = 0;
  uint16_t primary = 0;
  uint32_t secondary = 0;
  uint16_t system_type = 0, release = 0;
  std::string response_code;          // 4 characters
  std::string host_system;            // host system name
  std::string device_name;            // the device name the host gave
  std::array<std::string, 3> names;   // shown joined by "  /  "
  std::string name8;                  // shown unless it is "*N"
};

struct ConvState {
  uint8_t state = kConvReset;
  bool connected = false;
  bool awaiting_startup = false;
  bool end_sent = false;
  bool host_turn = false;
  bool host_rts = false;
  bool turn_requested = false;        // request to send made in this receive phase
  bool connect_notice = false;        // TN5250: the connection has just been made
  bool gateway = false;
  bool step_noted = false;
  uint32_t accumulated = 0;
  std::vector<uint8_t> receive;       // APPCRcvBuffSize bytes
  std::array<uint8_t, kAdapterTpIdSize> tp_id{};
  uint32_t conversation_id = 0;
  uint16_t primary = 0;
  uint32_t secondary = 0;
  std::array<uint8_t, kAdapterTraceBufferSize> trace_buffer{};
  uint16_t trace_length = 0;
  uint8_t what_received = 0;
  uint32_t step_time = 0, flash_time = 0;
  // The text record waiting to be sent is the text save of a Save Screen.
  bool text_save_ready = false;
  int allocations = 0;                // TN5250 allocations, for the clean-up at exit
  std::string host_name;              // shown in texts and dialogs (TN5250)
  std::string terminal_type;          // Telnet terminal type name
  std::array<uint8_t, kConvSendBufferSize> startup{};  // the start-up request
  CommRecord comm;
};

ConvSettings& conv_settings();
ConvState& conv_state();
// Program start: settings and state back to their defaults, the
// conversation subscribed to the session's events.
void conv_reset_all();
// Settings, state and trace context only; the subscriptions stay.
void conv_reset();
// Subscribes the driver to the session's TERM flag, record faults and the
// communication message, and takes the text record's turnaround.
void conv_install_hooks();
// The marker screen's text in the session's language (nullptr: none).
const char* conv_marker_screen_text();

// ---- The driver -------------------------------------------------------------
uint16_t PumpConversation();
void ResetConversation();
void CloseConversation();
void ShowCommMessage();

// ---- Start-up ---------------------------------------------------------------
int AllocReceiveBuffers();
void ClearStartupResponse();
int OpenHostSession();
uint32_t BuildStartupRequest();
int ParseStartupResponse(uint32_t length);
void TerminalTypeName(std::string& name, std::span<const uint8_t> request);
// The stored sign-on password in clear, from its stored form. The stored-value
// scrambler replaces the body of this one function.
std::string ReadStoredPassword(const std::string& stored);

// ---- Errors and status -----------------------------------------------------
void ReportCommError(int kind, unsigned operation_text, unsigned information_text, unsigned result);
// Records and traces a communication error and marks the session
// disconnected; returns the dialog that reports it (none for an unknown
// kind). Touches neither the adapter nor the window.
std::optional<CommDialog> comm_record_error(int kind, unsigned operation_text,
                                            unsigned information_text, unsigned result);
// Table lookups on RCDATA bytes: the text of the first row with the code,
// else the end row's; 0 when the table is missing or has no end row.
unsigned comm_lookup_major(std::span<const uint8_t> table, uint16_t code);
unsigned comm_lookup_minor(std::span<const uint8_t> table, uint32_t code);
unsigned comm_lookup_response(std::span<const uint8_t> table, const std::string& code);
// An RCDATA table of the program (or of the context's table module); empty
// when absent.
std::vector<uint8_t> comm_table(const char* name);
// The adapter text of a result other than 100 (APPC) / 114 (TN5250).
unsigned comm_adapter_text(bool tn5250, unsigned result);
// The release text ("V2R2M0") of a release code, "" when unknown.
const char* comm_release_text(uint16_t release);
// Texts of the communication dialogs, by control id, as their procedures
// fill them (shared with the dialog code and its tests).
std::string comm_error_control_text(int id, bool& hidden);
std::string comm_status_control_text(int id);

// ---- Trace -----------------------------------------------------------------
enum : int {
  kTrAllocate = 1, kTrConfirm = 2, kTrConfirmed = 3, kTrDealloc = 4, kTrFlush = 5,
  kTrGetAttrs = 6, kTrPrepRcv = 7, kTrRcvImmd = 8, kTrRecvWait = 9, kTrReqSend = 10,
  kTrSendData = 11, kTrSendError = 12, kTrRcvNoData = 13,
};
bool trace_on();
void trace_set(bool on);
// Forgets the trace context (the next entry creates the file again).
void trace_reset_context();
std::string trace_file_name();
void TraceConversationStep(int verb, const uint8_t* data, uint32_t length, uint32_t max_length);
// As TraceConversationStep, with the state shown and the what-received
// value given (negotiation copies are shown in the state of their direction).
void TraceVerb(int verb, uint8_t shown_state, uint8_t what_received, const uint8_t* data,
               uint32_t length, uint32_t max_length, bool negotiation);
void TraceText(const char* first, const char* second);
void TraceError(unsigned text_id);
