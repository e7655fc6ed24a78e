// The transfer request engine: the only caller of the router's transfer
// function. One wrapper issues every request (retrying while the function
// is busy, letting the windows work meanwhile), small operations open a
// request, read its field templates, receive and send records, end and
// release it, and one report turns a failed request into the box the user
// sees.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "convert.h"

namespace ft {

// The router's transfer library as the program binds it. Until a router
// is bound every entry answers "not available": no router is loaded.
struct TransferLibrary {
  uint16_t (*EHNTF_STF)(void* window, int (*callback)(void), uint32_t* conversation,
                        uint8_t function, uint8_t* buffer, uint16_t buffer_length,
                        uint16_t data_length, const char* system, uint8_t conversion,
                        const char** message, uint16_t* message_length, uint16_t* secondary);
  int (*RTRAPPC_ISROUTERLOADED)(void* window);
  int (*RTRAPPC_QUERYSYSTEMS)(void* window, uint16_t* count, char* names);
};
const TransferLibrary& transfer_library();
void set_transfer_library(const TransferLibrary& lib);
void reset_transfer_library();
// The entries of a library not bound yet (each answers "not available").
const TransferLibrary& unbound_transfer_library();

// Return codes the engine reads itself.
enum : uint16_t {
  kTfOk = 0, kTfNoMore = 0x1FFF, kTfWarning = 0x0400, kTfUntranslatable = 0x0300,
  kTfBusy = 0x2009,
};

struct TransferResult {
  uint16_t primary = 0;
  uint16_t secondary = 0;
  uint16_t length = 0;
  const char* address = nullptr;
};

struct EngineState {
  uint8_t buffer[kTransferBufferSize] = {};
  uint32_t handle = 0;
  uint16_t dataLength = 0;
  TransferResult result;
  bool callbackInstance = false;
  bool inCall = false;
  void* mainWindow = nullptr;
  std::string systemName;  // the host box's system, up to 10 characters
  // Command-line options of the shell.
  bool BatchOption = false;
  bool HostMessageOption = false;
  // Lets the windows work while the function is busy or calls back.
  void (*pump)() = nullptr;
  // The user gave up (the progress window's Cancel): a busy function is
  // no longer waited for, and the request fails without a box.
  bool (*cancelled)() = nullptr;
  // The message broadcast when a host message carries IWS9812 under -e.
  void (*broadcast_host_message)() = nullptr;
  int broadcasts = 0;
};

EngineState& engine();
void reset_engine();

void PumpWaitingMessages();

int CallTransferFunction(uint8_t code, uint16_t dataLength, const char* system, uint8_t conversion);
int StartTransferRequest(const std::string& statement);
int ReadTemplates();
// The received record's PC form is appended to `pc` (and its cells to the
// area of a DIF or CSV file). The PC bytes made, 0 at the end, -1 failed.
int ReceiveHostRecord(std::string& pc, uint8_t conversion, DifArea* dif = nullptr,
                      CsvArea* csv = nullptr);
int SendHostRecord(std::span<const uint8_t> record, uint8_t conversion);
int EndTransferRequest();
int CloseTransferRequest();
int SendOptionsRequest();
int ReportTransferError();
uint8_t ConversionForReceive(int pcFileType);
uint8_t ConversionForSend(int pcft);

extern "C" int MYCALLBACK(void);
int MakeCallbackInstance();
int FreeCallbackInstance();

// The box text ReportTransferError shows for the current result.
std::string TransferErrorText();

}  // namespace ft
