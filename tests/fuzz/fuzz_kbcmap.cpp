// Fuzzes the keyboard map editor's map reader with arbitrary files over a
// small vocabulary, then writes the list back: record names stay within
// their bound, and reading what was written and writing it again gives the
// same text.
#include <cstdint>
#include <string>

#include "kbmapfile.h"

namespace {

struct Texts : kbc::KbcUi {
  std::string text(unsigned id) override {
    switch (id) {
      case 1510: return " Map %s ";
      case 1516: return "; Notes\r\n";
      case 1517: return "; Functions";
      case 1518: return "; Other";
      case 1519: return "; Macros";
      default: return "%s";
    }
  }
  int box(const std::string&, unsigned) override { return 1; }
};

const kbc::Vocabulary& vocabulary() {
  static kbc::Vocabulary v = [] {
    kbc::Vocabulary out;
    out.words = {{"[ENTER]", " Enter"}, {"[PF1]", " F1"}, {"[PF13]", " F13"},
                 {"[RECBKSP]", " Record backspace"}, {"[QUOTE]", " Character \""}, {"LANGUAGE", " Language"}};
    out.keys = {{0x0D, "ENTER"}, {0x10, "SHIFT"}, {0x11, "CTRL"}, {0x70, "F1"}, {0x21, "PAGE UP"}};
    return out;
  }();
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Texts ui;
  kbc::KeyMapDoc doc;
  kbc::CreateFunctionList(vocabulary(), doc);
  const int type = kbc::ReadKeyMapText(vocabulary(), doc, std::string_view(reinterpret_cast<const char*>(data), size), ui);
  if (type != 101 && type != 122 && type != 83) __builtin_trap();
  for (const kbc::FunctionNode& f : doc.nodes) {
    if (f.name.size() > kbc::kNameMax) __builtin_trap();
  }
  const std::string once = kbc::KeyMapText(vocabulary(), doc, type, ui);
  kbc::KeyMapDoc again;
  kbc::CreateFunctionList(vocabulary(), again);
  kbc::ReadKeyMapText(vocabulary(), again, once, ui);
  if (kbc::KeyMapText(vocabulary(), again, type, ui) != once) __builtin_trap();
  return 0;
}
