// Shared segments: a header (magic, size, the robust process-shared
// mutex) and then the library's bytes, in POSIX shared memory named for
// the user's desktop, or in the program's own memory when it is alone.
#include "win/shared_segment.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "desktop/client.h"
#include "desktop/wire.h"

namespace nbwin {

namespace {

// Gives programs a named block of memory with a mutex in front of it: POSIX shared memory when the
// desktop is connected, plain heap memory otherwise. On the shared path, the program that creates
// the name sizes the segment, sets up the mutex, runs `init` and stores the magic last. A program
// that finds the name taken waits for the size and then for the magic before it uses the bytes.
// Locking works the same on both paths, and closing gives up only this program's view of a shared
// segment.
constexpr uint32_t kMagic = 0x4E425347;  // "NBSG"
constexpr size_t kHeader = 128;          // the data starts here

// Programs map this same layout at offset 0, so it has to match in all of them. The magic is
// atomic because openers poll it while the creator is still writing the rest.
struct Header {
  std::atomic<uint32_t> magic;
  uint32_t size;
  pthread_mutex_t mutex;
};
static_assert(sizeof(Header) <= kHeader, "the header outgrew its room");

// Accepts 1 to 64 letters, digits, '_' or '-'. A slash is refused, since the name becomes the tail
// of a shared memory name.
bool valid_name(const char* name) {
  if (!name || !*name || std::strlen(name) > 64) return false;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Robust means that a holder's death hands the next locker EOWNERDEAD instead of blocking it
// forever.
void init_mutex(pthread_mutex_t* m, bool shared) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  if (shared) pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(m, &a);
  pthread_mutexattr_destroy(&a);
}

}  // namespace

struct SharedSegment {
  uint8_t* base = nullptr;
  size_t len = 0;
  size_t size = 0;
  bool mapped = false;
  Header* header() { return reinterpret_cast<Header*>(base); }
};

namespace {

std::string shm_name(const char* name) {
  // Private desktops (tests) have folders of their own, so the folder
  // goes into the name.
  std::string dir = desktop::wire::runtime_dir();
  // Folds the folder's bytes into 32 bits, so a path of any length takes eight hex digits.
  uint32_t h = 2166136261u;
  for (unsigned char c : dir) h = (h ^ c) * 16777619u;
  // The longest result is 7 + 10 + 1 + 8 + 1 + 64 = 91 characters.
  char buf[160];
  std::snprintf(buf, sizeof buf, "/nb400-%u-%08x-%s", static_cast<unsigned>(getuid()), h, name);
  return buf;
}

}  // namespace

SharedSegment* shared_segment_open(const char* name, size_t size, SharedSegmentInit init) {
  if (!valid_name(name) || size == 0 || size > 64u * 1024 * 1024) return nullptr;
  auto* s = new (std::nothrow) SharedSegment;
  if (!s) return nullptr;
  s->size = size;
  s->len = kHeader + size;
  if (!desktop::connected()) {
    s->base = static_cast<uint8_t*>(::operator new(s->len, std::nothrow));
    if (!s->base) {
      delete s;
      return nullptr;
    }
    std::memset(s->base, 0, s->len);
    Header* hd = new (s->base) Header{};
    hd->size = static_cast<uint32_t>(size);
    init_mutex(&hd->mutex, false);
    if (init) init(s->base + kHeader, size);
    hd->magic.store(kMagic);
    return s;
  }
  std::string shm = shm_name(name);
  bool created = true;
  // O_EXCL lets exactly one program be the creator; the others get EEXIST and open what is there.
  int fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    delete s;
    return nullptr;
  }
  struct stat sb {};
  if (fstat(fd, &sb) != 0 || sb.st_uid != getuid()) {
    close(fd);
    delete s;
    return nullptr;
  }
  // Growing the object fills it with zeros, so the magic can't match early. On failure the name
  // goes too, or later openers would find an empty segment.
  if (created && ftruncate(fd, static_cast<off_t>(s->len)) != 0) {
    close(fd);
    shm_unlink(shm.c_str());
    delete s;
    return nullptr;
  }
  if (!created) {
    // The creator may still be sizing it.
    for (int i = 0; i < 200 && fstat(fd, &sb) == 0 && sb.st_size == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Sizes must agree exactly: a segment of 1000 bytes is 1128 long, and a request for 1001
    // expects 1129 and fails.
    if (static_cast<size_t>(sb.st_size) != s->len) {
      close(fd);
      delete s;
      return nullptr;
    }
  }
  void* m = mmap(nullptr, s->len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid without the descriptor.
  close(fd);
  if (m == MAP_FAILED) {
    delete s;
    return nullptr;
  }
  s->base = static_cast<uint8_t*>(m);
  s->mapped = true;
  Header* hd = s->header();
  if (created) {
    hd->size = static_cast<uint32_t>(size);
    init_mutex(&hd->mutex, true);
    pthread_mutex_lock(&hd->mutex);
    if (init) init(s->base + kHeader, size);
    pthread_mutex_unlock(&hd->mutex);
    // The release store pairs with the acquire loads below: whoever sees the magic also sees the
    // size, the mutex and the initial data.
    hd->magic.store(kMagic, std::memory_order_release);
    desktop::segment_used(shm);
  } else {
    for (int i = 0; i < 2000 && hd->magic.load(std::memory_order_acquire) != kMagic; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (hd->magic.load(std::memory_order_acquire) != kMagic || hd->size != size) {
      munmap(s->base, s->len);
      delete s;
      return nullptr;
    }
  }
  return s;
}

void shared_segment_close(SharedSegment* s) {
  if (!s) return;
  if (s->mapped) {
    munmap(s->base, s->len);
  } else {
    // Only the heap copy destroys its mutex; a mapped one may still be in use by other programs.
    pthread_mutex_destroy(&s->header()->mutex);
    ::operator delete(s->base);
  }
  delete s;
}

uint8_t* shared_segment_data(SharedSegment* s) { return s ? s->base + kHeader : nullptr; }
size_t shared_segment_size(const SharedSegment* s) { return s ? s->size : 0; }

// True means the lock is held, even when `owner_died` is set; the data may then be half updated.
// Without the consistent call, unlocking would leave the mutex unusable for good.
bool shared_segment_lock(SharedSegment* s, bool* owner_died) {
  if (owner_died) *owner_died = false;
  if (!s) return false;
  int r = pthread_mutex_lock(&s->header()->mutex);
  if (r == EOWNERDEAD) {
    pthread_mutex_consistent(&s->header()->mutex);
    if (owner_died) *owner_died = true;
    return true;
  }
  return r == 0;
}

void shared_segment_unlock(SharedSegment* s) {
  if (s) pthread_mutex_unlock(&s->header()->mutex);
}

}  // namespace nbwin
