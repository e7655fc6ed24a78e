// Field description files (.FDF): the text format that describes the
// fields of a PC file, its reader and writer, the in-memory field
// description table, the host-to-PC field type and length rules, and the
// name of the description file beside a PC file.
//
// File form, one CR LF line each, then a 0x1A byte:
//   PCFDF
//   PCFT <PC file type>
//   PCFO <time fmt+1>,<time sep+1>,<date fmt+1>,<date sep+1>,<decimal sep+1 | *> Option Settings
//   PCFL <name> <PC field type> <PC length>[/<decimals>]    (one per field)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ftstate.h"

namespace ft {

constexpr int kMaxFdfFields = 256;
// Host field names are up to 30 characters; the file holds them as written.
constexpr size_t kMaxFdfNameLength = 30;
// A host record is at most 4096 bytes. A PC record of copied fields is as
// long as its host record; a converted one at most 3.5 times (a 2-byte
// binary field with decimals is 7 characters), so 16384 bounds it.
constexpr long kMaxRawRecordLength = 4096;
constexpr long kMaxPcRecordLength = 16384;

struct FieldDescriptionEntry {
  std::string name;
  int16_t type = 0;      // PC field type 1..12
  int16_t length = 0;    // PC length
  int16_t decimals = 0;
  bool operator==(const FieldDescriptionEntry&) const = default;
};

struct FieldDescriptionTable {
  uint16_t PCFT = 0;
  std::array<int16_t, 5> PCFO{};  // as in the file (choice + 1), 0 when absent
  std::vector<FieldDescriptionEntry> fields;
  bool operator==(const FieldDescriptionTable&) const = default;
};

// The program's one table, replaced by each read.
FieldDescriptionTable& fdf_table();
bool fdf_table_loaded();
void reset_fdf_table();

// Outcome of reading a description file.
enum class [[nodiscard]] FdfStatus : uint8_t {
  Ok,
  NotFdf,            // line 1 is not PCFDF
  NoInformation,     // empty file
  NoFileType,        // no PCFT line, or no blank after it
  UnknownFileType,   // PCFT outside 1..8
  CannotReadFile,    // PCFT is the last line and has no line end
  FieldMissing,      // no PCFL line, or an unknown line
  NoPcfo,            // PCFO without a value part
  InvalidType,
  InvalidSize,
  BadPcfl,
  NameTooLong,
  TooManyFields,
  CannotOpen,
};

// Reads description-file bytes as DOS text (CR LF folded, 0x1A ends the
// file). `line` receives the number of the line concerned on failure. On
// failure `out` holds the fields read so far.
FdfStatus ParseFieldDescriptionText(std::string_view bytes, FieldDescriptionTable& out,
                                    int& line);
// The box text for a failed read of file `name`.
std::string FdfErrorText(FdfStatus status, const std::string& name, int line);

// The PCFT written for a profile PC file type; 0 for an unknown one.
int PcftForPcFileType(int pcFileType);
// The file's bytes for the descriptors of a receive request, with the
// profile's settings. `unknownType` tells that PCFT 0 was written.
std::string FormatFieldDescriptionFile(const TransferProfile& p,
                                       std::span<const FieldDescriptor> fields,
                                       bool& unknownType);

int PcFieldType(int pcFileType, int hostType);
int RequiredFieldType(int pcft, int hostType);
int PcFieldLength(const FieldDescriptor& d, int pcFileType);
int ValidFieldType(int pcft, int type);
int ValidFieldSize(int pcft, int type, long length);

// Name of the description file for the PC file. False when no safe name
// exists (no name part, too long, or it would be the PC file itself).
bool FieldDescriptionFileName(const MainDialogTexts& dlg, std::string& out);

void ReportFdfError(FdfStatus status, const std::string& name, int line);

// 1 written (or not wanted: PCCRTFDF 0), 0 after its message.
int WriteFieldDescriptionFile(const MainDialogTexts& dlg, std::span<const FieldDescriptor> fields);
// 1 with the table read, 0 after its message.
int ReadFieldDescriptionFile(const MainDialogTexts& dlg);

}  // namespace ft
