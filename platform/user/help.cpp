// WinHelp: the program's own help (HTML or text beside the .HLP name) in
// the desktop's viewer, each call recorded for tests.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kernel/dirs.h"
#include "kernel/dospath.h"
#include "win/dialog.h"
#include "win/help.h"
#include "win/testing_help.h"

// Finds the HTML or text file that stands in for a help file and opens it with xdg-open. WinHelp
// sorts the commands first: some are only recorded, and the rest go through places and find_help
// to a host path. The request is recorded before the viewer is started or the "cannot find" box is
// shown, so the record exists whether or not a viewer can run.
extern char** environ;

namespace {

std::vector<nbwin::testing::HelpRecord>& records() {
  static std::vector<nbwin::testing::HelpRecord> r;
  return r;
}

// The host directory and the base name ("QUILNUS" of "P:\QUILNUS.HLP") of
// each place the help file may be, in search order.
std::vector<std::pair<std::string, std::string>> places(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t slash = file.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  // Without a dot rfind gives npos and the whole name is kept. ".HLP" leaves an empty base, for
  // which no place is searched.
  std::string base = name.substr(0, name.rfind('.'));
  if (base.empty()) return out;
  auto dir_of = [&](const std::string& dos_dir) {
    std::string host;
    if (nbwin::dos::to_host(dos_dir.empty() ? "." : dos_dir, host) == 0) out.emplace_back(host, base);
  };
  // A name with a path is looked for in that directory alone; only a bare name goes through the
  // search order below.
  if (slash != std::string::npos) {
    dir_of(file.substr(0, slash + 1));
    return out;
  }
  dir_of(".");
  dir_of(nbwin::dos::kWindowsDir);
  out.emplace_back(nbwin::dirs::program_dir(), base);
  return out;
}

std::string find_help(const std::string& file, bool& html) {
  // The directory counts before the extension: a .txt in the first place wins over a .htm in the
  // second.
  for (auto& [dir, base] : places(file)) {
    for (const char* ext : {".htm", ".html", ".txt"}) {
      std::string found;
      std::string want = nbwin::dos::internal::oem_to_utf8(base) + ext;
      if (nbwin::dos::internal::find_in_dir(dir, want, found)) {
        html = ext[1] == 'h';
        return dir + "/" + found;
      }
    }
  }
  return {};
}

void open_viewer(const std::string& target) {
  if (std::getenv("NB400_TESTING")) return;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    // xdg-open hands over to the viewer and ends; reap it off the loop.
    std::thread([pid] {
      int st;
      waitpid(pid, &st, 0);
    }).detach();
  }
}

}  // namespace

namespace nbwin::testing {
std::vector<HelpRecord> help_requests() { return records(); }
void clear_help_requests() { records().clear(); }
}  // namespace nbwin::testing

// TRUE also covers a missing file, since the user has been told by then. Unknown commands and
// calls without a needed file name answer FALSE and leave no record.
extern "C" BOOL WinHelp(HWND owner, LPCSTR file, UINT command, DWORD data) {
  nbwin::testing::HelpRecord rec{owner, file ? file : "", command, data, {}, false};
  switch (command) {
    case HELP_CONTEXT: case HELP_CONTEXTPOPUP: case HELP_INDEX: case HELP_HELPONHELP:
    case HELP_SETINDEX: case HELP_FORCEFILE: case HELP_KEY: case HELP_PARTIALKEY:
    case HELP_MULTIKEY: case HELP_COMMAND: case HELP_SETWINPOS:
      break;
    case HELP_QUIT:
      records().push_back(rec);
      return TRUE;
    default:
      return FALSE;
  }
  if (!file || !*file) return FALSE;
  if (command == HELP_SETINDEX || command == HELP_SETWINPOS || command == HELP_COMMAND) {
    records().push_back(rec);
    return TRUE;
  }
  bool html = false;
  std::string path = find_help(rec.file, html);
  if (path.empty()) {
    rec.missing = true;
    records().push_back(rec);
    // With no separator, npos + 1 wraps to 0 and the whole name is shown.
    std::string name = rec.file.substr(rec.file.find_last_of("\\/:") + 1);
    std::string text = "Cannot find the " + name + " file.";
    MessageBox(owner, text.c_str(), "Help", MB_OK | MB_ICONEXCLAMATION);
    return TRUE;
  }
  rec.opened = path;
  // Only HTML can take an anchor: context 12 adds "#context-12" to the path.
  if (html && (command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP))
    rec.opened += "#context-" + std::to_string(data);
  records().push_back(rec);
  open_viewer(rec.opened);
  return TRUE;
}
