// The runs' ports and state, and what both runs share: the transfer lock,
// a run's start and its end.
#include "ftrun.h"

#include <cstdlib>

#include "ftengine.h"
#include "ftio.h"
#include "ftrunutil.h"

namespace ft {

namespace {

void NoProgress(bool) {}
void NoText(const std::string&) {}
void NoCount(uint32_t, uint32_t) {}
void Nothing() {}
// The password dialog is not available: a locked direction stays locked.
int NoPasswordDialog(bool) { return 0; }

// Each port has a function, so the runs call them without testing for null. A set given to
// set_run_ports must be complete too.
const RunPorts kNoPorts = {NoProgress, NoText, NoCount, Nothing, Nothing, NoPasswordDialog};
RunPorts g_ports = kNoPorts;
RunState g_run;

}  // namespace

const RunPorts& run_ports() { return g_ports; }
void set_run_ports(const RunPorts& p) { g_ports = p; }
void reset_run_ports() { g_ports = kNoPorts; }
RunState& run_state() { return g_run; }
void reset_run_state() { g_run = RunState{}; }

// Asks at most once per direction: a right password is remembered in the run state until
// reset_run_state.
bool TransferLockPassed(bool send) {
  RunState& rs = g_run;
  bool& given = send ? rs.passwordGivenSend : rs.passwordGivenReceive;
  if (given) return true;
  std::string dir = services().win_ini_get("Nimbo!AS400", "ConfigDir", "");
  if (dir.empty()) return true;
  // A bare "C:" gets no backslash, which would turn the drive's current directory into its root.
  bool drive = dir.size() == 2 && dir[1] == ':';
  if (dir.back() != '\\' && !drive) dir += '\\';
  std::string ini = dir + "NB400.INI";
  long object1 = std::strtol(services().profile_get(ini, "common", "object1", "0").c_str(), nullptr, 10);
  std::string control = services().profile_get(ini, "common", "control", "");
  // Bit 4 locks sending and bit 2 receiving, so 6 locks both. Without a control text nothing is
  // locked.
  if (control.empty() || !(object1 & (send ? 4 : 2))) return true;
  if (!g_ports.password_dialog(send)) return false;
  given = true;
  return true;
}

bool StartRun(bool send) {
  // Tested first, so a refused run changes no state and needs no FinishRun.
  if (!TransferLockPassed(send)) return false;
  engine().cancelled = [] { return run_state().ProgressCancelled; };
  program().TransferActive = true;
  g_run.ProgressCancelled = false;
  g_run.recordCounter = 0;
  return true;
}

int FinishRun(bool started, int result, const std::string& doneText) {
  ProgramState& ps = program();
  if (started) EndTransferRequest();
  CloseTransferRequest();
  ps.TransferActive = false;
  g_run.TransferShown = false;
  FreeCallbackInstance();
  // The notice belongs to the progress window, so it has to be shown before that window is closed.
  if (result && !g_run.NoNotifyOption && g_run.NOTIFYDONE && ps.ProgressWindowOpen) {
    g_ports.beep();
    show_message(MsgOwner::Progress, MsgIcon::Warning, MsgButtons::Ok, doneText);
  }
  if (ps.ProgressWindowOpen) g_ports.close_progress();
  ps.ProgressWindowOpen = false;
  return result;
}

}  // namespace ft
