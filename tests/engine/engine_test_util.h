// Helpers for the engine tests: hex records, a fresh model per test, the
// screen as text, and Telnet unframing of recorded host streams.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "s5250.h"
#include "session_fixture.h"
#include "testsupport.h"

namespace enginetest {

using Bytes = std::vector<uint8_t>;

// Hex digits with optional blanks between them.
using nbtest::hex;
std::string to_hex(const uint8_t* p, size_t n);
inline std::string to_hex(const Bytes& b) { return to_hex(b.data(), b.size()); }

// A record from its body (the bytes after the 10-byte header).
Bytes record(uint8_t opcode, const Bytes& body, uint8_t flags1 = 0);

// Interprets a whole record and returns the pending response (and clears it).
Bytes feed(const Bytes& rec);
// The pending response record without clearing it.
Bytes pending();

// Row `row` (1-based) of the screen through the host-to-PC table; attribute
// and null cells as blanks.
std::string row_text(int row);
std::string screen_text();

// Telnet unframing: IAC commands and subnegotiations dropped, doubled IAC
// undone, records split at IAC EOR.
std::vector<Bytes> unframe(const Bytes& stream);
// The host-to-client bytes of a recording (*.jsonl rx lines or a raw hex file).
Bytes recording_rx(const std::string& path);

// The session reset with nothing connected: the interpreter on its own.
class EngineTest : public nbtest::SessionTest {};

}  // namespace enginetest
