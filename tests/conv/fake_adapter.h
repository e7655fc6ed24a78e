// A scripted adapter for the conversation tests: every entry point logs its
// call and answers from a queue of canned answers (success when empty).
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "adapter.h"

struct FakeAnswer {
  // Answers are written as {result, primary, secondary, ...}, most giving
  // only their first fields: the rest keep these defaults.
  FakeAnswer(AdapterResult r = kAdOk, uint16_t p = 0, uint32_t s = 0, std::vector<uint8_t> d = {},
             uint8_t w = kWrComplete, uint8_t to_send = 0, std::vector<uint8_t> t = {})
      : result(r), primary(p), secondary(s), data(std::move(d)), what(w), rts(to_send), trace(std::move(t)) {}
  AdapterResult result = kAdOk;
  uint16_t primary = 0;
  uint32_t secondary = 0;
  std::vector<uint8_t> data;   // receive: the piece
  uint8_t what = kWrComplete;  // receive: what-received
  uint8_t rts = 0;             // request-to-send indicator
  std::vector<uint8_t> trace;  // copied into the trace buffer
};

struct FakeCall {
  std::string verb;
  std::vector<uint8_t> data;   // send: the bytes; allocate: the PIP
  uint16_t number = 0;         // receive: the maximum; dealloc: the type
  std::vector<uint8_t> user, password;  // allocate: 10 bytes each when given
};

struct FakeAdapter {
  std::deque<FakeAnswer> answers[32];
  std::vector<FakeCall> calls;
};

FakeAdapter& fake();
// Resets the fake and binds its entry points as the session's adapter.
void fake_bind(bool tn5250 = false);
// Queues an answer for one verb ("SENDDATA", "RCVIMMD", "PPRCV", ...).
void fake_answer(const std::string& verb, FakeAnswer a);
// The verbs called so far, separated by blanks.
std::string fake_verbs();
