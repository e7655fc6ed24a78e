// The stand-in stack's conversations: the half-duplex model of an APPC
// conversation (reset, send, receive, confirm, confirm-send,
// confirm-deallocate) over one TCP connection to the partner, shared by
// the APPC verb entry and the DOS router. Every call is whole: it returns
// the primary and secondary codes of the verb.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace nbsna {

struct Codes {
  uint16_t primary = 0;
  uint32_t secondary = 0;
};

struct AllocateArgs {
  std::array<uint8_t, 8> tp{};         // the TP the conversation belongs to
  std::array<uint8_t, 64> tp_name{};   // EBCDIC, blank-padded
  std::array<uint8_t, 10> user{}, password{};
  std::array<uint8_t, 8> mode{}, partner{};
  uint8_t conv_type = 0, sync_level = 0, security = 0;
  std::vector<uint8_t> pip;
};

struct Received {
  uint16_t what = 0;     // what-received word (kSnaWr...)
  size_t length = 0;
  bool rts = false;
};

struct Attributes {
  uint8_t sync_level = 0;
  std::array<uint8_t, 8> partner{}, mode{};
  std::array<uint8_t, 10> user{};
};

Codes conv_allocate(const AllocateArgs& a, uint32_t& id);
Codes conv_send(uint32_t id, std::span<const uint8_t> data, bool& rts);
Codes conv_prepare_to_receive(uint32_t id);
Codes conv_flush(uint32_t id);
Codes conv_confirm(uint32_t id, bool& rts);
Codes conv_confirmed(uint32_t id);
Codes conv_request_to_send(uint32_t id);
Codes conv_send_error(uint32_t id, bool& rts);
// `logical_records`: fill by logical record (else fill the buffer).
Codes conv_receive(uint32_t id, bool wait, bool logical_records, uint8_t* buffer, size_t max,
                   Received& out);
// Types: 0 sync level, 1 flush, 2 to 4 abnormal, 5 local.
Codes conv_deallocate(uint32_t id, uint8_t type);
Codes conv_attributes(uint32_t id, Attributes& out);
// Ends every conversation (abnormally) and forgets them.
void conv_reset_all();
int conv_count();
// The TP has ended: its conversations end abnormally.
void conv_end_tp(const std::array<uint8_t, 8>& tp);

// Shared switches of the stack.
bool stack_running();
// A pending injected failure of `verb`: taken and returned.
// `what` (may be null) gets the what-received word to report with it.
bool take_injection(uint16_t verb, Codes& out, uint16_t* what = nullptr);
void record_block(const uint8_t* block, size_t length);
// The length a receive reports: `actual`, unless a test makes the stack lie.
size_t reported_length(size_t actual);

}  // namespace nbsna

namespace nbsna {
// The code-page table `from` -> `to`; cells without an equivalent get
// `fill`. false for a pair the stack does not have.
bool cp_table(int from, int to, uint8_t fill, uint8_t* out);
}  // namespace nbsna
