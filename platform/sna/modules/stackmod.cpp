// The module file of one of the SNA stack's libraries (APPC, ACSSVC,
// WINAPPC, WINCSV). The stack itself lives in the platform library, which
// the adapters link; this file is what an installation check finds in the
// program directory.
#include "win/module.h"

extern "C" __attribute__((visibility("default"))) const WinModuleOrdinal win_module_ordinals[] = {
    {0, nullptr},
};
