// The scripted adapter of the conversation tests.
#include "fake_adapter.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "bindcomm.h"

namespace {

// Replaces an adapter library with functions that log each call and give back scripted results.
// fake_bind clears the log and the queues and puts these functions into the bind state; a test
// then queues answers, runs the engine, and reads the log. On the way through, next() records the
// call and takes one answer, and codes() turns that answer into the return value and the two error
// codes. It all rests on this one global, which keeps its content until it is cleared, so binding
// comes before queueing.
FakeAdapter g_fake;

// Gives each verb its own index into the 32 answer queues. A misspelled verb makes at() throw, so
// a typing error in a test shows up at once. A new verb needs an unused number below 32.
int slot(const std::string& verb) {
  static const std::map<std::string, int> slots = {
      {"VER", 0}, {"ALLOCATE", 1}, {"CONFIRM", 2}, {"CONFIRMED", 3}, {"DEALLOC", 4}, {"FLUSH", 5},
      {"GETATTR", 6}, {"PPRCV", 7}, {"RCVIMMD", 8}, {"RCVWAIT", 9}, {"RTS", 10}, {"SENDDATA", 11},
      {"SENDERR", 12}, {"GETXLAT", 13}, {"SYSLIST", 14}, {"TPSTARTED", 15}, {"TPENDED", 16},
      {"TCPINIT", 17}};
  return slots.at(verb);
}

// Logs first and answers second, so failing calls appear in the log too. Each call uses up one
// answer: with a single failure queued, the first call fails and the second succeeds.
FakeAnswer next(const std::string& verb, std::vector<uint8_t> data = {}, uint16_t number = 0) {
  g_fake.calls.push_back(FakeCall{verb, std::move(data), number, {}, {}});
  auto& q = g_fake.answers[slot(verb)];
  if (q.empty()) return FakeAnswer{};
  FakeAnswer a = q.front();
  q.pop_front();
  return a;
}

// The error codes are written only when the result is nonzero; after a success the caller's
// variables keep what they held. Null pointers are skipped.
AdapterResult codes(const FakeAnswer& a, uint16_t* p, uint32_t* s) {
  if (a.result) {
    if (p) *p = a.primary;
    if (s) *s = a.secondary;
  }
  return a.result;
}

extern "C" {
// Uses up a queued answer but ignores its result, so VER cannot be made to fail this way.
AdapterResult f_ver(uint8_t* r) {
  next("VER");
  adapter_fill_version(r);
  return 0;
}
AdapterResult f_xlat(uint16_t, uint8_t*) { return next("GETXLAT").result; }
AdapterResult f_sys(uint32_t, uint8_t*) { return next("SYSLIST").result; }
AdapterResult f_tpstarted(const char*, const char*, uint8_t* tp, uint16_t* p, uint32_t* s) {
  const FakeAnswer a = next("TPSTARTED");
  // The id is eight bytes without a terminator, and is written only on success.
  if (!a.result) std::memcpy(tp, "FAKETPID", 8);
  return codes(a, p, s);
}
AdapterResult f_tpended(const uint8_t*, uint16_t type, uint16_t* p, uint32_t* s) {
  return codes(next("TPENDED", {}, type), p, s);
}
AdapterResult f_allocate(HWND, const uint8_t*, uint16_t, uint16_t, uint16_t, const char*, const char*,
                         const char*, const char* password, const char* user, uint16_t len,
                         const uint8_t* pip, uint32_t* id, uint16_t* p, uint32_t* s) {
  const FakeAnswer a = next("ALLOCATE", std::vector<uint8_t>(pip, pip + len));
  // next() has just appended this call, so back() is its entry. Exactly 10 bytes are read, with no
  // terminator expected; a null pointer leaves the logged field empty.
  if (user) g_fake.calls.back().user.assign(user, user + 10);
  if (password) g_fake.calls.back().password.assign(password, password + 10);
  if (!a.result) *id = 7;
  return codes(a, p, s);
}
AdapterResult f_confirm(const uint8_t*, uint32_t, uint8_t*, uint16_t* p, uint32_t* s) {
  return codes(next("CONFIRM"), p, s);
}
AdapterResult f_confirmed(const uint8_t*, uint32_t, uint16_t* p, uint32_t* s) {
  return codes(next("CONFIRMED"), p, s);
}
AdapterResult f_dealloc(const uint8_t*, uint32_t, uint16_t type, uint16_t* p, uint32_t* s) {
  return codes(next("DEALLOC", {}, type), p, s);
}
AdapterResult f_flush(const uint8_t*, uint32_t, uint16_t* p, uint32_t* s) { return codes(next("FLUSH"), p, s); }
AdapterResult f_getattr(const uint8_t*, uint32_t, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint16_t* p,
                        uint32_t* s) {
  return codes(next("GETATTR"), p, s);
}
AdapterResult f_pprcv(const uint8_t*, uint32_t, uint16_t* p, uint32_t* s) { return codes(next("PPRCV"), p, s); }
// An empty queue must not mean success here as it does for other verbs: the default answer would
// look like a complete record of zero bytes.
AdapterResult f_rcvimmd(const uint8_t*, uint32_t, uint16_t, uint16_t max, uint8_t* buf, uint16_t* len,
                        uint8_t* what, uint8_t* rts, uint16_t* p, uint32_t* s, uint8_t* tb, uint16_t* tl) {
  // With no answer queued there is nothing to receive yet.
  if (g_fake.answers[slot("RCVIMMD")].empty())
    g_fake.answers[slot("RCVIMMD")].push_back(FakeAnswer{kAdVerbFailed, kApNoDataYet});
  const FakeAnswer a = next("RCVIMMD", {}, max);
  // Done before the result is looked at, so a failing receive can deliver trace data as well.
  // Longer data is cut to the buffer size, and the length reported is the cut one.
  if (!a.trace.empty() && tb && tl) {
    std::memcpy(tb, a.trace.data(), std::min<size_t>(a.trace.size(), kAdapterTraceBufferSize));
    *tl = static_cast<uint16_t>(std::min<size_t>(a.trace.size(), kAdapterTraceBufferSize));
  }
  // On failure the data buffer, length, what-received and request-to-send outputs stay untouched.
  if (a.result) return codes(a, p, s);
  // The fake hands over what it was given, even beyond the maximum, so the
  // tests can show the driver refusing it.
  if (!a.data.empty()) std::memcpy(buf, a.data.data(), a.data.size());
  *len = static_cast<uint16_t>(a.data.size());
  *what = a.what;
  *rts = a.rts;
  return 0;
}
AdapterResult f_rcvwait(const uint8_t*, uint32_t, uint16_t, uint16_t, uint8_t*, uint16_t*, uint8_t*,
                        uint8_t*, uint16_t* p, uint32_t* s) {
  return codes(next("RCVWAIT"), p, s);
}
AdapterResult f_rts(const uint8_t*, uint32_t, uint16_t* p, uint32_t* s) { return codes(next("RTS"), p, s); }
AdapterResult f_send(const uint8_t*, uint32_t, uint16_t len, const uint8_t* data, uint8_t* rts,
                     uint16_t* p, uint32_t* s, uint8_t*, uint16_t*) {
  // A null pointer is logged as no bytes, whatever the length says.
  const FakeAnswer a = next("SENDDATA", data ? std::vector<uint8_t>(data, data + len) : std::vector<uint8_t>{});
  *rts = a.rts;
  return codes(a, p, s);
}
AdapterResult f_senderr(const uint8_t*, uint32_t, uint8_t*, uint16_t* p, uint32_t* s) {
  return codes(next("SENDERR"), p, s);
}
AdapterResult f_tcpinit(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {
  // The return value runs the other way round here: 1 is success and 0 is failure, so the default
  // answer gives 1.
  return next("TCPINIT").result ? 0 : 1;
}
}

}  // namespace

FakeAdapter& fake() { return g_fake; }

void fake_bind(bool tn5250) {
  for (auto& q : g_fake.answers) q.clear();
  g_fake.calls.clear();
  BindState& b = bind_state();
  // Starting from an empty state drops entry points left by an earlier binding, so tcp_init is set
  // only when Telnet is asked for.
  b = BindState{};
  AdapterEntries& e = b.entries;
  e.ver = f_ver;
  e.allocate = f_allocate;
  e.confirm = f_confirm;
  e.confirmed = f_confirmed;
  e.dealloc = f_dealloc;
  e.flush = f_flush;
  e.getattr = f_getattr;
  e.pprcv = f_pprcv;
  e.rcvimmd = f_rcvimmd;
  e.rcvwait = f_rcvwait;
  e.rts = f_rts;
  e.senddata = f_send;
  e.senderr = f_senderr;
  e.getxlat = f_xlat;
  e.syslist = f_sys;
  e.tpstarted = f_tpstarted;
  e.tpended = f_tpended;
  if (tn5250) e.tcp_init = f_tcpinit;
  b.tn5250 = tn5250;
  b.gCommType = tn5250 ? eCOMM_TYP_TN5250 : eCOMM_TYP_DEBUG;
  // The row is looked up by binding id. A test that needs another adapter's row replaces it after
  // this call.
  b.row = FindAdapterEntry(tn5250 ? 50 : 99);
}

void fake_answer(const std::string& verb, FakeAnswer a) { g_fake.answers[slot(verb)].push_back(std::move(a)); }

// Joins the log in call order, as in "VER TPSTARTED ALLOCATE"; with no calls it returns an empty
// string.
std::string fake_verbs() {
  std::string out;
  for (const auto& c : g_fake.calls) out += (out.empty() ? "" : " ") + c.verb;
  return out;
}
