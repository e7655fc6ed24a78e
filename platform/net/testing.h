// Test hooks of the sockets layer: what WSAStartup reports, and how many
// sockets and lookups are still open (leak checks).
#pragma once

#include <cstddef>

#include "win/types.h"

namespace nbwin::net_testing {

// The highest version WSAStartup offers, and an error it fails with (0:
// none). reset() restores 1.1 and no error.
void set_startup(WORD high_version, int error);
void reset();
size_t open_sockets();
size_t pending_lookups();
// Start-ups not yet balanced by WSACleanup.
int startup_count();

}  // namespace nbwin::net_testing
