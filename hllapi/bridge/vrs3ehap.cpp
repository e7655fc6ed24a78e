// vrs3ehap.so: the EHLLAPI bridge. Programs written for the one-entry call
// form (HLLAPI, no start-up or clean-up calls) use the WinHLLAPI provider
// through it: each calling task is started up with the provider on its first
// call and cleaned up when it ends.
//
// The provider is the one beside this library, never one found elsewhere.
// A task that unloads the bridge is cleaned up then, in its own name. A
// task that ends is ended by the provider's own end-of-program notice, which
// every program with the provider loaded gets: no call is made from a
// program that is exiting, whose libraries may already be gone.
#include <dlfcn.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include <windows.h>

#include "whllapi.h"
#include "win/task.h"

extern "C" {
void HLLAPI(HLLWORD* function, char* data, HLLWORD* length, HLLWORD* rc);
int LIBMAIN(HINSTANCE instance, WORD data_segment, WORD heap, LPSTR command_line);
int WEP(int);
WORD NotifyRegisterCallback(WORD id, DWORD data);
}

namespace {

constexpr int kTaskSlots = 50;
constexpr WORD kNotifyExitTask = 5;
constexpr const char* kCaption = "VRS3EHAP ERROR";

struct ClientTask {
  HTASK task;
  HINSTANCE instance;
};

struct Bridge {
  std::mutex lock;
  bool loaded = false, tried = false;
  void* provider = nullptr;
  HLLWORD (*hllapi)(HLLWORD*, char*, HLLWORD*, HLLWORD*) = nullptr;
  HLLWORD (*cleanup)() = nullptr;
  HLLWORD (*startup)(HLLWORD, WHLLAPIDATA*) = nullptr;
  std::array<ClientTask, kTaskSlots> tasks{};
};
Bridge& bridge() {
  static Bridge* b = new Bridge;  // outlives every exit handler
  return *b;
}

// The directory this library was loaded from.
std::string own_directory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&HLLAPI), &info) || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

void message(const char* text, const char* caption) { MessageBox(0, text, caption, MB_ICONERROR | MB_OK); }

// Loads and binds the provider; false (after the message) when it is missing.
bool load_provider(Bridge& b) {
  if (b.tried) return b.loaded;
  b.tried = true;
  const std::string dir = own_directory();
  // The provider's own file name first, then the name its version gives.
  for (const char* name : {"vhllapi.so", "zazevid.so"}) {
    b.provider = dlopen((dir + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (b.provider) break;
  }
  if (b.provider) {
    b.hllapi = reinterpret_cast<decltype(b.hllapi)>(dlsym(b.provider, "WinHLLAPI"));
    b.cleanup = reinterpret_cast<decltype(b.cleanup)>(dlsym(b.provider, "WinHLLAPICleanup"));
    b.startup = reinterpret_cast<decltype(b.startup)>(dlsym(b.provider, "WinHLLAPIStartup"));
  }
  b.loaded = b.provider && b.hllapi && b.cleanup && b.startup;
  if (!b.loaded) {
    if (b.provider) dlclose(b.provider);
    b.provider = nullptr;
    message("Unable to load ZAZEVID.DLL or VHLLAPI.DLL", "VRS3EHAP.DLL");
  }
  return b.loaded;
}

bool startup_client_task(Bridge& b) {
  WHLLAPIDATA d{};
  const HLLWORD rc = b.loaded ? b.startup(1, &d) : static_cast<HLLWORD>(HLL_STARTUP_FAILED);
  switch (rc) {
    case 0xF001:
      message("The Windows HLLAPI version specified by the application is not supported by this DLL.", kCaption);
      return false;
    case 0xF003:
      message("Underlying subsystem not ready for network communication", kCaption);
      return false;
    case 0xF004:
      message("The version of Windows HLLAPI support requested is not provided by this particular Windows HLLAPI "
              "implementation.",
              kCaption);
      return false;
    default: break;
  }
  return true;
}

void register_client_task(Bridge& b) {
  const HTASK me = GetCurrentTask();
  int free_slot = -1;
  for (int i = 0; i < kTaskSlots; ++i) {
    if (b.tasks[static_cast<size_t>(i)].task == me) return;
    if (!b.tasks[static_cast<size_t>(i)].task && free_slot < 0) free_slot = i;
  }
  if (!startup_client_task(b)) return;
  // A task beyond the table is served; its end is still seen by the
  // provider, which ends what it left.
  if (free_slot < 0) return;
  // Joining the provider may give the task its desktop handle.
  b.tasks[static_cast<size_t>(free_slot)] = {GetCurrentTask(), GetModuleHandle(nullptr)};
}

void drop_client_task(HTASK task) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  bool found = false;
  for (int i = 0; i < kTaskSlots; ++i) {
    if (b.tasks[static_cast<size_t>(i)].task != task) continue;
    for (int j = i; j + 1 < kTaskSlots; ++j) b.tasks[static_cast<size_t>(j)] = b.tasks[static_cast<size_t>(j) + 1];
    b.tasks[kTaskSlots - 1] = ClientTask{};
    found = true;
    break;
  }
  if (found && b.loaded) b.cleanup();
}

}  // namespace

extern "C" {

void HLLAPI(HLLWORD* function, char* data, HLLWORD* length, HLLWORD* rc) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  load_provider(b);
  register_client_task(b);
  if (b.loaded) {
    b.hllapi(function, data, length, rc);
  } else if (rc) {
    *rc = HLL_SYSTEM_ERROR;
  }
}

int LIBMAIN(HINSTANCE, WORD, WORD, LPSTR) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  return load_provider(b) ? 1 : 0;
}

WORD NotifyRegisterCallback(WORD id, DWORD) {
  if (id == kNotifyExitTask) drop_client_task(GetCurrentTask());
  return 0;
}

int WEP(int) {
  drop_client_task(GetCurrentTask());
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  if (b.provider) dlclose(b.provider);
  b.provider = nullptr;
  b.loaded = false;
  b.tried = false;
  return 1;
}

// Upper-case name: GetProcAddress matches without case, dlsym does not.
__typeof__(NotifyRegisterCallback) NOTIFYREGISTERCALLBACK __attribute__((alias("NotifyRegisterCallback")));

extern const WinModuleOrdinal win_module_ordinals[] = {
    {1, "WEP"},
    {2, "HLLAPI"},
    {3, "NOTIFYREGISTERCALLBACK"},
    {4, "LIBMAIN"},
    {0, nullptr},
};

}  // extern "C"
