// The process's one 16-bit handle space, shared by windows, GDI objects,
// menus, global and local blocks, modules and resources.
//
// Handles start at 32 so that any result below 32 reads as a failure, as
// callers of LoadLibrary and friends expect. A freed handle is reused only
// after the rest of the space has been handed out, so a stale handle rarely
// names a new object.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nbwin::handles {

enum class Kind : uint8_t {
  Free = 0,
  Window,
  Gdi,
  Menu,
  Global,
  Local,
  Module,
  Resource,
  Accel,
  Hook,
  Other,
};

constexpr uint16_t kFirst = 32;

// Returns 0 when the space is full.
uint16_t alloc(Kind kind, void* object);
// Takes a handle given from outside (the desktop broker's shared handles);
// false when it is in use or below kFirst.
bool alloc_at(uint16_t handle, Kind kind, void* object);
// alloc hands out only handles below `limit` (0: the whole space), so the
// handles above stay free for alloc_at.
void set_local_limit(uint32_t limit);
// The object of a live handle of that kind, else nullptr.
void* get(uint16_t handle, Kind kind);
Kind kind_of(uint16_t handle);
// Replaces the object behind a live handle (moveable blocks).
bool set(uint16_t handle, Kind kind, void* object);
void release(uint16_t handle);
// Live handles of one kind: tests use it to find leaks.
size_t count(Kind kind);

template <typename T>
T* get_as(uint16_t handle, Kind kind) {
  return static_cast<T*>(get(handle, kind));
}

}  // namespace nbwin::handles
