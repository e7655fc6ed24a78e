// Library state that every program of the desktop shares: a segment of
// fixed size and layout, reached by a name, guarded by one mutex.
//
// On a desktop (a program connected to the broker) the segment is POSIX
// shared memory private to the user's desktop, created by the first
// program that opens it and removed when the broker ends; alone (unit
// tests, tools) it is the program's own memory. Its bytes are a byte
// image: the library lays out its records by offsets (never pointers),
// writes them byte by byte, and touches them only under the lock.
//
// The mutex survives a program that dies holding it: the next lock
// reports that, so the library can repair what was half written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nbwin {

struct SharedSegment;

// Runs once, under the lock, on the zeroed bytes of a new segment.
using SharedSegmentInit = void (*)(uint8_t* data, size_t size);

// Opens the segment `name` (letters, digits, '_' and '-', at most 64) of
// `size` bytes. Every program must ask for the same size; nullptr on a
// size that differs, a bad name or no memory.
SharedSegment* shared_segment_open(const char* name, size_t size, SharedSegmentInit init);
void shared_segment_close(SharedSegment* segment);

uint8_t* shared_segment_data(SharedSegment* segment);
size_t shared_segment_size(const SharedSegment* segment);

// Takes the lock; `owner_died` (may be null) says the last holder died
// holding it. False only on a broken segment.
bool shared_segment_lock(SharedSegment* segment, bool* owner_died);
void shared_segment_unlock(SharedSegment* segment);

// The lock for one scope.
class SharedSegmentLock {
 public:
  explicit SharedSegmentLock(SharedSegment* s) : s_(s), ok_(s && shared_segment_lock(s, &died_)) {}
  ~SharedSegmentLock() {
    if (ok_) shared_segment_unlock(s_);
  }
  SharedSegmentLock(const SharedSegmentLock&) = delete;
  SharedSegmentLock& operator=(const SharedSegmentLock&) = delete;
  bool ok() const { return ok_; }
  bool owner_died() const { return died_; }

 private:
  SharedSegment* s_;
  bool died_ = false;
  bool ok_;
};

}  // namespace nbwin
