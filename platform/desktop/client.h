// A program's side of the desktop broker: the connection, and the calls
// the window, message, atom, memory and clipboard code make when a handle
// or name is the desktop's rather than this program's.
//
// Not connected (unit tests, tools), every call answers "not connected"
// (false, 0 or -1 as stated) and the callers stay in-process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/wire.h"
#include "win/types.h"

namespace nbwin::desktop {

// Joins the desktop, starting the broker under the lock file when none
// runs. `program` is the program's name (instances are counted by it).
bool connect(const std::string& program, HINSTANCE instance);
void disconnect();
bool connected();
uint16_t task();           // 0 when not connected
uint16_t prev_instance();  // another instance of this program, else 0

// ---- top-level windows ----
// A desktop-wide handle for a new top-level window, 0 on failure.
HWND new_window(const std::string& cls, const std::string& title, DWORD style);
void window_gone(HWND hwnd);
// One of our top-level windows changed what others read (its words): the
// mirror follows at once, so nobody who hears of it later reads old words.
void window_changed(HWND hwnd);
bool is_shared(uint16_t handle);  // in the broker's range

struct RemoteWindow {
  uint32_t pid = 0;
  uint16_t task = 0;
  std::string cls, title;
  uint32_t style = 0;
  std::vector<uint8_t> words;
  RECT rect{};
};
// Another program's window; false when there is none of that handle.
bool window_info(HWND hwnd, RemoteWindow& out);
HWND find_window(const char* cls, const char* title);
// Other programs' top-level windows, newest first.
std::vector<HWND> other_windows();

// ---- messages ----
// -1 not connected, 0 no such window, 1 posted.
int post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// A post to another program's task queue (PostAppMessage): as post.
int post_task(uint16_t task, UINT msg, WPARAM wp, LPARAM lp);
// The message loop tells how many posted messages its queue holds, so
// that a post from another program to a full queue fails at the sender.
void queue_length(size_t n);
// Messages whose lParam points into the sender's memory (WM_SETTEXT,
// WM_GETTEXT, WM_CREATE, ...) never cross; WM_WININICHANGE and
// WM_DEVMODECHANGE cross with lParam 0.
// Sends to another program's window and waits, handling messages sent to
// this program meanwhile. False when nobody answered (no such window, the
// program died, or the timeout passed); `result` is then 0.
// `data` goes with an operation that needs more than wp (a title, a
// position, a rectangle).
bool send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, wire::Op op, LRESULT& result,
          const std::vector<uint8_t>& data = {});
// Handles what arrived from the broker (the message loop calls it).
void pump();
int socket_fd();

// ---- atoms ----
ATOM atom_add(const std::string& name);
ATOM atom_find(const std::string& name);
bool atom_delete(ATOM atom);
bool atom_name(ATOM atom, std::string& name);
ATOM register_name(const std::string& name);

// ---- shareable blocks ----
uint16_t block_new(int memfd, uint32_t size, uint16_t flags);
// Answers a descriptor of the block's memory (the caller closes it).
bool block_open(uint16_t handle, int& fd, uint32_t& size, uint16_t& flags);
bool block_resize(uint16_t handle, uint32_t size);
bool block_free(uint16_t handle);

// ---- clipboard ----
bool clip_open(HWND hwnd);
bool clip_close(bool& changed);
bool clip_empty(HWND& old_owner);
bool clip_set(UINT format, uint16_t handle, uint8_t kind);
bool clip_get(UINT format, uint16_t& handle, uint8_t& kind, HWND& owner);
struct ClipState {
  HWND opener = 0;
  bool opened_here = false;
  HWND owner = 0;
  std::vector<UINT> formats;
};
bool clip_state(ClipState& out);

// ---- desktop-wide hooks ----
// A library file directly in the program directory (real paths compared).
bool in_program_dir(const std::string& path);
bool hook_add(int id, const std::string& module, const std::string& name);
bool hook_remove(int id, const std::string& module, const std::string& name);

// ---- shared segments ----
// A segment this program created: the broker removes it when it ends.
void segment_used(const std::string& shm_name);

// ---- tasks ----
using TaskExitFn = void (*)(uint16_t task, void* user);
int on_task_exit(TaskExitFn fn, void* user);
void off_task_exit(int id);

}  // namespace nbwin::desktop
