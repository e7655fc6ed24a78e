// Bounded reading of host bytes, front to back. A handler asks need(n)
// before it takes n bytes; taking more than is left is a bug in the
// handler, caught in debug and fuzz builds (S5250_CHECK) instead of being
// quietly clamped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#if defined(NDEBUG) && !defined(NB_CHECKS)
#define S5250_CHECK(cond) ((void)0)
#else
#define S5250_CHECK(cond) ((cond) ? (void)0 : std::abort())
#endif

class S5250Reader {
 public:
  S5250Reader() = default;
  explicit S5250Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] bool need(size_t n) const { return left() >= n; }
  size_t left() const { return bytes_.size() - pos_; }
  size_t pos() const { return pos_; }

  // The byte k places ahead, not taken.
  uint8_t peek(size_t k = 0) const {
    S5250_CHECK(k < left());
    return bytes_[pos_ + k];
  }
  uint8_t u8() {
    S5250_CHECK(need(1));
    return bytes_[pos_++];
  }
  uint16_t be16() {
    S5250_CHECK(need(2));
    const uint16_t v = static_cast<uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  // The next n bytes, taken.
  std::span<const uint8_t> span(size_t n) {
    S5250_CHECK(need(n));
    const auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  void skip(size_t n) {
    S5250_CHECK(need(n));
    pos_ += n;
  }
  // What is left, not taken; and everything left taken.
  std::span<const uint8_t> rest() const { return bytes_.subspan(pos_); }
  void skip_all() { pos_ = bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};
