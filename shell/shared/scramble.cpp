// The stored-value scrambler (see scramble.h for the stored form and why
// every stored byte is one the profile functions keep).
#include "scramble.h"

#include <chrono>
#include <cstring>
#include <random>

namespace {

using Table = std::array<std::array<uint16_t, kScrambleMaxClear>, kScrambleRows>;

// Only the low byte of an entry plus kScrambleAddend has any effect: 0x4043 at row 0, position 0
// gives 0x43 + 0x2B = 0x6E. Changing that byte makes values already stored come back wrong or be
// refused.
constexpr Table kTable = {{
    {0x4043, 0x4A31, 0xF906, 0x302A, 0x6524, 0x5AD9, 0x5F3E, 0xA90A, 0x16E7, 0x7BF2, 0xBC23,
     0x1927, 0x6944, 0xD839, 0x71FE, 0xDA0C, 0x794F, 0xE4FE, 0xB9FF, 0xB72B, 0xA8E4, 0x2AEE},
    {0xA546, 0x92D8, 0x930F, 0x5F0E, 0x6427, 0x6CD9, 0x83DE, 0x14D9, 0xB33E, 0xE9EE, 0xF736,
     0x92EE, 0xF649, 0x42E3, 0x2F43, 0xC3EC, 0xB3FC, 0xED3A, 0x1E45, 0x3CE2, 0x78DC, 0xD624},
    {0x6EFE, 0xA001, 0xD43A, 0x5D39, 0xE5FD, 0x57ED, 0x920B, 0xBF45, 0x122E, 0x772C, 0x32E6,
     0x7C21, 0x9FDA, 0xBBE2, 0xDA36, 0x4432, 0x0914, 0xE5F2, 0xE835, 0x1405, 0xAB1E, 0x06EE},
    {0x2039, 0x28DA, 0x25FE, 0xE2E0, 0x9136, 0x9EF7, 0x3F3C, 0xBA43, 0xB123, 0x5B13, 0x03E5,
     0xB40B, 0x4F46, 0xE4F6, 0x68FB, 0x36FC, 0xE90F, 0x8725, 0xB7E5, 0x8815, 0x21EE, 0x3B53},
}};

// There is no bounds check here: callers must pass a row of 0-3 and a position k of 0-21, which
// both directions establish before they call.
constexpr uint8_t shift_of(int row, int k) {
  return static_cast<uint8_t>((kTable[row][k] + kScrambleAddend) & 0xFF);
}

// Every shift keeps 0x20-0x7E inside 0x21-0xFF with no wrap-around.
constexpr bool shifts_are_safe() {
  for (int r = 0; r < kScrambleRows; ++r)
    for (int k = 0; k < kScrambleMaxClear; ++k)
      if (shift_of(r, k) < 1 || kScrambleLastChar + shift_of(r, k) > 0xFF) return false;
  // The selector bytes must be printable too; with four rows they run from 0x61 to 0x64.
  return kScrambleSelectorOffset > 0x20 && kScrambleSelectorOffset + kScrambleRows - 1 < 0x7F &&
         kScrambleSelectorOffset != '"' && kScrambleSelectorOffset != '\'';
}
// A table edit that breaks the range stops the build instead of producing bytes the profile
// functions would alter.
static_assert(shifts_are_safe());

// Used in both directions: on the input before it is shifted, and on each unshifted byte to detect
// a value that was not scrambled with this table.
bool clear_char_ok(uint8_t c) { return c >= kScrambleFirstChar && c <= kScrambleLastChar; }

// A generator of its own, seeded once: the program's rand() is left alone
// and two values scrambled in the same second still get their own rows.
int random_row() {
  // The clock count is mixed in so that the seed still varies where random_device yields a fixed
  // sequence.
  static std::minstd_rand gen(static_cast<uint32_t>(
      std::random_device{}() ^
      static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
  return static_cast<int>(gen() % kScrambleRows);
}

}  // namespace

const Table& scramble_table() { return kTable; }

const char* scramble_status_name(ScrambleStatus s) {
  switch (s) {
    case ScrambleStatus::Ok: return "ok";
    case ScrambleStatus::TooLong: return "too long";
    case ScrambleStatus::BadCharacter: return "bad character";
    case ScrambleStatus::Unreadable: return "unreadable";
  }
  return "?";
}

ScrambleStatus scramble_value(std::string_view clear, std::string& stored, int row) {
  // The output is emptied before the input is read, so `clear` must not be a view into `stored`.
  stored.clear();
  if (clear.empty()) return ScrambleStatus::Ok;
  if (clear.size() > static_cast<size_t>(kScrambleMaxClear)) return ScrambleStatus::TooLong;
  // The whole text is checked before anything is appended, so a refusal cannot leave half a value
  // behind.
  for (char c : clear)
    if (!clear_char_ok(static_cast<uint8_t>(c))) return ScrambleStatus::BadCharacter;
  // Any row outside 0-3, not just -1, leads to a random one.
  if (row < 0 || row >= kScrambleRows) row = random_row();
  stored.reserve(clear.size() + 1);
  stored.push_back(static_cast<char>(kScrambleSelectorOffset + row));
  // In row 0 "AA" is stored as 0x61 0xAF 0x9D: the shifts at positions 0 and 1 are 0x6E and 0x5C,
  // so equal characters need not look equal.
  for (size_t k = 0; k < clear.size(); ++k)
    stored.push_back(static_cast<char>(static_cast<uint8_t>(clear[k]) + shift_of(row, static_cast<int>(k))));
  return ScrambleStatus::Ok;
}

ScrambleStatus unscramble_value(std::string_view stored, std::string& clear) {
  clear.clear();
  if (stored.empty()) return ScrambleStatus::Ok;
  // A lone selector byte is refused because an empty secret is stored as an empty string. The
  // upper limit keeps k - 1 inside the 22 table columns.
  if (stored.size() < 2 || stored.size() > static_cast<size_t>(kScrambleMaxStored))
    return ScrambleStatus::Unreadable;
  const int row = static_cast<uint8_t>(stored[0]) - kScrambleSelectorOffset;
  if (row < 0 || row >= kScrambleRows) return ScrambleStatus::Unreadable;
  std::string out;
  out.reserve(stored.size() - 1);
  for (size_t k = 1; k < stored.size(); ++k) {
    // The difference may be negative and wraps to 8 bits: 0x21 at position 0 of row 0 gives 0x21 -
    // 0x6E = 0xB3, which the range check then refuses.
    const auto c = static_cast<uint8_t>(static_cast<uint8_t>(stored[k]) - shift_of(row, static_cast<int>(k - 1)));
    if (!clear_char_ok(c)) return ScrambleStatus::Unreadable;
    out.push_back(static_cast<char>(c));
  }
  // The result is built aside, so a bad byte late in the value leaves `clear` empty.
  clear = std::move(out);
  return ScrambleStatus::Ok;
}

int ScrambleText(char* text, int length) {
  if (!text || length <= 0) return 0;
  std::string stored;
  if (scramble_value(std::string_view(text, static_cast<size_t>(length)), stored) != ScrambleStatus::Ok)
    return -1;
  // The value grows by the selector byte: 5 characters become 6 stored bytes plus the terminator,
  // 7 in all.
  std::memcpy(text, stored.data(), stored.size());
  text[stored.size()] = '\0';
  return static_cast<int>(stored.size());
}

int UnscrambleText(char* stored, int stored_length) {
  if (!stored || stored_length <= 0) return 0;
  std::string clear;
  if (unscramble_value(std::string_view(stored, static_cast<size_t>(stored_length)), clear) !=
      ScrambleStatus::Ok) {
    stored[0] = '\0';
    return -1;
  }
  // The clear text is one byte shorter than the stored form, so its terminator still falls within
  // stored_length.
  std::memcpy(stored, clear.data(), clear.size());
  stored[clear.size()] = '\0';
  return static_cast<int>(clear.size());
}
