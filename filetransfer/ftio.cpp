// The file transfer core's edges: message boxes, profile keys and files.
#include "ftio.h"

#include <cstdarg>
#include <cstdio>

#include "win/file.h"
#include "win/profile.h"

namespace ft {

namespace {

// Returns 0, the same answer as Cancel, so with the default hook a caller asking OK or Cancel
// takes the Cancel path.
int DefaultMessage(MsgOwner, MsgIcon, MsgButtons, const std::string& text) {
  std::fprintf(stderr, "nb400ft: %s\n", text.c_str());
  return 0;
}

std::string ProfileGet(const std::string& file, const char* section, const char* key,
                       const char* def) {
  // The size passed includes the terminating NUL, so a value comes back cut at 4095 characters.
  // The resize to the returned count then drops the unused padding.
  std::string buf(4096, '\0');
  int n = GetPrivateProfileString(section, key, def, buf.data(), static_cast<int>(buf.size()),
                                  file.c_str());
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

bool ProfilePut(const std::string& file, const char* section, const char* key,
                const std::string& value) {
  return WritePrivateProfileString(section, key, value.c_str(), file.c_str()) != 0;
}

std::string WinIniGet(const char* section, const char* key, const char* def) {
  std::string buf(4096, '\0');
  int n = GetProfileString(section, key, def, buf.data(), static_cast<int>(buf.size()));
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

// Files are read and written in binary; the readers fold DOS text
// themselves (CR LF, the Ctrl-Z end).
bool DosReadFile(const std::string& path, std::string& bytes, size_t limit) {
  HFILE h = _lopen(path.c_str(), OF_READ);
  if (h == HFILE_ERROR) return false;
  bytes.clear();
  char buf[8192];
  bool ok = true;
  // Testing with <= lets the read go past the limit, which is how a caller can tell that a file is
  // too long.
  while (bytes.size() <= limit) {
    UINT n = _lread(h, buf, sizeof buf);
    // _lread reports an error as HFILE_ERROR cast to UINT and the end of the file as 0. After an
    // error the bytes read so far stay in the caller's string.
    if (n == static_cast<UINT>(HFILE_ERROR)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes.append(buf, n);
  }
  _lclose(h);
  return ok;
}

// _lcreat empties an existing file at once, so after ShortWrite the old contents are gone. Empty
// input leaves an empty file and returns Ok.
WriteResult DosWriteFile(const std::string& path, std::string_view bytes) {
  HFILE h = _lcreat(path.c_str(), 0);
  if (h == HFILE_ERROR) return WriteResult::CannotOpen;
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    // Blocks are at most 32768 bytes: 70000 bytes go out as 32768, 32768 and 4464.
    UINT chunk = static_cast<UINT>(bytes.size() - done < 32768 ? bytes.size() - done : 32768);
    UINT n = _lwrite(h, bytes.data() + done, chunk);
    ok = n == chunk;
    done += chunk;
  }
  // The close comes first in the condition, so the handle is released even after a failed write,
  // and a failing close also counts as ShortWrite.
  ok = _lclose(h) == 0 && ok;
  return ok ? WriteResult::Ok : WriteResult::ShortWrite;
}

Services g_services = default_services();

}  // namespace

Services default_services() {
  return Services{DefaultMessage, ProfileGet, ProfilePut, WinIniGet, DosReadFile, DosWriteFile};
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
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_copy(ap2, ap);
  // With a null buffer vsnprintf just returns the length without the NUL; zero or a negative error
  // gives an empty string.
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
