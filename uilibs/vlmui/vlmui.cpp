// Stand-in of VLMUI, the outside user-interface services library: start-up
// and shut-down, the dialog announcement, modal and modeless dialogs from a
// module's template, and the message box, exported by ordinal. The dialogs
// and the box are the platform's; every call is journalled for tests.
#include "vlmui.h"

#include <cstdio>
#include <deque>
#include <string>

#include "win/dialog.h"
#include "win/module.h"

namespace {

// The service calls below note themselves in one shared journal before any dialog or message box
// runs, so a call that blocks is already recorded and calls made from inside it come after it.
// When this many lines are held, a new one pushes out the oldest.
constexpr size_t kJournalMax = 64;

struct State {
  std::deque<std::string> journal;
  // Kept apart from the journal so that clearing the journal leaves a pointer already handed out
  // readable.
  std::string text;  // the joined journal handed out last
};

State& st() {
  static State s;
  return s;
}

// Line breaks inside a text are journalled as "\\n", one call per line.
void note(std::string raw) {
  std::string line;
  for (char c : raw) {
    if (c == '\n') line += "\\n";
    else line += c;
  }
  State& s = st();
  // Dropping before adding keeps the size within the limit; testing for equality is enough because
  // lines are added only here, one at a time.
  if (s.journal.size() == kJournalMax) s.journal.pop_front();
  s.journal.push_back(std::move(line));
}

// Null is tested first because it would also pass as a resource number and come out as "#0". A
// number such as 120 travels in the pointer itself, so reading it as text would touch address 120.
std::string name_text(LPCSTR name) {
  if (!name) return "(null)";
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(LOWORD(reinterpret_cast<uintptr_t>(name)));
  return name;
}

// Ordinal 23, module 5, resource 120 and owner 9 give "23 5 #120 9"; the PARAM calls append their
// init value in decimal.
std::string dialog_line(int ordinal, HINSTANCE module, LPCSTR name, HWND owner) {
  return std::to_string(ordinal) + " " + std::to_string(module) + " " + name_text(name) + " " +
         std::to_string(owner);
}

}  // namespace

extern "C" {

int VLMUI_STARTUP(void) {
  note("20");
  return 1;
}

int VLMUI_SHUTDOWN(void) {
  note("21");
  return 1;
}

int VLMUI_ANNOUNCEDIALOG(WORD template_id) {
  note("43 " + std::to_string(template_id));
  return 0;
}

int VLMUI_DIALOGOPENED(HWND dialog, WORD template_id) {
  note("45 " + std::to_string(dialog) + " " + std::to_string(template_id));
  return 1;
}

int VLMUI_DIALOGCLOSED(HWND dialog) {
  note("46 " + std::to_string(dialog));
  return 1;
}

int VLMUI_DIALOGSHOWN(HWND dialog, WORD template_id) {
  note("47 " + std::to_string(dialog) + " " + std::to_string(template_id));
  return 1;
}

int VLMUI_DIALOGBOX(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc) {
  note(dialog_line(23, module, name, owner));
  return DialogBox(module, name, owner, proc);
}

int VLMUI_DIALOGBOXPARAM(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc,
                         LPARAM init) {
  note(dialog_line(24, module, name, owner) + " " + std::to_string(init));
  return DialogBoxParam(module, name, owner, proc, init);
}

HWND VLMUI_CREATEDIALOG(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc) {
  note(dialog_line(25, module, name, owner));
  return CreateDialog(module, name, owner, proc);
}

HWND VLMUI_CREATEDIALOGPARAM(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc,
                             LPARAM init) {
  note(dialog_line(26, module, name, owner) + " " + std::to_string(init));
  return CreateDialogParam(module, name, owner, proc, init);
}

int VLMUI_MESSAGEBOX(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  char head[32];
  // At most 24 bytes with the terminator, so it fits; style 0x24 is padded to "0024". Caption and
  // text are joined as strings, so their length is not bound by this buffer.
  std::snprintf(head, sizeof head, "33 %u %04X|", static_cast<unsigned>(owner), style);
  note(std::string(head) + (caption ? caption : "(none)") + "|" + (text ? text : ""));
  return MessageBox(owner, text, caption, style);
}

// The pointer stays good until the next call of this function, which rebuilds the text. An empty
// journal gives an empty string, not null.
const char* VLMUI_JOURNAL(void) {
  State& s = st();
  s.text.clear();
  for (const std::string& line : s.journal) s.text += line + "\n";
  return s.text.c_str();
}

void VLMUI_CLEARJOURNAL(void) { st().journal.clear(); }

// A const array is local to its file in C++ unless marked extern, even inside the extern "C"
// block. The zero ordinal ends the table.
extern const WinModuleOrdinal win_module_ordinals[] = {
    {VLMUI_ORD_STARTUP, "VLMUI_STARTUP"},
    {VLMUI_ORD_SHUTDOWN, "VLMUI_SHUTDOWN"},
    {VLMUI_ORD_DIALOGBOX, "VLMUI_DIALOGBOX"},
    {VLMUI_ORD_DIALOGBOXPARAM, "VLMUI_DIALOGBOXPARAM"},
    {VLMUI_ORD_CREATEDIALOG, "VLMUI_CREATEDIALOG"},
    {VLMUI_ORD_CREATEDIALOGPARAM, "VLMUI_CREATEDIALOGPARAM"},
    {VLMUI_ORD_MESSAGEBOX, "VLMUI_MESSAGEBOX"},
    {VLMUI_ORD_ANNOUNCEDIALOG, "VLMUI_ANNOUNCEDIALOG"},
    {VLMUI_ORD_DIALOGOPENED, "VLMUI_DIALOGOPENED"},
    {VLMUI_ORD_DIALOGCLOSED, "VLMUI_DIALOGCLOSED"},
    {VLMUI_ORD_DIALOGSHOWN, "VLMUI_DIALOGSHOWN"},
    {0, nullptr},
};

}  // extern "C"
