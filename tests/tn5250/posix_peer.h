// The far end of a socket test, on plain POSIX sockets in a file of its
// own (the Windows Sockets names would hide the C library's): a listener on
// 127.0.0.1, accept, write, graceful close and reset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace peer {

// A listener on 127.0.0.1 with a port of the system's choice; -1 on failure.
int listen_loopback(uint16_t* port);
// A port on 127.0.0.1 where nothing listens.
uint16_t closed_port();
// The next connection within `ms`; -1 when none came.
int accept_one(int listen_fd, int ms);
bool write_all(int fd, const void* data, size_t n);
// Bytes read within `ms` (at most `n`); -1 on error, 0 at the end.
long read_some(int fd, void* data, size_t n, int ms);
void close_fd(int fd);
// Closes with a reset instead of the normal end.
void reset_fd(int fd);

}  // namespace peer
