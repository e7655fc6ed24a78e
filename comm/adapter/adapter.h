// The adapter interface: the APPC-shaped entry points every communication
// adapter library exports, in upper case, and the session binds by name
// (ignoring case) at run time. Both sides include this header, so the
// argument layouts cannot drift apart.
//
// Every entry point returns a 16-bit AdapterResult. Primary (16-bit) and
// secondary (32-bit) codes are written through the caller's pointers in
// natural byte order. An entry point an adapter does not carry out returns
// 0 and writes nothing: a caller reads only values it set itself.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "win/types.h"

using AdapterResult = uint16_t;

// AdapterResult values.
enum : AdapterResult {
  kAdOk = 0,
  kAdUserIdUnavailable = 1,
  kAdVerbFailed = 100,        // primary and secondary say why
  kAdNoRouter = 101,
  kAdNoMemory = 111,
  kAdRealModeFailed = 112,
  kAdBadTableType = 113,
  kAdTcpFailure = 114,        // TN5250: primary = failing step, secondary = socket error - 10000
  kAdInformation = 115,       // TN5250: primary 20 no data, 21/22 negotiation copy in the trace buffer
  kAdNoHostName = 116,
  kAdNoSessionMemory = 117,
  kAdAllSessionsInUse = 118,
  kAdPieceTooLong = 120,
  kAdNoPools = 121,
  kAdNoSocketWindow = 122,
  kAdInternal = 123,
  kAdNoTerminalType = 124,
  kAdUnknownConversation = 125,
  kAdEarlyRecordsDropped = 126,
  kAdNoTransition = 128,
  kAdSendOnClosed = 129,
  kAdConnected = 130,         // the TCP connection has just been made (once)
  kAdOldSockets = 131,
};

// Primary codes the adapters set themselves with kAdVerbFailed.
enum : uint16_t {
  kApParameterCheck = 1,      // secondary 2, 6, 16, 17, 18 below
  kApDeallocNormal = 9,       // the partner deallocated normally
  kApNoDataYet = 20,          // nothing to receive yet: call again
  kApSentNegotiation = 21,    // TN5250 information codes (kAdInformation)
  kApReceivedNegotiation = 22,
  kApBusy = 0xF002,           // busy: send again
  kApStartupFailed = 0xFFF1,
};
enum : uint32_t {
  kAsBadConversationId = 2,
  kAsNoBuffer = 6,
  kAsBadTpName = 16,
  kAsBadConversationType = 17,
  kAsBadSyncLevel = 18,
  kAsAllocateRetry = 24,      // with primary 1: the allocate is repeated once
};

// What-received codes.
enum : uint8_t {
  kWrData = 0,
  kWrComplete = 1,
  kWrIncomplete = 2,
  kWrConfirm = 3,
  kWrConfirmSend = 4,
  kWrConfirmDealloc = 5,
  kWrSend = 6,
  kWrOther = 255,
};

// Argument value sets.
enum : uint16_t {
  kConvTypeBasic = 0, kConvTypeMapped = 1,
  kSyncNone = 0, kSyncConfirm = 1,
  kDeallocNormal = 1, kDeallocAbnormal = 2,
  kTpEndedNormal = 0, kTpEndedFailure = 1,
  kFillBuffer = 0, kFillLogicalRecord = 1,
  kXlatPcToHost = 8, kXlatHostToPc = 9,
};

constexpr int kAdapterTpIdSize = 8;
constexpr int kAdapterTraceBufferSize = 70;
constexpr int kAdapterSysListSize = 256;
constexpr int kAdapterXlatSize = 256;
constexpr int kAdapterUserIdSize = 11;
constexpr uint16_t kAdapterInterfaceVersion = 0x0020;

// VersionRecord: 23 bytes written by fAPPCVER.
constexpr int kVersionRecordSize = 23;
enum : int {
  kVrVersion = 0,       // 16-bit, least significant byte first
  kVrVersionText = 2,   // "00.20" and a zero byte
  kVrDpmiText = 8,      // "00.00" and a zero byte where there is no DPMI host
  kVrDpmi32 = 14,       // 0x32 or 0x16
  kVrRealMode = 15,
  kVrVirtualMemory = 16,
  kVrProcessor = 17,
  kVrSignature = 18,    // four bytes and a zero byte, or one zero byte
};
using VersionRecord = std::array<uint8_t, kVersionRecordSize>;

// The record of an adapter with no DPMI host and no router.
inline void adapter_fill_version(uint8_t* record) {
  std::memset(record, 0, kVersionRecordSize);
  record[kVrVersion] = static_cast<uint8_t>(kAdapterInterfaceVersion & 0xFF);
  record[kVrVersion + 1] = static_cast<uint8_t>(kAdapterInterfaceVersion >> 8);
  std::memcpy(record + kVrVersionText, "00.20", 6);
  std::memcpy(record + kVrDpmiText, "00.00", 6);
  record[kVrDpmi32] = 0x16;
}

extern "C" {

// The entry points, in the order their arguments are given. TP ids are
// 8 bytes; texts named "8 bytes" or "10 bytes" are EBCDIC, blank-padded.
typedef AdapterResult (*PFN_APPCVER)(uint8_t* version_record);
typedef AdapterResult (*PFN_APPCISRTRLOADED)(HWND owner);
typedef AdapterResult (*PFN_APPCGETXLAT)(uint16_t table_type, uint8_t* table);
typedef AdapterResult (*PFN_APPCSYSLIST)(uint32_t reserved, uint8_t* system_list);
typedef AdapterResult (*PFN_APPCTPSTARTED)(const char* lu_alias, const char* tp_name,
                                           uint8_t* tp_id, uint16_t* primary, uint32_t* secondary);
typedef AdapterResult (*PFN_APPCTPENDED)(const uint8_t* tp_id, uint16_t type, uint16_t* primary,
                                         uint32_t* secondary);
typedef AdapterResult (*PFN_APPCALLOCATE)(HWND owner, const uint8_t* tp_id, uint16_t conv_buffer_size,
                                          uint16_t conv_type, uint16_t sync_level,
                                          const char* system, const char* tp_name, const char* mode,
                                          const char* password, const char* user_id,
                                          uint16_t pip_length, const uint8_t* pip,
                                          uint32_t* conversation_id, uint16_t* primary,
                                          uint32_t* secondary);
typedef AdapterResult (*PFN_APPCCONFIRM)(const uint8_t* tp_id, uint32_t conversation_id,
                                         uint8_t* request_to_send, uint16_t* primary,
                                         uint32_t* secondary);
typedef AdapterResult (*PFN_APPCCONFIRMED)(const uint8_t* tp_id, uint32_t conversation_id,
                                           uint16_t* primary, uint32_t* secondary);
typedef AdapterResult (*PFN_APPCDEALLOC)(const uint8_t* tp_id, uint32_t conversation_id,
                                         uint16_t type, uint16_t* primary, uint32_t* secondary);
typedef AdapterResult (*PFN_APPCFLUSH)(const uint8_t* tp_id, uint32_t conversation_id,
                                       uint16_t* primary, uint32_t* secondary);
typedef AdapterResult (*PFN_APPCGETATTR)(const uint8_t* tp_id, uint32_t conversation_id,
                                         uint8_t* sync_level, uint8_t* text8a, uint8_t* text8b,
                                         uint8_t* text10, uint16_t* primary, uint32_t* secondary);
typedef AdapterResult (*PFN_APPCPPRCV)(const uint8_t* tp_id, uint32_t conversation_id,
                                       uint16_t* primary, uint32_t* secondary);
typedef AdapterResult (*PFN_APPCRCVIMMD)(const uint8_t* tp_id, uint32_t conversation_id,
                                         uint16_t fill, uint16_t max_length, uint8_t* buffer,
                                         uint16_t* length, uint8_t* what_received,
                                         uint8_t* request_to_send, uint16_t* primary,
                                         uint32_t* secondary, uint8_t* trace_buffer,
                                         uint16_t* trace_length);
typedef AdapterResult (*PFN_APPCRCVWAIT)(const uint8_t* tp_id, uint32_t conversation_id,
                                         uint16_t fill, uint16_t max_length, uint8_t* buffer,
                                         uint16_t* length, uint8_t* what_received,
                                         uint8_t* request_to_send, uint16_t* primary,
                                         uint32_t* secondary);
typedef AdapterResult (*PFN_APPCRTS)(const uint8_t* tp_id, uint32_t conversation_id,
                                     uint16_t* primary, uint32_t* secondary);
typedef AdapterResult (*PFN_APPCSENDDATA)(const uint8_t* tp_id, uint32_t conversation_id,
                                          uint16_t length, const uint8_t* data,
                                          uint8_t* request_to_send, uint16_t* primary,
                                          uint32_t* secondary, uint8_t* trace_buffer,
                                          uint16_t* trace_length);
typedef AdapterResult (*PFN_APPCSENDERR)(const uint8_t* tp_id, uint32_t conversation_id,
                                         uint8_t* request_to_send, uint16_t* primary,
                                         uint32_t* secondary);
typedef AdapterResult (*PFN_APPCUSERID)(uint8_t* length, char* user_id, const char* system);
typedef AdapterResult (*PFN_TCPINIT)(uint16_t buffer_size, uint16_t buffer_count,
                                     uint16_t max_records, uint16_t time_out, uint16_t port);
typedef AdapterResult (*PFN_TCPIPCLEANUP)(uint32_t* startup_count);

}  // extern "C"

// The exported names, as the libraries spell them.
#define ADAPTER_EXPORT_VER "FAPPCVER"
#define ADAPTER_EXPORT_ISRTRLOADED "FAPPCISRTRLOADED"

// The bound entry points of one session. Optional ones may stay null.
struct AdapterEntries {
  PFN_APPCUSERID userid = nullptr;       // optional
  PFN_TCPINIT tcp_init = nullptr;        // optional
  PFN_TCPIPCLEANUP tcp_cleanup = nullptr;  // optional
  PFN_APPCVER ver = nullptr;
  PFN_APPCALLOCATE allocate = nullptr;
  PFN_APPCCONFIRM confirm = nullptr;
  PFN_APPCCONFIRMED confirmed = nullptr;
  PFN_APPCDEALLOC dealloc = nullptr;
  PFN_APPCFLUSH flush = nullptr;
  PFN_APPCGETATTR getattr = nullptr;
  PFN_APPCPPRCV pprcv = nullptr;
  PFN_APPCRCVIMMD rcvimmd = nullptr;
  PFN_APPCRCVWAIT rcvwait = nullptr;
  PFN_APPCRTS rts = nullptr;
  PFN_APPCSENDDATA senddata = nullptr;
  PFN_APPCSENDERR senderr = nullptr;
  PFN_APPCGETXLAT getxlat = nullptr;
  PFN_APPCSYSLIST syslist = nullptr;
  PFN_APPCTPSTARTED tpstarted = nullptr;
  PFN_APPCTPENDED tpended = nullptr;
};
