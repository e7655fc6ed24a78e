// The router's transfer function: each call of EHNTF_STF becomes one
// request record on a conversation, through the router library, with the
// host's transfer program, and the host's answer record becomes the
// call's results. One conversation per host system, allocated by the first
// request for it and kept for the ones after.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rtrappc.h"
#include "tfwire.h"
#include "win/module.h"

namespace {

// Codes the function answers itself (the host answers all others).
enum : uint16_t {
  // The 0x20xx codes are answered before any conversation is looked up or opened. The 0x50xx codes
  // cover the router, the system name and the conversation itself.
  kTfBadLength = 0x2001, kTfBadHandleAddress = 0x2019, kTfBadBufferLength = 0x2021,
  kTfBadBufferAddress = 0x2025, kTfBadReturnLength = 0x2026, kTfBadSecondary = 0x2027,
  kTfBadSystemAddress = 0x2028, kTfNotOpen = 0x2010,
  kTfNoRouter = 0x5042, kTfConnectionFailed = 0x5048, kTfBadSystem = 0x5050,
  kTfProgramNotFound = 0x5052, kTfSecurity = 0x5056, kTfContactEnded = 0x5062,
  kTfResourceFailure = 0x5066,
};
// The two functions handled specially here; any other number goes to the host as given, provided
// its handle is known.
constexpr uint8_t kStart = 1, kRelease = 7;

// A nonzero module means all five pointers are set, because bind_router stores it last.
struct Router {
  HINSTANCE module = 0;
  PFN_RTRAPPC_ISROUTERLOADED loaded = nullptr;
  PFN_RTRAPPC_ALLOCATE allocate = nullptr;
  PFN_RTRAPPC_SENDDATA send = nullptr;
  PFN_RTRAPPC_RECEIVE receive = nullptr;
  PFN_RTRAPPC_DEALLOCATE deallocate = nullptr;
};

// Requests reach their conversation through the system name, so several may share one link, and
// removing a link must remove its requests too. The message is kept here because callers receive a
// pointer into it, good until the next call or WEP changes it.
struct State {
  Router router;
  std::map<std::string, uint32_t> links;      // system -> conversation
  std::map<uint32_t, std::string> requests;   // request handle -> system
  std::string message;
};
State g;

template <typename F>
bool bind(HINSTANCE m, const char* name, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  return out != nullptr;
}

bool bind_router() {
  Router& r = g.router;
  if (r.module) return true;
  const HINSTANCE m = LoadLibrary("RTRAPPC.DLL");
  // 16-bit Windows reports a load failure as a value below 32, not just as 0.
  if (m < 32) return false;
  if (!bind(m, "RTRAPPC_ISROUTERLOADED", r.loaded) || !bind(m, "RTRAPPC_ALLOCATE", r.allocate) ||
      !bind(m, "RTRAPPC_SENDDATA", r.send) || !bind(m, "RTRAPPC_RECEIVEANDWAIT", r.receive) ||
      !bind(m, "RTRAPPC_DEALLOCATE", r.deallocate)) {
    // A partial binding is undone completely, so the next call tries again from the start.
    FreeLibrary(m);
    r = Router{};
    return false;
  }
  r.module = m;
  return true;
}

// "SYSTEM(name)": the name, blanks cut, in upper case.
std::string system_name(const char* text) {
  const std::string s = text ? text : "";
  const size_t a = s.find('('), b = s.rfind(')');
  // Runs from the first opening to the last closing parenthesis: SYSTEM( abc ) gives ABC. Text
  // without the pair gives an empty name, which EHNTF_STF refuses.
  std::string name = a != std::string::npos && b != std::string::npos && b > a ? s.substr(a + 1, b - a - 1) : "";
  // For a name of blanks only, the search returns npos and the erase empties the string.
  name.erase(0, name.find_first_not_of(' '));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Codes without a case of their own become kTfConnectionFailed, as does an allocation that reports
// success with a zero id.
uint16_t allocation_failure(uint16_t r) {
  switch (r) {
    case kRtrSystemNotConfigured: case kRtrNoSuchSystem: return kTfBadSystem;
    case kRtrSignOnCancelled: return kTfSecurity;
    case 53: return kTfProgramNotFound;
    case kRtrTableFull: return kTfResourceFailure;
    default: return kTfConnectionFailed;
  }
}

// The system argument must not refer to a string inside either map, since it is still compared
// after entries are erased. EHNTF_STF passes its own copy.
void drop(HWND window, const std::string& system) {
  auto it = g.links.find(system);
  if (it == g.links.end()) return;
  g.router.deallocate(window, it->second, 2);
  g.links.erase(it);
  for (auto r = g.requests.begin(); r != g.requests.end();)
    r = r->second == system ? g.requests.erase(r) : std::next(r);
}

// The conversation for `system`, allocated when there is none yet.
uint16_t link(HWND window, const std::string& system, uint32_t& conversation) {
  // A stored conversation is not tested here. If it has died, the exchange fails, drop removes it,
  // and the next start request allocates a new one.
  if (auto it = g.links.find(system); it != g.links.end()) {
    conversation = it->second;
    return 0;
  }
  if (!g.router.loaded(window)) return kTfNoRouter;
  uint32_t id = 0;
  const uint16_t r = g.router.allocate(window, tfwire::kBufferSize, 1, 0,
                                       system.substr(0, 8).c_str(), tfwire::kTpName, 0, nullptr, &id);
  if (r != kRtrOk || id == 0) return allocation_failure(r);
  g.links[system] = id;
  conversation = id;
  return 0;
}

// Sends the request and waits for the answer record and the turn.
bool exchange(HWND window, uint32_t conversation, const std::vector<uint8_t>& request,
              int (*callback)(void), std::vector<uint8_t>& answer) {
  uint16_t rts = 0;
  if (g.router.send(window, conversation, static_cast<uint16_t>(request.size()), request.data(), &rts) != kRtrOk)
    return false;
  // Called once, after the request is sent and before the wait for the answer; its return value is
  // ignored.
  if (callback) callback();
  answer.clear();
  std::vector<uint8_t> piece(8192);
  bool whole = false;
  // Pieces are joined until the host gives the turn. An incomplete piece of 8192 bytes, a complete
  // one of 100 and then the turn give a record of 8292 bytes.
  for (;;) {
    uint16_t what = 0xFFFF, length = 0;
    const uint16_t r = g.router.receive(window, conversation, 1, static_cast<uint16_t>(piece.size()),
                                        piece.data(), &what, &rts, &length);
    if (r != kRtrOk) return false;
    if (what == kRtrWrData || what == kRtrWrDataComplete || what == kRtrWrDataIncomplete) {
      // Data after a completed record, or more than the largest possible answer, fails the
      // exchange, which bounds what a host can make this side store.
      if (whole || answer.size() + length > tfwire::kAnHeader + tfwire::kBufferSize + tfwire::kMaxMessage)
        return false;
      answer.insert(answer.end(), piece.begin(), piece.begin() + length);
      whole = what == kRtrWrDataComplete;
    } else if (what == kRtrWrSend) {
      // Getting the turn before the record is complete counts as failure.
      return whole;
    } else {
      return false;
    }
  }
}

uint16_t finish(uint16_t code, const char** message, uint16_t* message_length) {
  *message = g.message.c_str();
  *message_length = static_cast<uint16_t>(g.message.size());
  return code;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int LibMain(HINSTANCE, WORD, WORD, LPSTR) { return 1; }

__attribute__((visibility("default"))) int WEP(int) {
  if (g.router.module) {
    // Conversations are ended before the library is freed, because the deallocate pointer leads
    // into it.
    for (auto& [system, conversation] : g.links) g.router.deallocate(0, conversation, 1);
    FreeLibrary(g.router.module);
  }
  g = State{};
  return 1;
}

__attribute__((visibility("default"))) uint16_t EHNTF_STF(
    void* window_pointer, int (*callback)(void), uint32_t* handle, uint8_t function, uint8_t* buffer,
    uint16_t buffer_length, uint16_t data_length, const char* system, uint8_t conversion,
    const char** message, uint16_t* message_length, uint16_t* secondary) {
  // These pointers are checked first and answered directly, since finish writes through message
  // and message_length.
  if (!message || !message_length) return kTfBadReturnLength;
  if (!secondary) return kTfBadSecondary;
  g.message.clear();
  *secondary = 0;
  if (!handle) return finish(kTfBadHandleAddress, message, message_length);
  if (!buffer) return finish(kTfBadBufferAddress, message, message_length);
  if (buffer_length != tfwire::kBufferSize) return finish(kTfBadBufferLength, message, message_length);
  if (data_length > buffer_length) return finish(kTfBadLength, message, message_length);
  if (!bind_router()) return finish(kTfNoRouter, message, message_length);
  const HWND window = static_cast<HWND>(reinterpret_cast<uintptr_t>(window_pointer));

  std::string name;
  if (function == kStart) {
    if (!system) return finish(kTfBadSystemAddress, message, message_length);
    name = system_name(system);
    if (name.empty() || name.size() > 8) return finish(kTfBadSystem, message, message_length);
  } else {
    // After the start, the handle alone selects the system and the system argument is ignored.
    auto it = g.requests.find(*handle);
    // Releasing an unknown handle succeeds, so a caller can still release a request that drop has
    // already removed.
    if (it == g.requests.end())
      return finish(function == kRelease ? 0 : kTfNotOpen, message, message_length);
    name = it->second;
  }
  uint32_t conversation = 0;
  if (const uint16_t r = link(window, name, conversation); r != 0) return finish(r, message, message_length);

  tfwire::Request q;
  q.function = function;
  q.conversion = conversion;
  q.handle = *handle;
  q.system = function == kStart ? std::string(system).substr(0, tfwire::kMaxSystemText) : std::string();
  q.data.assign(buffer, buffer + data_length);
  std::vector<uint8_t> record;
  std::optional<tfwire::Answer> a;
  if (exchange(window, conversation, tfwire::encode(q), callback, record))
    a = tfwire::decode_answer(record);
  if (!a) {
    // Every request on this system is forgotten along with the conversation, so later calls with
    // those handles get kTfNotOpen.
    drop(window, name);
    return finish(kTfContactEnded, message, message_length);
  }
  // Output is copied whatever the primary code says, cut to the caller's buffer.
  if (!a->output.empty())
    std::memcpy(buffer, a->output.data(), std::min<size_t>(a->output.size(), buffer_length));
  if (function == kStart) {
    *handle = a->handle;
    // Only these two answers make the handle known to later calls.
    if (a->primary == 0 || a->primary == 0x0400) g.requests[a->handle] = name;
  } else if (function == kRelease) {
    // The handle is forgotten whatever code the host answered, while the conversation stays open
    // for other requests.
    g.requests.erase(*handle);
  }
  g.message = a->message;
  *secondary = a->secondary;
  return finish(a->primary, message, message_length);
}

}  // extern "C"
