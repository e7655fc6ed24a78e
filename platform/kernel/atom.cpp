// Local and global atom tables.
//
// One table type serves both. A string atom is MAXINTATOM + its slot in
// the table; freed slots are reused. The global table is reached only
// through the global_* functions below: in-process, or the desktop
// broker's when the program is connected to one.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/client.h"
#include "kernel/ansicase.h"
#include "win/atom.h"
#include "win/testing_memory.h"

namespace {

constexpr size_t kMaxName = 255;
// With the usual Windows MAXINTATOM of 0xC000 this is 0x4000 slots. The highest atom is then
// 0xFFFF, so MAXINTATOM + slot still fits the 16-bit ATOM.
constexpr size_t kMaxSlots = 0x10000 - MAXINTATOM;

struct Slot {
  std::string name;  // as first added
  int refs = 0;      // 0: free
};

struct Table {
  std::vector<Slot> slots;
  // Holds live names only: an entry goes when its slot's count reaches 0, so a slot found here is
  // in use.
  std::unordered_map<std::string, size_t> by_key;  // upper-cased name -> slot
  // Slots whose refs fell to 0, reused last in, first out. The slots vector does not shrink when
  // an atom is deleted, so the other atoms keep their index.
  std::vector<size_t> free_slots;
  size_t live = 0;
};

struct State {
  Table local;
  Table global;
};

State& st() {
  static State s;
  return s;
}

// What a name passed to an atom call stands for.
struct Parsed {
  bool ok = false;
  ATOM integer = 0;  // nonzero for an integer atom
  std::string_view name;
};

// Sorts a name into integer atom, string or bad name without touching a table. The name in the
// result is a view of the caller's string, so it must be used while that string lives.
Parsed parse_name(LPCSTR p) {
  Parsed r;
  if (IS_INTRESOURCE(p)) {
    ATOM v = static_cast<ATOM>(reinterpret_cast<uintptr_t>(p));
    // A null pointer arrives here as 0 and is refused.
    r.ok = v != 0 && v < MAXINTATOM;
    r.integer = v;
    return r;
  }
  std::string_view s(p);
  if (s.empty() || s.size() > kMaxName) return r;
  if (s[0] == '#' && s.size() > 1) {
    unsigned long v = 0;
    // "#123" is integer atom 123, while "#12ab" and a lone "#" are ordinary strings.
    bool digits = true;
    for (char c : s.substr(1)) {
      if (c < '0' || c > '9') { digits = false; break; }
      v = v * 10 + static_cast<unsigned long>(c - '0');
      // Stopping here keeps v from overflowing on a long run of digits. The digits flag is still
      // true, so "#50000" is refused as out of range and not stored as a string.
      if (v >= MAXINTATOM) break;
    }
    if (digits) {
      r.ok = v != 0 && v < MAXINTATOM;
      r.integer = static_cast<ATOM>(v);
      return r;
    }
  }
  r.ok = true;
  r.name = s;
  return r;
}

ATOM table_add(Table& t, LPCSTR p) {
  Parsed n = parse_name(p);
  if (!n.ok) return 0;
  if (n.integer) return n.integer;
  std::string key = nbwin::ansicase::upper(n.name);
  // Adding a name again, even in another case, raises the count and returns the same atom. The
  // spelling stored first stays.
  if (auto it = t.by_key.find(key); it != t.by_key.end()) {
    ++t.slots[it->second].refs;
    return static_cast<ATOM>(MAXINTATOM + it->second);
  }
  size_t slot;
  if (!t.free_slots.empty()) {
    slot = t.free_slots.back();
    t.free_slots.pop_back();
  } else {
    if (t.slots.size() >= kMaxSlots) return 0;
    slot = t.slots.size();
    t.slots.emplace_back();
  }
  t.slots[slot] = {std::string(n.name), 1};
  t.by_key.emplace(std::move(key), slot);
  ++t.live;
  return static_cast<ATOM>(MAXINTATOM + slot);
}

ATOM table_find(const Table& t, LPCSTR p) {
  Parsed n = parse_name(p);
  if (!n.ok) return 0;
  if (n.integer) return n.integer;
  auto it = t.by_key.find(nbwin::ansicase::upper(n.name));
  return it == t.by_key.end() ? 0 : static_cast<ATOM>(MAXINTATOM + it->second);
}

Slot* slot_of(Table& t, ATOM atom) {
  if (atom < MAXINTATOM) return nullptr;
  size_t i = atom - MAXINTATOM;
  if (i >= t.slots.size() || t.slots[i].refs == 0) return nullptr;
  return &t.slots[i];
}

// Returns 0 when done and the atom itself when no live slot has it. Each add needs its own delete
// before the name goes.
ATOM table_delete(Table& t, ATOM atom) {
  if (atom == 0) return atom;
  if (atom < MAXINTATOM) return 0;  // integer atoms are never stored
  Slot* s = slot_of(t, atom);
  if (!s) return atom;
  if (--s->refs == 0) {
    // The key is rebuilt from the stored name, so this must come before the name is cleared.
    t.by_key.erase(nbwin::ansicase::upper(s->name));
    s->name.clear();
    t.free_slots.push_back(atom - MAXINTATOM);
    --t.live;
  }
  return 0;
}

// Returns the length copied, without the terminator. A long name is cut to fit: "#123" into 4
// bytes gives "#12" and 3.
UINT table_name(Table& t, ATOM atom, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Emptied before the lookup, so an unknown atom leaves an empty string behind.
  buffer[0] = 0;
  std::string text;
  if (atom == 0) return 0;
  if (atom < MAXINTATOM) {
    text = "#" + std::to_string(atom);
  } else if (Slot* s = slot_of(t, atom)) {
    text = s->name;
  } else {
    return 0;
  }
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<UINT>(n);
}

// The global table's seam: with a desktop broker, string atoms are its
// (integer atoms never need a table).
ATOM global_add(LPCSTR p) {
  Parsed n = parse_name(p);
  // Bad names and integer atoms fall through to table_add, which answers both without storing
  // anything.
  if (n.ok && !n.integer && nbwin::desktop::connected())
    return nbwin::desktop::atom_add(std::string(n.name));
  return table_add(st().global, p);
}
ATOM global_find(LPCSTR p) {
  Parsed n = parse_name(p);
  if (n.ok && !n.integer && nbwin::desktop::connected())
    return nbwin::desktop::atom_find(std::string(n.name));
  return table_find(st().global, p);
}
ATOM global_delete(ATOM atom) {
  // The broker's yes or no is turned into table_delete's convention: 0 for done, the atom for
  // failure.
  if (atom >= MAXINTATOM && nbwin::desktop::connected())
    return nbwin::desktop::atom_delete(atom) ? 0 : atom;
  return table_delete(st().global, atom);
}
UINT global_name(ATOM atom, LPSTR buffer, int size) {
  if (atom >= MAXINTATOM && nbwin::desktop::connected()) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    std::string name;
    if (!nbwin::desktop::atom_name(atom, name)) return 0;
    size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return static_cast<UINT>(n);
  }
  return table_name(st().global, atom, buffer, size);
}

}  // namespace

ATOM AddAtom(LPCSTR name) { return table_add(st().local, name); }
ATOM FindAtom(LPCSTR name) { return table_find(st().local, name); }
ATOM DeleteAtom(ATOM atom) { return table_delete(st().local, atom); }
UINT GetAtomName(ATOM atom, LPSTR buffer, int size) {
  return table_name(st().local, atom, buffer, size);
}
// The tables grow on demand, so the size decides nothing but the result.
BOOL InitAtomTable(int size) { return size > 0; }

ATOM GlobalAddAtom(LPCSTR name) { return global_add(name); }
ATOM GlobalFindAtom(LPCSTR name) { return global_find(name); }
ATOM GlobalDeleteAtom(ATOM atom) { return global_delete(atom); }
UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size) {
  return global_name(atom, buffer, size);
}

namespace nbwin::testing {

size_t atom_count_local() { return st().local.live; }
size_t atom_count_global() { return st().global.live; }
// Clears this process's two tables; atoms held by a broker are not touched.
void atoms_reset() {
  st().local = Table{};
  st().global = Table{};
}

}  // namespace nbwin::testing
