// Adapter binding: the adapter table, the existence checks of the adapter
// and its companion libraries, and LoadLibrary/GetProcAddress of the
// adapter interface's entry points (optional ones first, then the
// seventeen required ones in their fixed order).
#define NB_ASSERT_MODULE "bindcomm"
#include "bindcomm.h"

#include <strings.h>

#include <string>

#include "s5250host.h"
#include "win/debug.h"
#include "win/file.h"
#include "win/module.h"

namespace {

// Columns follow the field order of AdapterRow. The binding id is not the row index: id 3, the
// default, sits at row 10, so ids have to go through FindAdapterEntry.
constexpr std::array<AdapterRow, kAdapterRows> kTable = {{
    {9, 1, 0, 2, 0, 2, 0, "QUILNZGC.DLL", 1570},
    {6, 0, 0, 2, 0, 2, 0, "QUILNZGC.DLL", 1571},
    {5, 0, 0, 1, 0, 1, 0, "QUILNPCS.DLL", 1572},
    {4, 1, 0, 2, 0, 2, 0, "QUILNZGC.DLL", 1573},
    {10, 0, 0, 1, 0, 1, 0, "QUILNPCS.DLL", 1574},
    {1, 1, 0, 1, 0, 1, 0, "QUILNPCS.DLL", 1575},
    {2, 0, 1, 1, 0, 1, 0, "QUILNEHN.DLL", 1576},
    {8, 1, 0, 2, 0, 2, 0, "QUILNNTC.DLL", 1577},
    {11, 0, 0, 1, 0, 1, 0, "QUILNEHN.DLL", 1578},
    {7, 1, 0, 1, 0, 1, 0, "QUILNPCS.DLL", 1579},
    {3, 1, 0, 1, 0, 1, 0, "QUILNEHN.DLL", 1580},
    {50, 1, 0, 0, 1, 3, 1, "VTN5250.DLL", 1581},
    {99, 1, 0, 0, 2, 4, 0, "QUILNDEM.DLL", 1582},
}};

BindState g_bind;

// The slot is written even when the export is missing, so a failed bind leaves it null. T is
// deduced from the slot, which therefore decides the signature the entry point is called with.
template <typename T>
bool bind(HINSTANCE lib, const char* name, T& slot) {
  slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
  return slot != nullptr;
}

}  // namespace

const std::array<AdapterRow, kAdapterRows>& adapter_table() { return kTable; }
BindState& bind_state() { return g_bind; }

int FindAdapterEntry(uint16_t binding_id) {
  for (int i = 0; i < kAdapterRows; ++i)
    if (kTable[i].binding_id == binding_id) return i;
  return -1;
}

int CheckAdapterFile(const char* path, int row) {
  OFSTRUCT ofs{};
  if (OpenFile(path, &ofs, OF_EXIST) != HFILE_ERROR) return 1;
  // A code library named "X.DLL" lives in the program directory as "x.so"
  // (the form LoadLibrary loads), so that file counts as the library.
  std::string so = path;
  // Only the last four characters are swapped, whatever their case: "QUILNPCS.DLL" becomes
  // "QUILNPCS.so". The length test keeps the subtraction from wrapping on short paths.
  if (so.size() > 4 && strcasecmp(so.c_str() + so.size() - 4, ".DLL") == 0) {
    so.replace(so.size() - 4, 4, ".so");
    if (OpenFile(so.c_str(), &ofs, OF_EXIST) != HFILE_ERROR) return 1;
  }
  // A row outside the table gives an empty description instead of an out-of-range read.
  const std::string description =
      row >= 0 && row < kAdapterRows ? host_text(kTable[row].description_text) : std::string();
  host_warning(1540, description.c_str(), path);
  return 0;
}

int UnloadAdapterLibrary() {
  // Clearing the entries leaves no pointers into the freed library, and PumpConversation stops
  // stepping once senddata is null. The row and communication type keep their last values.
  g_bind.entries = AdapterEntries{};
  if (g_bind.ghinstCOMMDLL) FreeLibrary(g_bind.ghinstCOMMDLL);
  g_bind.ghinstCOMMDLL = 0;
  return 1;
}

int LoadAdapterLibrary(uint16_t binding_id) {
  // A library still bound must be unloaded first, because its handle is overwritten below.
  ASSERT(g_bind.ghinstCOMMDLL == 0);
  const int row = FindAdapterEntry(binding_id);
  if (row < 0) {
    host_warning(1541, static_cast<int>(binding_id));
    return 0;
  }
  const AdapterRow& r = kTable[row];
  const std::string path = host_program_dir() + r.library;
  if (!CheckAdapterFile(path.c_str(), row)) return 0;
  // Ids 4 and 6 are gateway rows too but need no companion files. The companions are looked up by
  // bare name, not in the program directory, and the first one missing ends the load.
  if (r.gateway == kAdapterGateway && (binding_id == 8 || binding_id == 9)) {
    const char* first = binding_id == 8 ? "WINAPPC.DLL" : "APPC.DLL";
    const char* second = binding_id == 8 ? "WINCSV.DLL" : "ACSSVC.DLL";
    if (!CheckAdapterFile(first, row) || !CheckAdapterFile(second, row)) return 0;
  }
  const HINSTANCE lib = LoadLibrary(path.c_str());
  // LoadLibrary follows the 16-bit Windows convention: a value below 32 is an error code, which
  // the warning shows.
  if (lib < 32) {
    host_warning(1543, path.c_str(), static_cast<int>(lib));
    return 0;
  }
  // Stored before the entry points are bound, so that UnloadAdapterLibrary can free the library if
  // one is missing.
  g_bind.ghinstCOMMDLL = lib;
  g_bind.row = row;
  g_bind.gCommType = r.comm_type;
  ASSERT((g_bind.gCommType == eCOMM_TYP_APPC) || (g_bind.gCommType == eCOMM_TYP_TN5250) ||
         (g_bind.gCommType == eCOMM_TYP_DEBUG));
  g_bind.tn5250 = g_bind.gCommType == eCOMM_TYP_TN5250;

  AdapterEntries& e = g_bind.entries;
  // These three results are ignored: a missing export leaves a null slot and the load still
  // succeeds.
  bind(lib, "fAPPCUSERID", e.userid);
  bind(lib, "fTCPINIT", e.tcp_init);
  bind(lib, "fTCPIPCLEANUP", e.tcp_cleanup);
  // The chain stops at the first missing export, leaving the later slots unbound.
  const bool all = bind(lib, "fAPPCVER", e.ver) && bind(lib, "fAPPCALLOCATE", e.allocate) &&
                   bind(lib, "fAPPCCONFIRM", e.confirm) && bind(lib, "fAPPCCONFIRMED", e.confirmed) &&
                   bind(lib, "fAPPCDEALLOC", e.dealloc) && bind(lib, "fAPPCFLUSH", e.flush) &&
                   bind(lib, "fAPPCGETATTR", e.getattr) && bind(lib, "fAPPCPPRCV", e.pprcv) &&
                   bind(lib, "fAPPCRCVIMMD", e.rcvimmd) && bind(lib, "fAPPCRCVWAIT", e.rcvwait) &&
                   bind(lib, "fAPPCRTS", e.rts) && bind(lib, "fAPPCSENDDATA", e.senddata) &&
                   bind(lib, "fAPPCSENDERR", e.senderr) && bind(lib, "fAPPCGETXLAT", e.getxlat) &&
                   bind(lib, "fAPPCSYSLIST", e.syslist) && bind(lib, "fAPPCTPSTARTED", e.tpstarted) &&
                   bind(lib, "fAPPCTPENDED", e.tpended);
  // A partial set must not survive: with only fAPPCSENDERR missing, senddata is already bound and
  // PumpConversation would go on to use the adapter.
  if (!all) {
    UnloadAdapterLibrary();
    host_warning(1542, path.c_str());
    return 0;
  }
  return 1;
}
