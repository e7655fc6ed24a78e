// The module table: libraries loaded by name from the program directory,
// and the running program's own instance.
//
// A resource module is a .res file held in memory and never executed. A
// code module is a shared object opened with dlopen; its exports are bound
// by exact name, by name ignoring case through its `win_module_ordinals`
// table, or by ordinal through that table. Symbols that a module merely
// pulls in from its dependencies (the C library, the platform) are not its
// exports, so they are refused.
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "kernel/ansicase.h"
#include "kernel/codepage.h"
#include "kernel/dirs.h"
#include "kernel/dospath.h"
#include "kernel/handles.h"
#include "kernel/resfile.h"
#include "win/module.h"
#include "win/testing_memory.h"

namespace {

namespace fs = std::filesystem;
using nbwin::handles::Kind;

// These codes lie below 32, where handles begin, so a LoadLibrary result can carry either a code
// or a handle.
constexpr HINSTANCE kErrNoMemory = 8;
constexpr HINSTANCE kErrFileNotFound = 2;
constexpr HINSTANCE kErrInvalidFile = 11;
constexpr HINSTANCE kErrInitFailed = 20;

// The module map owns each registered Module, while the handle table holds a plain pointer to the
// same object.
struct Module {
  std::string name;       // module name, upper case: "VTN5250"
  std::string host_path;  // the file opened
  std::string file_name;  // host path that GetModuleFileName reports
  bool is_program = false;
  bool is_resource = false;
  // Null for a resource module. For the program it is the handle of the whole process and is not
  // closed in drop_module.
  void* dl = nullptr;
  // Starts at 1 for the load that creates the module; LoadLibrary adds one per repeat and
  // FreeLibrary takes one away. The program's count stays at 1.
  int refs = 1;
  bool has_res = false;
  nbwin::res::File res;
};

struct State {
  std::map<HINSTANCE, std::unique_ptr<Module>> modules;
  HINSTANCE program = 0;
  std::string program_name;  // set by tests; else the executable's name
};

State& st() {
  static State s;
  return s;
}

// Looks in the module map, so 0, an error code or a handle of another kind yields nullptr.
Module* module_of(HINSTANCE h) {
  auto& m = st().modules;
  auto it = m.find(h);
  return it == m.end() ? nullptr : it->second.get();
}

// Folds A to Z alone; bytes of 0x80 and above must match exactly, whatever the locale.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A regular file of that name in `dir`, matched exactly first and then
// ignoring case; "" when there is none.
std::string find_file(const std::string& dir, const std::string& name_utf8) {
  // The error_code forms keep a missing or unreadable directory from throwing; the search then
  // ends with "".
  std::error_code ec;
  fs::path exact = fs::path(dir) / name_utf8;
  if (fs::is_regular_file(exact, ec)) return exact.string();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (ascii_iequal(it->path().filename().string(), name_utf8) &&
        fs::is_regular_file(it->path(), ec))
      return it->path().string();
  }
  return {};
}

// The file name part of a DOS or host path.
std::string_view base_name(std::string_view p) {
  // The colon counts as a separator too, so "C:FOO.DLL" gives "FOO.DLL" just as "C:\APP\FOO.DLL"
  // does. A path ending in a separator gives an empty name.
  size_t cut = p.find_last_of("\\/:");
  return cut == std::string_view::npos ? p : p.substr(cut + 1);
}

// Cuts at the last dot only: "A.B.DLL" becomes "A.B".
std::string_view strip_extension(std::string_view base) {
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? base : base.substr(0, dot);
}

std::string extension_upper(std::string_view base) {
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string() : nbwin::ansicase::upper(base.substr(dot));
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// A file shorter than 32 bytes fails the read and so does not count as a resource file.
bool starts_with_signature(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t head[32] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  return nbwin::res::has_signature(head);
}

// Moving the unique_ptr leaves the Module at its address, so the pointer given to the handle table
// stays good. When no handle is free the Module is destroyed here, but its dl is not closed; that
// falls to the caller.
HINSTANCE add_module(std::unique_ptr<Module> m) {
  HINSTANCE h = nbwin::handles::alloc(Kind::Module, m.get());
  if (!h) return 0;
  st().modules[h] = std::move(m);
  return h;
}

void drop_module(HINSTANCE h) {
  Module* m = module_of(h);
  if (!m) return;
  // The resource code hears of the release while the Module and its res still exist; erasing the
  // map entry below destroys both.
  nbwin::res::module_released(h);
  if (m->dl && !m->is_program) dlclose(m->dl);
  nbwin::handles::release(h);
  st().modules.erase(h);
}

// Compares the opened file rather than the requested name, so "FOO" and "foo.dll" that both lead
// to foo.so share one module.
HINSTANCE find_loaded(const std::string& host_path) {
  for (auto& [h, m] : st().modules)
    if (!m->is_program && m->host_path == host_path) return h;
  return 0;
}

std::string program_name() {
  State& s = st();
  if (!s.program_name.empty()) return s.program_name;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("program") : exe.filename().string();
}

// Built on first use and then remembered. If no handle is free, program stays 0 and the next call
// tries again.
HINSTANCE program_instance() {
  State& s = st();
  if (s.program) return s.program;
  auto m = std::make_unique<Module>();
  std::string name = program_name();
  std::string dir = nbwin::dirs::program_dir();
  m->is_program = true;
  m->name = nbwin::ansicase::upper(strip_extension(name));
  m->host_path = dir + "/" + name;
  // A name without a dot is reported with ".exe" added, so "app" reads as "app.exe"; host_path
  // keeps the real name.
  m->file_name = name.find('.') == std::string::npos ? m->host_path + ".exe" : m->host_path;
  // The full program name is kept here: "app" looks for "app.res". A missing or unreadable
  // resource file just leaves has_res false.
  std::string res = find_file(dir, name + ".res");
  if (!res.empty() && nbwin::res::load(res, m->res) == nbwin::res::Status::Ok) m->has_res = true;
  m->dl = dlopen(nullptr, RTLD_NOW);
  s.program = add_module(std::move(m));
  return s.program;
}

// A symbol the module itself defines.
void* own_symbol(const Module& m, const char* name) {
  if (!m.dl) return nullptr;
  dlerror();
  void* sym = dlsym(m.dl, name);
  // dlsym on a library also searches its dependencies, so a hit must still be traced to its owner.
  // The program is exempt: its handle covers the whole process, and any symbol found there is
  // accepted.
  if (!sym || m.is_program) return sym;
  link_map* lm = nullptr;
  Dl_info info{};
  // dladdr names the object that contains the address; the symbol counts only if that is the file
  // of this module's own link map entry.
  if (dlinfo(m.dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !dladdr(sym, &info)) return nullptr;
  if (!info.dli_fname || !lm->l_name || std::strcmp(info.dli_fname, lm->l_name) != 0) return nullptr;
  return sym;
}

HINSTANCE load_resource_module(const std::string& path, std::string_view base) {
  auto m = std::make_unique<Module>();
  if (nbwin::res::load(path, m->res) != nbwin::res::Status::Ok) return kErrInvalidFile;
  m->is_resource = true;
  m->has_res = true;
  m->name = nbwin::ansicase::upper(strip_extension(base));
  m->host_path = path;
  m->file_name = path;
  HINSTANCE h = add_module(std::move(m));
  return h ? h : kErrNoMemory;
}

HINSTANCE load_code_module(const std::string& dir, const std::string& path,
                           std::string_view base) {
  // RTLD_NOW makes an unresolved symbol fail the load here instead of at a later call, and
  // RTLD_LOCAL keeps the module's symbols from satisfying libraries loaded afterwards.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    std::fprintf(stderr, "LoadLibrary: %s\n", dlerror());
    return kErrInvalidFile;
  }
  auto m = std::make_unique<Module>();
  m->dl = dl;
  m->name = nbwin::ansicase::upper(strip_extension(base));
  m->host_path = path;
  // Reports the name the caller asked for, not the shared object: "FOO.DLL" opens foo.so but is
  // reported as FOO.DLL in the program directory.
  m->file_name = dir + "/" + nbwin::cp::ansi_to_utf8(base);
  std::string res = find_file(dir, lower_ascii(nbwin::cp::ansi_to_utf8(strip_extension(base))) + ".res");
  if (!res.empty() && nbwin::res::load(res, m->res) == nbwin::res::Status::Ok) m->has_res = true;
  // Taken before the move, because m is empty once add_module has it.
  Module* raw = m.get();
  HINSTANCE h = add_module(std::move(m));
  if (!h) {
    dlclose(dl);
    return kErrNoMemory;
  }
  // LibMain runs after registration, so its instance handle already works inside it. A module
  // without LibMain loads normally; a zero result unloads it again without calling WEP.
  if (auto lib_main = reinterpret_cast<WIN_LIBMAIN>(own_symbol(*raw, "LibMain"))) {
    char cmd[1] = {0};
    if (lib_main(h, 0, 0, cmd) == 0) {
      drop_module(h);
      return kErrInitFailed;
    }
  }
  return h;
}

}  // namespace

HINSTANCE LoadLibrary(LPCSTR name) {
  // A small integer passed in place of a string pointer must be turned away before it is read as
  // text.
  if (!name || IS_INTRESOURCE(name)) return kErrFileNotFound;
  std::string_view base = base_name(name);
  if (base.empty()) return kErrFileNotFound;
  const std::string dir = nbwin::dirs::program_dir();
  const std::string given = find_file(dir, nbwin::cp::ansi_to_utf8(base));
  // Content decides before the extension does: a file with the resource signature loads as a
  // resource module even if it is called FOO.DLL.
  if (!given.empty() && starts_with_signature(given)) {
    if (HINSTANCE h = find_loaded(given)) {
      ++module_of(h)->refs;
      return h;
    }
    return load_resource_module(given, base);
  }
  const std::string ext = extension_upper(base);
  // These extensions, or none, stand for a shared object with the lower-case stem: "FOO.DRV" looks
  // for foo.so. Other extensions can only name resource files.
  if (ext.empty() || ext == ".DLL" || ext == ".EXE" || ext == ".DRV") {
    std::string so = find_file(dir, lower_ascii(nbwin::cp::ansi_to_utf8(strip_extension(base))) + ".so");
    if (!so.empty()) {
      if (HINSTANCE h = find_loaded(so)) {
        ++module_of(h)->refs;
        return h;
      }
      return load_code_module(dir, so, base);
    }
  }
  // A file that exists but fits neither form gives 11; no file at all gives 2.
  return given.empty() ? kErrFileNotFound : kErrInvalidFile;
}

BOOL FreeLibrary(HINSTANCE h) {
  Module* m = module_of(h);
  if (!m || m->is_program) return FALSE;
  // After two loads refs is 2: the first free leaves 1 and returns here, the second reaches 0 and
  // unloads.
  if (--m->refs > 0) return TRUE;
  // WEP has to run before drop_module, since dlclose may unmap its code.
  if (auto wep = reinterpret_cast<WIN_WEP>(own_symbol(*m, "WEP"))) wep(WEP_FREE_DLL);
  drop_module(h);
  return TRUE;
}

FARPROC GetProcAddress(HINSTANCE h, LPCSTR name) {
  Module* m = h ? module_of(h) : module_of(program_instance());
  if (!m || m->is_resource || !name) return nullptr;
  auto table = static_cast<const WinModuleOrdinal*>(own_symbol(*m, "win_module_ordinals"));
  const char* bind = nullptr;
  if (IS_INTRESOURCE(name)) {
    WORD ordinal = LOWORD(reinterpret_cast<uintptr_t>(name));
    // An entry with ordinal 0 ends the table, so a request for ordinal 0 matches nothing. The
    // index bound stops the walk if no such entry turns up.
    for (size_t i = 0; table && ordinal && i < 0xFFFF && table[i].ordinal; ++i)
      if (table[i].ordinal == ordinal) { bind = table[i].name; break; }
    if (!bind) return nullptr;
  } else {
    // The exact name wins; the table is searched only when that fails, and it supplies the
    // spelling that dlsym needs.
    if (void* sym = own_symbol(*m, name)) return reinterpret_cast<FARPROC>(sym);
    for (size_t i = 0; table && i < 0xFFFF && table[i].ordinal; ++i)
      if (table[i].name && ascii_iequal(table[i].name, name)) { bind = table[i].name; break; }
    if (!bind) return nullptr;
  }
  // The table's name goes through own_symbol as well, so an entry naming a dependency's symbol is
  // refused.
  return bind ? reinterpret_cast<FARPROC>(own_symbol(*m, bind)) : nullptr;
}

// Takes no reference. Loaded modules are searched before the program, so a library of the same
// name wins.
HMODULE GetModuleHandle(LPCSTR name) {
  if (!name) return program_instance();
  if (IS_INTRESOURCE(name)) return 0;
  std::string want = nbwin::ansicase::upper(strip_extension(base_name(name)));
  for (auto& [h, m] : st().modules)
    if (!m->is_program && m->name == want) return h;
  HINSTANCE p = program_instance();
  return module_of(p)->name == want ? p : 0;
}

int GetModuleFileName(HINSTANCE h, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  Module* m = h ? module_of(h) : module_of(program_instance());
  if (!m) return 0;
  std::string dos;
  if (!nbwin::dos::from_host(m->file_name, dos)) return 0;
  // One byte is kept for the terminator: with size 5, a 10-character path is cut to 4 characters
  // and 4 is returned.
  size_t n = std::min(dos.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, dos.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

int GetModuleUsage(HINSTANCE h) {
  Module* m = module_of(h);
  return m ? m->refs : 0;
}

namespace nbwin::res {

// The pointer leads into the Module itself, so it is valid only until that module is dropped.
const File* module_file(HINSTANCE instance) {
  Module* m = instance ? module_of(instance) : module_of(program_instance());
  return m && m->has_res ? &m->res : nullptr;
}

}  // namespace nbwin::res

namespace nbwin::testing {

size_t module_count() {
  size_t n = 0;
  for (auto& [h, m] : st().modules)
    if (!m->is_program) ++n;
  return n;
}

// Dropping the program's module makes the next program_instance call rebuild it under the new
// name, possibly with a different handle. An empty name brings back the executable's own.
void set_program_name(const std::string& name) {
  State& s = st();
  if (s.program) drop_module(s.program);
  s.program = 0;
  s.program_name = name;
}

}  // namespace nbwin::testing
