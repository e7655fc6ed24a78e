// DOS paths on the Linux side: drive letters mapped to directories,
// backslashes, case-insensitive lookup. A path never leaves its drive's
// directory.
#pragma once

#include <string>
#include <string_view>

namespace nbwin::dos {

// DOS error codes the file functions report.
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyOpen = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrInvalidHandle = 6;
constexpr int kErrInvalidDrive = 15;

// Resolves a DOS path (drive letter optional, relative to the current DOS
// directory) to a host path. Existing components are found ignoring case;
// the last component may not exist yet. Returns 0 or a DOS error code
// (kErrAccessDenied for a path that would leave its drive).
int to_host(std::string_view dos_path, std::string& host_path);

// The DOS path of a host path that lies inside a mapped drive or the
// program directory's drive; false when it lies in none.
bool from_host(std::string_view host_path, std::string& dos_path);

}  // namespace nbwin::dos
