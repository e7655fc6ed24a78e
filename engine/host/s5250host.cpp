// The host-side context of a display session: language texts, warning
// boxes and the program directory, shared by the conversation modules.
#include "s5250host.h"

#include <cstdarg>

#include "win/dirs.h"
#include "win/dospath.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/text.h"

namespace {
HostContext g_ctx;
const HostUiPorts kNoUi{};
HostUiConnection g_ui{&kNoUi, nullptr};
HostEvents g_events;
}  // namespace

HostContext& host_context() { return g_ctx; }

void host_connect_ui(const HostUiPorts* ports, void* user) {
  g_ui = {ports ? ports : &kNoUi, ports ? user : nullptr};
}

const HostUiConnection& host_ui() { return g_ui; }

HostEvents& host_events() { return g_events; }

void host_reset_context() {
  g_ctx = HostContext{};
  host_connect_ui(nullptr, nullptr);
  g_events.clear_all();
}

std::string host_text(unsigned id) {
  if (!g_ctx.language) return "";
  char buf[256];
  const int n = LoadString(g_ctx.language, id, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void host_warning(unsigned id, ...) {
  const std::string format = host_text(id);
  if (format.empty()) return;
  char out[1100];
  va_list ap;
  va_start(ap, id);
  wvsprintf(out, format.c_str(), ap);
  va_end(ap);
  g_ui.ports->warning(g_ui.user, out);
}

// The directory LoadLibrary loads from, as a DOS path, so that the files
// checked and the files loaded are the same.
std::string host_program_dir() {
  if (!g_ctx.program_dir.empty()) return g_ctx.program_dir;
  std::string dos;
  if (!nbwin::dos::from_host(nbwin::dirs::program_dir(), dos)) return "";
  if (!dos.empty() && dos.back() != '\\') dos.push_back('\\');
  return dos;
}
