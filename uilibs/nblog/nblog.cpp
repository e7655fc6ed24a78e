// Stand-in of nblog, the outside error-log library: QC_Log appends one line
// per report to NBLOG.LOG in the per-user folder (the Windows directory).
#include "nblog.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "kernel/dirs.h"
#include "win/module.h"
#include "win/time.h"

extern "C" int QC_Log(HINSTANCE instance, int facility, int level, int, int, LPCSTR text, int,
                      int) {
  std::string path = nbwin::dirs::user_dir() + "/" + NBLOG_FILE_NAME;
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return 1;
  char module[64] = "";
  if (GetModuleFileName(instance, module, sizeof module) == 0)
    std::snprintf(module, sizeof module, "#%u", static_cast<unsigned>(instance));
  struct tm when {};
  char stamp[32] = "";
  if (nb_localtime(nb_time(nullptr), &when))
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &when);
  // One line per report: line breaks inside the text become blanks.
  std::string body = text ? text : "";
  for (char& c : body)
    if (c == '\n' || c == '\r') c = ' ';
  int n = std::fprintf(f, "%s %s %d %d %s\r\n", stamp, module, facility, level, body.c_str());
  bool closed = std::fclose(f) == 0;
  return n > 0 && closed ? 0 : 1;
}
