// The transfer request engine.
#include "ftengine.h"

#include <cstring>

#include "ftio.h"
#include "ftstate.h"
#include "statements.h"
#include "win/user.h"

namespace ft {

namespace {

// Until set_transfer_library replaces it, this entry clears the three outputs, each only if given,
// and returns a code found in kCodeTexts. With no host message left behind, TransferErrorText then
// falls back to the table's own sentence.
uint16_t NoTransferFunction(void*, int (*)(void), uint32_t*, uint8_t, uint8_t*, uint16_t, uint16_t,
                            const char*, uint8_t, const char** message, uint16_t* length,
                            uint16_t* secondary) {
  if (message) *message = nullptr;
  if (length) *length = 0;
  if (secondary) *secondary = 0;
  return 0x5042;  // the router has not been started
}
int NoRouter(void*) { return 0; }
int NoSystems(void*, uint16_t* count, char*) {
  if (count) *count = 0;
  return 0;
}

const TransferLibrary kNoLibrary = {NoTransferFunction, NoRouter, NoSystems};
TransferLibrary g_library = kNoLibrary;
// The operations below share this one buffer, handle and result, so a result must be read or
// reported before the next call overwrites it.
EngineState g_engine;

const char* const kRouterMissing = "Trellis/Router or other connection to the AS/400 was not found.";
const char* const kUnknownType = "Unknown AS/400 data type found.";
const char* const kTooManyFields = "The AS/400 file has more fields than can be transferred.";
const char* const kUntranslatable = "Untranslatable data found in translated record.";
// Longest host message shown.
constexpr size_t kMaxHostMessage = 1024;

struct CodeText {
  uint16_t code;
  const char* text;
};
const CodeText kCodeTexts[] = {
    {0x0103, "Transfer request has already ended."},
    {0x0300, "Untranslatable data found in translated record."},
    {0x0302, "Untranslatable data in record to be transferred to AS/400 system."},
    {0x2000, "Maximum number of transfer requests active."},
    {0x2001, "Transfer request length not valid."},
    {0x2002, "Transfer request character cannot be translated."},
    {0x2003, "Record not transferred to the AS/400 system because of untranslatable numeric data."},
    {0x2004, "Numeric data does not fit into range specified by digits."},
    {0x2005, "Record length given by your application program is incorrect."},
    {0x2007, "Null map offset provided by application is not correct."},
    {0x2008, "Total length of record exceeds 4096 bytes."},
    {0x2010, "Transfer request not opened."},
    {0x2011, "Templates cannot be retrieved now."},
    {0x2012, "Cannot get records on a PC-to-AS/400 request."},
    {0x2013, "Cannot send records on an AS/400-to-PC request."},
    {0x2019, "Incorrect address specified for the router conversation ID parameter."},
    {0x2020, "Incorrect function requested."},
    {0x2021, "Incorrect buffer length."},
    {0x2022, "Incorrect buffer address."},
    {0x2024, "Transfer request buffer overlaps a previous transfer request buffer."},
    {0x2025, "Incorrect address specified for the buffer address parameter."},
    {0x2026, "Incorrect address specified for the return length parameter."},
    {0x2027, "Incorrect address specified for the secondary return code parameter."},
    {0x2028, "Incorrect address specified for the system name parameter."},
    {0x2029, "VERODA communications buffer space exhausted."},
    {0x2030, "Options statement not supported on this system."},
    {0x3000, "Error detected by AS/400 system; statement offset provided."},
    {0x3100, "Error detected by AS/400 system; no statement offset provided."},
    {0x5042, "PC support router has not been started"},
    {0x5048, "Connection failed to system"},
    {0x5050, "System name is incorrect or inactive"},
    {0x5052, "System program not found"},
    {0x5054, "System program ended unexpectedly"},
    {0x5056, "Security error occurred for system"},
    {0x5058, "System is not a supported system"},
    {0x5060, "Wrong program version"},
    {0x5062, "Contact with system ended"},
    {0x5064, "Contact with system temporarily interrupted"},
    {0x5066, "Resource failure on system"},
    {0x5067, "Conversion was ended unexpectedly"},
    {0x5071, "Not enough memory"},
    {0x5310, "VERODA not loaded"},
    {0x5311, "DLL does not support windows real mode"},
    {0x5400, "Operating system error"},
};

const char* CodeTextOf(uint16_t code) {
  if (code == kTfWarning) return "Undefined error occurred";
  for (const CodeText& c : kCodeTexts)
    if (c.code == code) return c.text;
  return "Undefined error occurred";
}

MsgOwner ReportOwner() { return program().ProgressWindowOpen ? MsgOwner::Progress : MsgOwner::Main; }

// "IWS", optional blanks and sign, then 9812: the host says the job ended.
bool EndsWithTaskStatus(const std::string& text) {
  // The status may stand anywhere in the text, though only the first "IWS" is examined. "IWS
  // -9812." matches, while "IWS98123" does not, because another digit follows.
  size_t at = text.find("IWS");
  if (at == std::string::npos) return false;
  size_t i = at + 3;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return text.compare(i, 4, "9812") == 0 && (i + 4 >= text.size() || text[i + 4] < '0' || text[i + 4] > '9');
}

void DefaultPump() {
  MSG msg;
  // PeekMessage returns at once when the queue is empty, so this handles what is already there and
  // does not wait for more.
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void DefaultBroadcast() {
  static UINT id = RegisterWindowMessage("NB400FT_TASKSTATUS");
  PostMessage(HWND_BROADCAST, id, 0, 0);
}

}  // namespace

const TransferLibrary& transfer_library() { return g_library; }
void set_transfer_library(const TransferLibrary& lib) { g_library = lib; }
void reset_transfer_library() { g_library = kNoLibrary; }
const TransferLibrary& unbound_transfer_library() { return kNoLibrary; }

EngineState& engine() { return g_engine; }
void reset_engine() {
  // The object is rebuilt in its own storage, so references from engine() stay usable while the
  // hooks, options, system name and handle return to their defaults. An open request is not
  // released here: close it first.
  g_engine.~EngineState();
  new (&g_engine) EngineState();
}

void PumpWaitingMessages() { (g_engine.pump ? g_engine.pump : DefaultPump)(); }

// Passed to the transfer function while callbackInstance is set. inCall is still true when that
// function calls back, so a request started by a window working here is refused rather than run
// inside the outer one.
extern "C" int MYCALLBACK(void) {
  PumpWaitingMessages();
  return 1;
}

int MakeCallbackInstance() {
  g_engine.callbackInstance = true;
  return 1;
}

int FreeCallbackInstance() {
  g_engine.callbackInstance = false;
  return 1;
}

// Issues one request on the shared buffer and handle and leaves the outcome in e.result. It
// returns 1 for kTfOk alone; the end of the data and warnings also give 0, so callers look at
// result.primary to tell them apart.
int CallTransferFunction(uint8_t code, uint16_t dataLength, const char* system, uint8_t conversion) {
  EngineState& e = g_engine;
  TransferResult& r = e.result;
  r = TransferResult{};
  if (e.inCall) {
    // A request from inside a request (a window working during the call)
    // would share the one buffer and handle: refuse it.
    r.primary = 0x2024;
    return 0;
  }
  e.inCall = true;
  const char* message = nullptr;
  uint16_t length = 0, secondary = 0;
  for (;;) {
    r.primary = g_library.EHNTF_STF(e.mainWindow, e.callbackInstance ? MYCALLBACK : nullptr,
                                    &e.handle, code, e.buffer, kTransferBufferSize, dataLength,
                                    system, conversion, &message, &length, &secondary);
    if (r.primary != kTfBusy) break;
    e.inCall = false;
    PumpWaitingMessages();
    e.inCall = true;
    // Checked after the pump, because pumping is what lets a Cancel click arrive. With no hook
    // set, the loop runs until the function stops answering busy.
    if (e.cancelled && e.cancelled()) break;
  }
  e.inCall = false;
  r.secondary = secondary;
  r.length = length;
  // Only the pointer is kept, so the host text must be read through TransferErrorText before
  // another call clears the result.
  r.address = message;
  return r.primary == kTfOk;
}

int StartTransferRequest(const std::string& statement) {
  EngineState& e = g_engine;
  if (!g_library.RTRAPPC_ISROUTERLOADED(e.mainWindow)) {
    show_message(MsgOwner::None, MsgIcon::Warning, MsgButtons::Ok, kRouterMissing);
    return 0;
  }
  std::string system = "SYSTEM(" + e.systemName.substr(0, 10) + ")";
  // One byte is held back for the closing zero written below; dataLength counts the text without
  // it.
  size_t n = statement.size() < kTransferBufferSize - 1 ? statement.size() : kTransferBufferSize - 1;
  std::memcpy(e.buffer, statement.data(), n);
  e.buffer[n] = 0;
  e.dataLength = static_cast<uint16_t>(n);
  CallTransferFunction(1, e.dataLength, system.c_str(), 0);
  if (e.result.primary == kTfOk) return 1;
  return ReportTransferError();
}

// Asks for one field template per call until kTfNoMore. t.count is written on every way out, so
// after a failure it still counts just the entries filled in.
int ReadTemplates() {
  EngineState& e = g_engine;
  FieldDescriptorTable& t = program().descriptors;
  int count = 0;
  for (;;) {
    CallTransferFunction(2, e.dataLength, nullptr, 0);
    if (e.result.primary == kTfNoMore) break;
    // The answer of ReportTransferError is ignored, so even a warning accepted with OK ends the
    // reading.
    if (e.result.primary != kTfOk) {
      ReportTransferError();
      t.count = count;
      return 0;
    }
    // Tested after the call, so a file with exactly kMaxFieldDescriptors fields still succeeds:
    // its next answer is kTfNoMore, and only a further template reaches this box.
    if (count >= kMaxFieldDescriptors) {
      show_message(ReportOwner(), MsgIcon::Error, MsgButtons::Ok, kTooManyFields);
      t.count = count;
      return 0;
    }
    FieldDescriptor d;
    ParseFieldTemplate({e.buffer, kFieldTemplateSize}, d);
    t.entries[static_cast<size_t>(count++)] = d;
  }
  t.count = count;
  return 1;
}

int ReceiveHostRecord(std::string& pc, uint8_t conversion, DifArea* dif, CsvArea* csv) {
  EngineState& e = g_engine;
  CallTransferFunction(3, e.dataLength, nullptr, conversion);
  if (e.result.primary == kTfNoMore) return 0;
  if (e.result.primary != kTfOk) {
    ReportTransferError();
    return -1;
  }
  const FieldDescriptorTable& t = program().descriptors;
  // The descriptors are tested for each record before the conversion, so a bad one stops the
  // record before anything is appended to pc.
  for (int i = 0; i < t.count; ++i) {
    const FieldDescriptor& d = t.entries[static_cast<size_t>(i)];
    // A template the conversions cannot carry is as good as an unknown type.
    if (!ValidDescriptor(d)) {
      show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, kUnknownType);
      return -1;
    }
  }
  return ConvertRecordToPc({e.buffer, kTransferBufferSize}, pc, dif, csv);
}

int SendHostRecord(std::span<const uint8_t> record, uint8_t conversion) {
  EngineState& e = g_engine;
  size_t n = record.size() < kTransferBufferSize ? record.size() : kTransferBufferSize;
  // The record must not lie inside e.buffer, as memcpy forbids overlap. Its length stays in
  // dataLength, and the later end and close calls pass it on.
  std::memcpy(e.buffer, record.data(), n);
  e.dataLength = static_cast<uint16_t>(n);
  CallTransferFunction(6, e.dataLength, nullptr, conversion);
  if (e.result.primary == kTfOk) return 1;
  ReportTransferError();
  return 0;
}

int EndTransferRequest() {
  CallTransferFunction(4, g_engine.dataLength, nullptr, 0);
  return g_engine.result.primary == kTfOk;
}

int CloseTransferRequest() {
  EngineState& e = g_engine;
  // Handle 0 means that no request is open, so a second close does nothing and returns 1. A real
  // close replaces the result, so an earlier failure has to be reported first.
  if (e.handle == 0) return 1;
  CallTransferFunction(7, e.dataLength, nullptr, 0);
  // Cleared even when the release fails, so the same handle is not released again.
  e.handle = 0;
  return e.result.primary == kTfOk;
}

int SendOptionsRequest() {
  std::string statement;
  if (!BuildOptionsStatement(statement)) return 0;
  if (!StartTransferRequest(statement)) return 0;
  EndTransferRequest();
  // Released at once: a host that keeps ended requests until their release
  // would otherwise run out of them after a few runs.
  CloseTransferRequest();
  return 1;
}

std::string TransferErrorText() {
  const TransferResult& r = g_engine.result;
  std::string text = format_text("Primary return code = %lx\nSecondary return code = %lx",
                                 static_cast<unsigned long>(r.primary),
                                 static_cast<unsigned long>(r.secondary));
  bool hostMessage = r.length != 0 && r.address && r.address[0] != 0;
  text += "\n\n";
  if (hostMessage && r.primary == kTfUntranslatable) {
    text += kUntranslatable;
  } else if (hostMessage) {
    // strnlen stops at a zero byte or at n, whichever comes first: a length of 2000 shows at most
    // 1024 bytes, and a short text in a long field shows nothing after its zero.
    size_t n = r.length < kMaxHostMessage ? r.length : kMaxHostMessage;
    text.append(r.address, strnlen(r.address, n));
  } else {
    text += CodeTextOf(r.primary);
  }
  return text;
}

// Returns 1 only when a warning is accepted, by OK or through BatchOption, so callers can use it
// as their answer whether to go on.
int ReportTransferError() {
  EngineState& e = g_engine;
  // Busy is never reported: it is only left when the user cancelled.
  if (e.result.primary == kTfBusy) return 0;
  std::string text = TransferErrorText();
  if (e.result.primary == kTfWarning) {
    if (e.BatchOption) return 1;
    return show_message(ReportOwner(), MsgIcon::Warning, MsgButtons::OkCancel, text) == 1;
  }
  // A matching status is broadcast in place of the box; without HostMessageOption the same text
  // goes to the box below.
  if (e.HostMessageOption && EndsWithTaskStatus(text)) {
    ++e.broadcasts;
    (e.broadcast_host_message ? e.broadcast_host_message : DefaultBroadcast)();
    return 0;
  }
  show_message(ReportOwner(), MsgIcon::Warning, MsgButtons::Ok, text);
  return 0;
}

uint8_t ConversionForReceive(int pcFileType) {
  if (pcFileType == kPcNoConversion) return 0;
  if (pcFileType == 6) return 0x11;
  return 1;
}

// The values tested here differ from those of ConversionForReceive: 6 gives 0 and 8 gives 0x11, so
// each direction needs its own mapping.
uint8_t ConversionForSend(int pcft) {
  if (pcft == 6) return 0;
  if (pcft == 8) return 0x11;
  return 1;
}

}  // namespace ft
