// The C runtime's fopen on DOS paths, with DOS text mode.
//
// Binary streams are ordinary host streams. Text streams are cookie
// streams over a descriptor: reads fold CR LF into LF and end at the first
// Ctrl-Z, writes expand LF into CR LF. The stream is unbuffered on the
// stdio side (the cookie buffers reads itself), so ftell and fseek speak
// byte offsets of the file, as programs that keep positions expect.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/dospath.h"
#include "win/file.h"

namespace {

struct Text {
  int fd = -1;
  std::vector<char> buf = std::vector<char>(8192);
  size_t pos = 0, len = 0;  // unread bytes are buf[pos, len)
  bool at_eof = false;      // a Ctrl-Z was reached
};

struct Registry {
  std::mutex mu;
  std::map<FILE*, Text*> streams;  // open text streams
};

Registry& registry() {
  static Registry r;
  return r;
}

// Keeps at least `want` unread bytes when the file has them; false at the end.
bool fill(Text& t, size_t want) {
  if (t.len - t.pos >= want) return true;
  std::memmove(t.buf.data(), t.buf.data() + t.pos, t.len - t.pos);
  t.len -= t.pos;
  t.pos = 0;
  while (t.len < want) {
    ssize_t n = ::read(t.fd, t.buf.data() + t.len, t.buf.size() - t.len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    t.len += static_cast<size_t>(n);
  }
  return true;
}

ssize_t text_read(void* cookie, char* out, size_t size) {
  Text& t = *static_cast<Text*>(cookie);
  size_t done = 0;
  while (done < size && !t.at_eof) {
    if (!fill(t, 1)) break;
    char c = t.buf[t.pos];
    if (c == '\x1A') {
      t.at_eof = true;  // stays unread, so the position stays on it
      break;
    }
    if (c == '\r') {
      bool two = fill(t, 2);
      if (two && t.buf[t.pos + 1] == '\n') {
        t.pos += 2;
        out[done++] = '\n';
        continue;
      }
    }
    ++t.pos;
    out[done++] = c;
  }
  return static_cast<ssize_t>(done);
}

// Puts the descriptor where the reader is, forgetting read-ahead.
bool sync_read(Text& t) {
  if (t.len > t.pos && ::lseek(t.fd, -static_cast<off_t>(t.len - t.pos), SEEK_CUR) < 0)
    return false;
  t.pos = t.len = 0;
  t.at_eof = false;
  return true;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

ssize_t text_write(void* cookie, const char* in, size_t size) {
  Text& t = *static_cast<Text*>(cookie);
  if (!sync_read(t)) return -1;
  std::string out;
  out.reserve(size + size / 8);
  for (size_t i = 0; i < size; ++i) {
    if (in[i] == '\n') out.push_back('\r');
    out.push_back(in[i]);
  }
  return write_all(t.fd, out.data(), out.size()) ? static_cast<ssize_t>(size) : -1;
}

int text_seek(void* cookie, off64_t* offset, int whence) {
  Text& t = *static_cast<Text*>(cookie);
  off_t here = ::lseek(t.fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  here -= static_cast<off_t>(t.len - t.pos);
  off_t target;
  if (whence == SEEK_SET) {
    target = *offset;
  } else if (whence == SEEK_CUR) {
    target = here + *offset;
  } else {
    struct stat st {};
    if (::fstat(t.fd, &st) != 0) return -1;
    target = st.st_size + *offset;
  }
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  if (whence == SEEK_CUR && *offset == 0) {  // ftell: keep the read-ahead
    *offset = here;
    return 0;
  }
  if (::lseek(t.fd, target, SEEK_SET) < 0) return -1;
  t.pos = t.len = 0;
  t.at_eof = false;
  *offset = target;
  return 0;
}

int text_close(void* cookie) {
  Text* t = static_cast<Text*>(cookie);
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    for (auto it = r.streams.begin(); it != r.streams.end(); ++it) {
      if (it->second == t) {
        r.streams.erase(it);
        break;
      }
    }
  }
  int r = ::close(t->fd);
  delete t;
  return r;
}

}  // namespace

extern "C" {

FILE* _dos_fopen(const char* path, const char* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  std::string m = mode;
  bool plus = m.find('+') != std::string::npos;
  bool binary = m.find('b') != std::string::npos;
  int flags;
  switch (m.empty() ? 0 : m[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  std::string host;
  if (int e = nbwin::dos::to_host(path, host)) {
    errno = e == nbwin::dos::kErrAccessDenied ? EACCES : ENOENT;
    return nullptr;
  }
  // Not blocking on a FIFO or device: only regular files are opened.
  int fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return nullptr;
  }
  std::string host_mode;
  host_mode.push_back(m[0]);
  if (plus) host_mode.push_back('+');
  if (binary) {
    FILE* f = ::fdopen(fd, host_mode.c_str());
    if (!f) ::close(fd);
    return f;
  }
  // Appending in text mode first drops the Ctrl-Z a DOS editor left.
  if (m[0] == 'a' && st.st_size > 0) {
    int rd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    char last = 0;
    if (rd >= 0 && ::pread(rd, &last, 1, st.st_size - 1) == 1 && last == '\x1A')
      (void)!::ftruncate(fd, st.st_size - 1);
    if (rd >= 0) ::close(rd);
  }
  auto* t = new Text;
  t->fd = fd;
  cookie_io_functions_t io{text_read, text_write, text_seek, text_close};
  FILE* f = ::fopencookie(t, host_mode.c_str(), io);
  if (!f) {
    ::close(fd);
    delete t;
    return nullptr;
  }
  ::setvbuf(f, nullptr, _IONBF, 0);
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.streams[f] = t;
  return f;
}

long _dos_filelength(FILE* stream) {
  if (!stream) return -1;
  int fd = ::fileno(stream);
  if (fd < 0) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    auto it = r.streams.find(stream);
    if (it == r.streams.end()) return -1;
    fd = it->second->fd;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

}  // extern "C"
