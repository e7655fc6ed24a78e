// The TN5250 byte layer without sockets: what the adapter answers to a
// host's negotiation, how received chunks become record pieces, outbound
// framing, and the parser waiting for buffers instead of dropping data.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tnsession.h"

using Bytes = std::vector<uint8_t>;

namespace {

// A session with its pools and no socket.
struct Bench {
  // Tests act on this session directly: feed() runs received bytes through the parser, then
  // replies() and pieces() empty the two queues it fills. Nothing pumps the event queue, so posted
  // events stay there to be looked at.
  tn::Session s;
  explicit Bench(uint16_t buffer_size = 256, uint16_t count = 8) {
    tn::lib().settings = tn::Settings{buffer_size, count, 32, 30, 23};
    EXPECT_TRUE(tn::build_pools(s));
    s.terminal = "IBM-3179-2";
    tn::build_indexes();
  }
  // One chunk through the parser; false when it stalled.
  bool feed(const Bytes& chunk) {
    // begin_chunk runs once per chunk, while pos marks how far the parser got. It is lost on
    // return, so tests that resume after a stall call parse_bytes themselves.
    tn::begin_chunk(s, chunk);
    uint16_t pos = 0;
    return tn::parse_bytes(s, chunk, pos) == tn::Parse::Done;
  }
  // Every queued negotiation reply, as one byte string; the nodes go back.
  Bytes replies() {
    // The bytes are copied out before the node is given back. Returning nodes is also what lets a
    // parser that ran out of reply buffers go on.
    Bytes out;
    while (!s.neg.queue.empty()) {
      const int n = s.neg.queue.front();
      const tn::Node& node = s.neg.nodes[static_cast<size_t>(n)];
      out.insert(out.end(), node.data.begin(), node.data.begin() + node.length);
      tn::pool_give(s.neg, n);
    }
    return out;
  }
  // Record pieces in order: bytes and whether each ends a record.
  std::vector<std::pair<Bytes, bool>> pieces() {
    std::vector<std::pair<Bytes, bool>> out;
    while (!s.recv.queue.empty()) {
      const int n = s.recv.queue.front();
      const tn::Node& node = s.recv.nodes[static_cast<size_t>(n)];
      out.push_back({Bytes(node.data.begin(), node.data.begin() + node.length),
                     (node.flags & tn::kRbEndsRecord) != 0});
      // The parser may still have this node open for the next bytes; forgetting it keeps it from
      // writing into a buffer that is back in the pool.
      if (s.current == n) s.current = -1;
      tn::pool_give(s.recv, n);
    }
    return out;
  }
  bool completion_posted() const {
    for (int i : s.event_queue)
      if (s.events[static_cast<size_t>(i)].code == tn::kEvNegotiated) return true;
    return false;
  }
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes cmd(uint8_t verb, uint8_t opt) { return {255, verb, opt}; }
constexpr uint8_t WILL = 251, WONT = 252, DO = 253, DONT = 254;
constexpr uint8_t BIN = 0, ECHO_ = 1, SGA = 3, TM = 6, TTYPE = 24, EOR_ = 25, NAWS = 31, NEWENV = 39;
const Bytes kTtypeSend = {255, 250, 24, 1, 255, 240};

Bytes is_reply(const std::string& name) {
  Bytes b = {255, 250, 24, 0};
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), {255, 240});
  return b;
}

// A second, simple version of the framing that serves as the reference for tn::frame_record: {1,
// 255} becomes {1, 255, 255, 255, 239}.
Bytes frame(const Bytes& r) {
  Bytes out;
  for (uint8_t b : r) {
    out.push_back(b);
    if (b == 0xFF) out.push_back(0xFF);
  }
  out.insert(out.end(), {255, 239});
  return out;
}

struct NegCase {
  const char* name;
  std::vector<Bytes> chunks;   // what the host sends, chunk by chunk
  Bytes replies;               // everything the adapter answers
  // Bit masks of the options in force on each side. The cases show 0x01 for binary and 0x04 for
  // terminal type, which leaves 0x02 for end of record; so 0x03 is binary with end of record, and
  // 0x07 adds the terminal type.
  uint8_t host_opts, own_opts;
  bool complete;
};

// Each case gets a new Bench, so options agreed in one cannot silence an answer in the next.
// Completion is expected only in the two cases that reach 0x03 for the host and 0x07 for the
// adapter.
TEST(TelnetNegotiation, AnswersEachHostOrderAsTheTableSays) {
  const Bytes ibm_i_options = cat({cmd(DO, EOR_), cmd(WILL, EOR_), cmd(DO, BIN), cmd(WILL, BIN)});
  const Bytes our_options = cat({cmd(WILL, EOR_), cmd(DO, EOR_), cmd(WILL, BIN), cmd(DO, BIN)});
  const std::vector<NegCase> cases = {
      {"IBM i order, step by step",
       {cmd(DO, TTYPE), kTtypeSend, ibm_i_options},
       cat({cmd(WILL, TTYPE), is_reply("IBM-3179-2"), our_options}),
       0x03, 0x07, true},
      {"everything in one segment",
       {cat({cmd(DO, TTYPE), kTtypeSend, ibm_i_options})},
       cat({cmd(WILL, TTYPE), is_reply("IBM-3179-2"), our_options}),
       0x03, 0x07, true},
      {"new-environ and timing mark refused",
       {cat({cmd(DO, NEWENV), cmd(DO, TM)})}, cat({cmd(WONT, NEWENV), cmd(WONT, TM)}), 0, 0, false},
      {"echo refused", {cmd(WILL, ECHO_)}, cmd(DONT, ECHO_), 0, 0, false},
      {"repeated DO BINARY answered once", {cmd(DO, BIN), cmd(DO, BIN)}, cmd(WILL, BIN), 0, 0x01, false},
      {"WONT and DONT of options already off are not answered",
       {cat({cmd(WONT, ECHO_), cmd(DONT, NAWS), cmd(WONT, BIN), cmd(DONT, TTYPE)})}, {}, 0, 0, false},
      {"other options refused", {cat({cmd(DO, NAWS), cmd(WILL, NAWS)})},
       cat({cmd(WONT, NAWS), cmd(DONT, NAWS)}), 0, 0, false},
      {"suppress-go-ahead both ways, then withdrawn",
       {cat({cmd(WILL, SGA), cmd(DO, SGA)}), cat({cmd(WONT, SGA), cmd(DONT, SGA)})},
       cat({cmd(DO, SGA), cmd(WILL, SGA), cmd(DONT, SGA), cmd(WONT, SGA)}), 0, 0, false},
      {"DONT TERMINAL-TYPE clears it, a later DO is answered",
       {cmd(DO, TTYPE), cmd(DONT, TTYPE), cmd(DO, TTYPE)},
       cat({cmd(WILL, TTYPE), cmd(WONT, TTYPE), cmd(WILL, TTYPE)}), 0, 0x04, false},
      {"host drops binary once",
       {cmd(WILL, BIN), cmd(WONT, BIN), cmd(WONT, BIN)}, cat({cmd(DO, BIN), cmd(DONT, BIN)}), 0, 0, false},
      {"other subnegotiations and commands absorbed",
       {cat({Bytes{255, 250, NAWS, 0, 80, 0, 24, 255, 240}, Bytes{255, 241}, Bytes{255, 249},
             Bytes{255, 250, 24, 255, 255, 1, 255, 240}})},
       {}, 0, 0, false},
      {"each SEND answered with one IS", {kTtypeSend, kTtypeSend},
       cat({is_reply("IBM-3179-2"), is_reply("IBM-3179-2")}), 0, 0, false},
  };
  for (const NegCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    Bytes got;
    // Replies are gathered after each chunk and compared as one string, so the first two cases
    // must give equal bytes although one arrives in three chunks and the other in one.
    for (const Bytes& chunk : c.chunks) {
      EXPECT_TRUE(b.feed(chunk));
      const Bytes r = b.replies();
      got.insert(got.end(), r.begin(), r.end());
    }
    EXPECT_EQ(got, c.replies);
    EXPECT_EQ(b.s.host_opts, c.host_opts);
    EXPECT_EQ(b.s.own_opts, c.own_opts);
    EXPECT_EQ(b.completion_posted(), c.complete);
    EXPECT_TRUE(b.pieces().empty()) << "commands are not data";
  }
}

TEST(TelnetNegotiation, MoreRequestsThanReplyBuffersWaitInsteadOfFailing) {
  // Ten requests in one segment; seven reply buffers.
  Bytes burst;
  const uint8_t opts[] = {NAWS, NEWENV, TM, 5, 7, 8, 9, 10, 11, 12};
  for (uint8_t o : opts) burst = cat({burst, cmd(DO, o)});
  burst = cat({burst, frame({0x00, 0x0A, 0x12, 0xA0})});
  Bench b;
  tn::begin_chunk(b.s, burst);
  uint16_t pos = 0;
  EXPECT_EQ(tn::parse_bytes(b.s, burst, pos), tn::Parse::Stalled);
  // Seven requests of 3 bytes fill offsets 0 to 20, and the eighth has IAC at 21, DO at 22 and its
  // option at 23. The option byte stays unread, so the next parse_bytes call answers that request
  // once, with no second begin_chunk.
  EXPECT_EQ(pos, 7 * 3 + 2) << "stops at the option byte of the eighth request";
  Bytes got = b.replies();  // the replies go out, their buffers come back
  EXPECT_EQ(tn::parse_bytes(b.s, burst, pos), tn::Parse::Done);
  got = cat({got, b.replies()});
  Bytes want;
  for (uint8_t o : opts) want = cat({want, cmd(WONT, o)});
  EXPECT_EQ(got, want);
  // The record behind the ten requests must come through whole, showing that the stall cost no
  // data.
  const auto pieces = b.pieces();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].first, (Bytes{0x00, 0x0A, 0x12, 0xA0}));
  EXPECT_TRUE(pieces[0].second);
}

TEST(TelnetNegotiation, CommandsOnlyChunkKeepsItsCopy) {
  Bench b;
  EXPECT_TRUE(b.feed(cmd(DO, TTYPE)));
  EXPECT_TRUE(b.s.commands_only);
  EXPECT_TRUE(b.s.recv_waiting);
  // recv_length tells how much of recv_copy is valid, so the comparison stops there.
  EXPECT_EQ(Bytes(b.s.recv_copy.begin(), b.s.recv_copy.begin() + b.s.recv_length), cmd(DO, TTYPE));
  EXPECT_TRUE(b.feed(frame({1, 2, 3})));
  EXPECT_FALSE(b.s.commands_only);
}

// Random records framed, the stream cut at random places: the pieces put
// back together are the records, and only a record's last piece ends it.
TEST(TelnetRecords, RandomRecordsSurviveAnyCutting) {
  // A fixed seed gives the same records and cuts on each run, so a failing round can be repeated.
  std::mt19937 rng(5250);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<Bytes> records;
    Bytes stream;
    const int count = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < count; ++i) {
      Bytes r(1 + rng() % 300);
      // About a quarter of the bytes are forced to 0xFF, so that cuts often fall inside a doubled
      // byte.
      for (uint8_t& x : r) x = (rng() % 4 == 0) ? 0xFF : static_cast<uint8_t>(rng());
      records.push_back(r);
      stream = cat({stream, frame(r)});
    }
    // Cuts no longer apart than a receive buffer.
    std::vector<Bytes> chunks;
    for (size_t at = 0; at < stream.size();) {
      const size_t n = std::min<size_t>(1 + rng() % 200, stream.size() - at);
      chunks.emplace_back(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
      at += n;
    }
    Bench b(256, 64);
    std::vector<std::pair<Bytes, bool>> pieces;
    for (const Bytes& c : chunks) {
      ASSERT_TRUE(b.feed(c));
      for (auto& p : b.pieces()) pieces.push_back(p);
    }
    // Starts with one empty record and opens another after each ending piece. Three records
    // therefore leave four entries, the last one empty, and it is removed before comparing.
    std::vector<Bytes> rebuilt(1);
    for (const auto& [bytes, ends] : pieces) {
      rebuilt.back().insert(rebuilt.back().end(), bytes.begin(), bytes.end());
      if (ends) rebuilt.emplace_back();
    }
    EXPECT_TRUE(rebuilt.back().empty()) << "the last piece ends the last record";
    rebuilt.pop_back();
    EXPECT_EQ(rebuilt, records);
  }
}

// The end of a chunk closes the open piece without the end flag. If the record's end then comes
// first in the next chunk, an empty piece has to carry the flag, since the earlier piece is
// already queued.
TEST(TelnetRecords, ChunkBoundariesMakePieces) {
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<std::pair<Bytes, bool>> pieces;
  };
  const std::vector<Case> cases = {
      {"one record in three chunks", {{1, 2}, {3, 4}, {5, 255, 239}},
       {{{1, 2}, false}, {{3, 4}, false}, {{5}, true}}},
      {"cut right before IAC EOR gives an empty last piece", {{1, 2, 3}, {255, 239}},
       {{{1, 2, 3}, false}, {{}, true}}},
      {"cut between IAC and EOR", {{1, 2, 255}, {239}}, {{{1, 2}, false}, {{}, true}}},
      {"cut inside a doubled 0xFF", {{1, 255}, {255, 2, 255, 239}}, {{{1}, false}, {{255, 2}, true}}},
      {"two records in one chunk", {{1, 255, 239, 2, 3, 255, 239}}, {{{1}, true}, {{2, 3}, true}}},
      {"end of one record and start of the next", {{1, 2}, {3, 255, 239, 4}, {5, 255, 239}},
       {{{1, 2}, false}, {{3}, true}, {{4}, false}, {{5}, true}}},
      {"commands between records", {{1, 255, 239, 255, 253, 6, 2, 255, 239}},
       {{{1}, true}, {{2}, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    std::vector<std::pair<Bytes, bool>> got;
    // One Bench takes the whole case, because an IAC at the end of a chunk gets its meaning from
    // the first byte of the next.
    for (const Bytes& chunk : c.chunks) {
      ASSERT_TRUE(b.feed(chunk));
      for (auto& p : b.pieces()) got.push_back(p);
    }
    // The case with a command between records leaves a refusal queued; it is drained here and not
    // compared.
    b.replies();
    EXPECT_EQ(got, c.pieces);
  }
}

TEST(TelnetRecords, ParserWaitsForAFreeBufferAndLosesNothing) {
  // Three buffers: the chunk being read would hold one, so two pieces fit.
  Bench b(64, 3);
  // Stands in for the buffer that holds the chunk during a real receive, leaving two for pieces.
  const int chunk_node = tn::pool_take(b.s.recv);
  ASSERT_GE(chunk_node, 0);
  const Bytes chunk = cat({frame({1}), frame({2, 2}), frame({3, 3, 3}), frame({4})});
  tn::begin_chunk(b.s, chunk);
  uint16_t pos = 0;
  std::vector<Bytes> got;
  // The first pass can queue {1} and {2, 2} before it stalls; pieces() frees both buffers and the
  // next pass continues at pos. The limit of ten makes a parser that gets stuck fail the
  // comparison instead of hanging the test.
  for (int guard = 0; guard < 10; ++guard) {
    const tn::Parse r = tn::parse_bytes(b.s, chunk, pos);
    for (auto& [bytes, ends] : b.pieces()) {
      EXPECT_TRUE(ends);
      got.push_back(bytes);
    }
    if (r == tn::Parse::Done) break;
  }
  EXPECT_EQ(got, (std::vector<Bytes>{{1}, {2, 2}, {3, 3, 3}, {4}}));
  EXPECT_TRUE(tn::pool_give(b.s.recv, chunk_node));
  EXPECT_FALSE(tn::pool_give(b.s.recv, chunk_node)) << "a node goes back only once";
  EXPECT_GE(b.s.recv.high, 2u);
}

// The limit counts the record before framing: 27649 plain bytes are refused although their 27651
// framed bytes would be fewer than the 55298 allowed for doubled ones. That figure is 2 * 27648
// plus 2 for the end mark, and a single 0xFF gives 2 + 2 = 4.
TEST(TelnetFraming, LengthLimits) {
  struct Case {
    const char* name;
    size_t length;
    uint8_t fill;
    bool ok;
    size_t framed;
  };
  const Case cases[] = {
      {"the largest record, plain", 27648, 0x40, true, 27650},
      {"one byte more", 27649, 0x40, false, 0},
      {"the largest record, every byte doubled", 27648, 0xFF, true, 55298},
      {"one 0xFF byte more", 27649, 0xFF, false, 0},
      {"empty", 0, 0x40, false, 0},
      {"one byte", 1, 0xFF, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tn::Pool p;
    ASSERT_TRUE(tn::pool_build(p, 1, tn::kSendBufferBytes));
    const Bytes record(c.length, c.fill);
    EXPECT_EQ(tn::frame_record(p.nodes[0], record), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p.nodes[0].length, c.framed);
    const Bytes framed(p.nodes[0].data.begin(), p.nodes[0].data.begin() + p.nodes[0].length);
    EXPECT_EQ(framed, frame(record));
  }
}

// The same node is framed a hundred times with changing lengths, so frame_record must start over
// on each call and leave nothing of a longer record behind.
TEST(TelnetFraming, RandomRecordsRoundTrip) {
  std::mt19937 rng(1205);
  tn::Pool p;
  ASSERT_TRUE(tn::pool_build(p, 1, tn::kSendBufferBytes));
  for (int i = 0; i < 100; ++i) {
    Bytes r(1 + rng() % 5000);
    for (uint8_t& x : r) x = (rng() % 3 == 0) ? 0xFF : static_cast<uint8_t>(rng());
    ASSERT_TRUE(tn::frame_record(p.nodes[0], r));
    const Bytes framed(p.nodes[0].data.begin(), p.nodes[0].data.begin() + p.nodes[0].length);
    // The buffer is as large as the framed record, so one piece holds it all. The largest case is
    // 2 * 5000 + 2 = 10002 bytes, which fits uint16_t.
    Bench b(static_cast<uint16_t>(framed.size()), 4);
    ASSERT_TRUE(b.feed(framed));
    const auto pieces = b.pieces();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].first, r);
    EXPECT_TRUE(pieces[0].second);
  }
}

TEST(TelnetTerminalType, DeviceTypeAndModelOfTheStartupRequest) {
  // Builds the shortest request that holds both fields: four type bytes at offsets 31 to 34 and
  // four model bytes at 35 to 38, 39 bytes in total.
  auto pip = [](Bytes type, Bytes model) {
    Bytes p(39, 0x40);
    std::copy(type.begin(), type.end(), p.begin() + 31);
    std::copy(model.begin(), model.end(), p.begin() + 35);
    return p;
  };
  const Bytes t3196 = {0xF3, 0xF1, 0xF9, 0xF6}, t3179 = {0xF3, 0xF1, 0xF7, 0xF9},
              t3180 = {0xF3, 0xF1, 0xF8, 0xF0}, t3477 = {0xF3, 0xF4, 0xF7, 0xF7};
  const Bytes m0002 = {0xF0, 0xF0, 0xF0, 0xF2}, m0001 = {0xF0, 0xF0, 0xF0, 0xF1};
  // Leading 0x40 bytes of the model do not show up in the name, and neither do the leading zeros
  // of m0002, which becomes a plain 2.
  EXPECT_EQ(tn::terminal_type(pip(t3196, {0x40, 0x40, 0xC1, 0xF1})), "IBM-3196-A1");
  EXPECT_EQ(tn::terminal_type(pip(t3179, m0002)), "IBM-3179-2");
  EXPECT_EQ(tn::terminal_type(pip(t3180, m0002)), "IBM-3180-2");
  EXPECT_EQ(tn::terminal_type(pip(t3477, {0x40, 0x40, 0xC6, 0xC3})), "IBM-3477-FC");
  EXPECT_EQ(tn::terminal_type(pip(t3180, m0001)), "");
  EXPECT_EQ(tn::terminal_type(pip({0xF5, 0xF2, 0xF5, 0xF1}, m0002)), "");
  Bytes shorter = pip(t3179, m0002);
  // With 38 bytes left, the model's last byte at offset 38 is gone.
  shorter.pop_back();
  EXPECT_EQ(tn::terminal_type(shorter), "") << "a request too short for the model";
}

}  // namespace
