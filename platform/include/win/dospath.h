// DOS paths on the Linux side: drive letters mapped to directories,
// backslashes, case-insensitive lookup. A path never leaves its drive's
// directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nbwin::dos {

// DOS error codes the file functions report.
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyOpen = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrInvalidHandle = 6;
constexpr int kErrInvalidDrive = 15;
constexpr int kErrNoMoreFiles = 18;

// DOS paths are DOS (OEM, code page 850) bytes; host paths UTF-8.
// The Windows directory: the per-user folder, laid over drive C:.
constexpr const char* kWindowsDir = "C:\\WINDOWS";
constexpr const char* kSystemDir = "C:\\WINDOWS\\SYSTEM";

// Resolves a DOS path (drive letter optional, relative to the current DOS
// directory) to a host path. Existing components are found ignoring case;
// the last component may not exist yet. Returns 0 or a DOS error code
// (kErrAccessDenied for a path that would leave its drive).
int to_host(std::string_view dos_path, std::string& host_path);

// The DOS path of a host path that lies inside a mapped drive or the
// program directory's drive; false when it lies in none.
bool from_host(std::string_view host_path, std::string& dos_path);

// The full DOS path ("X:\DIR\NAME", case as given, "." and ".."
// resolved against the drive's current directory). 0 or a DOS error.
int qualify(std::string_view dos_path, std::string& full);

// Host directory of a drive letter ('A'..'Z'); false when not mapped.
bool drive_root(char letter, std::string& host_dir);

// The process's current drive ('A'..'Z') and a drive's current directory
// ("\" or "\DIR\SUB", no drive, no trailing backslash).
char current_drive();
int set_current_drive(char letter);  // 0 or kErrInvalidDrive
std::string current_dir(char letter);
// Makes an existing directory the current directory of its drive (the
// current drive stays). 0 or a DOS error.
int set_current_dir(std::string_view dos_path);

// Forgets the drive table and the current directories (tests that change
// NB400_WINDIR or NB400_PROGDIR).
void reset();

// Pieces the kernel's file functions share; not for the system's code.
namespace internal {
// Case folding of file names (ASCII and Latin letters).
char32_t fold(char32_t c);
std::u32string fold_utf8(std::string_view s);
std::string oem_to_utf8(std::string_view oem);
bool utf8_to_oem(std::string_view utf8, std::string& oem);
bool valid_name_char(unsigned char c);
// `name` (UTF-8) in host directory `dir` ignoring case: true and the
// host's spelling in `found`.
bool find_in_dir(const std::string& dir, const std::string& name, std::string& found);
// A DOS path split into its drive and components, resolved against the
// current directory. 0 or a DOS error.
int parse(std::string_view path, char& drive, std::vector<std::string>& comps);
// Host path of parsed components (the last may not exist).
int resolve(char drive, const std::vector<std::string>& comps, std::string& host);
std::string join(char drive, const std::vector<std::string>& comps);
void ensure_cwd();
}  // namespace internal

}  // namespace nbwin::dos
