// nb400prtwalk: the printer emulator nb400prt run without a window system,
// as a person would leave it running: it starts exactly as the program does
// (same start-up, same message loop), its session starts with the device's
// Active setting, prints what the host sends, and once the host has sent
// its job (the jobs counted, or nothing new for a while) the window is
// closed with the exit question answered Yes. It then says where the PDFs
// are (and, with NB400PRT_PNG set, writes a PNG of the window with its
// session panel open). Arguments: the program's own command line (for
// example "/N2").
// Exit status 0 when at least one job was printed and nothing failed.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <unistd.h>

#include "prtrender.h"
#include "prtshell.h"
#include "win/print.h"
#include "win/testing.h"
#include "win/task.h"
#include "win/testing_dialogs.h"
#include "win/time.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  // NB400PRT_JOBS: the jobs to wait for (default: until the host is quiet).
  const int want = std::getenv("NB400PRT_JOBS") ? std::atoi(std::getenv("NB400PRT_JOBS")) : 0;
  char name[] = "nb400prt";
  char* args[] = {name, nullptr};
  NbStartInfo info{};
  NbStartProgram(1, args, &info);
  if (!PrinterStart(info.instance, line.data(), info.cmd_show)) {
    for (const auto& b : nbwin::testing::message_boxes()) std::cerr << "nb400prtwalk: message \"" << b.text << "\"\n";
    std::cerr << "nb400prtwalk: the printer session did not start\n";
    NbEndProgram();
    return 1;
  }
  PrtState& s = prt_state();
  const DWORD start = GetTickCount();
  DWORD quiet_since = start;
  uint32_t seen = 0;
  bool closing = false;
  int code = 0;
  for (;;) {
    if (!PrinterLoopPass(code)) break;
    const DWORD now = GetTickCount();
    if (prt_conv().records_taken != seen) {
      seen = prt_conv().records_taken;
      quiet_since = now;
    }
    const bool done = want > 0 ? s.jobs_ended + s.jobs_aborted >= want
                               : s.jobs_ended > 0 && now - quiet_since > 2000 && !prt::job().open;
    if (!closing && (done || now - start > 60000)) {
      closing = true;
      if (const char* png = std::getenv("NB400PRT_PNG")) {
        SendMessage(s.main, WM_COMMAND, kBtnSession, 0);
        nbwin::testing::run_until_idle();
        if (nbwin::testing::snapshot_png(s.main, png, false)) std::cout << "# window written to " << png << "\n";
      }
      // The exit question of a connected session, answered Yes.
      nbwin::testing::on_next_modal([](HWND dlg) { PostMessage(dlg, WM_COMMAND, 100, 0); });
      PostMessage(s.main, WM_CLOSE, 0, 0);
    }
    if (!done) usleep(500);
  }
  NbEndProgram();
  for (const auto& b : nbwin::testing::message_boxes()) std::cerr << "nb400prtwalk: message \"" << b.text << "\"\n";
  std::vector<std::string> pdfs;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(nbwin::printers::pdf_folder(), ec))
    if (e.path().extension() == ".pdf") pdfs.push_back(e.path().string());
  std::sort(pdfs.begin(), pdfs.end());
  std::cout << "# printer session " << line << ": " << s.jobs_ended << " jobs printed, " << s.jobs_aborted
            << " dropped\n";
  for (const auto& p : pdfs) std::cout << "# PDF " << p << "\n";
  return s.jobs_ended > 0 && s.jobs_aborted == 0 ? 0 : 1;
}
