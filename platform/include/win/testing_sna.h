// Test hooks of the SNA stand-ins: where the partner listens, failures to
// inject, the stack's presence and the DOS router's registration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/sna.h"

namespace nbwin::testing {

// The partner's TCP port on 127.0.0.1 (0: the stack's settings decide).
void sna_set_partner_port(uint16_t port);
// false: the stack is not running (TP_STARTED and every other verb fail).
void sna_set_running(bool running);
// The next `count` calls of `verb` complete with these codes without doing
// anything (a receive reports `what_received`). The verb is an APPC verb
// code, or kSnaGetCpConvertTable.
void sna_inject(uint16_t verb, uint16_t primary, uint32_t secondary, int count = 1,
                uint16_t what_received = 0);
// The next receive (APPC or router) reports `length` received, whatever
// it delivered: a misbehaving stack.
void sna_claim_received_length(uint16_t length);
// What WINAPPCSTARTUP and WINCSVSTARTUP answer (0 = started).
void sna_set_startup_results(int winappc, int wincsv);
// Start-up calls not yet cleaned up.
int sna_winappc_started();
int sna_wincsv_started();
// Open conversations and started TPs.
int sna_conversations();
int sna_tps();
// Every block handed to APPC or ACSSVC, as it was when the verb began.
const std::vector<std::vector<uint8_t>>& sna_blocks();
// Everything back to the start: stack running, no injections, no
// conversations, no recorded blocks, DOS arena empty, no router.
void sna_reset();

// The DOS router: makes it resident with its entry at offset `entry` of
// its segment, hooked to `vector` (0: no router), with its signature and
// the mark that shows it is a usable one; the DPMI host's version, DOS
// memory limited to `paragraphs` (0: the whole arena), and a real-mode
// call refused.
enum class DosRouterMark { VersionWord, VerodaAt259, VerodaAt3, VerodaAfter69, None };
void dos_router_register(uint8_t vector, const char signature[4],
                         DosRouterMark mark = DosRouterMark::VersionWord, uint16_t entry = 0x0100);
void dpmi_set_version(const DpmiVersion& v);
void dos_set_arena_limit(uint32_t paragraphs);
void dpmi_fail_calls(bool fail);
// DOS blocks allocated and not freed.
int dos_blocks_in_use();
// The router's answer to request 16 (user id): length byte and text.
void dos_router_set_user(uint8_t length, const std::string& user_id);
// The router's system list (names in ANSI; converted to EBCDIC).
void dos_router_set_systems(const std::vector<std::string>& names);
// Blocks the router received, as they were when the call began.
const std::vector<std::vector<uint8_t>>& dos_router_blocks();

}  // namespace nbwin::testing
