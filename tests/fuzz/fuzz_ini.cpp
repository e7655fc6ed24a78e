// Malformed INI files: the bytes become a file that the profile functions
// read (values, integers, key and section lists) and then rewrite. Any
// answer will do; a crash, a hang or an out-of-bounds access will not.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "win/profile.h"

namespace {

// A private per-user folder for the run, removed at the end.
struct WinDir {
  std::string dir;
  WinDir() {
    // Memory-backed when possible: every write syncs the file.
    std::string tmpl = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/fuzz-ini-XXXXXX"
                                                                 : "/tmp/fuzz-ini-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    setenv("NB400_WINDIR", dir.c_str(), 1);
  }
  ~WinDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::string& ini_path() {
  static WinDir w;
  static const std::string path = w.dir + "/FUZZ.INI";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ini_path();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // Names taken from the input itself, so the lookups can hit.
  std::string section, key;
  size_t i = 0;
  for (; i < size && i < 16 && data[i] != '\n'; ++i) section.push_back(static_cast<char>(data[i] ? data[i] : 'x'));
  for (++i; i < size && key.size() < 16 && data[i] != '\n'; ++i) key.push_back(static_cast<char>(data[i] ? data[i] : 'y'));
  if (section.empty()) section = "s";
  if (key.empty()) key = "k";

  static char buf[4096];
  const char* file = "FUZZ.INI";
  for (int size_arg : {1, 2, 7, static_cast<int>(sizeof buf)}) {
    GetPrivateProfileString(section.c_str(), key.c_str(), "d", buf, size_arg, file);
    GetPrivateProfileString(section.c_str(), nullptr, "d", buf, size_arg, file);
    GetPrivateProfileString(nullptr, nullptr, "d", buf, size_arg, file);
  }
  GetPrivateProfileInt(section.c_str(), key.c_str(), -1, file);
  WritePrivateProfileString(section.c_str(), key.c_str(), "v", file);
  WritePrivateProfileString("New", "k", "v", file);
  GetPrivateProfileString(section.c_str(), key.c_str(), "d", buf, sizeof buf, file);
  WritePrivateProfileString(section.c_str(), key.c_str(), nullptr, file);
  WritePrivateProfileString(section.c_str(), nullptr, nullptr, file);
  return 0;
}
