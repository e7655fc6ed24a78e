// The desktop broker's packets: what programs and the broker say to each
// other over the per-user socket (SOCK_SEQPACKET, one packet per message).
//
// A packet is a 2-byte kind and a 4-byte sequence number, then its fields,
// all little-endian, written and read field by field. Strings are a 2-byte
// length and the bytes. Requests carry the sender's sequence number and the
// answer (kind Reply) repeats it; deliveries from the broker carry 0 or the
// broker's own id. A reader checks every length against what is left and
// treats a short or overlong packet as malformed: the broker drops a peer
// that sends one, a program drops the packet.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace nbwin::desktop::wire {

// Shared handles (top-level windows, shareable blocks) are the broker's,
// from this range up; a connected program hands out its own handles below.
constexpr uint16_t kSharedFirst = 0x8000;
constexpr uint16_t kSharedLast = 0xFFFE;  // 0xFFFF is HWND_BROADCAST
constexpr size_t kMaxPacket = 64 * 1024;
constexpr size_t kMaxWords = 256;  // mirrored window extra bytes
constexpr size_t kMaxName = 255;   // atoms, classes
constexpr size_t kMaxTitle = 1024;

enum class Kind : uint16_t {
  Reply = 1,
  // program -> broker, answered
  Hello = 10,       // pid, program name [+ queue page] -> task, prev instance
  WinNew,           // class, title, style -> hwnd
  WinInfo,          // hwnd -> found, pid, task, class, title, style, words, rect
  WinFind,          // has class, class, has title, title -> hwnd
  WinList,          // -> count, hwnds
  Post,             // hwnd, msg, wp, lp -> ok
  Send,             // hwnd, msg, wp, lp, op[, data] -> (later) SendDone
  AtomAdd,          // name -> atom
  AtomFind,         // name -> atom
  AtomDelete,       // atom -> ok
  AtomName,         // atom -> found, name
  RegisterName,     // name -> number (never deleted)
  BlockNew,         // size, flags + memfd -> handle
  BlockOpen,        // handle -> found, size, flags + memfd
  BlockResize,      // handle, size -> ok
  BlockFree,        // handle -> ok
  ClipOpen,         // hwnd -> ok
  ClipClose,        // -> ok, changed
  ClipEmpty,        // -> ok, old owner
  ClipSet,          // format, handle, kind -> ok
  ClipGet,          // format -> found, handle, kind, owner
  ClipFormats,      // -> opener, owner, count, formats
  HookAdd,          // id, module path, export -> ok
  HookRemove,       // id, module path, export -> ok
  EndSession,       // -> ok (the broker asks every program)
  Instances,        // program name -> count
  PostTask,         // task, msg, wp, lp -> ok
  PeerOpen,         // hwnd -> ok, owner's task + socket to the owner
  // program -> broker, not answered
  WinSet = 60,      // hwnd, style, title, words, rect (4 x 32 bits)
  WinGone,          // hwnd
  SendAnswer,       // broker id, result, handled
  SegmentUsed,      // shm name: removed when the broker ends
  // broker -> program
  SendDone = 80,    // (seq of the Send) handled, result
  DeliverPost,      // hwnd (0: the task's queue), msg, wp, lp
  DeliverSend,      // broker id, hwnd, msg, wp, lp, op[, data]
  TaskExit,         // task
  HookList,         // count, (id, module, export)...
  ClipChanged,      //
  BlockGone,        // handle: a block of yours was freed elsewhere
  PeerAdopt,        // task + socket: a program that sends to you directly
};
// Between two programs the broker introduced (a socket pair of its
// making): DeliverSend carrying the sender's sequence number, and
// SendDone answering it.

// A program's message queue holds this many posted messages.
constexpr uint32_t kQueueLimit = 1024;

// The page a program shares with the broker (sealed against shrinking) so
// that a post to a full queue fails at the sender: the messages in the
// program's queue, and the posts from the broker it has taken so far.
struct QueuePage {
  uint32_t queued;
  uint32_t taken;
};
constexpr size_t kQueuePageSize = 4096;

// Operations a Send asks of the target program besides sending a message.
enum class Op : uint8_t {
  Message = 0,
  ShowWindow,
  EnableWindow,
  SetFocus,
  BringToTop,
  QueryEndSession,  // the broker ends the desktop session
  EndSession,
  SetText,     // data: the new title
  SetPos,      // data: insert-after, x, y, cx, cy, flags
  Invalidate,  // wp: erase; data: has rect, left, top, right, bottom
};

// The largest data an operation carries beside a send.
constexpr size_t kMaxOpData = kMaxTitle + 32;

class Writer {
 public:
  Writer() = default;  // fields alone, no head
  Writer(Kind kind, uint32_t seq) {
    u16(static_cast<uint16_t>(kind));
    u32(seq);
  }
  Writer& u8(uint8_t v) {
    b_.push_back(v);
    return *this;
  }
  Writer& u16(uint16_t v) {
    for (int i = 0; i < 2; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Writer& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Writer& i64(int64_t v) {
    auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) b_.push_back(static_cast<uint8_t>(u >> (8 * i)));
    return *this;
  }
  Writer& str(const std::string& s) {
    size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
    u16(static_cast<uint16_t>(n));
    b_.insert(b_.end(), s.begin(), s.begin() + static_cast<long>(n));
    return *this;
  }
  Writer& bytes(const std::vector<uint8_t>& v) {
    size_t n = v.size() > 0xFFFF ? 0xFFFF : v.size();
    u16(static_cast<uint16_t>(n));
    b_.insert(b_.end(), v.begin(), v.begin() + static_cast<long>(n));
    return *this;
  }
  const std::vector<uint8_t>& data() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {
    kind_ = static_cast<Kind>(u16());
    seq_ = u32();
  }
  // Fields alone, with no kind and sequence number before them.
  Reader(const uint8_t* p, size_t n, bool with_head) : p_(p), n_(n) {
    if (with_head) {
      kind_ = static_cast<Kind>(u16());
      seq_ = u32();
    }
  }
  Kind kind() const { return kind_; }
  uint32_t seq() const { return seq_; }
  bool ok() const { return ok_; }
  // A packet must be read to its end and no further.
  bool done() const { return ok_ && pos_ == n_; }
  bool more() const { return ok_ && pos_ < n_; }

  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  int64_t i64() { return static_cast<int64_t>(take(8)); }
  std::string str(size_t max) {
    size_t n = u16();
    if (!ok_ || n > max || n > n_ - pos_) {
      ok_ = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::vector<uint8_t> bytes(size_t max) {
    std::string s = str(max);
    return std::vector<uint8_t>(s.begin(), s.end());
  }

 private:
  uint64_t take(size_t k) {
    if (!ok_ || k > n_ - pos_) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < k; ++i) v |= static_cast<uint64_t>(p_[pos_ + i]) << (8 * i);
    pos_ += k;
    return v;
  }
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
  Kind kind_{};
  uint32_t seq_ = 0;
};

// One packet with at most one descriptor beside it (SCM_RIGHTS). Both
// return false on a broken connection; recv_packet also on a malformed
// one. A received descriptor is the caller's to close.
bool send_packet(int sock, const std::vector<uint8_t>& data, int fd = -1);
// Without waiting: false also when the peer's socket is full.
bool try_send_packet(int sock, const std::vector<uint8_t>& data);
// `wait_ms` < 0 waits for ever, 0 not at all (false with `would_block`).
bool recv_packet(int sock, std::vector<uint8_t>& data, int& fd, int wait_ms, bool* would_block);

// The folder of the socket and lock file: NB400_DESKTOP_DIR, else
// $XDG_RUNTIME_DIR/nb400, else a "desktop" folder in the per-user folder;
// created mode 0700. Empty when none can be made private.
std::string runtime_dir();

}  // namespace nbwin::desktop::wire
