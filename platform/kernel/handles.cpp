// The process's handle table.
#include "kernel/handles.h"

#include <array>

namespace nbwin::handles {
namespace {

struct Slot {
  Kind kind = Kind::Free;
  void* object = nullptr;
};

struct State {
  std::array<Slot, 0x10000> slots{};
  uint32_t next = kFirst;
  uint32_t end = 0x10000;
};

State& st() {
  static State s;
  return s;
}

}  // namespace

uint16_t alloc(Kind kind, void* object) {
  if (kind == Kind::Free) return 0;
  State& s = st();
  const uint32_t span = s.end - kFirst;
  // Lowering the limit can leave next above the new end; with next at 5000 and end cut to 256, the
  // scan restarts at 32.
  if (s.next >= s.end) s.next = kFirst;
  for (uint32_t i = 0; i < span; ++i) {
    // The offset wraps within the span, so one pass tries each handle once. With end 256 the span
    // is 224; from next 250, i = 6 gives 32 + (218 + 6) % 224 = 32.
    uint32_t h = kFirst + (s.next - kFirst + i) % span;
    if (s.slots[h].kind == Kind::Free) {
      s.slots[h] = {kind, object};
      s.next = h + 1 >= s.end ? kFirst : h + 1;
      return static_cast<uint16_t>(h);
    }
  }
  return 0;
}

bool alloc_at(uint16_t handle, Kind kind, void* object) {
  if (kind == Kind::Free || handle < kFirst) return false;
  // Neither end nor next matters here, so a handle above the local limit can be claimed without
  // disturbing alloc's scan.
  Slot& slot = st().slots[handle];
  if (slot.kind != Kind::Free) return false;
  slot = {kind, object};
  return true;
}

void set_local_limit(uint32_t limit) {
  st().end = limit > kFirst && limit <= 0x10000 ? limit : 0x10000;
}

void* get(uint16_t handle, Kind kind) {
  if (handle < kFirst) return nullptr;
  const Slot& slot = st().slots[handle];
  return slot.kind == kind ? slot.object : nullptr;
}

Kind kind_of(uint16_t handle) {
  return handle < kFirst ? Kind::Free : st().slots[handle].kind;
}

bool set(uint16_t handle, Kind kind, void* object) {
  if (handle < kFirst || st().slots[handle].kind != kind) return false;
  st().slots[handle].object = object;
  return true;
}

// Empties the slot but does not delete the object, which the caller still has to dispose of.
void release(uint16_t handle) {
  if (handle >= kFirst) st().slots[handle] = {};
}

size_t count(Kind kind) {
  size_t n = 0;
  for (const Slot& slot : st().slots)
    if (slot.kind == kind && kind != Kind::Free) ++n;
  return n;
}

}  // namespace nbwin::handles
