// The assertion box: formats the failed check, shows it through the
// installed handler, then ends the program.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "win/debug.h"
#include "win/text.h"

namespace {

void to_stderr(const char* caption, const char* text) {
  std::fprintf(stderr, "%s\n%s", caption, text);
  std::fflush(stderr);
}

struct State {
  NbAssertHandler handler = to_stderr;
};

State& state() {
  static State s;
  return s;
}

// "engine/bindcomm.cpp" -> "bindcomm": the module, as the box names it.
std::string_view module_name(const char* file) {
  std::string_view f = file ? file : "";
  if (size_t slash = f.find_last_of("/\\"); slash != std::string_view::npos) f.remove_prefix(slash + 1);
  if (size_t dot = f.rfind('.'); dot != std::string_view::npos && dot > 0) f = f.substr(0, dot);
  return f;
}

}  // namespace

extern "C" {

void nb_assert_failed(const char* expression, const char* file, int line) {
  char module[128];
  std::string_view m = module_name(file);
  std::snprintf(module, sizeof module, "%.*s", static_cast<int>(m.size()), m.data());
  // wsprintf, as the box always did, bounds the text at 1,024 bytes. The
  // line is passed as a 32-bit value so long sources keep their numbers.
  char text[WSPRINTF_LIMIT];
  wsprintf(text, "Expression %s, File %s, Line %ld\n", expression ? expression : "", module,
           static_cast<LONG>(line));
  state().handler("ASSERTION FAILED", text);
  std::_Exit(3);
}

NbAssertHandler nb_set_assert_handler(NbAssertHandler handler) {
  NbAssertHandler old = state().handler;
  state().handler = handler ? handler : to_stderr;
  return old;
}

}  // extern "C"
