// The configuration lock: stored form, predicates, the per-run state and
// the password check dialog that every honouring program shows.
#include "cfglock.h"

#include <sodium.h>

#include <cstring>

#include "cfgfile.h"
#include "sharedhelpers.h"

namespace {

// Reads the protection keys from the configuration file and decides whether a function may run
// without a question. Both checks, AskLockPassword and cfg_lock_check, build a CheckContext and
// run the same modal dialog, which compares the typed text with the stored hash through
// lock_verify_password. A match is remembered as bits in g_run.given, so a function that was
// opened stays open for the run. AskLockPassword takes file, language library and caption from
// g_run, which must be filled beforehand; cfg_lock_check finds the file itself through WIN.INI.
constexpr int kIdCheckPassword = 102, kIdCheckOk = 100, kIdCheckCancel = 101;
enum : UINT { kTxtControlGone = 625, kTxtWrongPassword = 626, kTxtUnreadable = 627 };

LockRunState g_run;

// The buffer has one character more than the limit for the terminating zero, and is then shortened
// to the text really read.
std::string item_text(HWND dlg, int id, int limit) {
  std::string buf(static_cast<size_t>(limit) + 1, '\0');
  GetDlgItemText(dlg, id, buf.data(), limit + 1);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// What the check dialog needs while it runs.
struct CheckContext {
  std::string ini_file;
  HINSTANCE language = 0;
  std::string caption;
};

void warn(HWND owner, const CheckContext& c, UINT id) {
  const std::string text = lang_text(c.language, id);
  if (!text.empty())
    MessageBox(owner, text.c_str(), c.caption.c_str(), MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
}

// The running check dialog's context (the dialog is modal; one at a time).
const CheckContext* g_check = nullptr;

// The previous context is put back afterwards, so g_check never points at a context that has gone
// out of scope. A dialog that cannot be created returns -1, which becomes 0 here and therefore
// counts as not passed.
int run_check_dialog(HWND owner, const CheckContext& c) {
  const CheckContext* outer = g_check;
  g_check = &c;
  const int r = DialogBoxParam(c.language, "PWRDCHK", owner, reinterpret_cast<DLGPROC>(&FDLGCFG8PROC),
                        reinterpret_cast<LPARAM>(&c)) == 1
                    ? 1
                    : 0;
  g_check = outer;
  return r;
}

}  // namespace

LockKeys lock_read(const std::string& ini_file) {
  LockKeys k;
  k.control = cfg_get(ini_file, "Common", "Control", 255);
  k.object1 = cfg_get_int(ini_file, "Common", "Object1", 0);
  k.object2 = cfg_get_int(ini_file, "Common", "Object2", 0);
  k.object3 = cfg_get_int(ini_file, "Common", "Object3", 0);
  k.object4 = cfg_get_int(ini_file, "Common", "Object4", 0);
  return k;
}

bool lock_protection_on(const LockKeys& k) {
  // Only the low four bits of Object1 and the low two of Object4 count: Object1 = 0, Object3 = 3
  // and Object4 = 4 give false.
  return (k.object1 & 0x0F) != 0 || k.object3 == 1 || k.object3 == 2 || (k.object4 & 3) != 0;
}

bool lock_active(const LockKeys& k) {
  return !k.control.empty() && (k.object1 != 0 || (k.object4 & 3) != 0 || k.object3 == 1 || k.object3 == 2);
}

// A bit without a password locks nothing. With a password and Object1 = 6, bits 2 and 4 are
// guarded and bit 1 is not.
bool lock_guards(const LockKeys& k, int bit) { return !k.control.empty() && (k.object1 & bit) != 0; }

// The salt is random, so hashing one password twice gives two different strings; compare through
// lock_verify_password, never with ==. An empty result is a failure and must not be stored,
// because an empty Control means no password.
std::string lock_hash_password(std::string_view password) {
  if (sodium_init() < 0) return {};
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return out;
}

bool lock_stored_readable(std::string_view stored) {
  // The length must leave room for the terminating zero. Only the prefix is looked at, so a value
  // damaged further on passes here and then fails to verify as a Mismatch.
  return stored.size() < crypto_pwhash_STRBYTES && stored.substr(0, 10) == "$argon2id$";
}

LockVerify lock_verify_password(std::string_view stored, std::string_view typed) {
  if (!lock_stored_readable(stored) || sodium_init() < 0) return LockVerify::Unreadable;
  // libsodium wants a zero-terminated string, which a string_view does not promise.
  const std::string s(stored);
  return crypto_pwhash_str_verify(s.c_str(), typed.data(), typed.size()) == 0 ? LockVerify::Match
                                                                             : LockVerify::Mismatch;
}

std::string lock_config_file() {
  char dir[256] = "";
  GetProfileString("Nimbo!AS400", "ConfigDir", "", dir, sizeof dir);
  if (!dir[0]) return {};
  std::string path = dir;
  // "C:\CFG" gets a backslash, "C:\" has one already, and a bare "C:" is left so that it still
  // means the current directory of that drive.
  if (path.back() != '\\' && !(path.size() == 2 && path[1] == ':')) path += '\\';
  return path + "NB400.INI";
}

LockRunState& lock_run_state() { return g_run; }
// Forgets the given passwords too. The message number is also cleared, but registering the same
// name again yields the same number.
void lock_run_reset() { g_run = LockRunState{}; }

UINT lock_protected_message() {
  if (!g_run.protected_msg) g_run.protected_msg = RegisterWindowMessage("PROTECTED");
  return g_run.protected_msg;
}

extern "C" BOOL FDLGCFG8PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      (void)lParam;
      SendDlgItemMessage(dlg, kIdCheckPassword, EM_LIMITTEXT, kLockPasswordMax, 0);
      EnableWindow(GetDlgItem(dlg, kIdCheckOk), FALSE);
      CenterWindow(dlg);
      return TRUE;
    case WM_COMMAND: {
      // Null when the procedure runs outside run_check_dialog; OK is then left unhandled.
      const CheckContext* c = g_check;
      if (wParam == kIdCheckPassword) {
        EnableWindow(GetDlgItem(dlg, kIdCheckOk), !item_text(dlg, kIdCheckPassword, kLockPasswordMax).empty());
        return TRUE;
      }
      if (wParam == kIdCheckOk && c) {
        const std::string typed = item_text(dlg, kIdCheckPassword, kLockPasswordMax);
        // Read again at each OK, so a password changed by another program while the dialog is open
        // is the one compared.
        const std::string stored = cfg_get(c->ini_file, "Common", "Control", 255);
        if (stored.empty()) warn(dlg, *c, kTxtControlGone);
        const LockVerify v = stored.empty() ? LockVerify::Mismatch : lock_verify_password(stored, typed);
        if (v == LockVerify::Match) {
          EndDialog(dlg, 1);
          return TRUE;
        }
        warn(dlg, *c, v == LockVerify::Unreadable ? kTxtUnreadable : kTxtWrongPassword);
        SetFocus(GetDlgItem(dlg, kIdCheckPassword));
        // Selects the whole text, so that the next attempt overwrites the rejected one.
        SendDlgItemMessage(dlg, kIdCheckPassword, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
        return TRUE;
      }
      if (wParam == kIdCheckCancel || wParam == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

int AskLockPassword(HWND owner) {
  // kLockAll has all eight low bits set, so after one success cfg_lock_set also reports those
  // functions as open.
  if (g_run.given == kLockAll) return 1;
  if (cfg_get(g_run.ini_file, "Common", "Control", 255).empty()) return 1;
  const CheckContext c{g_run.ini_file, g_run.language, g_run.caption};
  const int r = run_check_dialog(owner, c);
  if (r == 1) g_run.given = kLockAll;
  return r;
}

bool cfg_lock_set(int bit) {
  const std::string ini = lock_config_file();
  // Without a configuration directory nothing can be locked.
  if (ini.empty()) return false;
  return lock_guards(lock_read(ini), bit) && !(g_run.given & bit);
}

int cfg_lock_check(HWND owner, HINSTANCE language, const char* caption, int bit) {
  if (!cfg_lock_set(bit)) return 1;
  const CheckContext c{lock_config_file(), language, caption ? caption : ""};
  if (run_check_dialog(owner, c) != 1) return 0;
  // Only this bit is added: after a pass for bit 2, a check of bit 4 still asks, since 2 & 4 is 0.
  g_run.given |= bit;
  return 1;
}
