// One display session for a test: nothing subscribed, no ports, every part
// reset, before and after each test. Fixtures that need the whole session
// wired call connect().
#pragma once

#include <gtest/gtest.h>

#include "s5250.h"
#include "session.h"

namespace nbtest {

class SessionTest : public ::testing::Test {
 protected:
  // The configuration given is the model's after the reset.
  static void reset_session(const S5250Config& config = S5250Config{});
  // The session wired as a program wires it, with these program ports.
  static void connect(const SessionPorts* ports = nullptr, void* user = nullptr) {
    session_connect(ports, user);
  }
  void SetUp() override { reset_session(); }
  void TearDown() override { session_disconnect(); }
};

}  // namespace nbtest
