// The desktop broker's state and packet handling, apart from its socket
// loop, so that a fuzz target can feed it packets.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace nbdesk {

// A connected peer (its credentials already checked); answers its id.
int add_client(int fd);
// Handles one packet of `client` (`fd` beside it, or -1, stays the
// caller's); false when the packet is malformed and the peer must go.
bool packet(int client, const std::vector<uint8_t>& data, int fd);
// The peer left or died: everything it held goes.
void drop(int client);
bool has(int client);
std::vector<std::pair<int, int>> clients();  // id, socket
// Handles whatever the other peers have already sent (the socket loop
// gives it): a read of the window directory must see the mirror updates a
// program made before it answered the reader directly.
void set_drain(void (*fn)(int except_client));
// A signal asked for the end of the desktop session.
void start_end_session();
// The shared segments the programs made, removed as the broker ends.
void remove_segments();
// Back to nothing (fuzzing): every peer dropped, every block closed.
void reset();

}  // namespace nbdesk
