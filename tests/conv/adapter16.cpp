// A test library with sixteen of the seventeen required entry points of
// the adapter interface (no FAPPCTPENDED): the session must refuse it.
#include "adapter.h"
#include "win/module.h"

extern "C" {
#define ENTRY(name) \
  __attribute__((visibility("default"))) AdapterResult name() { return 0; }
ENTRY(FAPPCVER)
ENTRY(FAPPCALLOCATE)
ENTRY(FAPPCCONFIRM)
ENTRY(FAPPCCONFIRMED)
ENTRY(FAPPCDEALLOC)
ENTRY(FAPPCFLUSH)
ENTRY(FAPPCGETATTR)
ENTRY(FAPPCPPRCV)
ENTRY(FAPPCRCVIMMD)
ENTRY(FAPPCRCVWAIT)
ENTRY(FAPPCRTS)
ENTRY(FAPPCSENDDATA)
ENTRY(FAPPCSENDERR)
ENTRY(FAPPCGETXLAT)
ENTRY(FAPPCSYSLIST)
ENTRY(FAPPCTPSTARTED)

extern const WinModuleOrdinal win_module_ordinals[] = {
    {1, "FAPPCVER"},      {2, "FAPPCALLOCATE"}, {3, "FAPPCCONFIRM"}, {4, "FAPPCCONFIRMED"},
    {5, "FAPPCDEALLOC"},  {6, "FAPPCFLUSH"},    {7, "FAPPCGETATTR"}, {8, "FAPPCPPRCV"},
    {9, "FAPPCRCVIMMD"},  {10, "FAPPCRCVWAIT"}, {11, "FAPPCRTS"},    {12, "FAPPCSENDDATA"},
    {13, "FAPPCSENDERR"}, {14, "FAPPCGETXLAT"}, {15, "FAPPCSYSLIST"}, {16, "FAPPCTPSTARTED"},
    {0, nullptr},
};
}
