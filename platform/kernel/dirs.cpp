// Program directory and per-user folder.
#include "kernel/dirs.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace nbwin::dirs {

namespace fs = std::filesystem;

// The environment value is returned as it stands. Otherwise the directory of the running
// executable is used, or the current directory if the link cannot be read.
std::string program_dir() {
  if (const char* env = std::getenv("NB400_PROGDIR"); env && *env) return env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec).string();
  return exe.parent_path().string();
}

std::string user_dir() {
  std::string dir;
  if (const char* env = std::getenv("NB400_WINDIR"); env && *env) {
    dir = env;
  } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    dir = std::string(xdg) + "/nb400";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.config/nb400";
  } else {
    dir = "/tmp/nb400-" + std::to_string(getuid());
  }
  std::error_code ec;
  // Failure is ignored and the path returned anyway, so a caller may get a folder that does not
  // exist and must handle that when opening files.
  fs::create_directories(dir, ec);
  return dir;
}

}  // namespace nbwin::dirs
