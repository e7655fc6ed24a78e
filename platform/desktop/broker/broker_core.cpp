// The desktop broker's state and its answers to each packet (the broker
// program nb400desk is the socket loop around it, broker_main.cpp).
//
// It holds what the programs of one desktop share: the directory of
// top-level windows with their class, title, style and window words as
// their programs mirror them; global atoms and registered names; shareable
// blocks (a memfd each, handed to any program that opens the handle); the
// clipboard; desktop-wide hooks. It routes posted and sent messages: a
// sent message waits in the sender until the target program answers, and
// a target that dies answers at once with nothing.
//
// Every peer must run as our user (SO_PEERCRED). A peer that sends a
// malformed packet is dropped, with everything it held.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "desktop/broker/broker_core.h"
#include "desktop/wire.h"

namespace nbdesk {
namespace {

using namespace nbwin::desktop::wire;

// Atom numbers run from here to 0xFFFF, so the table holds at most 0x4000 (16384) names at once.
constexpr uint16_t kFirstAtom = 0xC000;

// A connected peer. add_client fills in only id and fd; the rest comes with its Hello, and until
// then handle_packet accepts no other packet from it. The task number comes from the same pool as
// window and block handles and is 0 when that pool was empty.
struct Client {
  int id = 0;
  int fd = -1;
  pid_t pid = 0;
  uint16_t task = 0;
  uint16_t instance = 0;
  std::string program;
  bool hello = false;
  const QueuePage* queue = nullptr;  // mapped read-only, when the program shared one
  // Only its distance from the page's taken counter matters, so it is never reset and may wrap.
  uint32_t delivered = 0;            // posts sent to it
};

// Room in a program's queue for another post: what it holds plus what is
// on the way must stay under the limit. The page is the peer's to write,
// so its numbers are only trusted to limit posts to that peer.
bool has_room(const Client& c) {
  // Without a page there is no count to go by; the only limit left is try_send_packet failing.
  if (!c.queue) return true;
  uint32_t queued = __atomic_load_n(&c.queue->queued, __ATOMIC_ACQUIRE);
  uint32_t taken = __atomic_load_n(&c.queue->taken, __ATOMIC_ACQUIRE);
  // Unsigned subtraction stays right across the wrap: delivered 3 and taken 0xFFFFFFFE give 5
  // posts on the way.
  uint32_t in_flight = c.delivered - taken;  // wraps as both counters do
  // A taken counter ahead of delivered gives a huge difference; it is cut to the limit, which
  // simply makes the queue count as full.
  if (in_flight > kQueueLimit) in_flight = kQueueLimit;
  // queued is tested alone first because the sum could wrap: 0xFFFFFFFF queued plus 1 on the way
  // would be 0 and look like an empty queue.
  return queued < kQueueLimit && queued + in_flight < kQueueLimit;
}

// The page beside a Hello: a memfd sealed so it cannot shrink under us.
const QueuePage* map_queue_page(int fd) {
  if (fd < 0) return nullptr;
  // Without the shrink seal the peer could truncate the file after the size check, and the next
  // read in has_room would kill the broker with SIGBUS. A refused page does not fail the Hello;
  // the client just goes on without one.
  int seals = fcntl(fd, F_GET_SEALS);
  struct stat sb{};
  if (seals < 0 || !(seals & F_SEAL_SHRINK) || fstat(fd, &sb) != 0 ||
      sb.st_size < static_cast<off_t>(kQueuePageSize))
    return nullptr;
  void* p = mmap(nullptr, kQueuePageSize, PROT_READ, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<const QueuePage*>(p);
}

// Client has no destructor, so drop_client must call this before it erases the record. Clearing
// the pointer makes a second call harmless.
void unmap_queue_page(Client& c) {
  if (c.queue) munmap(const_cast<QueuePage*>(c.queue), kQueuePageSize);
  c.queue = nullptr;
}

// A top-level window as its program last described it. Only the client that made it can change or
// remove it, and it goes when that client goes, so the client field always names a live entry of
// g.clients.
struct Win {
  uint16_t hwnd = 0;
  int client = 0;
  std::string cls, title;
  uint32_t style = 0;
  std::vector<uint8_t> words;
  uint32_t rect[4] = {};  // left, top, right, bottom as the program sent them
  // Creation number, larger for newer windows. WinSet leaves it alone, so WinFind and WinList go
  // by age of creation and not by later activity.
  uint64_t order = 0;
};

// refs is the sum of the counts in holders; whatever changes one must change the other, or
// drop_client takes off the wrong number. A permanent registration adds to neither, and only keeps
// the name once refs falls to 0.
struct Atom {
  std::string name;
  uint32_t refs = 0;
  bool permanent = false;           // a registered message or format name
  std::map<int, uint32_t> holders;  // client -> references it took
};

// A shareable block. The descriptor is the broker's own duplicate and is closed when the record
// goes. The owner may be a client that has left, when the clipboard kept the block; client ids are
// not reused within a session, so notices to it reach nobody.
struct Block {
  int fd = -1;
  uint32_t size = 0;
  uint16_t flags = 0;
  int owner = 0;
};

// A sent message awaiting its answer, keyed by a number the broker makes, since two senders may
// use the same seq. from and seq lead back to the sender's request; to is the one client allowed
// to answer.
struct Pending {
  int from = 0;
  uint32_t seq = 0;
  int to = 0;
};

// A handle of 0 is a promise: the format is offered, and the owner's program supplies the block
// later with another ClipSet.
struct ClipEntry {
  uint16_t format = 0;
  uint16_t handle = 0;
  uint8_t kind = 0;
};

// The opener fields mean something only while open is set. An owner_client of 0 is nobody, as
// client ids start at 1.
struct Clip {
  bool open = false;
  uint16_t opener = 0;
  int opener_client = 0;
  uint16_t owner = 0;
  int owner_client = 0;
  bool changed = false;
  std::vector<ClipEntry> entries;
};

struct Hook {
  int client = 0;
  uint16_t id = 0;
  std::string module, name;
};

// All the shared state sits in one object so that reset can replace it whole. The used table
// covers windows, blocks and tasks together, so a number in use names just one of them.
struct Broker {
  std::map<int, Client> clients;
  int next_client = 1;
  std::map<uint16_t, Win> wins;
  uint64_t next_order = 1;
  std::vector<bool> used = std::vector<bool>(0x10000, false);
  uint32_t next_handle = kSharedFirst;
  std::map<uint16_t, Atom> atoms;
  std::map<uint16_t, Block> blocks;
  std::map<uint32_t, Pending> pending;
  uint32_t next_send = 1;
  Clip clip;
  std::vector<Hook> hooks;
  std::vector<std::string> segments;
};

Broker g;
void (*g_drain)(int) = nullptr;
bool g_draining = false;

// Runs the function given to set_drain, leaving out the client being answered. If that function
// feeds packets back in and one of them is a query that drains too, the flag makes the inner call
// return at once and the query is answered from the state as it stands.
void drain_others(int except) {
  if (!g_drain || g_draining) return;
  g_draining = true;
  g_drain(except);
  g_draining = false;
}

// The search starts after the last handle given out and wraps, so a freed number is not reissued
// until the search comes round to it. With next_handle at kSharedLast, i = 0 tries kSharedLast and
// i = 1 gives (span - 1 + 1) % span = 0, which is kSharedFirst. Returns 0 when every number is
// taken.
uint16_t new_handle() {
  const uint32_t span = kSharedLast - kSharedFirst + 1;
  for (uint32_t i = 0; i < span; ++i) {
    uint32_t h = kSharedFirst + (g.next_handle - kSharedFirst + i) % span;
    if (!g.used[h]) {
      g.used[h] = true;
      g.next_handle = h + 1 > kSharedLast ? kSharedFirst : h + 1;
      return static_cast<uint16_t>(h);
    }
  }
  return 0;
}

void free_handle(uint16_t h) { g.used[h] = false; }

// A client that has left is passed over silently; drop_block relies on this for owners that are
// gone.
void send_to(int client, const Writer& w, int fd = -1) {
  auto it = g.clients.find(client);
  if (it != g.clients.end()) send_packet(it->second.fd, w.data(), fd);
}

// A post into a program's queue; false when the queue is full.
bool deliver_post(int client, uint16_t hwnd, uint16_t msg, uint16_t wp, int64_t lp) {
  auto it = g.clients.find(client);
  if (it == g.clients.end() || !has_room(it->second)) return false;
  Writer d(Kind::DeliverPost, 0);
  d.u16(hwnd).u16(msg).u16(wp).i64(lp);
  // A program that reads nothing must not stop the broker.
  if (!try_send_packet(it->second.fd, d.data())) return false;
  // Counted only after the send worked, or a failed post would take up room in the queue for good.
  ++it->second.delivered;
  return true;
}

// `by` freed it (0: the broker); the owner hears unless it did.
void drop_block(uint16_t h, int by = 0) {
  auto it = g.blocks.find(h);
  if (it == g.blocks.end()) return;
  // clip_free_entries names no one, so an owner hears of its block's end even when its own
  // ClipEmpty caused it.
  if (it->second.owner != by) {
    Writer w(Kind::BlockGone, 0);
    w.u16(h);
    send_to(it->second.owner, w);
  }
  // Programs that opened the block hold descriptors of their own, so their memory stays valid
  // after this.
  close(it->second.fd);
  g.blocks.erase(it);
  free_handle(h);
}

void clip_free_entries() {
  for (const ClipEntry& e : g.clip.entries)
    if (e.handle) drop_block(e.handle);
  g.clip.entries.clear();
}

ClipEntry* clip_find(uint16_t format) {
  for (ClipEntry& e : g.clip.entries)
    if (e.format == format) return &e;
  return nullptr;
}

// The whole list goes out each time, in the order the hooks were added. Clients that have not said
// Hello are skipped, as they get the list along with their Hello reply.
void broadcast_hooks() {
  for (auto& [id, c] : g.clients) {
    if (!c.hello) continue;
    Writer w(Kind::HookList, 0);
    w.u16(static_cast<uint16_t>(g.hooks.size()));
    for (const Hook& h : g.hooks) w.u16(h.id).str(h.module).str(h.name);
    send_packet(c.fd, w.data());
  }
}

// A program left or died: its windows, its atom references, the blocks it
// owned and the hooks it set go; senders waiting on it get their answer.
void drop_client(int id) {
  auto it = g.clients.find(id);
  if (it == g.clients.end()) return;
  // Saved now because the record is erased below, before the TaskExit notices need it.
  uint16_t task = it->second.task;
  unmap_queue_page(it->second);
  close(it->second.fd);
  // Erased before the rest is cleaned up, so that none of the notices sent below goes to the
  // closed descriptor.
  g.clients.erase(it);
  for (auto w = g.wins.begin(); w != g.wins.end();) {
    if (w->second.client == id) {
      free_handle(w->first);
      w = g.wins.erase(w);
    } else {
      ++w;
    }
  }
  for (auto a = g.atoms.begin(); a != g.atoms.end();) {
    auto h = a->second.holders.find(id);
    if (h != a->second.holders.end()) {
      a->second.refs -= std::min(a->second.refs, h->second);
      a->second.holders.erase(h);
    }
    if (a->second.refs == 0 && !a->second.permanent) a = g.atoms.erase(a);
    else ++a;
  }
  // Blocks on the clipboard stay with the clipboard.
  for (auto b = g.blocks.begin(); b != g.blocks.end();) {
    bool on_clip = std::any_of(g.clip.entries.begin(), g.clip.entries.end(),
                               [&](const ClipEntry& e) { return e.handle == b->first; });
    if (b->second.owner == id && !on_clip) {
      uint16_t h = b->first;
      // drop_block erases this entry, so the iterator has to step past it first.
      ++b;
      drop_block(h);
    } else {
      ++b;
    }
  }
  for (auto p = g.pending.begin(); p != g.pending.end();) {
    if (p->second.to == id) {
      // Handled 0 and result 0, the same answer a Send to an unknown window gets, so the sender
      // does not wait for ever.
      Writer w(Kind::SendDone, p->second.seq);
      w.u8(0).i64(0);
      send_to(p->second.from, w);
      p = g.pending.erase(p);
    } else if (p->second.from == id) {
      // The target may still answer later; SendAnswer then finds no entry and ignores it.
      p = g.pending.erase(p);
    } else {
      ++p;
    }
  }
  if (g.clip.open && g.clip.opener_client == id) g.clip.open = false;
  if (g.clip.owner_client == id) {
    g.clip.owner = 0;
    g.clip.owner_client = 0;
    // Promises die with their owner.
    auto& v = g.clip.entries;
    v.erase(std::remove_if(v.begin(), v.end(), [](const ClipEntry& e) { return !e.handle; }),
            v.end());
  }
  size_t before = g.hooks.size();
  g.hooks.erase(std::remove_if(g.hooks.begin(), g.hooks.end(),
                               [&](const Hook& h) { return h.client == id; }),
                g.hooks.end());
  if (g.hooks.size() != before) broadcast_hooks();
  if (task) {
    free_handle(task);
    for (auto& [cid, c] : g.clients) {
      Writer w(Kind::TaskExit, 0);
      w.u16(task);
      send_packet(c.fd, w.data());
    }
  }
}

Win* find_win(uint16_t h) {
  auto it = g.wins.find(h);
  return it == g.wins.end() ? nullptr : &it->second;
}

// Names compare without regard to case, and the spelling first stored is kept. The number is
// written only on a match, so callers set it to 0 beforehand.
Atom* atom_by_name(const std::string& name, uint16_t* number) {
  for (auto& [n, a] : g.atoms)
    if (strcasecmp(a.name.c_str(), name.c_str()) == 0) {
      *number = n;
      return &a;
    }
  return nullptr;
}

uint16_t add_atom(int client, const std::string& name, bool permanent) {
  if (name.empty() || name.size() > kMaxName) return 0;
  uint16_t n = 0;
  Atom* a = atom_by_name(name, &n);
  if (!a) {
    // The counter is wider than an atom number on purpose: a 16-bit one would wrap from 0xFFFF to
    // 0 and the loop would never end on a full table.
    for (uint32_t i = kFirstAtom; i <= 0xFFFF; ++i)
      if (!g.atoms.count(static_cast<uint16_t>(i))) {
        n = static_cast<uint16_t>(i);
        break;
      }
    if (!n) return 0;
    a = &g.atoms[n];
    a->name = name;
  }
  if (permanent) {
    a->permanent = true;
  } else {
    ++a->refs;
    ++a->holders[client];
  }
  return n;
}

void reply(const Client& c, Writer& w) { send_packet(c.fd, w.data()); }

// Returns false to drop the peer (malformed packet).
bool handle_packet(Client& c, const std::vector<uint8_t>& data, int fd) {
  Reader r(data.data(), data.size());
  Writer out(Kind::Reply, r.seq());
  // Ends a case that has a reply. The reply goes out only if the packet was read exactly to its
  // end; otherwise the false result gets the peer dropped without one.
  auto finish = [&]() {
    if (!r.done()) return false;
    reply(c, out);
    return true;
  };
  if (!c.hello && r.kind() != Kind::Hello) return false;
  switch (r.kind()) {
    case Kind::Hello: {
      c.pid = static_cast<pid_t>(r.u32());
      c.program = r.str(kMaxName);
      c.instance = r.u16();
      if (!r.done() || c.hello) return false;
      c.hello = true;
      c.queue = map_queue_page(fd);
      c.task = new_handle();
      // Clients are visited in id order, so the newest other client running the same program wins:
      // with clients 2 and 5 both running it, 5 is reported. Its instance is used, or its task
      // when the instance is 0.
      uint16_t prev = 0;
      for (const auto& [id, o] : g.clients)
        if (id != c.id && o.hello && strcasecmp(o.program.c_str(), c.program.c_str()) == 0)
          prev = o.instance ? o.instance : o.task;
      out.u16(c.task).u16(prev);
      reply(c, out);
      if (!g.hooks.empty()) {
        Writer w(Kind::HookList, 0);
        w.u16(static_cast<uint16_t>(g.hooks.size()));
        for (const Hook& h : g.hooks) w.u16(h.id).str(h.module).str(h.name);
        send_packet(c.fd, w.data());
      }
      return true;
    }
    case Kind::Instances: {
      std::string prog = r.str(kMaxName);
      uint16_t n = 0;
      // The asking client counts as well when it runs that program.
      for (const auto& [id, o] : g.clients)
        if (o.hello && strcasecmp(o.program.c_str(), prog.c_str()) == 0) ++n;
      out.u16(n);
      return finish();
    }
    case Kind::WinNew: {
      Win w;
      w.cls = r.str(kMaxName);
      w.title = r.str(kMaxTitle);
      w.style = r.u32();
      if (!r.done()) return false;
      w.client = c.id;
      w.order = g.next_order++;
      w.hwnd = new_handle();
      if (w.hwnd) g.wins[w.hwnd] = w;
      out.u16(w.hwnd);
      return finish();
    }
    case Kind::WinSet: {
      uint16_t h = r.u16();
      uint32_t style = r.u32();
      std::string title = r.str(kMaxTitle);
      std::vector<uint8_t> words = r.bytes(kMaxWords);
      uint32_t rect[4];
      for (uint32_t& v : rect) v = r.u32();
      // Everything is read into locals before this check, so a malformed packet leaves the window
      // as it was. A window that is unknown or another client's is ignored, and no reply is sent
      // in either case.
      if (!r.done()) return false;
      Win* w = find_win(h);
      if (w && w->client == c.id) {
        w->style = style;
        w->title = title;
        w->words = words;
        std::copy(rect, rect + 4, w->rect);
      }
      return true;
    }
    case Kind::SegmentUsed: {
      std::string name = r.str(kMaxName);
      if (!r.done()) return false;
      // Ours alone: the names programs make, for this user's desktop.
      if (name.rfind("/nb400-", 0) == 0 && name.find('/', 1) == std::string::npos &&
          std::find(g.segments.begin(), g.segments.end(), name) == g.segments.end())
        g.segments.push_back(name);
      return true;
    }
    case Kind::WinGone: {
      uint16_t h = r.u16();
      if (!r.done()) return false;
      Win* w = find_win(h);
      if (w && w->client == c.id) {
        g.wins.erase(h);
        free_handle(h);
      }
      return true;
    }
    case Kind::WinInfo: {
      // Draining comes before the lookup because it may add or erase windows, and a pointer taken
      // earlier could dangle.
      drain_others(c.id);
      uint16_t h = r.u16();
      Win* w = find_win(h);
      if (!w) {
        out.u8(0);
      } else {
        const Client& o = g.clients[w->client];
        out.u8(1).u32(static_cast<uint32_t>(o.pid)).u16(o.task).str(w->cls).str(w->title);
        out.u32(w->style).bytes(w->words);
        for (uint32_t v : w->rect) out.u32(v);
      }
      return finish();
    }
    case Kind::WinFind: {
      drain_others(c.id);
      bool by_class = r.u8() != 0;
      std::string cls = r.str(kMaxName);
      bool by_title = r.u8() != 0;
      std::string title = r.str(kMaxTitle);
      const Win* best = nullptr;
      for (const auto& [h, w] : g.wins) {
        // The asker's own windows never match. With neither flag set, the newest window of any
        // other program is the answer.
        if (w.client == c.id) continue;
        if (by_class && strcasecmp(w.cls.c_str(), cls.c_str()) != 0) continue;
        if (by_title && strcasecmp(w.title.c_str(), title.c_str()) != 0) continue;
        if (!best || w.order > best->order) best = &w;
      }
      out.u16(best ? best->hwnd : 0);
      return finish();
    }
    case Kind::WinList: {
      drain_others(c.id);
      std::vector<const Win*> v;
      for (const auto& [h, w] : g.wins)
        if (w.client != c.id) v.push_back(&w);
      std::sort(v.begin(), v.end(), [](const Win* a, const Win* b) { return a->order > b->order; });
      out.u16(static_cast<uint16_t>(v.size()));
      for (const Win* w : v) out.u16(w->hwnd);
      return finish();
    }
    case Kind::Post: {
      uint16_t h = r.u16();
      uint16_t msg = r.u16();
      uint16_t wp = r.u16();
      int64_t lp = r.i64();
      if (!r.done()) return false;
      bool ok = false;
      if (h == 0xFFFF) {
        // Every window that has room; a full queue fails the broadcast.
        ok = true;
        for (const auto& [wh, w] : g.wins)
          if (w.client != c.id && !deliver_post(w.client, w.hwnd, msg, wp, lp)) ok = false;
      } else if (Win* w = find_win(h)) {
        // Unlike the broadcast, a post to a single window may go back to the caller's own program.
        ok = deliver_post(w->client, h, msg, wp, lp);
      }
      out.u8(ok ? 1 : 0);
      reply(c, out);
      return true;
    }
    case Kind::Send: {
      uint16_t h = r.u16();
      uint16_t msg = r.u16();
      uint16_t wp = r.u16();
      int64_t lp = r.i64();
      uint8_t op = r.u8();
      std::vector<uint8_t> extra;
      bool has_extra = r.more();
      if (has_extra) extra = r.bytes(kMaxOpData);
      if (!r.done()) return false;
      Win* w = find_win(h);
      // Answered at once, since nothing would be delivered that could bring a SendDone later.
      if (!w || w->client == c.id) {
        Writer d(Kind::SendDone, r.seq());
        d.u8(0).i64(0);
        reply(c, d);
        return true;
      }
      uint32_t id = g.next_send++;
      // 0 is skipped when the counter wraps: start_end_session sends with 0, and an answer to that
      // must not match a waiting sender.
      if (!id) id = g.next_send++;
      g.pending[id] = {c.id, r.seq(), w->client};
      Writer d(Kind::DeliverSend, id);
      d.u16(h).u16(msg).u16(wp).i64(lp).u8(op);
      if (has_extra) d.bytes(extra);
      send_to(w->client, d);
      // No reply yet. The sender gets its SendDone from the target's SendAnswer, or from
      // drop_client if the target goes first.
      return true;
    }
    case Kind::PostTask: {
      uint16_t task = r.u16();
      uint16_t msg = r.u16();
      uint16_t wp = r.u16();
      int64_t lp = r.i64();
      if (!r.done()) return false;
      bool ok = false;
      for (const auto& [id, o] : g.clients)
        if (o.hello && task && o.task == task) {
          ok = deliver_post(id, 0, msg, wp, lp);
          break;
        }
      out.u8(ok ? 1 : 0);
      reply(c, out);
      return true;
    }
    case Kind::PeerOpen: {
      uint16_t h = r.u16();
      if (!r.done()) return false;
      Win* w = find_win(h);
      int sv[2] = {-1, -1};
      // In the test below socketpair comes last, so a refused request creates no descriptors to
      // clean up.
      auto owner = w ? g.clients.find(w->client) : g.clients.end();
      if (owner == g.clients.end() || w->client == c.id ||
          socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
        out.u8(0).u16(0);
        reply(c, out);
        return true;
      }
      // The owner first: it is told before anything can arrive from us.
      Writer adopt(Kind::PeerAdopt, 0);
      adopt.u16(c.task);
      bool ok = send_packet(owner->second.fd, adopt.data(), sv[1]);
      // A descriptor sent over a socket arrives as a duplicate, so the broker closes both of its
      // ends whether or not the sends worked. Keeping one would stop the programs from seeing each
      // other hang up.
      close(sv[1]);
      if (ok) {
        out.u8(1).u16(owner->second.task);
        send_packet(c.fd, out.data(), sv[0]);
      } else {
        out.u8(0).u16(0);
        reply(c, out);
      }
      close(sv[0]);
      return true;
    }
    case Kind::SendAnswer: {
      uint8_t handled = r.u8();
      int64_t result = r.i64();
      if (!r.done()) return false;
      // The target answers with the seq of its DeliverSend, which is the broker's own number and
      // not the sender's.
      auto p = g.pending.find(r.seq());
      if (p == g.pending.end() || p->second.to != c.id) return true;  // a sender gave up
      Writer d(Kind::SendDone, p->second.seq);
      d.u8(handled).i64(result);
      send_to(p->second.from, d);
      g.pending.erase(p);
      return true;
    }
    case Kind::AtomAdd:
    case Kind::RegisterName: {
      std::string name = r.str(kMaxName + 1);
      out.u16(add_atom(c.id, name, r.kind() == Kind::RegisterName));
      return finish();
    }
    case Kind::AtomFind: {
      std::string name = r.str(kMaxName + 1);
      uint16_t n = 0;
      atom_by_name(name, &n);
      out.u16(n);
      return finish();
    }
    case Kind::AtomDelete: {
      uint16_t n = r.u16();
      auto it = g.atoms.find(n);
      bool ok = false;
      if (it != g.atoms.end() && it->second.refs > 0) {
        ok = true;
        Atom& a = it->second;
        --a.refs;
        // The reference comes off the deleter's account, else anyone's.
        auto h = a.holders.find(c.id);
        // With holders {3: 1, 5: 2} and refs 3, a delete by client 7 comes off client 3, whose
        // entry goes, and leaves refs 2. The sum still matches when client 5 leaves.
        if (h == a.holders.end()) h = a.holders.begin();
        if (h != a.holders.end() && --h->second == 0) a.holders.erase(h);
        if (a.refs == 0 && !a.permanent) g.atoms.erase(it);
      }
      out.u8(ok ? 1 : 0);
      return finish();
    }
    case Kind::AtomName: {
      uint16_t n = r.u16();
      auto it = g.atoms.find(n);
      if (it == g.atoms.end()) out.u8(0);
      else out.u8(1).str(it->second.name);
      return finish();
    }
    case Kind::BlockNew: {
      uint32_t size = r.u32();
      uint16_t flags = r.u16();
      if (!r.done() || fd < 0) return false;
      uint16_t h = new_handle();
      // The duplicate gives the block a descriptor that lives as long as its record, whatever
      // becomes of the one passed in.
      if (h) g.blocks[h] = {dup(fd), size, flags, c.id};
      out.u16(h);
      reply(c, out);
      return true;
    }
    case Kind::BlockOpen: {
      uint16_t h = r.u16();
      if (!r.done()) return false;
      auto it = g.blocks.find(h);
      if (it == g.blocks.end()) {
        out.u8(0).u32(0).u16(0);
        reply(c, out);
      } else {
        out.u8(1).u32(it->second.size).u16(it->second.flags);
        send_packet(c.fd, out.data(), it->second.fd);
      }
      return true;
    }
    case Kind::BlockResize: {
      uint16_t h = r.u16();
      uint32_t size = r.u32();
      if (!r.done()) return false;
      auto it = g.blocks.find(h);
      // Only the recorded size changes here, which later BlockOpen replies report; the broker does
      // not touch the memory file.
      if (it != g.blocks.end()) it->second.size = size;
      out.u8(it != g.blocks.end() ? 1 : 0);
      reply(c, out);
      return true;
    }
    case Kind::BlockFree: {
      uint16_t h = r.u16();
      if (!r.done()) return false;
      // Looked up before drop_block, which removes the record.
      bool ok = g.blocks.count(h) != 0;
      drop_block(h, c.id);
      out.u8(ok ? 1 : 0);
      reply(c, out);
      return true;
    }
    case Kind::ClipOpen: {
      uint16_t hwnd = r.u16();
      // An open clipboard refuses everyone, even the client that has it open.
      bool ok = !g.clip.open;
      if (ok) {
        g.clip.open = true;
        g.clip.opener = hwnd;
        g.clip.opener_client = c.id;
        g.clip.changed = false;
      }
      out.u8(ok ? 1 : 0);
      return finish();
    }
    case Kind::ClipClose: {
      bool ok = g.clip.open && g.clip.opener_client == c.id;
      // Set only when this opener emptied the clipboard or set a format, so opening it just to
      // read tells nobody.
      bool changed = ok && g.clip.changed;
      if (ok) g.clip.open = false;
      out.u8(ok ? 1 : 0).u8(changed ? 1 : 0);
      if (!r.done()) return false;
      if (changed)
        for (auto& [id, o] : g.clients)
          if (id != c.id && o.hello) send_packet(o.fd, Writer(Kind::ClipChanged, 0).data());
      reply(c, out);
      return true;
    }
    case Kind::ClipEmpty: {
      bool ok = g.clip.open && g.clip.opener_client == c.id;
      uint16_t old = 0;
      if (ok) {
        clip_free_entries();
        // The previous owner is read before it is overwritten, and reported only when it is a
        // different window from the opener. Ownership passes here, not in ClipOpen or ClipSet.
        if (g.clip.owner && g.clip.owner != g.clip.opener) old = g.clip.owner;
        g.clip.owner = g.clip.opener;
        g.clip.owner_client = c.id;
        g.clip.changed = true;
      }
      out.u8(ok ? 1 : 0).u16(old);
      return finish();
    }
    case Kind::ClipSet: {
      uint16_t format = r.u16();
      uint16_t h = r.u16();
      uint8_t kind = r.u8();
      if (!r.done()) return false;
      // The opener sets; so does the owner's program while it renders.
      bool ok = format != 0 && ((g.clip.open && g.clip.opener_client == c.id) ||
                                (g.clip.owner_client == c.id));
      // A handle must name a live block, while 0 is let through as a promise.
      if (ok && h && !g.blocks.count(h)) ok = false;
      if (ok) {
        if (ClipEntry* e = clip_find(format)) {
          // Setting the same handle again must not free the block that is being set.
          if (e->handle && e->handle != h) drop_block(e->handle);
          e->handle = h;
          e->kind = kind;
        } else {
          g.clip.entries.push_back({format, h, kind});
        }
        // An owner that fills in a promise while another program has the clipboard open is not
        // changing its contents, so this does not cause a ClipChanged.
        if (g.clip.open && g.clip.opener_client == c.id) g.clip.changed = true;
      }
      out.u8(ok ? 1 : 0);
      reply(c, out);
      return true;
    }
    case Kind::ClipGet: {
      uint16_t format = r.u16();
      ClipEntry* e = clip_find(format);
      // A found entry with handle 0 tells the caller it is a promise, and the owner window sent
      // with it says whose.
      if (!e) out.u8(0).u16(0).u8(0).u16(0);
      else out.u8(1).u16(e->handle).u8(e->kind).u16(g.clip.owner);
      return finish();
    }
    case Kind::ClipFormats: {
      out.u16(g.clip.open ? g.clip.opener : 0).u8(g.clip.open && g.clip.opener_client == c.id);
      out.u16(g.clip.owner).u16(static_cast<uint16_t>(g.clip.entries.size()));
      for (const ClipEntry& e : g.clip.entries) out.u16(e.format);
      return finish();
    }
    case Kind::HookAdd:
    case Kind::HookRemove: {
      uint16_t id = r.u16();
      std::string module = r.str(4096);
      std::string name = r.str(kMaxName);
      if (!r.done()) return false;
      if (r.kind() == Kind::HookAdd) {
        g.hooks.push_back({c.id, id, module, name});
      } else {
        // All four fields must match, and one entry goes per request, so a hook added twice needs
        // two removals. The reply is 1 whether or not one was found.
        auto it = std::find_if(g.hooks.begin(), g.hooks.end(), [&](const Hook& h) {
          return h.client == c.id && h.id == id && h.module == module && h.name == name;
        });
        if (it != g.hooks.end()) g.hooks.erase(it);
      }
      // Everyone hears before the caller does: it may go on to talk to
      // them directly.
      broadcast_hooks();
      out.u8(1);
      reply(c, out);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// A signal ends the desktop session: the oldest program runs it.
void set_drain(void (*fn)(int)) { g_drain = fn; }

void start_end_session() {
  for (auto& [id, c] : g.clients) {
    // The map is ordered by id and ids only grow, so the first client past this test is the oldest
    // one that has said Hello.
    if (!c.hello) continue;
    Writer d(Kind::DeliverSend, 0);
    d.u16(0).u16(0).u16(0).i64(0).u8(static_cast<uint8_t>(Op::EndSession));
    send_packet(c.fd, d.data());
    return;
  }
}

// The broker owns the descriptor from here on, and drop_client closes it.
int add_client(int fd) {
  Client c;
  c.id = g.next_client++;
  c.fd = fd;
  g.clients[c.id] = c;
  return c.id;
}

// Unlinking removes only the names; programs that still have a segment mapped keep its memory.
void remove_segments() {
  for (const std::string& n : g.segments) shm_unlink(n.c_str());
  g.segments.clear();
}

// False means the client is unknown or sent a malformed packet. The client is not dropped here;
// that is left to the caller, through drop.
bool packet(int client, const std::vector<uint8_t>& data, int fd) {
  auto it = g.clients.find(client);
  if (it == g.clients.end()) return false;
  return handle_packet(it->second, data, fd);
}

void drop(int client) { drop_client(client); }

// A copy, so the caller can drop clients while walking it; has tells whether a later entry is
// still there.
std::vector<std::pair<int, int>> clients() {
  std::vector<std::pair<int, int>> v;
  for (const auto& [id, c] : g.clients) v.emplace_back(id, c.fd);
  return v;
}

bool has(int client) { return g.clients.count(client) != 0; }

void reset() {
  while (!g.clients.empty()) drop_client(g.clients.begin()->first);
  // Dropping the clients freed their other blocks, so those left are the ones the clipboard kept.
  // The fresh Broker also forgets the segment names without unlinking them, so remove_segments has
  // to run first if they are to go.
  for (auto& [h, b] : g.blocks) close(b.fd);
  g = Broker{};
}



}  // namespace nbdesk
