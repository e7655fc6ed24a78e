// Fuzzes the DDE server's names, which other programs choose: items and
// topics on any screen content, both geometries. A valid item stays on the
// screen and its answer is bounded; a topic's condition is on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dsp_clip.h"
#include "dsp_dde.h"
#include "s5250.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  S5250Model& m = s5250_model();
  const bool wide = data[0] & 1;
  m.rows = wide ? 28 : 25;
  m.columns = wide ? 132 : 80;
  m.attribute_plane = m.own_plane.data();
  // The screen: the input repeated, every fourth cell hidden by the plane.
  for (int i = 0; i < kS5250PsSize; ++i) {
    m.ps[static_cast<size_t>(i)] = data[static_cast<size_t>(i) % size];
    m.own_plane[static_cast<size_t>(i)] = static_cast<uint8_t>(data[(static_cast<size_t>(i) * 7) % size] & 0x1F);
  }
  // The name in a block of exactly its size, so a read past its end is seen.
  const size_t length = size - 1;
  std::unique_ptr<char[]> block(new char[length + 1]);
  std::memcpy(block.get(), data + 1, length);
  block[length] = 0;
  const char* name = block.get();
  const int cells = (m.rows - 1) * m.columns;
  DdeItem item;
  if (ParseDdeItem(name, item)) {
    if (item.kind == 'R') {
      const int top = item.offset / m.columns, left = item.offset % m.columns;
      if (item.length < 1 || item.decimals < 1 || top + item.length > m.rows - 1 || left + item.decimals > m.columns)
        std::abort();
    } else if (item.kind == 'T' || item.kind == 'N' || item.kind == 'S') {
      if (item.length < 1 || item.offset < 0 || item.offset + item.length > cells) std::abort();
    }
    const std::string text = DdeItemText(item);
    if (text.size() > 2 * static_cast<size_t>(kS5250PsSize) + 64) std::abort();
  }
  const DdeTopic topic = ParseDdeTopic(name);
  if (topic.condition) {
    if (topic.text.empty() || topic.row < 1 || topic.row > 27 || topic.column < 1 || topic.column > 132) std::abort();
    (void)ScreenTextMatches(topic.text.c_str(), topic.row, topic.column);
  }
  if (topic.device < 0 || topic.device > 32) std::abort();
  return 0;
}
