// Fuzzes what hand-edited hotspot and macro files feed the display
// program: hotspot lines (a line that reads is written back as the same
// entry), the table under additions and removals (it stays walkable and
// within its bound), macro headers and key combinations.
#include <cstdint>
#include <cstring>
#include <string>

#include "hotspot.h"
#include "macro.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string description;
  CheckMacroHeaderLine(input, &description);
  KeyRecord key;
  size_t end = 0;
  if (ParseKeyCombination(input, key, &end) && end > input.size()) __builtin_trap();

  HotspotTable table;
  size_t start = 0;
  int n = 0;
  while (start <= input.size()) {
    size_t stop = input.find('\n', start);
    if (stop == std::string::npos) stop = input.size();
    const std::string line = input.substr(start, stop - start);
    start = stop + 1;
    HotspotEntry e;
    if (!ParseHotspotLine(line, e)) continue;
    const std::string written = HotspotFileLine(e);
    HotspotEntry back;
    if (written.size() <= kHotspotLineMax && (!ParseHotspotLine(written, back) || !(back == e))) __builtin_trap();
    const int mode = static_cast<uint8_t>(line[0]) % 3;
    int index = 0;
    AddHotspot(table, e.text, e.type, e.action, &index, mode);
    if (++n % 4 == 0) RemoveHotspot(table, index);
  }
  if (table.bytes.size() > kHotspotTableMax) __builtin_trap();
  size_t count = 0;
  for (const HotspotEntry& e : HotspotEntries(table)) {
    if (FindHotspot(table, e.text) == 0) __builtin_trap();
    ++count;
  }
  if (count > table.bytes.size()) __builtin_trap();
  return 0;
}
