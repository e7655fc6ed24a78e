// The session's events and ports: who hears what after a host record, and
// the order and safety of subscriber lists.
#include <string>
#include <vector>

#include "engine_test_util.h"

namespace enginetest {
namespace {

class Events : public EngineTest {};

std::vector<std::string>& heard() {
  static std::vector<std::string> h;
  return h;
}

TEST_F(Events, SubscribersRunInOrderOnceEachAndMayLeaveWhileCalled) {
  heard().clear();
  S5250Event<int> e;
  static S5250Event<int>* self;
  self = &e;
  auto a = [](void* user, int v) {
    heard().push_back(static_cast<const char*>(user) + std::to_string(v));
  };
  auto leaver = [](void*, int v) {
    heard().push_back("leaver" + std::to_string(v));
    self->clear();  // drops everyone, itself included, while the event runs
  };
  char first[] = "a", second[] = "b";
  e.subscribe(a, first);
  e.subscribe(a, first);  // the same pair again: still called once
  e.subscribe(a, second);
  e.subscribe(leaver);
  e(1);
  e(2);
  EXPECT_EQ(heard(), (std::vector<std::string>{"a1", "b1", "leaver1"}));
  e.subscribe(a, first);
  e.unsubscribe(a, first);
  e(3);
  EXPECT_EQ(heard().size(), 3u);
}

// A record that changes the screen of an iconic window: the model's
// listeners hear of it, the painter is held back until the window shows.
TEST_F(Events, ScreenChangesReachListenersWhileTheRepaintWaitsForTheWindow) {
  static int changed, repaints, cursors, ended;
  changed = repaints = cursors = ended = 0;
  static bool iconic;
  iconic = true;
  static const S5250Ports ports = {.is_iconic = [](void*) { return iconic; }};
  s5250_connect_ports(&ports, nullptr);
  S5250Events& ev = s5250_events();
  ev.screen_changed.subscribe([](void*, const S5250Damage& d) {
    ++changed;
    EXPECT_EQ(d.first_row, 1);
  });
  ev.repaint_due.subscribe([](void*, const S5250Damage&) { ++repaints; });
  ev.cursor_moved.subscribe([](void*) { ++cursors; });
  ev.record_ended.subscribe([](void*) { ++ended; });

  const Bytes wtd = record(kOpPut, hex("0440 0411 0000 110101 c1"));
  feed(wtd);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(repaints, 0);
  EXPECT_TRUE(s5250_model().screen_changed) << "still to be shown";
  iconic = false;
  feed(wtd);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(cursors, 1);
  EXPECT_FALSE(s5250_model().screen_changed);
  EXPECT_EQ(ended, 2);
}

// Listeners hear the rows a record changed: from the first to the last row
// whose cells differ, the whole screen for a new geometry or a record that
// changed no cell.
TEST_F(Events, ScreenChangedNamesTheRowsTheRecordChanged) {
  static S5250Damage got;
  s5250_events().screen_changed.subscribe([](void*, const S5250Damage& d) { got = d; });
  s5250_model().config.device_caps = kCapWide;
  feed(record(kOpPut, hex("0440")));  // 24 x 80, empty
  struct Case {
    const char* record;
    int first, last;
  } cases[] = {
      {"0411 0000 110501 c1", 5, 5},              // one character on row 5
      {"0411 0000 110301 c2 110a10 c3", 3, 10},   // rows 3 and 10
      {"0411 0000 110501 c1", 1, 25},             // the same character again: no cell changed
      {"0411 0000 111401 20 c4", 20, 20},         // an attribute byte and a character
      {"0440 0411 0000 110201 c5", 2, 20},        // cleared: rows 2 to 20 differ
      {"0420 00 0411 0000 110101 c6", 1, 28},     // the wide screen: a new geometry
  };
  for (const Case& c : cases) {
    got = {};
    feed(record(kOpPut, hex(c.record)));
    EXPECT_EQ(got.first_row, c.first) << c.record;
    EXPECT_EQ(got.last_row, c.last) << c.record;
  }
}

// With nothing connected every port answers "not available".
TEST_F(Events, UnconnectedPortsAnswerNotAvailable) {
  const S5250Connection& c = s5250_connection();
  EXPECT_FALSE(s5250_ports_connected());
  EXPECT_FALSE(c.ports->is_iconic(c.user));
  EXPECT_FALSE(c.ports->text_mode_on(c.user));
  EXPECT_EQ(c.ports->parse_text_fields(c.user, {}), static_cast<int>(S5250Error::SfClassType));
  EXPECT_FALSE(c.ports->win_exec(c.user, "dir").has_value());
  EXPECT_EQ(c.ports->marker_screen_text(c.user), nullptr);
  EXPECT_TRUE(c.ports->load_rcdata(c.user, "ERROR").empty());
}

}  // namespace
}  // namespace enginetest
