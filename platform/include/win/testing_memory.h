// Test hooks of the kernel's memory, atoms and modules: live object counts
// (so leaks show up) and injected failures. Not for the system's code.
#pragma once

#include <cstddef>
#include <string>

namespace nbwin::testing {

struct MemoryCounts {
  size_t global_blocks = 0;  // live global blocks, loaded resources included
  size_t local_blocks = 0;
  size_t global_bytes = 0;
  size_t local_bytes = 0;
};
MemoryCounts memory_counts();

// The next `count` allocations (GlobalAlloc, LocalAlloc, growing
// reallocations, LoadResource) fail as if memory ran out; 0 ends it.
void memory_fail_allocations(int count);
// The next `count` GlobalLock/LocalLock calls answer NULL; 0 ends it.
void memory_fail_locks(int count);

// Live string atoms in each table.
size_t atom_count_local();
size_t atom_count_global();
// Empties both atom tables.
void atoms_reset();

// Loaded modules (the running program's instance not counted).
size_t module_count();
// Makes the running program's instance look for `<name>.res` in the program
// directory from now on (tests run as a test binary, not as the program).
void set_program_name(const std::string& name);

}  // namespace nbwin::testing
