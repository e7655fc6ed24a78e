// What other parts of the platform (sockets, the broker) hang on the
// message loop: descriptors it waits on when idle, and work it runs each
// time it finds the queue empty.
#pragma once

namespace nbwin::loop {

using ReadyFn = void (*)(int fd, short revents, void* ctx);
using IdleFn = void (*)(void* ctx);

// Watches `fd` for poll() `events` while the loop waits; `fn` runs when
// something arrives. Returns an id for unwatch.
int watch_fd(int fd, short events, ReadyFn fn, void* ctx);
void set_watch_events(int id, short events);
void unwatch(int id);
// Runs `fn` whenever the loop finds its queue empty.
int add_idle(IdleFn fn, void* ctx);
void remove_idle(int id);

// Around a message sent from another process (InSendMessage answers TRUE).
void enter_cross_send();
void leave_cross_send();

// Nothing to retrieve: no posted or input message, no paint, no timer due.
bool queue_idle();

}  // namespace nbwin::loop
