// Field conversion between host records and PC files.
//
// Host records come from the transfer function with character fields
// already in the PC character set; numeric fields keep their host layout
// (binary low byte first, zoned and packed with the PC sign nibbles 0x3 and
// 0xB) and hexadecimal fields are raw. This module parses field templates,
// turns each host field into its PC form (fixed-width numeric text, hex
// text, copied text; DIF cells and CSV values) and turns PC fields back into
// host bytes. It never touches files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fdf.h"
#include "ftstate.h"

namespace ft {

constexpr size_t kFieldTemplateSize = 34;
// Largest digits of a zoned or packed host field.
constexpr int kMaxDigits = 63;
// DIF and CSV numbers always use "." whatever the PC's decimal character:
// both formats define it so, and a "," would split a CSV value.
constexpr char kCellDecimalPoint = '.';
// Longest DIF or CSV number the converters take.
constexpr size_t kMaxCellNumber = 65;
// Longest numeric PC field of a text file.
constexpr size_t kMaxTextNumber = 33;

// Parses one 34-byte template. False when the bytes are too few.
bool ParseFieldTemplate(std::span<const uint8_t> tpl, FieldDescriptor& d);
// The descriptor is one the converters can carry (known type, sane
// lengths, digits and decimals).
bool ValidDescriptor(const FieldDescriptor& d);

// Width in digits of the numeric text of a binary, zoned or packed field.
int NumericWidth(const FieldDescriptor& d);

// Host to PC: each appends the PC form of one host field (at least
// d.length bytes at `host`) to `pc` and returns the bytes appended, or -1
// when the field cannot be shown in its PC form.
int CopyFieldToPc(const FieldDescriptor& d, const uint8_t* host, std::string& pc);
int HexFieldToPc(const FieldDescriptor& d, const uint8_t* host, std::string& pc);
int BinaryFieldToPc(const FieldDescriptor& d, const uint8_t* host, std::string& pc, char point);
int ZonedFieldToPc(const FieldDescriptor& d, const uint8_t* host, std::string& pc, char point);
int PackedFieldToPc(const FieldDescriptor& d, const uint8_t* host, std::string& pc, char point);

// The receive run's output areas for DIF and CSV files.
struct DifArea {
  std::string cells;
};
struct CsvArea {
  std::string line;           // the record's values so far
  std::string listSeparator;  // WIN.INI [intl] sList
};

void AppendDifCell(DifArea& area, std::string_view text, bool numeric);
void AppendCsvValue(CsvArea& area, std::string_view text, bool numeric);

// Converts one host record (the field descriptor table's fields, in order,
// from the first byte of `record`) to its PC form, appending to `pc`, and
// for DIF and CSV files to the area. Returns the PC bytes made, or -1.
int ConvertRecordToPc(std::span<const uint8_t> record, std::string& pc, DifArea* dif,
                      CsvArea* csv);

// PC to host. `pc` is the PC field (text files) or the 65-character cell
// value (DIF, CSV); `host` receives d.length bytes. `pos` is the field's
// offset in the PC record (text files) or the field index (DIF, CSV).
// Each returns d.length, 0 when nothing is converted, or -1 after at most
// one message.
int ConvertFieldsToHost(std::span<const char> pc, std::span<uint8_t> host,
                        const FieldDescriptionTable& table, int index, const FieldDescriptor& d,
                        uint32_t record, int pos);

int HexFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                   std::span<uint8_t> host, const FieldDescriptor& d);
int CharFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d);
int CopyFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d);

enum class PcForm : uint8_t { Text, Dif, Csv };
int NumericFieldToHost(PcForm form, const FieldDescriptionEntry& e, std::span<const char> pc,
                       std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record,
                       int pos);
int BinaryFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                      std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record,
                      int offset);
int ZonedFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                     std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record,
                     int offset);
int PackedFieldToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                      std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record,
                      int offset);
int BinaryDifToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index);
int ZonedDifToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                   std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index);
int PackedDifToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index);
int BinaryCsvToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index);
int ZonedCsvToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                   std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index);
int PackedCsvToHost(const FieldDescriptionEntry& e, std::span<const char> pc,
                    std::span<uint8_t> host, const FieldDescriptor& d, uint32_t record, int index);

// Number text: optional blanks and sign, digits, at most one `pointChar`.
// Gives the digits, the sign (1 or -1) and the point position (digits
// before the point). 1 on success, 0 otherwise.
int ParseDecimalText(std::string_view text, std::string& digits, int& sign, int& point,
                     char pointChar);

// A DIF or CSV number (exponent allowed) in the fixed form with exactly
// d.decimals decimals and "." as the point, rounded half up in magnitude.
// Returns its length, or -1 after its message.
int NormalizeNumericCell(std::string_view cell, std::string& out, const FieldDescriptor& d,
                         const FieldDescriptionEntry& e);

// Adds one to the digit at `position` with carry to the left, stepping over
// a decimal point; a carry past the first digit puts "1" in front (after a
// leading "-"). Returns 1 when that happened. A position before the first
// digit (-1, or the sign) carries straight into a new "1".
int RoundUpDigits(std::string& text, int position);

}  // namespace ft
