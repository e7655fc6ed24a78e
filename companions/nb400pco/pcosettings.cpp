/*
 * Finds NB400.INI through the user's Windows profile and answers two questions from it: whether
 * this session's host may run commands, and where programs are looked for. Both answers start from
 * nb400_ini, and an empty path from it means "not allowed" and "no folders". Nothing is kept
 * between calls.
 */
#include "pcosettings.h"

#include <strings.h>

#include <cstdlib>

#include "windows.h"

namespace nb400pco {

std::string nb400_ini() {
  char dir[260] = {};
  GetProfileString("Nimbo!AS400", "ConfigDir", "", dir, sizeof dir);
  std::string path = dir;
  if (path.empty()) return "";
  // "C:\NB" gets a backslash; a bare "C:" does not and becomes "C:NB400.INI".
  if (path.back() != '\\' && !(path.size() == 2 && path[1] == ':')) path += '\\';
  return path + "NB400.INI";
}

bool host_commands_enabled() {
  const char* device = std::getenv(kDeviceVariable);
  if (!device || !*device) return false;
  // The text becomes part of a section name, so only digits pass: "3" reads [Device3].
  for (const char* p = device; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  std::string ini = nb400_ini();
  if (ini.empty()) return false;
  std::string section = std::string("Device") + device;
  char value[16] = {};
  GetPrivateProfileString(section.c_str(), "HostPCCommands", "No", value, sizeof value, ini.c_str());
  return strcasecmp(value, "Yes") == 0;
}

std::vector<std::string> command_folders() {
  std::vector<std::string> out;
  std::string ini = nb400_ini();
  if (ini.empty()) return out;
  char value[1024] = {};
  GetPrivateProfileString("Common", "PCCommandPath", "", value, sizeof value, ini.c_str());
  std::string all = value, one;
  // The added ";" closes the last folder. "C:\A; C:\B;" gives two entries, since outer blanks are
  // trimmed and empty pieces dropped.
  for (char c : all + ";") {
    if (c == ';') {
      while (!one.empty() && one.back() == ' ') one.pop_back();
      size_t b = one.find_first_not_of(' ');
      if (b != std::string::npos) out.push_back(one.substr(b));
      one.clear();
    } else {
      one += c;
    }
  }
  return out;
}

}  // namespace nb400pco
