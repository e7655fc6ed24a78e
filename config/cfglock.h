// The configuration lock: an administrator password and protection bits in
// NB400.INI [Common] (Control, Object1 to Object4), the password check every
// program that honours the lock runs, and the check dialog "PWRDCHK".
//
// DESIGN: Control holds a salted slow hash of the password (Argon2id through
// libsodium's crypto_pwhash_str), never the password itself, so the file
// tells nothing about it and no dialog can show it. A Control that is not
// such a hash (a file of an older form, a damaged value) cannot be checked
// and counts as locked: deleting Control by hand is the way out, as it
// always was. The per-run "password given" flags live in one state record.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

// Object1 bits: what the lock guards.
enum : int {
  kLockConfig = 1,      // New, Modify, Delete, Global settings of the configuration program
  kLockReceive = 2,     // receiving files in the file transfer program
  kLockSend = 4,        // sending files
  kLockKeyboardMap = 8, // opening a keyboard map in the keyboard map editor
};
constexpr int kLockPasswordMax = 20;

struct LockKeys {
  std::string control;  // the stored form, "" = no password
  int object1 = 0, object2 = 0, object3 = 0, object4 = 0;
};
LockKeys lock_read(const std::string& ini_file);
// Any protection bit, a menu restriction (Object3 1 or 2) or a toolbar bit.
bool lock_protection_on(const LockKeys& k);
// A password and some protection: the lock dialog asks for the password.
bool lock_active(const LockKeys& k);
// A password and the function's bit.
bool lock_guards(const LockKeys& k, int bit);

enum class [[nodiscard]] LockVerify { Match, Mismatch, Unreadable };
// The stored form of a password; "" when it cannot be made (no memory).
std::string lock_hash_password(std::string_view password);
// Compares exactly (letter case counts).
LockVerify lock_verify_password(std::string_view stored, std::string_view typed);
// Whether a stored value is one this version can check.
bool lock_stored_readable(std::string_view stored);

// NB400.INI through WIN.INI [Nimbo!AS400] ConfigDir; "" without that key.
std::string lock_config_file();

// Per program run: which guarded functions the password was given for.
struct LockRunState {
  int given = 0;        // Object1 bits; kLockAll once the configuration program's check passed
  UINT protected_msg = 0;
  // Where the configuration program's own check looks and speaks.
  std::string ini_file;
  HINSTANCE language = 0;
  std::string caption;
};
constexpr int kLockAll = 0xFF;
LockRunState& lock_run_state();
void lock_run_reset();

// The check dialog "PWRDCHK" (edit 102, OK 100, Cancel 101/2), run by the
// two checks below: ends with 1 when the password matched, 0 on Cancel.
extern "C" BOOL FDLGCFG8PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
// The configuration program's check: 1 when no password is set, it was given
// in this run, or the user gives it now.
int AskLockPassword(HWND owner);
// Every other program's check of one guarded function (a bit of Object1):
// 1 when the function is not locked or the user gave the password (once per
// run and function), 0 when it stays locked. `language` holds "PWRDCHK".
int cfg_lock_check(HWND owner, HINSTANCE language, const char* caption, int bit);
// Whether the function is locked now (no question).
bool cfg_lock_set(int bit);
// The registered message sent to every top-level window after a lock change.
UINT lock_protected_message();
