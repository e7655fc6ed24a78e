// Fuzzes the number parser, the DIF/CSV number normaliser and the numeric
// PC-to-host converters. The first bytes choose the field; the rest is the
// number text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert.h"
#include "ftio.h"

namespace {

// The fixed 1 means a converter that asks a question carries on at once, without waiting for a
// user.
int Answer(ft::MsgOwner, ft::MsgIcon, ft::MsgButtons, const std::string&) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The lambda initialises a static, so the services are installed on the first input only and
  // stay for the whole process.
  static bool once = [] {
    ft::Services s = ft::default_services();
    s.message = Answer;  // OK to every question: exercise the clamping paths
    ft::set_services(s);
    ft::program().ProgressWindowOpen = true;
    return true;
  }();
  (void)once;
  ft::FieldDescriptor d;
  static const uint8_t kTypes[] = {ft::kHostBinary, ft::kHostZoned, ft::kHostPacked};
  d.type = kTypes[data[0] % 3];
  d.length = static_cast<uint16_t>(data[1] % 40);
  // The signed cast lets negative digit counts through, -128 to 127; length runs 0 to 39 and
  // decimals 0 to 63. For example, a first byte of 13 gives kHostZoned (13 % 3 = 1) with 3
  // decimals.
  d.digits = static_cast<int16_t>(static_cast<int8_t>(data[2]));
  d.decimals = static_cast<uint16_t>(data[0] >> 2);
  std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

  std::string digits;
  int sign = 0, point = 0;
  if (ft::ParseDecimalText(text, digits, sign, point, '.')) {
    // The point may equal the digit count, but not pass it.
    if (digits.empty() || point < 0 || point > static_cast<int>(digits.size())) __builtin_trap();
  }
  ft::FieldDescriptionEntry e{"F", 2, 65, static_cast<int16_t>(d.decimals)};
  std::string out;
  int n = ft::NormalizeNumericCell(text, out, d, e);
  if (n >= 0 && (static_cast<size_t>(n) != out.size() || out.size() > ft::kMaxCellNumber))
    __builtin_trap();
  std::vector<uint8_t> host(d.length);
  for (ft::PcForm form : {ft::PcForm::Text, ft::PcForm::Dif}) {
    e.length = static_cast<int16_t>(text.size() > 65 ? 65 : text.size());
    int r = ft::NumericFieldToHost(form, e, {text.data(), text.size()}, host, d, 0, 0);
    // A positive result must be the full field length; zero and negative results pass unchecked.
    if (r > 0 && r != d.length) __builtin_trap();
  }
  // The way back reads whatever bytes the Dif pass, the last one, left in host.
  if (ft::ValidDescriptor(d)) {
    std::string pc;
    host.resize(d.length);
    if (d.type == ft::kHostPacked) ft::PackedFieldToPc(d, host.data(), pc, '.');
    if (d.type == ft::kHostZoned) ft::ZonedFieldToPc(d, host.data(), pc, '.');
    if (d.type == ft::kHostBinary) ft::BinaryFieldToPc(d, host.data(), pc, '.');
  }
  return 0;
}
