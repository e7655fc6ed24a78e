// Program-wide state of the file transfer program that the core reads:
// the current transfer profile's settings, the shell's state flags, the
// run's modes and the field descriptor table of the open request.
//
// The profile code, the shell and the runs own most of this and set it; the
// statement builders, the converters and the description files read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ft {

// The transfer profile's settings used here, named by their profile keys.
struct TransferProfile {
  std::string AS4FILENAME;  // Lib/File(Member) list
  std::string AS4SYSNAME;
  std::string AS4FRFNAME;   // field reference file
  std::string AS4FILETXT;
  std::string AS4MBRTXT;
  int16_t AS4OBJ = 2;       // 0 new member, 1 new file and member, 2 replace member
  uint16_t AS4AUTH = 0;     // 0 read/write, 1 read, 2 all, 3 none
  uint16_t AS4RCDLEN = 92;
  std::string PCFILENAME;
  std::string PCFDFPATH;
  int16_t PCFILETYPE = 0;   // 0 text, 1 DIF, 2 DOS random, 3 no conversion, 4 CSV
  uint16_t PCCRTFDF = 1;
  uint16_t PCFILEKIND = 1;  // 0 source, else data
  uint8_t DATEFORMAT = 9;
  uint8_t DATESEP = 6;
  uint8_t TIMEFORMAT = 6;
  uint8_t TIMESEP = 5;
  uint8_t DECIMALSEP = 2;   // 0 ".", 1 ",", 2 the PC's
  uint8_t IGNOREDECERR = 0;
};

// PC file types of the profile (PCFILETYPE).
enum : int16_t { kPcText = 0, kPcDif = 1, kPcRandom = 2, kPcNoConversion = 3, kPcCsv = 4 };

// Host data types of a field template.
enum : uint8_t {
  kHostHex = 0, kHostBinary = 1, kHostChar = 2, kHostZoned = 3, kHostPacked = 4,
  kHostDate = 11, kHostTime = 12, kHostTimestamp = 13,
};

// One field of the open request, parsed from its template.
struct FieldDescriptor {
  uint8_t type = 0;
  uint16_t length = 0;    // bytes of the host field
  uint16_t decimals = 0;  // 0 for types other than binary, zoned, packed
  std::string name;       // up to 30 characters, trailing blanks removed
  int16_t digits = 0;     // total digits (template byte 33, signed)
};

constexpr int kMaxFieldDescriptors = 256;
constexpr int kTransferBufferSize = 4096;

struct FieldDescriptorTable {
  std::array<FieldDescriptor, kMaxFieldDescriptors> entries{};
  int count = 0;
};

// Texts of the main dialog's boxes that statements and description files read.
struct MainDialogTexts {
  std::string fileBox;    // Lib/File(Member) box
  std::string pcFileBox;  // PC file box
};

struct ProgramState {
  TransferProfile profile;
  // Shell flags.
  bool SendDirection = false;
  bool ReceiveDirection = true;
  bool PcFileNameEdited = false;
  bool TransferActive = false;
  // The progress window of a run exists (most converter messages need it).
  bool ProgressWindowOpen = false;
  // Record conversion modes: the record count query, and a catalogue listing.
  bool CountQueryActive = false;
  bool CatalogueListingActive = false;
  // Current record and field of the DIF or CSV reader.
  uint32_t ReaderRecord = 0;
  int ReaderField = 0;
  FieldDescriptorTable descriptors;
};

ProgramState& program();
void reset_program();

}  // namespace ft
