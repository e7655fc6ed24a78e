// The records of the transfer conversation between the router's transfer
// function on the PC and the host's transfer program: one request record,
// then one answer record, per call of the function. Every record starts
// with its 2-byte length; numbers are most significant byte first.
//
// Request: length, function, conversion, request handle (4), data length
// (2), system text length (2), the system text ("SYSTEM(name)" on a start),
// the data.
// Answer: length, primary (2), secondary (2), request handle (4), output
// length (2), message length (2), the output bytes the host wrote at the
// start of the buffer, the message text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tfwire {

// The host's transfer program.
constexpr const char* kTpName = "NB400TF";
constexpr size_t kBufferSize = 4096;
constexpr size_t kMaxMessage = 1024;
constexpr size_t kMaxSystemText = 64;

enum : size_t { kRqHeader = 12, kAnHeader = 14 };

struct Request {
  uint8_t function = 0, conversion = 0;
  uint32_t handle = 0;
  std::string system;
  std::vector<uint8_t> data;
};

struct Answer {
  uint16_t primary = 0, secondary = 0;
  uint32_t handle = 0;
  std::vector<uint8_t> output;
  std::string message;
};

inline void be16(std::vector<uint8_t>& v, size_t at, size_t x) {
  v[at] = static_cast<uint8_t>(x >> 8);
  v[at + 1] = static_cast<uint8_t>(x);
}
inline void be32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (size_t i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}
inline uint16_t get16(std::span<const uint8_t> v, size_t at) {
  return static_cast<uint16_t>(v[at] << 8 | v[at + 1]);
}
inline uint32_t get32(std::span<const uint8_t> v, size_t at) {
  return uint32_t{v[at]} << 24 | uint32_t{v[at + 1]} << 16 | uint32_t{v[at + 2]} << 8 | v[at + 3];
}

inline std::vector<uint8_t> encode(const Request& r) {
  const size_t sys = std::min(r.system.size(), kMaxSystemText);
  const size_t data = std::min(r.data.size(), kBufferSize);
  std::vector<uint8_t> v(kRqHeader + sys + data);
  be16(v, 0, v.size());
  v[2] = r.function;
  v[3] = r.conversion;
  be32(v, 4, r.handle);
  be16(v, 8, data);
  be16(v, 10, sys);
  std::copy(r.system.begin(), r.system.begin() + static_cast<long>(sys), v.begin() + kRqHeader);
  std::copy(r.data.begin(), r.data.begin() + static_cast<long>(data),
            v.begin() + static_cast<long>(kRqHeader + sys));
  return v;
}

inline std::optional<Request> decode_request(std::span<const uint8_t> v) {
  if (v.size() < kRqHeader || get16(v, 0) != v.size()) return std::nullopt;
  const size_t data = get16(v, 8), sys = get16(v, 10);
  if (data > kBufferSize || sys > kMaxSystemText || kRqHeader + sys + data != v.size())
    return std::nullopt;
  Request r;
  r.function = v[2];
  r.conversion = v[3];
  r.handle = get32(v, 4);
  r.system.assign(v.begin() + kRqHeader, v.begin() + static_cast<long>(kRqHeader + sys));
  r.data.assign(v.begin() + static_cast<long>(kRqHeader + sys), v.end());
  return r;
}

inline std::vector<uint8_t> encode(const Answer& a) {
  const size_t out = std::min(a.output.size(), kBufferSize);
  const size_t msg = std::min(a.message.size(), kMaxMessage);
  std::vector<uint8_t> v(kAnHeader + out + msg);
  be16(v, 0, v.size());
  be16(v, 2, a.primary);
  be16(v, 4, a.secondary);
  be32(v, 6, a.handle);
  be16(v, 10, out);
  be16(v, 12, msg);
  std::copy(a.output.begin(), a.output.begin() + static_cast<long>(out), v.begin() + kAnHeader);
  std::copy(a.message.begin(), a.message.begin() + static_cast<long>(msg),
            v.begin() + static_cast<long>(kAnHeader + out));
  return v;
}

inline std::optional<Answer> decode_answer(std::span<const uint8_t> v) {
  if (v.size() < kAnHeader || get16(v, 0) != v.size()) return std::nullopt;
  const size_t out = get16(v, 10), msg = get16(v, 12);
  if (out > kBufferSize || msg > kMaxMessage || kAnHeader + out + msg != v.size()) return std::nullopt;
  Answer a;
  a.primary = get16(v, 2);
  a.secondary = get16(v, 4);
  a.handle = get32(v, 6);
  a.output.assign(v.begin() + kAnHeader, v.begin() + static_cast<long>(kAnHeader + out));
  a.message.assign(v.begin() + static_cast<long>(kAnHeader + out), v.end());
  return a;
}

}  // namespace tfwire
