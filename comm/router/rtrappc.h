// The router APPC API: the calls of the router library (RTRAPPC.DLL) that
// programs use to run APPC conversations, list the configured host systems
// and convert text between the PC and the host, bound by name (the file
// transfer program) or by ordinal (the router-API adapter). Both sides
// include this header, so the argument layouts cannot drift apart.
//
// Every call takes the owner window first (the sign-on dialog's owner) and
// returns one of the router's own small result codes below.
#pragma once

#include <cstdint>

#include "win/types.h"

// Router results.
enum : uint16_t {
  kRtrOk = 0,
  kRtrDeallocNormal = 1,        // the partner ended the conversation normally
  kRtrProgErrorNoTrunc = 2, kRtrProgErrorTrunc = 3, kRtrProgErrorPurging = 4,
  kRtrConvFailureRetry = 5, kRtrConvFailureNoRetry = 6,
  kRtrNothingYet = 7,           // nothing received yet, or not supported
  kRtrBusy = 8,
  kRtrOtherFailure = 20,
  kRtrUnknownConversation = 21,
  kRtrBadTpName = 23, kRtrBadConvType = 24, kRtrBadSyncLevel = 25,
  kRtrNoSuchSystem = 28,        // extended allocate: not a configured system
  kRtrBadSecurity = 34,
  kRtrStateCheck = 43,
  kRtrAllocationFailure = 50,
  kRtrSignOnCancelled = 55,     // also: the host refused the user id or password
  kRtrDeallocAbend = 70,
  kRtrTableFull = 73,
  kRtrSystemNotConfigured = 74,
  kRtrBadUserId = 79, kRtrBadPassword = 80, kRtrBadPartner = 81,
  kRtrParameterCheck = 99,
};

// What-received values of the receive calls.
enum : uint16_t {
  kRtrWrData = 0, kRtrWrDataComplete = 1, kRtrWrDataIncomplete = 2, kRtrWrConfirm = 3,
  kRtrWrConfirmSend = 4, kRtrWrConfirmDealloc = 5, kRtrWrSend = 6,
};

// Conversation states (RTRAPPC_QUERYCONVSTATE; 7 for an unknown id).
enum : uint16_t {
  kRtrReset = 1, kRtrSend = 2, kRtrReceive = 3, kRtrConfirmState = 4, kRtrConfirmSendState = 5,
  kRtrConfirmDeallocState = 6, kRtrNoState = 7,
};

// Widths of the system list entries and of the default system.
constexpr int kRtrSystemEntry = 10;
constexpr int kRtrMaxSystems = 32;

extern "C" {
typedef uint16_t (*PFN_RTRAPPC_ALLOCATE)(HWND window, uint16_t buffer_size, uint16_t conv_type,
                                         uint16_t sync_level, const char* system,
                                         const char* tp_name, uint16_t pip_length,
                                         const uint8_t* pip, uint32_t* conversation_id);
typedef uint16_t (*PFN_RTRAPPC_EXTENDEDALLOCATE)(HWND window, uint16_t buffer_size,
                                                 uint16_t conv_type, uint16_t sync_level,
                                                 const char* system, const char* tp_name,
                                                 const char* mode, uint16_t security,
                                                 const char* user_id, const char* password,
                                                 uint16_t pip_length, const uint8_t* pip,
                                                 uint32_t* conversation_id);
typedef uint16_t (*PFN_RTRAPPC_CONFIRM)(HWND window, uint32_t conversation_id,
                                        uint16_t* request_to_send);
typedef uint16_t (*PFN_RTRAPPC_CONV)(HWND window, uint32_t conversation_id);
typedef uint16_t (*PFN_RTRAPPC_DEALLOCATE)(HWND window, uint32_t conversation_id, uint16_t type);
// Texts: 8, 8, 8 and 10 bytes, copied up to their end marks (not ended).
typedef uint16_t (*PFN_RTRAPPC_GETATTRIBUTES)(HWND window, uint32_t conversation_id,
                                              uint16_t* sync_level, char* text1, char* text2,
                                              char* text3, char* text4);
typedef uint16_t (*PFN_RTRAPPC_RECEIVE)(HWND window, uint32_t conversation_id, uint16_t fill,
                                        uint16_t max_length, uint8_t* buffer,
                                        uint16_t* what_received, uint16_t* request_to_send,
                                        uint16_t* length);
typedef uint16_t (*PFN_RTRAPPC_SENDDATA)(HWND window, uint32_t conversation_id, uint16_t length,
                                         const uint8_t* data, uint16_t* request_to_send);
typedef uint16_t (*PFN_EHNDT_CONVERT)(HWND window, const uint8_t* source, uint8_t* target,
                                      uint16_t source_length, uint16_t* target_size);
// Up to 32 entries of 10 bytes, zero bytes for blanks, the default first.
typedef int (*PFN_RTRAPPC_QUERYSYSTEMS)(HWND window, uint16_t* count, char* names);
typedef int (*PFN_RTRAPPC_ISROUTERLOADED)(HWND window);
typedef uint16_t (*PFN_RTRAPPC_GETDEFAULTSYSTEM)(HWND window, char* name);
typedef uint16_t (*PFN_RTRAPPC_GETCAPABILITIES)(HWND window, uint8_t* record);
// The router's user-id query (not one of RTRAPPC's calls).
typedef uint16_t (*PFN_RTRAPPC_USERID)(HWND window, const char* system, char* buffer);

uint16_t RTRAPPC_ALLOCATE(HWND window, uint16_t buffer_size, uint16_t conv_type,
                          uint16_t sync_level, const char* system, const char* tp_name,
                          uint16_t pip_length, const uint8_t* pip, uint32_t* conversation_id);
uint16_t RTRAPPC_EXTENDEDALLOCATE(HWND window, uint16_t buffer_size, uint16_t conv_type,
                                  uint16_t sync_level, const char* system, const char* tp_name,
                                  const char* mode, uint16_t security, const char* user_id,
                                  const char* password, uint16_t pip_length, const uint8_t* pip,
                                  uint32_t* conversation_id);
uint16_t RTRAPPC_CONFIRM(HWND window, uint32_t conversation_id, uint16_t* request_to_send);
uint16_t RTRAPPC_CONFIRMED(HWND window, uint32_t conversation_id);
uint16_t RTRAPPC_DEALLOCATE(HWND window, uint32_t conversation_id, uint16_t type);
uint16_t RTRAPPC_FLUSH(HWND window, uint32_t conversation_id);
uint16_t RTRAPPC_GETATTRIBUTES(HWND window, uint32_t conversation_id, uint16_t* sync_level,
                               char* text1, char* text2, char* text3, char* text4);
uint16_t RTRAPPC_PREPARETORECEIVE(HWND window, uint32_t conversation_id);
uint16_t RTRAPPC_RECEIVEIMMEDIATE(HWND window, uint32_t conversation_id, uint16_t fill,
                                  uint16_t max_length, uint8_t* buffer, uint16_t* what_received,
                                  uint16_t* request_to_send, uint16_t* length);
uint16_t RTRAPPC_RECEIVEANDWAIT(HWND window, uint32_t conversation_id, uint16_t fill,
                                uint16_t max_length, uint8_t* buffer, uint16_t* what_received,
                                uint16_t* request_to_send, uint16_t* length);
uint16_t RTRAPPC_RQSTOSEND(HWND window, uint32_t conversation_id);
uint16_t RTRAPPC_SENDDATA(HWND window, uint32_t conversation_id, uint16_t length,
                          const uint8_t* data, uint16_t* request_to_send);
uint16_t RTRAPPC_SENDERROR(HWND window, uint32_t conversation_id, uint16_t* request_to_send);
uint16_t RTRAPPC_QUERYCONVSTATE(HWND window, uint32_t conversation_id);
uint16_t RTRAPPC_REMOTEPROGRAMSTART(HWND window, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                    uint16_t, uint16_t, uint16_t, uint16_t);
uint16_t RTRAPPC_GETCAPABILITIES(HWND window, uint8_t* record);
int RTRAPPC_ISROUTERLOADED(HWND window);
int RTRAPPC_QUERYSYSTEMS(HWND window, uint16_t* count, char* names);
uint16_t RTRAPPC_GETDEFAULTSYSTEM(HWND window, char* name);
uint16_t EHNDT_ASCIITOEBCDIC(HWND window, const uint8_t* source, uint8_t* target,
                             uint16_t source_length, uint16_t* target_size);
uint16_t EHNDT_EBCDICTOASCII(HWND window, const uint8_t* source, uint8_t* target,
                             uint16_t source_length, uint16_t* target_size);
uint16_t EHNDT_ANSITOEBCDIC(HWND window, const uint8_t* source, uint8_t* target,
                            uint16_t source_length, uint16_t* target_size);
uint16_t EHNDT_EBCDICTOANSI(HWND window, const uint8_t* source, uint8_t* target,
                            uint16_t source_length, uint16_t* target_size);
}  // extern "C"
