// The connection table of the router's gateway client: NB400.INI [ZGCFT]
// with the APPC settings of the configured devices after it, and the
// dialogs that add, edit and remove connections.
//
// Names shorter than their field are held upper-cased and blank-padded;
// a name that fills its field is held as typed.
#pragma once

#include <array>
#include <string>

#include "win/types.h"

namespace ft {

constexpr int kMaxConnections = 32;

struct SystemEntry {
  std::string partnerLu;  // 8
  std::string localLu;    // 8
  std::string mode;       // 8, "QPCSUPP" when none
  std::string userId;     // 10
  std::string password;   // 10
  int prompt = 1;         // the router asks for the sign-on
  int device = -1;        // -1: from [ZGCFT], else the [Device<n>] it comes from
};

struct ConnectionTable {
  std::array<SystemEntry, kMaxConnections> entries;
  int count = 0;
  int current = 0;      // the list's selection, -1 while adding
  std::string iniPath;  // NB400.INI, empty when not found
};

ConnectionTable& connections();

// The name as held: upper-cased and padded to `width` unless it fills it.
std::string PadName(const std::string& name, size_t width);
// The name as shown: up to the first blank.
std::string ShownName(const std::string& held);

// NB400.INI of the configuration directory, or "" when it is not there.
std::string FindConfigFile();
void LoadConnectionTable();
void WriteConnection(int index, bool setDefault = true);
void RemoveConnection(int index);

// What the edit dialog hands over on OK.
struct ConnectionEdit {
  std::string partnerLu, localLu, userId, password;
  bool prompt = true;
};
enum class AddAnswer { Stored, Replaced, NotChanged, Full };
// Adding: a connection with the same partner LU is replaced only with
// `replace` (the dialog's Yes); NotChanged otherwise (the dialog's No).
AddAnswer AddConnection(const ConnectionEdit& e, bool replace);
// Editing record `index` (a device record moves into [ZGCFT]).
void EditConnection(int index, const ConnectionEdit& e);
// The index of a record with this partner LU (padded, exact), or -1.
int FindConnection(const std::string& partnerLu);

// The dialog of the Connections command.
int RunConnectionsDialog(HWND owner);

// The transfer password against the configuration lock.
enum class LockCheck { Passed, NoConfigFile, NoPassword, Wrong, NotAvailable };
LockCheck CheckLockPassword(const std::string& typed);
// The password dialog of the runs: 1 when the right password was given.
int AskTransferPassword(bool send);

}  // namespace ft
