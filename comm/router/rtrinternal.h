// What the two halves of the router library share: its settings, the
// system table with the default system, the code-page tables, the sign-on
// state and the verb blocks' helpers.
//
// DESIGN: the library's tables are per program, not shared between the
// programs that load it: a conversation lives on its program's own
// connection to the stack, and a sign-on typed in one program is not handed
// silently to another.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rtrappc.h"
#include "win/sna.h"
#include "win/types.h"

namespace rtr {

struct Settings {
  std::string program_dir, config_dir, config_file;
  std::string xlate_language = "US", dist_language = "US";
  std::string resource_library, help_file;
  uint16_t pc_code_page = 850;
  uint16_t host_ccsid = 500;
};

// One configured host system. Texts are blank-padded to their widths.
struct SystemEntry {
  std::string partner, local, mode, user, password;
  uint16_t prompt = 1;
  uint16_t signon_needed = 1;
};

enum class ResourceState { NotLoaded, Loaded, Failed };

struct RouterState {
  Settings settings;
  std::array<SystemEntry, kRtrMaxSystems> systems;
  std::string default_system;                 // padded to 8, or empty
  std::array<uint8_t, 256> host_to_pc{}, pc_to_host{};
  ResourceState resource_state = ResourceState::NotLoaded;
  HINSTANCE resource = 0;
  int system_index = 0;                       // SystemIndex: the last allocation's slot
  std::string signon_alias;                   // the system the dialog is for
  std::string typed_user, typed_password;     // what the dialog took
};
RouterState& state();

// The padding rule of aliases and modes: shorter than the width, upper
// case and blank-padded; a text that fills its width stays as it is.
std::string pad(const std::string& text, size_t width);
// User ids and passwords: upper case whatever their length, padded.
std::string pad_credential(const std::string& text, size_t width);
// Wipes a secret before it is dropped.
void wipe(std::string& secret);

void read_settings();
void read_system_table();
// Slot of a padded partner alias, or -1.
int find_system(const std::string& padded_alias);
// Loads RTRAPPCR on the first call; false when it cannot be had.
bool ensure_resource_library();
// The sign-on dialog for slot `index`: true on OK (the slot then holds
// the typed user id and password).
bool run_signon(HWND owner, int index);

void reset_conversations();

// Verb blocks: zeroed, verb code at 0, little-endian fields; the stack
// answers big-endian codes at 4 and 6.
using Block = std::vector<uint8_t>;
inline Block make_block(uint16_t verb, size_t size) {
  Block b(size, 0);
  sna_put16(b.data(), verb);
  return b;
}
inline uint16_t primary_of(const Block& b) { return static_cast<uint16_t>(b[4] << 8 | b[5]); }
inline uint32_t secondary_of(const Block& b) {
  return uint32_t{b[6]} << 24 | uint32_t{b[7]} << 16 | uint32_t{b[8]} << 8 | b[9];
}

// A buffer a block points at, as a far-pointer token for the call.
struct FarPtr {
  uint32_t token = 0;
  FarPtr(const void* p, size_t n);
  ~FarPtr();
  FarPtr(const FarPtr&) = delete;
  FarPtr& operator=(const FarPtr&) = delete;
};

// The built-in tables (code page 37 against PC code page 850 and against
// ISO 8859-1).
extern const uint8_t* const kHostToPcBuiltin;
extern const uint8_t* const kPcToHostBuiltin;
extern const uint8_t* const kEbcdicToAnsiTable;
extern const uint8_t* const kAnsiToEbcdicTable;

}  // namespace rtr
