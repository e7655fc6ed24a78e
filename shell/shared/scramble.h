// The stored-value scrambler: the "scrambled INI value" form in which
// NB400.INI keeps short secrets (sign-on passwords), and back.
//
// This is a keyless obfuscation, not protection: anyone with this file can
// read a stored value. It only keeps passwords from being read at a glance.
//
// Stored form: one selector byte (row + kScrambleSelectorOffset), then the
// characters, character k shifted by the low byte of (row entry k +
// kScrambleAddend), 8-bit wrap-around. The table and the two constants are
// the same in every program that reads or writes NB400.INI.
//
// The accepted characters are the printable ASCII bytes 0x20-0x7E. Every
// shift lies in 1-0x81, so every stored byte lies in 0x21-0xFF: a stored
// value never holds NUL, CR, LF, Ctrl-Z, tabs or blanks, never starts with
// a quote, and so comes back unchanged through the profile functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kScrambleRows = 4;
constexpr int kScrambleMaxClear = 22;                    // characters of a secret
constexpr int kScrambleMaxStored = kScrambleMaxClear + 1;  // with the selector byte
constexpr uint8_t kScrambleSelectorOffset = 0x61;         // 'a'..'d'
constexpr uint16_t kScrambleAddend = 0x2B;
constexpr uint8_t kScrambleFirstChar = 0x20;
constexpr uint8_t kScrambleLastChar = 0x7E;

const std::array<std::array<uint16_t, kScrambleMaxClear>, kScrambleRows>& scramble_table();

enum class [[nodiscard]] ScrambleStatus {
  Ok,
  TooLong,       // more characters than the stored form holds
  BadCharacter,  // a character outside 0x20-0x7E
  Unreadable,    // a stored value that does not unscramble cleanly
};
const char* scramble_status_name(ScrambleStatus s);

// Scrambles `clear` into `stored` ("" for an empty secret). Row -1 picks a
// row at random; 0-3 forces one (tests). On refusal `stored` is cleared.
ScrambleStatus scramble_value(std::string_view clear, std::string& stored, int row = -1);
// Unscrambles a stored value ("" stays ""). On Unreadable `clear` is cleared.
ScrambleStatus unscramble_value(std::string_view stored, std::string& clear);

// The in-place forms. ScrambleText: the buffer holds length + 2 bytes;
// returns the stored length (with the selector), 0 for an empty text, -1
// when refused (the text is left as it was). UnscrambleText: the stored
// length counts the selector byte; returns the clear length, 0 for an empty
// value, -1 when the value is unreadable (the text becomes empty).
int ScrambleText(char* text, int length);
int UnscrambleText(char* stored, int stored_length);
