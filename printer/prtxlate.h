// Printer translation files: EBCDIC-to-printer-font tables kept in an INI
// file, section [Printer], keys <prefix>00 to <prefix>0F, each 16 bytes as
// two hex digits at three-character steps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace scs {

using XlateTable = std::array<uint8_t, 256>;

enum class [[nodiscard]] XlateStatus { Ok, NoFile, MissingKey, BadValue };

// Parses the table of `prefix` ("NXLate" or "MXLate") from the file's text.
// On failure `missing` names the first key that is absent or malformed.
XlateStatus parse_xlate(std::string_view text, std::string_view prefix, XlateTable& out,
                        std::string* missing = nullptr);
XlateStatus read_xlate_file(const std::string& host_path, std::string_view prefix,
                            XlateTable& out, std::string* missing = nullptr);
// The key lines of a table, CR LF line ends.
std::string format_xlate(std::string_view prefix, const XlateTable& t);

}  // namespace scs
