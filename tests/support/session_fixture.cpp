/*
 * Disconnects first, then stores the configuration before session_reset() runs.
 */
#include "session_fixture.h"

namespace nbtest {

void SessionTest::reset_session(const S5250Config& config) {
  session_disconnect();
  s5250_model().config = config;
  session_reset();
}

}  // namespace nbtest
