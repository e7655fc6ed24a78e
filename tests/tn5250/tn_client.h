// A small conversation driver for the TN5250 tests: calls the adapter's
// entry points the way the display does, pumps the window messages that
// carry socket notifications, and gathers record pieces into records.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapter.h"
#include "win/time.h"
#include "win/user.h"

namespace tntest {

using Bytes = std::vector<uint8_t>;

struct Entries {
  PFN_TCPINIT tcp_init;
  PFN_APPCTPSTARTED tpstarted;
  PFN_APPCALLOCATE allocate;
  PFN_APPCRCVIMMD rcvimmd;
  PFN_APPCSENDDATA senddata;
  PFN_APPCRTS rts;
  PFN_APPCDEALLOC dealloc;
};

// A start-up request carrying the device type and model (EBCDIC) where the
// adapter reads them.
inline Bytes startup_request(const char* type = "\xF3\xF1\xF7\xF9", const char* model = "\xF0\xF0\xF0\xF2") {
  Bytes p(60, 0x40);
  std::memcpy(p.data() + 31, type, 4);
  std::memcpy(p.data() + 35, model, 4);
  return p;
}

inline void pump() {
  MSG m;
  for (int i = 0; i < 4; ++i)
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
}

struct Rx {
  AdapterResult result = 0;
  uint16_t primary = 0;
  uint32_t secondary = 0;
  uint8_t what = 0;
  Bytes data;
  Bytes trace;
};

struct Client {
  explicit Client(const Entries& entries) : e(entries) {}
  Entries e;
  uint8_t tp[8] = {};
  uint32_t id = 0;
  Bytes partial;
  std::vector<Bytes> records;
  std::vector<Rx> log;          // every call's answer, data pieces included
  uint16_t max_length = 4096;

  AdapterResult open(const char* host, const Bytes& pip) {
    uint16_t p = 0;
    uint32_t s = 0;
    e.tpstarted(nullptr, "QTN5250", tp, &p, &s);
    return e.allocate(0, tp, 4096, 0, 0, host, "QTN5250", nullptr, nullptr, nullptr,
                      static_cast<uint16_t>(pip.size()), pip.data(), &id, &p, &s);
  }

  Rx receive() {
    Rx r;
    std::vector<uint8_t> buf(max_length ? max_length : 1);
    uint16_t len = 0;
    uint8_t rts = 0;
    uint8_t trace[kAdapterTraceBufferSize] = {};
    uint16_t trace_len = 0;
    r.result = e.rcvimmd(tp, id, kFillLogicalRecord, max_length, buf.data(), &len, &r.what, &rts, &r.primary,
                         &r.secondary, trace, &trace_len);
    r.data.assign(buf.begin(), buf.begin() + len);
    r.trace.assign(trace, trace + trace_len);
    if (r.result == kAdOk && (r.what == kWrComplete || r.what == kWrIncomplete)) {
      partial.insert(partial.end(), r.data.begin(), r.data.end());
      if (r.what == kWrComplete) {
        records.push_back(partial);
        partial.clear();
      }
    }
    log.push_back(r);
    return r;
  }

  // Sends one record, again while the adapter answers "busy".
  Rx send(const Bytes& record, int tries = 1000) {
    Rx r;
    for (int i = 0; i < tries; ++i) {
      uint8_t rts = 0, trace[kAdapterTraceBufferSize];
      uint16_t trace_len = 0;
      r.result = e.senddata(tp, id, static_cast<uint16_t>(record.size()), record.data(), &rts, &r.primary,
                            &r.secondary, trace, &trace_len);
      if (!(r.result == kAdVerbFailed && r.primary == kApBusy)) break;
      pump();
    }
    return r;
  }

  // Receives until `done` holds or a failure (114) comes; false at the
  // deadline.
  bool until(const std::function<bool()>& done, int ms = 5000) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (static_cast<int32_t>(GetTickCount() - end) < 0) {
      if (done()) return true;
      pump();
      const Rx r = receive();
      if (r.result == kAdTcpFailure || r.result == kAdUnknownConversation) return done();
    }
    return done();
  }

  bool until_records(size_t n, int ms = 5000) {
    return until([&] { return records.size() >= n; }, ms);
  }

  // The first failure result in the log, or null.
  const Rx* failure() const {
    for (const Rx& r : log)
      if (r.result == kAdTcpFailure) return &r;
    return nullptr;
  }

  AdapterResult close() {
    uint16_t p = 0;
    uint32_t s = 0;
    return e.dealloc(tp, id, kDeallocNormal, &p, &s);
  }
};

// A read reply: cursor, AID and the given fields (row, column, EBCDIC text).
inline Bytes read_reply(uint8_t row, uint8_t col, uint8_t aid,
                        const std::vector<std::tuple<uint8_t, uint8_t, Bytes>>& fields) {
  Bytes r = {0, 0, 0x12, 0xA0, 0, 0, 0x04, 0, 0, 0x00, row, col, aid};
  for (const auto& [fr, fc, text] : fields) {
    r.insert(r.end(), {0x11, fr, fc});
    r.insert(r.end(), text.begin(), text.end());
  }
  r[0] = static_cast<uint8_t>(r.size() >> 8);
  r[1] = static_cast<uint8_t>(r.size());
  return r;
}

}  // namespace tntest
