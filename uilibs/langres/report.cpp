// The LOCRES error reporter: records the last error, composes its text
// from the API's name, the message of the slot that answers 16500 + code
// (or LOCRES's own fallback) and a hint, and hands it to the error-log
// library nblog when that slot asks for logging, else to a message box.
#include <array>
#include <cstring>
#include <string>

#include "lr_internal.h"
#include "nblog.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

constexpr int kApiNameMax = 31;
constexpr int kMessageMax = 149;
constexpr size_t kTextMax = 254;
constexpr int kCaptionMax = 28;
constexpr UINT kOwnCaption = 2;
constexpr UINT kOwnFallback = 3;
constexpr UINT kOwnHint = 4;
constexpr UINT kOwnApiNames = 100;
constexpr UINT kTaskModal = 0x2000;
constexpr int kLogFacility = 125;
constexpr int kLogLevel = 514;

struct State {
  bool busy = false;
  WORD code = 0;
  WORD api = 0;
  WORD task = 0;
};

State& st() {
  static State s;
  return s;
}

std::string slot_string(HINSTANCE module, UINT id, int max_len) {
  std::string buf(static_cast<size_t>(max_len) + 1, '\0');
  int n = LoadString(module, id, buf.data(), max_len + 1);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

// The message, formatted; "" when the format does not fit the values.
bool format_message(const std::string& format, std::initializer_list<lr::Value> values,
                    std::string& out) {
  std::array<char, kTextMax + 1> buf{};
  lr::ListCursor cursor{std::span<const lr::Value>(values.begin(), values.size())};
  size_t len = 0;
  if (lr::format_text(format, false, lr::list_reader(cursor), buf.data(), buf.size(), &len) !=
      lr::FmtStatus::Ok)
    return false;
  out.assign(buf.data(), len);
  return true;
}

// Our own fallback message: " error. LOCRES.DLL Error = '%u'.\n".
std::string own_message(int code) {
  std::string out;
  const lr::Value v = lr::word_value(static_cast<uint16_t>(code));
  if (!format_message(lr::own_string(kOwnFallback, kMessageMax), {v}, out)) out.clear();
  return out;
}

// The nblog answer: true when it took the text.
bool logged(const std::string& text) {
  HINSTANCE log = LoadLibrary("nblog.dll");
  if (log < 32) return false;
  bool ok = false;
  if (auto qc = lr::proc_as<QC_LOG_PROC>(GetProcAddress(log, "QC_Log")))
    ok = qc(lr::own_instance(), kLogFacility, kLogLevel, 0, 0, text.c_str(), 0, 0) == 0;
  FreeLibrary(log);
  return ok;
}

}  // namespace

namespace lr {

void report(int api, int code, int hint, std::initializer_list<Value> values) {
  State& s = st();
  if (s.busy) return;
  s.busy = true;
  s.code = static_cast<WORD>(code);
  s.api = static_cast<WORD>(api);
  // One program is one task here; its instance stands for it.
  s.task = GetModuleHandle(nullptr);

  int slot = find_slot_id(static_cast<WORD>(LR_MSG_BASE + code));
  std::string text = own_string(kOwnApiNames + static_cast<UINT>(api), kApiNameMax);
  if (slot >= 0) {
    HINSTANCE module = slot_module(slot);
    std::string message;
    // A library's message whose directives do not fit this error's values
    // is not used: our own message names the code instead.
    if (!format_message(slot_string(module, static_cast<UINT>(LR_MSG_BASE + code), kMessageMax),
                        values, message))
      message = own_message(code);
    text += message;
    text += slot_string(module, static_cast<UINT>(hint), static_cast<int>(kTextMax));
  } else {
    text += own_message(code);
    text += own_string(kOwnHint, static_cast<int>(kTextMax));
  }
  if (text.size() > kTextMax) text.resize(kTextMax);

  if (!(slot >= 0 && slot_logs(slot) && logged(text))) {
    std::string caption = own_string(kOwnCaption, kCaptionMax);
    vlmui_message_box(0, text.c_str(), caption.c_str(), kTaskModal);
  }
  s.busy = false;
}

void reset_error_state() { st() = State{}; }

}  // namespace lr

extern "C" int LR_GETERRORINFO(LrErrorInfo* record) {
  if (!record) return 0;
  const State& s = st();
  const WORD words[5] = {s.code, s.api, s.task, 0, 0};
  for (int i = 0; i < 5; ++i) {
    record->bytes[2 * i] = LOBYTE(words[i]);
    record->bytes[2 * i + 1] = HIBYTE(words[i]);
  }
  return 1;
}
