// The SNA side of the desktop: the APPC verb entry and the common services
// (code-page tables) of the outside SNA stack, their WinAPPC/WinCSV start-up
// calls, the far-pointer table that the blocks' pointer fields use, and the
// DOS-resident router reached through DPMI. Here the stack is ours: its
// conversations go over TCP to the partner named by the stack's settings
// (hostsim's APPC listener on loopback).
//
// Every verb completes before the call returns. The primary return code is
// written at offset 4 (16-bit) and the secondary at offset 6 (32-bit) of
// the block, most significant byte first; the verb code is read from the
// first word, least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

// A block's words and double words, least significant byte first, and the
// return codes at offset 4 and 6 as the stack writes them (most significant
// byte first); `p` is where the field or the codes start.
inline uint16_t sna_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t sna_get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void sna_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void sna_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void sna_put_codes(uint8_t* p, uint16_t primary, uint32_t secondary) {
  p[0] = static_cast<uint8_t>(primary >> 8);
  p[1] = static_cast<uint8_t>(primary);
  for (int i = 0; i < 4; ++i) p[2 + i] = static_cast<uint8_t>(secondary >> (24 - 8 * i));
}

// Verb codes of the APPC verb entry.
enum : uint16_t {
  kSnaAllocate = 1, kSnaConfirm = 3, kSnaConfirmed = 4, kSnaDeallocate = 5, kSnaFlush = 6,
  kSnaGetAttributes = 7, kSnaPrepareToReceive = 10, kSnaReceiveAndWait = 11,
  kSnaReceiveImmediate = 12, kSnaRequestToSend = 14, kSnaSendData = 15, kSnaSendError = 16,
  kSnaTpEnded = 19, kSnaTpStarted = 20,
};
// The common-services verb that hands out a code-page conversion table.
constexpr uint16_t kSnaGetCpConvertTable = 0x19;

// Primary return codes, as numbers (the block holds them big-endian).
enum : uint16_t {
  kSnaOk = 0x0000,
  kSnaParameterCheck = 0x0001,
  kSnaStateCheck = 0x0002,
  kSnaAllocationError = 0x0003,
  kSnaDeallocAbend = 0x0005,
  kSnaDeallocAbendProg = 0x0006,
  kSnaDeallocAbendSvc = 0x0007,
  kSnaDeallocNormal = 0x0009,
  kSnaProgErrorNoTrunc = 0x000C,
  kSnaProgErrorTrunc = 0x000D,
  kSnaProgErrorPurging = 0x000E,
  kSnaConvFailureRetry = 0x000F,
  kSnaConvFailureNoRetry = 0x0010,
  kSnaUnsuccessful = 0x0014,
  kSnaTpBusy = 0xF002,
  kSnaStackNotLoaded = 0xF004,
};
// Secondary codes the stand-in sets itself.
enum : uint32_t {
  kSnaBadTpId = 0x00000001,
  kSnaBadConversationId = 0x00000002,
  kSnaBadLuAlias = 0x00000003,
  kSnaUnknownPartner = 0x00000011,
  kSnaSyncLevelNotSupported = 0x10086041,
  kSnaTpNameNotRecognized = 0x10086021,
  kSnaSecurityNotValid = 0x080F6051,
  kSnaBadCodePage = 0x00000051,
  kSnaBadFarPointer = 0x000000B5,
};
// What-received words of the receive verbs, as the block holds them.
enum : uint16_t {
  kSnaWrSend = 0x0001, kSnaWrConfirm = 0x0002, kSnaWrConfirmSend = 0x0003,
  kSnaWrConfirmDealloc = 0x0004, kSnaWrData = 0x0100, kSnaWrDataComplete = 0x0200,
  kSnaWrDataIncomplete = 0x0400,
};
// WINAPPCSTARTUP: already started by this program.
constexpr int kWinAppcAlreadyStarted = 752;

extern "C" {
void APPC(uint8_t* verb_block);
void ACSSVC(uint8_t* verb_block);
int WINAPPCSTARTUP(uint16_t version, uint8_t* data);
BOOL WINAPPCCLEANUP(void);
int WINCSVSTARTUP(uint16_t version);
BOOL WINCSVCLEANUP(void);
}

// ---- Far pointers -----------------------------------------------------------
// A block holds a 32-bit token where the desktop held a far pointer. The
// caller registers its buffer for the call and releases it afterwards; the
// stack resolves the token, refusing one that is unknown or too short.
uint32_t far_ptr_register(void* p, size_t length);
void far_ptr_release(uint32_t token);
void* far_ptr_resolve(uint32_t token, size_t length);

// ---- DOS memory and DPMI (the router's side) ------------------------------
// DOS memory is a 640 KB arena addressed by segment (paragraphs of 16
// bytes). GlobalDosAlloc returns MAKELONG(selector, segment), here both the
// segment; 0 when the arena has no room.
DWORD GlobalDosAlloc(DWORD bytes);
WORD GlobalDosFree(WORD selector);
// The arena's bytes at segment:offset, nullptr outside it or beyond the
// block that holds them.
uint8_t* dos_memory(uint16_t segment, uint16_t offset, size_t length);

// Registers of a simulated real-mode call (DPMI 0300h), as the desktop's
// real-mode call structure holds them.
struct RealModeCall {
  uint32_t edi = 0, esi = 0, ebp = 0, reserved = 0, ebx = 0, edx = 0, ecx = 0, eax = 0;
  uint16_t flags = 0, es = 0, ds = 0, fs = 0, gs = 0, ip = 0, cs = 0, sp = 0, ss = 0;
};
// DPMI 0300h: issues real-mode interrupt `vector`; false when the DPMI host
// refuses (no handler at the vector).
bool dpmi_simulate_interrupt(uint8_t vector, RealModeCall& regs);
// DPMI 0400h.
struct DpmiVersion {
  uint8_t major = 0, minor = 0;
  uint16_t flags = 0;      // bit 0 32-bit host, bit 1 reflects to real mode, bit 2 virtual memory
  uint8_t processor = 0;   // 2, 3, 4
};
bool dpmi_get_version(DpmiVersion& out);
// The DOS router's resident entry sits where its interrupt vector points
// (the vectors are the first 1,024 bytes of DOS memory, readable with
// dos_memory(0, ...)); an adapter finds it by scanning them.
