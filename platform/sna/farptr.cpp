// The far-pointer table: 32-bit tokens that stand for buffers in the
// blocks' pointer fields.
#include <map>
#include <mutex>

#include "win/sna.h"

namespace {

struct Entry {
  void* p;
  size_t length;
};
struct Table {
  std::mutex mu;
  std::map<uint32_t, Entry> entries;
  // Token values below 0x00010000, 0 among them, are never handed out, so 0 can mean no pointer.
  uint32_t next = 0x00010000;
};
Table& table() {
  static Table t;
  return t;
}

}  // namespace

uint32_t far_ptr_register(void* p, size_t length) {
  if (!p) return 0;
  Table& t = table();
  std::lock_guard<std::mutex> l(t.mu);
  uint32_t token;
  do {
    token = t.next++;
    // After token 0xFFFFFFFF the counter wraps to 0 and restarts at 0x00010000; the loop then
    // skips tokens still registered.
    if (t.next == 0) t.next = 0x00010000;
  } while (token == 0 || t.entries.count(token));
  t.entries[token] = Entry{p, length};
  return token;
}

void far_ptr_release(uint32_t token) {
  Table& t = table();
  std::lock_guard<std::mutex> l(t.mu);
  t.entries.erase(token);
}

void* far_ptr_resolve(uint32_t token, size_t length) {
  Table& t = table();
  std::lock_guard<std::mutex> l(t.mu);
  auto it = t.entries.find(token);
  // With 256 bytes registered, a request for 256 resolves and one for 257 gives null.
  if (it == t.entries.end() || length > it->second.length) return nullptr;
  return it->second.p;
}
