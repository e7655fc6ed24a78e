// Other products' transfer requests as the file transfer program reads
// them: PC Support download (.TTO) and upload (.TFR) line files. The first
// byte picks the reader; the rest are the lines after the first.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ftprogram.h"
#include "ftstate.h"

namespace {

// A private per-user folder (the readers look at WIN.INI), removed at the end.
struct WinDir {
  std::string dir;
  WinDir() {
    std::string tmpl = "/tmp/fuzz-ftprofiles-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    setenv("NB400_WINDIR", dir.c_str(), 1);
  }
  ~WinDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
WinDir g_windir;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ft::reset_shell();
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  if (data[0] & 1)
    ft::ImportTfrProfile("C:\\F.TFR", lines);
  else
    ft::ImportTtoProfile("C:\\F.TTO", lines);
  const ft::TransferProfile& p = ft::program().profile;
  if (p.AS4FILENAME.size() > 4095 || p.PCFILENAME.size() > 255 || p.AS4SYSNAME.size() > 10 ||
      p.PCFDFPATH.size() > 255 || p.AS4FRFNAME.size() > 50 || p.AS4MBRTXT.size() > 50)
    __builtin_trap();
  return 0;
}
