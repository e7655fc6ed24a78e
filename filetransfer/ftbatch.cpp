// The command line and its batch of profiles, the runs started from the
// shell, the TASKSTATUS notice and dropped profiles.
#include <cstdio>

#include "ftengine.h"
#include "ftprogram.h"
#include "ftrun.h"
#include "ftstate.h"
#include "ftutil.h"
#include "win/dialog.h"
#include "win/file.h"
#include "win/user.h"

namespace ft {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

// Unattended runs answer their own questions; what a box would have said
// goes to the program's log.
void BatchNote(const std::string& text) {
  shell().batchLog.push_back(text);
  std::fprintf(stderr, "nb400ft: %s\n", text.c_str());
}

void SetCommandLineFlags(bool on, const CommandLine* cl) {
  ShellState& sh = shell();
  sh.BatchOption = on && cl->batch;
  sh.NoNotifyOption = on && cl->noNotify;
  sh.MinimizeOption = on && cl->minimize;
  sh.HostMessageOption = on && cl->hostMessage;
  sh.CloseOption = on && cl->close == CommandLine::Close::Close;
  sh.RunOption = on && cl->run == CommandLine::Run::All;
}

// A profile loaded by a batch or a drop runs by itself when it says so,
// unless it came from another product's file: such a file names its PC
// file and its overwrite rule itself, so it runs only when asked for.
bool RunsByItself() { return shell().AUTORUN && !shell().ForeignProfile; }

void LoadedTitle(const std::string& path) {
  shell().profilePath = UpperText(path);
  SetProfileTitle();
}

}  // namespace

CommandLine ParseCommandLine(const std::string& line) {
  CommandLine cl;
  // The options end where the first token that is no option begins.
  size_t end = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i >= line.size()) {
      end = i;
      break;
    }
    if (line[i] != '-') {
      end = i;
      break;
    }
    while (i < line.size() && !IsSeparator(line[i])) ++i;
    end = i;
  }
  if (i >= line.size()) end = line.size();
  std::string options = line.substr(0, end);
  size_t at = 0;
  for (;;) {
    size_t dash = options.find('-', at);
    if (dash == std::string::npos || dash + 1 >= options.size()) break;
    // The option letter is the last character of the whole line.
    char c = options[dash + 1];
    at = dash + 2;
    switch (c) {
      case 'w': case 'W': case 'b': case 'B': cl.batch = true; break;
      case 'n': case 'N': cl.noNotify = true; break;
      case 'm': case 'M': cl.minimize = true; break;
      case 'e': case 'E': cl.hostMessage = true; break;
      case 'a': case 'A':
      case 'c': case 'C': {
        if (dash + 2 >= line.size()) return cl;  // no effect, and the scan ends
        char d = dash + 2 < options.size() ? options[dash + 2] : ' ';
        bool dflag = d == 'd' || d == 'D';
        if (c == 'a' || c == 'A')
          cl.run = dflag ? CommandLine::Run::LoadOnly : CommandLine::Run::All;
        else
          cl.close = dflag ? CommandLine::Close::StayOpen : CommandLine::Close::Close;
        at = dash + 3;
        break;
      }
      case 'r':
        cl.receive = true;
        return cl;
      case 's':
        cl.send = true;
        return cl;
      default: break;
    }
  }
  size_t p = end;
  while (p < line.size()) {
    while (p < line.size() && IsSeparator(line[p])) ++p;
    size_t start = p;
    while (p < line.size() && !IsSeparator(line[p])) ++p;
    if (p > start) cl.names.push_back(line.substr(start, p - start));
  }
  return cl;
}

void BroadcastTaskStatus(int status) {
  ShellState& sh = shell();
  if (!sh.taskStatusMessage) sh.taskStatusMessage = RegisterWindowMessage("TASKSTATUS");
  // Sent, so each notice is delivered before the program goes on (or
  // ends); the desktop gives up on a window that does not answer in time.
  SendMessage(HWND_BROADCAST, sh.taskStatusMessage, status ? 1 : 0, 0);
}

int RunProfileTransfer() {
  ShellState& sh = shell();
  ProgramState& ps = program();
  if (ps.TransferActive) return 0;
  if (!TakeProfileFromWindow()) return 0;
  RunState& rs = run_state();
  rs.NoNotifyOption = sh.NoNotifyOption;
  rs.MinimizeOption = sh.MinimizeOption;
  engine().BatchOption = sh.BatchOption;
  engine().HostMessageOption = sh.HostMessageOption;
  engine().mainWindow = reinterpret_cast<void*>(static_cast<uintptr_t>(sh.mainWindow));
  MainDialogTexts dlg{sh.fileText, sh.pcFileText};
  ps.TransferActive = true;
  int ok = ps.SendDirection ? RunSendTransfer(dlg) : RunReceiveTransfer(dlg);
  ps.TransferActive = false;
  return ok;
}

int ProcessCommandLine(const std::string& line) {
  ShellState& sh = shell();
  ProgramState& ps = program();
  if (IsBlankText(line)) {
    NewProfile();
    return 1;
  }
  CommandLine cl = ParseCommandLine(line);
  if (cl.receive || cl.send) {
    ps.SendDirection = cl.send;
    ps.ReceiveDirection = !cl.send;
    NewProfile();
    return 1;
  }
  NewProfile();
  SetCommandLineFlags(true, &cl);
  bool anyLoaded = false;
  bool stop = false;
  for (const std::string& name : cl.names) {
    if (stop) break;
    find_t f;
    unsigned rc = _dos_findfirst(name.c_str(), 0, &f);
    if (rc != 0) {
      ++sh.batchFailures;
      std::string text = FormatText(2314, name);
      if (sh.BatchOption) BatchNote(text);
      else ShowBox(text, MB_OK | MB_ICONEXCLAMATION);
      continue;
    }
    std::string dir = PathDirectory(name);
    for (; rc == 0 && !stop; rc = _dos_findnext(&f)) {
      std::string path = PathJoin(dir, f.name);
      if (!LoadAnyProfile(path)) {
        std::string text = FormatText(2427, path);
        ++sh.batchFailures;
        BroadcastTaskStatus(0);
        if (sh.BatchOption) BatchNote(text);
        else if (ShowBox(text, MB_YESNO | MB_ICONEXCLAMATION) == IDNO) stop = true;
        continue;
      }
      anyLoaded = true;
      LoadedTitle(path);
      if (cl.run == CommandLine::Run::LoadOnly) {
        sh.PendingCloseSet = cl.close != CommandLine::Close::None;
        sh.PendingCloseAfterRun = cl.close == CommandLine::Close::Close;
        return 1;
      }
      int status = 1;
      if (cl.run == CommandLine::Run::All || RunsByItself()) status = RunProfileTransfer();
      if (!status) ++sh.batchFailures;
      BroadcastTaskStatus(status);
    }
  }
  int result;
  if (cl.close == CommandLine::Close::Close) result = -1;
  else if (cl.close == CommandLine::Close::StayOpen) result = 1;
  else result = anyLoaded && sh.CLOSEWHENDONE ? -1 : 1;
  if (result == 1) SetCommandLineFlags(false, &cl);
  return result;
}

void DropProfiles(const std::vector<std::string>& files) {
  ShellState& sh = shell();
  sh.DropActive = true;
  if (!files.empty() && sh.ProfileChanged) {
    std::string text = LoadText(2411);
    if (!text.empty()) {
      int a = ShowBox(text, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
      if (a == IDCANCEL || (a == IDYES && !SaveProfile())) {
        sh.DropActive = false;
        return;
      }
    }
    sh.ProfileChanged = false;
  }
  std::string processed;
  bool lastRunOk = false;
  bool ranAny = false;
  for (const std::string& path : files) {
    if (!LoadAnyProfile(path)) {
      ShowBox(FormatText(1849, path), MB_OK | MB_ICONEXCLAMATION);
      BroadcastTaskStatus(0);
      continue;
    }
    LoadedTitle(path);
    if (RunsByItself()) {
      ranAny = true;
      lastRunOk = RunProfileTransfer() != 0;
      BroadcastTaskStatus(lastRunOk ? 1 : 0);
      if (!lastRunOk) continue;
    }
    // The full path: the list tells what was written where.
    processed += UpperText(path) + "\n";
  }
  if (sh.DGNOTIFYDONE && sh.AUTORUN && !files.empty() && !processed.empty())
    ShowBox(FormatText(1851, processed), MB_OK | MB_ICONEXCLAMATION);
  if (ranAny && lastRunOk && sh.CLOSEWHENDONE && sh.mainWindow)
    PostMessage(sh.mainWindow, WM_COMMAND, IDCANCEL, 0);
  sh.DropActive = false;
}

}  // namespace ft
