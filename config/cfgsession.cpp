// The session record the colour editor and the toolbar schemes share.
#include "cfgsession.h"

int cfg_session_device(const CfgSession& s) {
  if (s.device > 0) return s.device;
  return s.session ? static_cast<int16_t>(GetWindowWord(s.session, 0)) : 0;
}

std::string cfg_session_ini(const CfgSession& s) {
  std::string path = s.config_dir;
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + "NB400.INI";
}
