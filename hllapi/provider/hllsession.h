// What a display session hands the WinHLLAPI provider when it attaches:
// the session table (window, callback and 28 pointers into the session's
// own data, in this order) and the codes of WinHLLAPISESSATTACH.
//
// The pointers are the session program's own; the provider reads them only
// inside that program (the executors run there), so the table's order is
// the contract, not byte offsets of a 16-bit machine.
#pragma once

#include <cstdint>

// The session callback (FHLLSESSPROC): type 2 run a request, 6 one close
// intercept ended, 7 the keystroke intercept ended, 8 copy the pending key.
using HllSessionProc = uint32_t (*)(uint16_t type, void* data);
using HllSessAttachProc = uint16_t (*)(uint16_t code, uint16_t letter, void* data);

enum HllSessionPointer {
  kHllPs, kHllAttrPlane, kHllCurrentAttr, kHllFieldTable, kHllFieldCount, kHllFirstField,
  kHllFieldsModified, kHllRows, kHllColumns, kHllScreenFlags, kHllDeviceFlags, kHllIndicator1,
  kHllInhibited, kHllIndicator3, kHllIndicator4, kHllStateTable, kHllStateIndex, kHllHostToPc,
  kHllPcToHost, kHllCursor, kHllCodePage, kHllPsChanges, kHllStatusChanges, kHllTitle,
  kHllCloseIntercepts, kHllCloseRequests, kHllInterceptMode, kHllInterceptedKey,
  kHllPointerCount
};
static_assert(kHllPointerCount == 28);

struct SessionPointerTable {
  uint8_t reserved0[6];
  uint16_t window;
  uint8_t reserved1[4];
  HllSessionProc callback;
  uint16_t reserved2;
  void* pointers[kHllPointerCount];
};

enum HllSessAttachCode : uint16_t {
  kHllExecute = 2,
  kHllStartupCount = 12,
  kHllAttach = 13,
  kHllDetach = 14,
  kHllCloseNotice = 15,
  kHllIdle = 17,
};

// Answers of the session to the provider.
constexpr uint32_t kHllKeyCopied = 516, kHllNoKey = 517, kHllUnknownKey = 518, kHllRefused = 519;
// WinHLLAPISESSATTACH code 13.
constexpr uint16_t kHllListFull = 512, kHllDuplicate = 513, kHllNoMemory = 514, kHllProviderBroken = 515;
