// What a display session tells the rest of the program, and what it asks.
//
// Outputs are events named by what happened. Each consumer (painter, DDE,
// HLLAPI, macros, the PC file service, the conversation driver) subscribes
// itself; an event nobody subscribed to simply happens.
//
// Questions go through ports: one const table and a user pointer, connected
// by one call (s5250_connect_ports). Every entry of a table starts as the
// answer "not available", so a program fills in only what it has and the
// engine calls every entry without checking it first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One event and its subscribers, called in the order they subscribed. A
// handler subscribed twice with the same user pointer is called once. A
// handler may subscribe or unsubscribe while the event runs.
template <class... Args>
class S5250Event {
 public:
  using Handler = void (*)(void* user, Args... args);

  void subscribe(Handler handler, void* user = nullptr) {
    for (const Subscriber& s : subscribers_) {
      if (s.handler == handler && s.user == user) return;
    }
    subscribers_.push_back({handler, user});
  }
  void unsubscribe(Handler handler, void* user = nullptr) {
    std::erase_if(subscribers_, [&](const Subscriber& s) {
      return s.handler == handler && s.user == user;
    });
  }
  void clear() { subscribers_.clear(); }
  bool has_subscribers() const { return !subscribers_.empty(); }

  void operator()(Args... args) const {
    for (size_t i = 0; i < subscribers_.size(); ++i) {
      const Subscriber s = subscribers_[i];
      s.handler(s.user, args...);
    }
  }

 private:
  struct Subscriber {
    Handler handler;
    void* user;
  };
  std::vector<Subscriber> subscribers_;
};

// Rows of the screen a change touched, 1-based and inclusive.
struct S5250Damage {
  int first_row = 1;
  int last_row = 1;
};

struct S5250Events {
  // A host record changed the screen; sent whether or not the window shows
  // it (DDE links, HLLAPI, macros).
  S5250Event<const S5250Damage&> screen_changed;
  // The window should show the screen now (the painter); cursor_moved follows.
  S5250Event<const S5250Damage&> repaint_due;
  S5250Event<> status_changed;           // the status line needs drawing
  S5250Event<> cursor_moved;             // the cursor needs drawing where it is
  S5250Event<bool> keyboard_state_changed;  // inhibited or not, after a record
  S5250Event<> alarm;                    // the host sounded the alarm
  S5250Event<> screen_widening;          // before Clear Unit Alternate widens the screen
  S5250Event<> geometry_changed;         // after a record that changed the geometry
  // Clear Unit: the screen is now rows x columns and empty.
  S5250Event<int, int> unit_cleared;
  S5250Event<> format_cleared;           // Clear Format Table
  S5250Event<int, int> cell_attributes_erased;  // Erase To Address, cells [from, to)
  S5250Event<> end_requested;            // the record header carried the TERM flag
  // A record the session cannot take: the kind and text number of the
  // communication error; the conversation ends.
  S5250Event<int, int> fault;
  S5250Event<> autoplay_requested;       // a record arrived while communication text showed
  S5250Event<> comm_message_due;         // the communication message should show
  S5250Event<> marker_screen_seen;       // the marker screen is showing
  S5250Event<> record_ended;             // a host record has been interpreted

  void clear_all() {
    screen_changed.clear();
    repaint_due.clear();
    status_changed.clear();
    cursor_moved.clear();
    keyboard_state_changed.clear();
    alarm.clear();
    screen_widening.clear();
    geometry_changed.clear();
    unit_cleared.clear();
    format_cleared.clear();
    cell_attributes_erased.clear();
    end_requested.clear();
    fault.clear();
    autoplay_requested.clear();
    comm_message_due.clear();
    marker_screen_seen.clear();
    record_ended.clear();
  }
};

// The answers "not available".
namespace s5250_unavailable {
inline bool no(void*) { return false; }
inline int no_text_fields(void*, std::span<const uint8_t>) { return 7; }  // class or type not valid
inline std::optional<unsigned> no_launcher(void*, const char*) { return std::nullopt; }
inline const char* no_text(void*) { return nullptr; }
inline std::span<const uint8_t> no_rcdata(void*, const char*) { return {}; }
}  // namespace s5250_unavailable

struct S5250Ports {
  // The session window.
  bool (*is_iconic)(void* user) = &s5250_unavailable::no;
  bool (*has_window)(void* user) = &s5250_unavailable::no;
  // Text-assist mode: whether it is on, and the text structured field with
  // the rest of the record's data (0 or an error number).
  bool (*text_mode_on)(void* user) = &s5250_unavailable::no;
  int (*parse_text_fields)(void* user, std::span<const uint8_t> from_field) =
      &s5250_unavailable::no_text_fields;
  // The keyboard holds an operator record to send.
  bool (*operator_record_queued)(void* user) = &s5250_unavailable::no;
  // The screen's repaint is held back (the PC file service is running).
  bool (*repaint_held)(void* user) = &s5250_unavailable::no;
  // Typed keys are held back a while (the marker screen's stamp, the PC file
  // service running).
  bool (*keys_held)(void* user) = &s5250_unavailable::no;
  // Starts a program by command line; the WinExec-style result (below 32 =
  // failure), or nothing when the session has no launcher.
  std::optional<unsigned> (*win_exec)(void* user, const char* command_line) =
      &s5250_unavailable::no_launcher;
  // The language text the marker screen is compared with (nullptr: no check).
  const char* (*marker_screen_text)(void* user) = &s5250_unavailable::no_text;
  // The RCDATA table of this name, as bytes (empty: none).
  std::span<const uint8_t> (*load_rcdata)(void* user, const char* name) =
      &s5250_unavailable::no_rcdata;
};
