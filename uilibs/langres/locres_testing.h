// Test hooks of LOCRES: back to the state at load, a look into the string
// pool, and replaceable menu and accelerator loaders. Not for the system's
// code.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace locres::testing {

// Frees the slot libraries, clears the slots and the error record, and
// runs the library exit; the next call starts the library again (so the
// WIN.INI settings are read anew).
void restart();
// Whether the library start-up has run and succeeded.
bool started();

struct PoolInfo {
  size_t descriptors = 0;
  size_t fixed_in_use = 0;
  size_t growable_out = 0;  // handed-out growable blocks (the counter)
  size_t free_list = 0;     // entries on the free list
  size_t in_use_list = 0;   // entries on the in-use list
};
PoolInfo pool_info();
// The descriptor index of a handed-out pool string, -1 for anything else.
int pool_index(const char* s);
// The size of the block behind a descriptor, 0 when it has none.
size_t pool_block_size(int index);

using MenuLoader = HMENU (*)(HINSTANCE, LPCSTR);
using AccelLoader = HACCEL (*)(HINSTANCE, LPCSTR);
// Replaces the loaders of menus and accelerator tables; nullptr restores
// the built-in ones.
void set_menu_loaders(MenuLoader menu, AccelLoader accel);

}  // namespace locres::testing
