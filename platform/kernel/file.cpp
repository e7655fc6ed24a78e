// OpenFile, the _l* handle functions, the Windows and system directories,
// rename and remove, and the current drive and directory calls.
//
// File handles are small numbers of this process's own table (from 5 up,
// as DOS hands them out after the standard handles), each holding a host
// file descriptor opened close-on-exec.
#include "win/file.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/codepage.h"
#include "kernel/dirs.h"
#include "kernel/dospath.h"
#include "kernel/file_internal.h"

namespace nbwin::file {

namespace {

// Gives a DOS program its classic file calls on top of Linux descriptors. Paths are turned into
// host paths by the dos:: functions, opened by one shared helper that accepts regular files alone,
// and the descriptor is parked in a process-wide table whose index is the handle. Reads, writes
// and seeks look the descriptor up again by handle, and closing takes it out of the table before
// the host close. The table's mutex covers single lookups and changes, not the I/O that follows.
// Host failures reach the caller as DOS error codes or as HFILE_ERROR.
constexpr int kFirstHandle = 5;
constexpr int kHandleSlots = 255;
constexpr int kErrNotSameDevice = 17;

// Slot i holds the descriptor behind handle i, with -1 meaning free. Slots 0 to 4 are never handed
// out, so 250 handles (5 to 254) can be open at once.
struct HandleTable {
  std::mutex mu;
  std::array<int, kHandleSlots> fd;
  HandleTable() { fd.fill(-1); }
};

HandleTable& handles() {
  static HandleTable t;
  return t;
}

}  // namespace

// Errno values without a case of their own come back as access denied, so EEXIST, for instance,
// reads as error 5.
int dos_error(int err) {
  switch (err) {
    case ENOENT: return dos::kErrFileNotFound;
    case ENOTDIR: return dos::kErrPathNotFound;
    case EMFILE:
    case ENFILE: return dos::kErrTooManyOpen;
    case EXDEV: return kErrNotSameDevice;
    default: return dos::kErrAccessDenied;
  }
}

std::string ansi_to_oem(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi) {
    auto b = static_cast<uint8_t>(ch);
    // Bytes below 0x80 are the same in both code pages. The others go through Unicode, and one
    // with no OEM counterpart becomes '_', so the result keeps the input's length.
    int o = b < 0x80 ? b : cp::unicode_to_oem(cp::ansi_to_unicode(b));
    out.push_back(o < 0 ? '_' : static_cast<char>(o));
  }
  return out;
}

std::string upper_oem(std::string_view oem) {
  std::string out;
  out.reserve(oem.size());
  for (char ch : oem) {
    auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) {
      out.push_back(b >= 'a' && b <= 'z' ? char(b - 32) : ch);
      continue;
    }
    // A letter whose folded form does not exist in the OEM page stays as it was. One byte in gives
    // one byte out, which the 8.3 code relies on when it measures name parts.
    int u = cp::unicode_to_oem(dos::internal::fold(cp::oem_to_unicode(b)));
    out.push_back(u < 0 ? ch : static_cast<char>(u));
  }
  return out;
}

void dos_date_time(time_t t, uint16_t& date, uint16_t& time) {
  struct tm tm {};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) {
    date = (1 << 5) | 1;  // 1 January 1980, the first day DOS knows
    time = 0;
    return;
  }
  // The date packs years since 1980, month and day as 7, 5 and 4 bits would not fit a day, so the
  // split is 7, 4 and 5: 15 March 1995 gives 15<<9 | 3<<5 | 15 = 0x1E6F. Seconds are halved to fit
  // 5 bits: 13:45:31 gives 13<<11 | 45<<5 | 15 = 0x6DAF.
  date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Hands out the lowest free handle. The table owns the descriptor only on success; on -1 the
// caller still has to close it.
int open_handle(int fd) {
  HandleTable& t = handles();
  std::lock_guard lock(t.mu);
  for (int i = 0; i < kHandleSlots - kFirstHandle; ++i) {
    if (t.fd[kFirstHandle + i] < 0) {
      t.fd[kFirstHandle + i] = fd;
      return kFirstHandle + i;
    }
  }
  return -1;
}

int host_fd(HFILE h) {
  if (h < kFirstHandle || h >= kHandleSlots) return -1;
  HandleTable& t = handles();
  std::lock_guard lock(t.mu);
  return t.fd[h];
}

// Frees the slot and passes the descriptor back without closing it, so the caller must close it.
int close_handle(HFILE h) {
  if (h < kFirstHandle || h >= kHandleSlots) return -1;
  HandleTable& t = handles();
  std::lock_guard lock(t.mu);
  int fd = t.fd[h];
  t.fd[h] = -1;
  return fd;
}

int open_count() {
  HandleTable& t = handles();
  std::lock_guard lock(t.mu);
  int n = 0;
  for (int fd : t.fd) n += fd >= 0;
  return n;
}

namespace {

// Opens a host file as a handle; 0 or a DOS error.
int open_host(const std::string& host, int flags, mode_t mode, HFILE& h) {
  // Opened without blocking: a FIFO or device would otherwise hold the
  // caller (the window thread) until a peer appears. Only regular files
  // are files here.
  int fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) return dos_error(errno);
  struct stat st {};
  // Once the file is known to be regular, O_NONBLOCK is taken off again, so later reads and writes
  // behave as ordinary blocking ones.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return dos::kErrAccessDenied;
  }
  h = open_handle(fd);
  if (h < 0) {
    ::close(fd);
    return dos::kErrTooManyOpen;
  }
  return 0;
}

// Only the low two bits choose the access; the other mode bits are ignored here, and the value 3
// falls back to reading.
int access_flags(UINT mode) {
  switch (mode & 3) {
    case OF_WRITE: return O_WRONLY;
    case OF_READWRITE: return O_RDWR;
    default: return O_RDONLY;
  }
}

bool has_dir(std::string_view name) {
  return name.find_first_of("\\/:") != std::string_view::npos;
}

// On failure err holds the DOS code, either from resolving the path or from stat. On success host
// is ready to be opened.
bool exists_host(const std::string& dos_path, std::string& host, int& err) {
  err = dos::to_host(dos_path, host);
  if (err) return false;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) {
    err = dos_error(errno);
    return false;
  }
  return true;
}

// Stores the path in upper case, cut to fit the record and terminated in every case.
void copy_path(OFSTRUCT* ofs, const std::string& path) {
  std::string up = upper_oem(path);
  size_t n = std::min(up.size(), static_cast<size_t>(OFS_MAXPATHNAME - 1));
  std::memcpy(ofs->szPathName, up.data(), n);
  ofs->szPathName[n] = '\0';
}

// The file's DOS date and time, kept in the record's reserved bytes.
void copy_date_time(OFSTRUCT* ofs, const struct stat& st) {
  uint16_t date, time;
  dos_date_time(st.st_mtime, date, time);
  ofs->reserved[0] = static_cast<BYTE>(date & 0xFF);
  ofs->reserved[1] = static_cast<BYTE>(date >> 8);
  ofs->reserved[2] = static_cast<BYTE>(time & 0xFF);
  ofs->reserved[3] = static_cast<BYTE>(time >> 8);
}

// Returns the length without the terminator on success, but the size needed with it when the
// buffer is missing or too small. For a directory of 10 characters, a size of 11 returns 10, while
// a size of 10 returns 11 and leaves the buffer alone.
UINT copy_dir(const char* dir, LPSTR buf, UINT size) {
  size_t len = std::strlen(dir);
  if (!buf || size < len + 1) return static_cast<UINT>(len + 1);
  std::memcpy(buf, dir, len + 1);
  return static_cast<UINT>(len);
}

}  // namespace

}  // namespace nbwin::file

using namespace nbwin;
using namespace nbwin::file;

namespace {

// The two DOS paths of a rename-like call on the host, with their drives;
// 0 or the DOS error of the first path that fails.
unsigned resolve_pair(const char* a, const char* b, char& d1, char& d2, std::string& h1,
                      std::string& h2) {
  if (!a || !b) return dos::kErrFileNotFound;
  std::vector<std::string> c1, c2;
  // Both paths are parsed before either is resolved, so a malformed second path is reported ahead
  // of a first path that fails to resolve.
  if (int e = dos::internal::parse(a, d1, c1)) return e;
  if (int e = dos::internal::parse(b, d2, c2)) return e;
  if (int e = dos::internal::resolve(d1, c1, h1)) return e;
  if (int e = dos::internal::resolve(d2, c2, h2)) return e;
  return 0;
}

}  // namespace

extern "C" {

// Fills the record with the full path and then parses, deletes, tests, creates or opens, depending
// on the mode bits. Failures after the record is set up also leave their DOS code in nErrCode.
HFILE OpenFile(LPCSTR name, OFSTRUCT* ofs, UINT mode) {
  if (!ofs) return HFILE_ERROR;
  std::string given;
  if (mode & OF_REOPEN) {
    // A record from an earlier call already holds an OEM path, so it is not converted again. It is
    // copied out before copy_path overwrites the field, and strnlen bounds it should the
    // terminator be missing.
    given.assign(ofs->szPathName, strnlen(ofs->szPathName, OFS_MAXPATHNAME));
  } else {
    if (!name) return HFILE_ERROR;
    given = ansi_to_oem(name);
  }
  ofs->cBytes = sizeof(OFSTRUCT);
  ofs->fFixedDisk = 1;
  ofs->nErrCode = 0;
  auto fail = [&](int err) {
    ofs->nErrCode = static_cast<WORD>(err);
    return HFILE_ERROR;
  };
  std::string full;
  if (int e = dos::qualify(given, full)) {
    copy_path(ofs, given);
    return fail(e);
  }
  copy_path(ofs, full);
  // Parsing stops before the host is touched, so the file need not exist.
  if (mode & OF_PARSE) return 0;

  std::string host;
  int err = 0;
  if (mode & OF_CREATE) {
    if ((err = dos::to_host(full, host))) return fail(err);
  } else if (!exists_host(full, host, err)) {
    // Only the Windows, system and program directories are searched, never
    // PATH or a network drive.
    bool search = !has_dir(given) || (mode & OF_SEARCH);
    // err still holds the result of the first lookup. It is what the caller gets if the search
    // fails too, whatever the later candidates reported in e2.
    if (!search) return fail(err);
    std::string base = given.substr(given.find_last_of("\\/:") + 1);
    if (base.empty()) return fail(err);
    std::string prog;
    // The third place stays empty, and is skipped, when the program directory lies in no mapped
    // drive.
    std::string dirs_to_try[3] = {dos::kWindowsDir, dos::kSystemDir, ""};
    if (dos::from_host(dirs::program_dir(), prog)) dirs_to_try[2] = prog;
    bool found = false;
    for (const auto& d : dirs_to_try) {
      if (d.empty()) continue;
      std::string cand = d + (d.back() == '\\' ? "" : "\\") + base;
      int e2;
      if (exists_host(cand, host, e2)) {
        full = cand;
        found = true;
        break;
      }
    }
    if (!found) return fail(err);
    // The record must name the file really found, since a later OF_REOPEN starts from this path.
    copy_path(ofs, full);
  }

  struct stat st {};
  // An existing file's date is taken before a delete removes it. A created file gets its date
  // after the open below, when it is sure to exist.
  if (!(mode & OF_CREATE) && ::stat(host.c_str(), &st) == 0) copy_date_time(ofs, st);

  if (mode & OF_DELETE) {
    if (S_ISDIR(st.st_mode)) return fail(dos::kErrAccessDenied);
    if (::unlink(host.c_str()) != 0) return fail(dos_error(errno));
    // Success for a delete is 1, which is below the first handle and so cannot be mistaken for an
    // open file.
    return 1;
  }
  HFILE h = HFILE_ERROR;
  if (mode & OF_CREATE) {
    err = open_host(host, O_RDWR | O_CREAT | O_TRUNC, 0666, h);
  } else {
    // An existence test opens for reading whatever access was asked for, so a read-only file still
    // counts as existing.
    err = open_host(host, (mode & OF_EXIST) ? O_RDONLY : access_flags(mode), 0, h);
  }
  if (err) return fail(err);
  if ((mode & OF_CREATE) && ::stat(host.c_str(), &st) == 0) copy_date_time(ofs, st);
  // The descriptor is closed again at once. The number returned only says that the open worked and
  // is no longer a valid handle.
  if (mode & OF_EXIST) {
    ::close(close_handle(h));
  }
  return h;
}

HFILE _lopen(LPCSTR path, int mode) {
  if (!path) return HFILE_ERROR;
  std::string host;
  if (dos::to_host(path, host)) return HFILE_ERROR;
  HFILE h;
  if (open_host(host, access_flags(static_cast<UINT>(mode)), 0, h)) return HFILE_ERROR;
  return h;
}

HFILE _lcreat(LPCSTR path, int attr) {
  if (!path) return HFILE_ERROR;
  std::string host;
  if (dos::to_host(path, host)) return HFILE_ERROR;
  HFILE h;
  // These permissions apply only when the open creates the file. The handle itself stays writable
  // even with 0444, because the host checks permissions at open time.
  mode_t mode = (attr & _A_RDONLY) ? 0444 : 0666;
  if (open_host(host, O_RDWR | O_CREAT | O_TRUNC, mode, h)) return HFILE_ERROR;
  if (attr & _A_RDONLY) ::fchmod(host_fd(h), 0444);  // an existing file, emptied
  return h;
}

// Repeats the host read until count bytes are in, so a short result means the end of the file. An
// error partway returns HFILE_ERROR, not the bytes read so far.
long _hread(HFILE h, LPVOID buf, long count) {
  int fd = host_fd(h);
  if (fd < 0 || count < 0 || (!buf && count)) return HFILE_ERROR;
  auto* p = static_cast<char*>(buf);
  long done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HFILE_ERROR;
    if (n == 0) break;
    done += n;
  }
  return done;
}

long _hwrite(HFILE h, LPCSTR buf, long count) {
  int fd = host_fd(h);
  if (fd < 0 || count < 0 || (!buf && count)) return HFILE_ERROR;
  if (count == 0) {
    // DOS: a write of nothing sets the file's end at the current position.
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(fd, pos) != 0) return HFILE_ERROR;
    return 0;
  }
  long done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, buf + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // Unlike _hread, a failure after some progress reports the bytes already written; only a
    // failure with nothing written is HFILE_ERROR.
    if (n <= 0) return done ? done : HFILE_ERROR;  // a full disk writes less
    done += n;
  }
  return done;
}

UINT _lread(HFILE h, LPVOID buf, UINT count) {
  // The cap keeps a large unsigned count from turning negative where long has 32 bits; a bigger
  // request is served in part.
  long n = _hread(h, buf, static_cast<long>(std::min<UINT>(count, INT32_MAX)));
  return n < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(n);
}

UINT _lwrite(HFILE h, LPCSTR buf, UINT count) {
  long n = _hwrite(h, buf, static_cast<long>(std::min<UINT>(count, INT32_MAX)));
  return n < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(n);
}

// origin indexes kWhence, hence the range check: 0 is the start, 1 the current position, 2 the
// end. A position that does not fit a LONG is reported as an error.
LONG _llseek(HFILE h, LONG offset, int origin) {
  int fd = host_fd(h);
  if (fd < 0 || origin < 0 || origin > 2) return HFILE_ERROR;
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t pos = ::lseek(fd, offset, kWhence[origin]);
  if (pos < 0 || pos > INT32_MAX) return HFILE_ERROR;
  return static_cast<LONG>(pos);
}

// The slot is emptied before the descriptor is closed, so the handle never refers to a number the
// host may already have given to another file.
HFILE _lclose(HFILE h) {
  int fd = close_handle(h);
  if (fd < 0) return HFILE_ERROR;
  return ::close(fd) == 0 ? 0 : HFILE_ERROR;
}

UINT GetWindowsDirectory(LPSTR buf, UINT size) {
  (void)dirs::user_dir();  // makes sure it exists
  return copy_dir(dos::kWindowsDir, buf, size);
}

// The host directory is made on the way if it is missing; the result of mkdir is ignored because
// it usually exists already. The caller receives the DOS path, not the host one.
UINT GetSystemDirectory(LPSTR buf, UINT size) {
  std::string sys = dirs::user_dir() + "/system";
  ::mkdir(sys.c_str(), 0777);
  return copy_dir(dos::kSystemDir, buf, size);
}

// With a nonzero unique the name is only composed and nothing is created. With zero an empty file
// is created to reserve the name. buf has no size argument, so it must have room for the whole
// path.
UINT GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR buf) {
  if (!buf) return 0;
  std::string dir;
  if (drive & TF_FORCEDRIVE) {
    char letter = static_cast<char>(drive & 0x7F);
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    std::string root;
    if (!dos::drive_root(letter, root)) return 0;
    dir = std::string{letter, ':', '\\'};
  } else {
    std::string host = dirs::user_dir() + "/temp";
    ::mkdir(host.c_str(), 0700);
    dir = std::string(dos::kWindowsDir) + "\\TEMP\\";
  }
  std::string pre;
  // At most three prefix characters are used: "~", three characters and four hex digits fill
  // exactly the eight of a DOS name. Prefix "ab" with number 0x1A gives ~ab001A.TMP.
  for (const char* p = prefix; p && *p && pre.size() < 3; ++p) pre.push_back(*p);
  auto name_of = [&](UINT n) {
    char num[8];
    std::snprintf(num, sizeof num, "%04X", n & 0xFFFF);
    return dir + "~" + ansi_to_oem(pre) + num + ".TMP";
  };
  if (unique != 0) {
    std::string name = name_of(unique);
    std::memcpy(buf, name.c_str(), name.size() + 1);
    return unique & 0xFFFF;
  }
  // Start from the clock and take the first number whose file can be made
  // afresh (O_EXCL: never an existing file, never through a planted link).
  UINT start = static_cast<UINT>((::time(nullptr) ^ ::getpid()) & 0xFFFF);
  // Walks the 16-bit numbers once, wrapping at the top: from 0xFFFF the next is 0, which is
  // skipped because a return of 0 means failure, and then 1.
  for (UINT i = 0; i < 0x10000; ++i) {
    UINT n = (start + i) & 0xFFFF;
    if (n == 0) continue;
    std::string name = name_of(n);
    std::string host;
    if (dos::to_host(name, host)) return 0;
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a name already taken moves on to the next number; another error would most likely
      // recur, so it ends the call.
      if (errno == EEXIST) continue;
      return 0;
    }
    ::close(fd);
    std::memcpy(buf, name.c_str(), name.size() + 1);
    return n;
  }
  return 0;
}

// Never overwrites: an existing target is refused unless it is the same file as the source. A
// missing source is reported before a drive mismatch.
unsigned _dos_rename(const char* oldpath, const char* newpath) {
  char d1, d2;
  std::string h1, h2;
  if (unsigned e = resolve_pair(oldpath, newpath, d1, d2, h1, h2)) return e;
  struct stat s1 {}, s2 {};
  if (::lstat(h1.c_str(), &s1) != 0) return dos_error(errno);
  if (d1 != d2) return kErrNotSameDevice;
  if (::lstat(h2.c_str(), &s2) == 0) {
    // The same file under another spelling is no clash.
    if (s1.st_ino == s2.st_ino && s1.st_dev == s2.st_dev) return 0;
    return dos::kErrAccessDenied;
  }
  // RENAME_NOREPLACE makes the host repeat the check atomically, so a target that appears after
  // the lstat above is not overwritten. Its EEXIST becomes the same access-denied code.
  if (::renameat2(AT_FDCWD, h1.c_str(), AT_FDCWD, h2.c_str(), RENAME_NOREPLACE) != 0)
    return dos_error(errno);
  return 0;
}

// Puts a finished temporary file in the target's place with one atomic rename. The target may be
// missing or an existing file, but not a directory, and both paths must be on the same drive.
unsigned _dos_replace(const char* tmppath, const char* target) {
  char d1, d2;
  std::string h1, h2;
  if (unsigned e = resolve_pair(tmppath, target, d1, d2, h1, h2)) return e;
  struct stat s1 {}, s2 {};
  if (::lstat(h1.c_str(), &s1) != 0) return dos_error(errno);
  if (!S_ISREG(s1.st_mode)) return dos::kErrAccessDenied;
  if (d1 != d2) return kErrNotSameDevice;
  if (::lstat(h2.c_str(), &s2) == 0 && S_ISDIR(s2.st_mode)) return dos::kErrAccessDenied;
  // On disk before it takes the old file's place, so a crash leaves one of the two.
  int fd = ::open(h1.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    if (fd >= 0) ::close(fd);
    return dos::kErrAccessDenied;
  }
  ::close(fd);
  if (::rename(h1.c_str(), h2.c_str()) != 0) return dos_error(errno);
  return 0;
}

unsigned _dos_remove(const char* path) {
  if (!path) return dos::kErrFileNotFound;
  std::string host;
  if (int e = dos::to_host(path, host)) return e;
  struct stat st {};
  // lstat and unlink both act on the name itself, so a symbolic link is removed and not the file
  // it points to.
  if (::lstat(host.c_str(), &st) != 0) return dos_error(errno);
  if (S_ISDIR(st.st_mode)) return dos::kErrAccessDenied;
  if (::unlink(host.c_str()) != 0) return dos_error(errno);
  return 0;
}

// Drives count from 1 for A, so C is 3; _chdrive uses the same numbering.
int _getdrive(void) { return dos::current_drive() - 'A' + 1; }

int _chdrive(int drive) {
  if (drive < 1 || drive > 26) return -1;
  return dos::set_current_drive(static_cast<char>('A' + drive - 1)) == 0 ? 0 : -1;
}

int _chdir(const char* path) {
  if (!path) return -1;
  return dos::set_current_dir(path) == 0 ? 0 : -1;
}

char* _getcwd(char* buf, int size) {
  char d = dos::current_drive();
  std::string cwd = std::string{d, ':'} + dos::current_dir(d);
  if (!buf) {
    // The allocated buffer has the size asked for or what the path needs, whichever is larger, and
    // the caller must free it.
    size_t n = std::max(static_cast<size_t>(size > 0 ? size : 0), cwd.size() + 1);
    buf = static_cast<char*>(std::malloc(n));
    if (!buf) return nullptr;
    std::memcpy(buf, cwd.c_str(), cwd.size() + 1);
    return buf;
  }
  if (size <= 0 || cwd.size() + 1 > static_cast<size_t>(size)) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buf, cwd.c_str(), cwd.size() + 1);
  return buf;
}

char* _fullpath(char* buf, const char* path, size_t size) {
  std::string full;
  // An empty path stands for the current directory.
  if (!path || dos::qualify(*path ? path : ".", full)) return nullptr;
  if (!buf) {
    // With no buffer given, the caller's size is replaced by at least 260 bytes, and the caller
    // frees the result.
    size = std::max<size_t>(260, full.size() + 1);
    buf = static_cast<char*>(std::malloc(size));
    if (!buf) return nullptr;
  }
  if (full.size() + 1 > size) return nullptr;
  std::memcpy(buf, full.c_str(), full.size() + 1);
  return buf;
}

}  // extern "C"
