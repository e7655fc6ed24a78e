// The file transfer core's edges: message boxes, profile keys and files.
#include "ftio.h"

#include <cstdarg>
#include <cstdio>

namespace ft {

namespace {

int DefaultMessage(MsgOwner, MsgIcon, MsgButtons, const std::string& text) {
  std::fprintf(stderr, "nb400ft: %s\n", text.c_str());
  return 0;
}

std::string NoProfile(const std::string&, const char*, const char*, const char* def) {
  return def ? def : "";
}
bool NoProfilePut(const std::string&, const char*, const char*, const std::string&) {
  return false;
}
std::string NoWinIni(const char*, const char*, const char* def) { return def ? def : ""; }

bool HostReadFile(const std::string& path, std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

WriteResult HostWriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return WriteResult::CannotOpen;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  return ok ? WriteResult::Ok : WriteResult::ShortWrite;
}

Services g_services = default_services();

}  // namespace

Services default_services() {
  return Services{DefaultMessage, NoProfile, NoProfilePut, NoWinIni, HostReadFile, HostWriteFile};
}

const Services& services() { return g_services; }
void set_services(const Services& s) { g_services = s; }
void reset_services() { g_services = default_services(); }

int show_message(MsgOwner owner, MsgIcon icon, MsgButtons buttons, const std::string& text) {
  return g_services.message(owner, icon, buttons, text);
}

std::string format_text(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  }
  va_end(ap2);
  return out;
}

}  // namespace ft
