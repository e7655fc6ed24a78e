// The stand-in stack's wire to its partner: one TCP connection per
// conversation, carrying frames of a type byte, a 32-bit length (most
// significant byte first) and the payload. Shared by the stack and by
// hostsim's APPC listener.
//
// Stack to partner: 'A' allocate (payload below), 'D' data of the current
// logical record(s), 'T' the turn to send, 'C' confirm request, 'c'
// confirmed, 'S' request to send, 'N' deallocate (normal), 'X' deallocate
// (abnormal), 'E' send error.
// Partner to stack: 'a' allocate answer (primary 2 bytes, secondary 4
// bytes), 'R' one whole logical record, 'T', 'C' (a byte: 0 confirm, 1 then
// the turn, 2 then deallocation), 'c', 'S', 'N', 'X', 'E'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace snawire {

constexpr size_t kHeader = 5;
constexpr uint32_t kMaxPayload = 1u << 20;

// Allocate payload: TP name (64 EBCDIC bytes, blank-padded), user id (10),
// password (10), mode (8), partner alias (8), conversation type, sync
// level, security, then the PIP bytes.
enum : size_t {
  kAlTpName = 0, kAlUser = 64, kAlPassword = 74, kAlMode = 84, kAlPartner = 92,
  kAlConvType = 100, kAlSyncLevel = 101, kAlSecurity = 102, kAlPip = 103,
};

struct Frame {
  char type = 0;
  std::vector<uint8_t> payload;
};

inline std::vector<uint8_t> encode(char type, std::span<const uint8_t> payload = {}) {
  std::vector<uint8_t> out(kHeader + payload.size());
  out[0] = static_cast<uint8_t>(type);
  const auto n = static_cast<uint32_t>(payload.size());
  out[1] = static_cast<uint8_t>(n >> 24);
  out[2] = static_cast<uint8_t>(n >> 16);
  out[3] = static_cast<uint8_t>(n >> 8);
  out[4] = static_cast<uint8_t>(n);
  if (!payload.empty()) std::copy(payload.begin(), payload.end(), out.begin() + kHeader);
  return out;
}

// Takes one whole frame off the front of `in`. `bad` is set for a frame
// longer than the limit (the connection is then broken).
inline std::optional<Frame> take(std::vector<uint8_t>& in, bool& bad) {
  bad = false;
  if (in.size() < kHeader) return std::nullopt;
  const uint32_t n = uint32_t{in[1]} << 24 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 8 | in[4];
  if (n > kMaxPayload) {
    bad = true;
    return std::nullopt;
  }
  if (in.size() < kHeader + n) return std::nullopt;
  Frame f;
  f.type = static_cast<char>(in[0]);
  f.payload.assign(in.begin() + kHeader, in.begin() + static_cast<long>(kHeader + n));
  in.erase(in.begin(), in.begin() + static_cast<long>(kHeader + n));
  return f;
}

}  // namespace snawire
