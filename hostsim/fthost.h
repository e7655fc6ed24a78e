// hostsim's transfer function: the host side of the file transfer program's
// requests (start with a statement, templates, records, send, end, release),
// serving libraries, files, members and fields kept in an SQLite database
// file, and the router entries the program probes first.
//
// DESIGN: request statements come from users and from imported profiles, so
// they never reach SQLite as SQL. The host tokenises them, accepts only the
// clauses and operators the transfer language has, maps names to quoted
// column and table names taken from its catalogue and binds every literal.
// Queries run on a read-only connection with an authorizer that allows
// reads of catalogued tables and a short list of functions only; a
// statement with anything left after it is refused.
//
// Values are kept in their logical form (text in UTF-8, numbers, ISO dates)
// and encoded to the host form (EBCDIC through iconv, big-endian binary,
// F/D zones, C/D packed signs) and, for a translated request, on to the
// PC form (PC code page, binary low byte first, zoned and packed with the
// PC signs 0x3 and 0xB).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The transfer function's request codes.
enum : uint8_t {
  kFtStart = 1, kFtTemplate = 2, kFtReceive = 3, kFtEnd = 4, kFtSend = 6, kFtRelease = 7,
};

// Return codes the host answers (the program knows their texts).
enum : uint16_t {
  kFtOk = 0,
  kFtUntranslatable = 0x0300,
  kFtUntranslatableSend = 0x0302,
  kFtWarning = 0x0400,
  kFtEnded = 0x0103,
  kFtTooManyRequests = 0x2000,
  kFtBadNumeric = 0x2003,
  kFtNumericRange = 0x2004,
  kFtBadRecordLength = 0x2005,
  kFtRecordTooLong = 0x2008,
  kFtBusy = 0x2009,
  kFtNotOpen = 0x2010,
  kFtGetOnSend = 0x2012,
  kFtSendOnGet = 0x2013,
  kFtBadFunction = 0x2020,
  kFtSyntax = 0x3000,
  kFtSemantic = 0x3100,
  kFtNoRouter = 0x5042,
  kFtBadSystem = 0x5050,
  kFtContactEnded = 0x5062,
  kFtNoMore = 0x1FFF,
};

// Host field types of the templates.
enum : uint8_t {
  kHfHex = 0, kHfBinary = 1, kHfChar = 2, kHfZoned = 3, kHfPacked = 4,
  kHfDate = 11, kHfTime = 12, kHfTimestamp = 13,
};

struct HsFtField {
  std::string name;   // host name, up to 10 characters
  uint8_t type = kHfChar;
  int length = 1;     // bytes (packed: (digits + 2) / 2)
  int digits = 0;
  int decimals = 0;
  std::string text;
};

struct HsFtConfig {
  std::string db_path;                        // the SQLite database file
  std::vector<std::string> systems{"NB400SIM"};  // default first
  std::string host_codeset = "IBM037";
  std::string pc_codeset = "IBM850";
  bool router_loaded = true;
  // Faults for tests.
  int busy_answers = 0;          // each request first answers busy this often
  bool warn_at_start = false;    // a start request answers the warning (and opens)
  int disconnect_after = -1;     // records handed out before the contact ends
  // Called from inside every request that does work, as the router does.
  bool call_back = true;
};

// Opens the database (creating the catalogue when it is new). false with
// a reason in `error` when it cannot.
bool hsft_open(const HsFtConfig& cfg, std::string* error = nullptr);
void hsft_close();
HsFtConfig& hsft_config();

// Catalogue edits, for the demo library and for tests. Names are host
// names (letters, digits, $ # @ _; upper case). false on a bad name or a
// duplicate.
bool hsft_create_file(const std::string& lib, const std::string& file, bool source,
                      const std::vector<HsFtField>& fields, const std::string& text = "");
bool hsft_create_member(const std::string& lib, const std::string& file, const std::string& mbr,
                        const std::string& text = "");
// One row in field order; values in logical form (UTF-8 text, decimal
// numbers with "." as the point, hex as pairs of hex digits, ISO dates
// "YYYY-MM-DD", times "HH.MM.SS", timestamps "YYYY-MM-DD-HH.MM.SS.ffffff").
bool hsft_insert(const std::string& lib, const std::string& file, const std::string& mbr,
                 const std::vector<std::string>& values);
// The member's rows in logical form, numbers with exactly their decimals.
// Many rows in one transaction; `row` fills row i's values.
bool hsft_insert_many(const std::string& lib, const std::string& file, const std::string& mbr,
                      size_t count, void (*row)(size_t i, std::vector<std::string>& values));
// The SQLite table that holds a member's rows, and the database file (for
// benchmarks that read the same rows straight from SQLite).
std::string hsft_member_table(const std::string& lib, const std::string& file,
                              const std::string& mbr);
std::vector<std::vector<std::string>> hsft_rows(const std::string& lib, const std::string& file,
                                                const std::string& mbr);
std::optional<std::vector<HsFtField>> hsft_fields(const std::string& lib, const std::string& file);

// The demo library NB400DEMO: customers, orders (joinable on CUSTNO),
// every numeric type, dates, a source file with a member.
bool hsft_create_demo();

// Bytes the last request wrote at the start of the caller's buffer (a
// template or a record), 0 for one that wrote none.
size_t hsft_last_output_length();

// Requests still open (started and not yet released); for tests.
int hsft_open_requests();
// Nested requests seen (a request made from inside the callback).
int hsft_nested_calls();

extern "C" {
typedef int (*HsFtCallback)(void);
// The transfer function, with the router's parameter order.
uint16_t EHNTF_STF(void* window, HsFtCallback callback, uint32_t* conversation, uint8_t function,
                   uint8_t* buffer, uint16_t buffer_length, uint16_t data_length,
                   const char* system, uint8_t conversion, const char** message,
                   uint16_t* message_length, uint16_t* secondary);
int RTRAPPC_ISROUTERLOADED(void* window);
// Up to 33 names of 10 bytes (NUL-terminated, default first) into `names`.
int RTRAPPC_QUERYSYSTEMS(void* window, uint16_t* count, char* names);
}
