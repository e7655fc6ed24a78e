// Page layout record: the 100-byte image, validation and PAGELAY.SCH.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "pagelay.h"
#include "testsupport.h"

namespace {

// A valid record whose fields mostly differ from the defaults, so a value landing at the wrong
// offset shows up. A measure keeps whole inches in its high byte and hundredths in its low byte:
// 8.27 becomes 0x081B. The edges are plain pixel counts set by hand, not worked out from the
// margins.
scs::PageLayout sample() {
  scs::PageLayout l = scs::default_layout(false);
  l.page_width = scs::measure(8, 27);
  l.page_height = scs::measure(11, 69);
  l.top_edge = 240;
  l.left_edge = 240;
  l.bottom_edge = 3268;
  l.right_edge = 2241;
  l.chars_per_line = 80;
  l.fitted_chars_per_line = 96;
  l.lines_per_page = 60;
  l.fitted_lines_per_page = 66;
  l.font = {50, 25, 12, 2, {0, 0, 0, 0}};
  l.pitch_family = 0x31;
  l.font_type = 4;
  std::snprintf(l.face.data(), l.face.size(), "%s", "DejaVu Sans Mono");
  return l;
}

TEST(PageLayout, RecordFieldsLieAtTheirOffsetsLittleEndian) {
  auto b = scs::encode_layout(sample());
  struct Field {
    int off;
    int size;
    uint32_t value;
  } fields[] = {{0, 4, 0x081B},  {4, 4, 0x0B45}, {8, 2, 80},    {10, 2, 80},  {16, 2, 240},
                {22, 2, 2241},   {24, 2, 10},    {26, 2, 6},     {28, 2, 80},  {30, 2, 96},
                {32, 2, 60},     {34, 2, 66},    {36, 2, 0},     {40, 2, 50},  {44, 2, 25},
                {48, 2, 12},     {52, 2, 2},     {56, 2, 0},     {96, 1, 0x31}, {98, 2, 4}};
  for (const Field& f : fields) {
    uint32_t v = 0;
    // Building the value from the last byte down makes the byte at the lowest offset the least
    // significant: 1B 08 00 00 at offset 0 reads as 0x081B.
    for (int i = f.size - 1; i >= 0; --i) v = (v << 8) | b[static_cast<size_t>(f.off + i)];
    EXPECT_EQ(v, f.value) << "offset " << f.off;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[64])), "DejaVu Sans Mono");
}

// The two layouts are compared through their encoded bytes, so every byte of the image has to
// survive decoding.
TEST(PageLayout, RoundTrip) {
  scs::PageLayout a = sample(), b;
  auto bytes = scs::encode_layout(a);
  ASSERT_EQ(scs::decode_layout(bytes, b), scs::LayoutStatus::Ok);
  EXPECT_EQ(scs::encode_layout(b), bytes);
}

TEST(PageLayout, ShortOrCorruptRecordsAreRefused) {
  struct Case {
    const char* name;
    int off;
    uint8_t value;
    scs::LayoutStatus want;
  } cases[] = {
      {"hundredths above 99", 8, 100, scs::LayoutStatus::Corrupt},
      {"no lines per page", 32, 0, scs::LayoutStatus::Corrupt},
      {"no characters per line", 28, 0, scs::LayoutStatus::Corrupt},
      {"no cell height", 40, 0, scs::LayoutStatus::Corrupt},
      {"host flag not 0 or 1", 36, 7, scs::LayoutStatus::Corrupt},
      {"page width high word", 2, 1, scs::LayoutStatus::Corrupt},
      {"margins wider than the page", 11, 9, scs::LayoutStatus::Corrupt},
  };
  for (const Case& c : cases) {
    auto bytes = scs::encode_layout(sample());
    bytes[static_cast<size_t>(c.off)] = c.value;
    // Starts with host formatting on while the sample has it off, so a decode that stored the flag
    // before refusing the record would be noticed.
    scs::PageLayout l = scs::default_layout(true);
    EXPECT_EQ(scs::decode_layout(bytes, l), c.want) << c.name;
    EXPECT_EQ(l.host_formatting, 1) << c.name << ": the record was changed";
  }
  auto bytes = scs::encode_layout(sample());
  // Fills all 32 bytes of the face name and leaves no terminating zero.
  for (int i = 64; i < 96; ++i) bytes[static_cast<size_t>(i)] = 'A';
  scs::PageLayout l;
  EXPECT_EQ(scs::decode_layout(bytes, l), scs::LayoutStatus::Corrupt);
  // One byte too few. The unterminated name is still in the buffer, so the length has to be
  // checked before the contents.
  EXPECT_EQ(scs::decode_layout(std::span(bytes.data(), 99), l), scs::LayoutStatus::Short);
}

TEST(PageLayout, FileRoundTripAndFallbacks) {
  nbtest::ScratchDir dir;
  std::string path = dir.path + "/PAGELAY.SCH";
  scs::PageLayout l = scs::default_layout(false);
  EXPECT_EQ(scs::read_layout_file(path, l), scs::LayoutStatus::NoFile);
  ASSERT_EQ(scs::write_layout_file(path, sample()), scs::LayoutStatus::Ok);
  ASSERT_EQ(scs::read_layout_file(path, l), scs::LayoutStatus::Ok);
  EXPECT_EQ(scs::encode_layout(l), scs::encode_layout(sample()));
  {
    // Cuts the file down to three bytes; the refused read must leave the caller's layout as it
    // was.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write("\x10\x00\x00", 3);
  }
  scs::PageLayout kept = scs::default_layout(false);
  EXPECT_EQ(scs::read_layout_file(path, kept), scs::LayoutStatus::Short);
  EXPECT_EQ(scs::encode_layout(kept), scs::encode_layout(scs::default_layout(false)));
}

// 8.50 less two margins of 0.80 is 6.90, and 11.00 less the same is 9.40. Margins of 5.00 on both
// sides exceed the page width, and the result is then 0, not negative.
TEST(PageLayout, PrintableSizeInInches) {
  scs::PageLayout l = scs::default_layout(false);  // 8.50 x 11.00, 0.80 margins
  EXPECT_DOUBLE_EQ(scs::printable_width_in(l), 6.90);
  EXPECT_DOUBLE_EQ(scs::printable_height_in(l), 9.40);
  l.left_margin = scs::measure(5, 0);
  l.right_margin = scs::measure(5, 0);
  EXPECT_EQ(scs::printable_width_in(l), 0.0);
}

}  // namespace
