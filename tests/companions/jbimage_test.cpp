// The button pad's picture loaders against Pillow's reading of the same
// files, the refusals of damaged files, the icon image choice and the pad
// palette.
#include "jbimage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testsupport.h"

namespace {

using jotboard::Dib;
using jotboard::ImageError;
using jotboard::Rgb;

// A file that cannot be opened gives an empty vector, so the parsers' result checks fail rather
// than the read.
std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Expected {
  int w = 0, h = 0;
  std::vector<uint32_t> rgba;  // rows from the top
};

// The text holds width and height, then one hexadecimal word per pixel with red in the top byte
// and alpha in the lowest. An unreadable file leaves the size at 0 x 0, which the size comparison
// catches.
Expected read_pix(const std::string& path) {
  std::ifstream in(path);
  Expected e;
  in >> e.w >> e.h;
  std::string word;
  while (in >> word) e.rgba.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
  return e;
}

// Given to the icon loader as background and expected back for transparent pixels, so both sides
// must use this one value.
const Rgb kFace{192, 192, 192};

// The pictures are made once for the whole suite by a Python script, and the tests share its
// scratch directory. If the script fails, each test of the fixture is skipped with the script's
// output as the reason; the palette and icon choice tests need no pictures and still run.
class Pictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new nbtest::ScratchDir;
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // Error output is merged into the captured text, so `why` can show what the script complained
    // about.
    auto r = nbtest::run_command(std::string(python) + " " + NB_SOURCE_DIR +
                                 "/tests/companions/make_pictures.py " + dir->path + " 2>&1");
    made = r.status == 0;
    why = r.out;
  }
  static void TearDownTestSuite() { delete dir; }
  void SetUp() override {
    if (!made) GTEST_SKIP() << "no Pillow: " << why;
  }
  static std::string path(const std::string& name) { return dir->path + "/" + name; }
  static inline nbtest::ScratchDir* dir = nullptr;
  static inline bool made = false;
  static inline std::string why;
};

// The ASSERT lines leave only this function, so after a size mismatch the calling test goes on to
// its next picture.
void expect_like_pillow(const Dib& dib, const Expected& e, const std::string& what) {
  ASSERT_EQ(dib.width(), e.w) << what;
  ASSERT_EQ(dib.height(), e.h) << what;
  int wrong = 0;
  for (int y = 0; y < e.h; ++y)
    for (int x = 0; x < e.w; ++x) {
      uint32_t v = e.rgba[static_cast<size_t>(y * e.w + x)];
      // 0x0A64C8FF is read as red 10, green 100, blue 200 and alpha 255. Only alpha 0 is replaced
      // by the face colour; other alpha values play no part in the comparison.
      Rgb want{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8)};
      if ((v & 0xFF) == 0) want = kFace;  // transparent: the button face shows
      // The counter moves only on a mismatch: the first three are reported one by one, and the
      // total is checked after the loops.
      if (!(dib.pixel(x, y) == want) && wrong++ < 3)
        ADD_FAILURE() << what << " pixel " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0) << what;
}

TEST_F(Pictures, BitmapsReadAsPillowReadsThem) {
  for (const char* name : {"one.bmp", "four.bmp", "eight.bmp", "true.bmp", "topdown.bmp"}) {
    Dib dib;
    ASSERT_EQ(jotboard::parse_bitmap_file(read_all(path(name)), dib), ImageError::None) << name;
    // The expected rows run from the top, so pixel(x, y) must count y from the top whichever way
    // the file orders its rows.
    expect_like_pillow(dib, read_pix(path(name) + ".pix"), name);
  }
}

TEST_F(Pictures, TheColourTableFollowsTheBitCount) {
  struct Case {
    const char* name;
    int colours;
  } cases[] = {{"one.bmp", 2}, {"four.bmp", 16}, {"eight.bmp", 256}, {"true.bmp", 0}};
  // Up to 8 bits the table is expected to hold 2 to the power of the bit count, so 4 bits give 16
  // entries; true.bmp is expected to have none.
  for (const Case& c : cases) {
    Dib dib;
    ASSERT_EQ(jotboard::parse_bitmap_file(read_all(path(c.name)), dib), ImageError::None);
    EXPECT_EQ(jotboard::dib_colour_table(dib).size(), static_cast<size_t>(c.colours)) << c.name;
  }
}

TEST_F(Pictures, IconsReadAsPillowReadsThemOverTheButtonFace) {
  for (const char* name : {"icon16_4.ico", "icon32_8.ico", "icon48_32.ico", "icon32_1.ico"}) {
    Dib dib;
    ASSERT_EQ(jotboard::parse_icon_file(read_all(path(name)), 24, kFace, dib), ImageError::None) << name;
    expect_like_pillow(dib, read_pix(path(name) + ".pix"), name);
  }
}

TEST_F(Pictures, TheIconImageFollowsTheScreenDepth) {
  std::vector<uint8_t> file = read_all(path("several.ico"));  // 16x16x4, 32x32x8, 48x48x32
  struct Case {
    // The three images differ in width, so the width alone tells which was taken. At 24 and 32
    // bits the 8-bit image is expected, not the 32-bit one; at 8 bits and below, the 4-bit one.
    int screen_bits, width;
  } cases[] = {{24, 32}, {32, 32}, {8, 16}, {4, 16}, {1, 16}};
  for (const Case& c : cases) {
    Dib dib;
    ASSERT_EQ(jotboard::parse_icon_file(file, c.screen_bits, kFace, dib), ImageError::None);
    EXPECT_EQ(dib.width(), c.width) << c.screen_bits << " bits";
  }
}

TEST_F(Pictures, DamagedFilesAreRefused) {
  std::vector<uint8_t> bmp = read_all(path("eight.bmp"));
  std::vector<uint8_t> ico = read_all(path("icon32_8.ico"));
  // Overwrites four bytes, lowest first, as both formats store their numbers. The vector is taken
  // by value, so each case damages a fresh copy.
  auto set32 = [](std::vector<uint8_t> v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
    return v;
  };
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
  };
  // Each case spoils one spot of a good file, so the expected error points at one check. In a
  // bitmap, offset 10 holds the position of the bits, 14 the header size, 18 the width, 22 the
  // height, 30 the compression and 46 the colour count. The height 0x80000001 is a huge negative
  // number when read as signed, and negative means top-down.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ImageError want;
  } bitmaps[] = {
      {"empty", {}, ImageError::TooShort},
      {"not BM", set32(bmp, 0, 0x4D42 + 1), ImageError::NotBitmap},
      {"an OS/2 header", set32(bmp, 14, 12), ImageError::HeaderSize},
      {"a huge width", set32(bmp, 18, 0x7FFFFFFF), ImageError::BadSize},
      {"a huge top-down height", set32(bmp, 22, 0x80000001u), ImageError::BadSize},
      {"a zero width", set32(bmp, 18, 0), ImageError::BadSize},
      {"compressed", set32(bmp, 30, 1), ImageError::BadBitCount},
      {"more colours than the bits hold", set32(bmp, 46, 100000), ImageError::BadColours},
      {"bits offset past the end", set32(bmp, 10, 0xFFFFFF00u), ImageError::Truncated},
      {"bits offset inside the colour table", set32(bmp, 10, 20), ImageError::BadOffset},
      {"a short last row", cut(bmp, bmp.size() - 1), ImageError::Truncated},
      {"a cut colour table", cut(bmp, 60), ImageError::Truncated},
  };
  for (const Case& c : bitmaps) {
    Dib dib;
    EXPECT_EQ(jotboard::parse_bitmap_file(c.bytes, dib), c.want) << c.what;
    // A refused bitmap must also leave no bytes in the result.
    EXPECT_TRUE(c.want == ImageError::None || dib.bytes.empty()) << c.what;
  }
  // The file header takes 6 bytes and the single directory entry 16, so the image starts at 22 and
  // its fields are addressed from there. An icon's stored height covers picture and mask together,
  // so 63 cannot be split into two equal halves.
  Case icons[] = {
      {"short", cut(ico, 60), ImageError::TooShort},
      {"a cursor file", set32(ico, 0, 0x00020000), ImageError::NotIcon},
      {"no images", set32(ico, 4, 0 | (ico[8] << 16) | (ico[9] << 24)), ImageError::NoImage},
      {"image offset past the end", set32(ico, 6 + 12, 0x7FFFFFF0), ImageError::BadOffset},
      {"image size past the end", set32(ico, 6 + 8, 0x7FFFFFF0), ImageError::BadOffset},
      {"mask beyond the image", set32(ico, 6 + 8, static_cast<uint32_t>(ico.size() - 22 - 10)), ImageError::Truncated},
      {"a 24-bit image with a colour table claimed", set32(ico, 22 + 32, 1000), ImageError::BadColours},
      {"an odd double height", set32(ico, 22 + 8, 63), ImageError::BadSize},
  };
  for (const Case& c : icons) {
    Dib dib;
    EXPECT_EQ(jotboard::parse_icon_file(c.bytes, 24, kFace, dib), c.want) << c.what;
  }
}

TEST(PadPalette, MergeAppendsNewColoursAndAveragesNearOnes) {
  jotboard::PadPalette pad = jotboard::default_pad_palette();
  ASSERT_EQ(pad.entries.size(), 20u);
  const Rgb a{10, 100, 200}, near_a{12, 103, 204}, black_ish{1, 1, 1};
  std::vector<Rgb> colours{a};
  jotboard::merge_into_pad_palette(pad, colours);
  // Until `building` is set, a merge must leave the palette as it is.
  EXPECT_EQ(pad.entries.size(), 20u) << "palette building is off";
  pad.building = true;
  jotboard::merge_into_pad_palette(pad, colours);
  ASSERT_EQ(pad.entries.size(), 21u);
  EXPECT_EQ(pad.entries[20], a);
  // A near colour in the second merge moves the entry: (e x 2 + c) / 3.
  colours = {near_a, black_ish};
  jotboard::merge_into_pad_palette(pad, colours);
  EXPECT_EQ(pad.entries.size(), 21u);
  // Worked through, with whole-number division: (20 + 12) / 3 = 10, (200 + 103) / 3 = 101 and (400
  // + 204) / 3 = 201.
  EXPECT_EQ(pad.entries[20], (Rgb{10, 101, 201}));
  // {1, 1, 1} is near the default black, so it is neither appended nor allowed to shift that
  // entry.
  EXPECT_EQ(pad.entries[0], (Rgb{0, 0, 0})) << "the default colours stay";
}

TEST(PadPalette, AFullPaletteTakesNoMoreEntries) {
  jotboard::PadPalette pad = jotboard::default_pad_palette();
  pad.building = true;
  std::vector<Rgb> many;
  // The multipliers are odd, so the 8-bit values repeat only after 256 steps. That offers 256
  // different colours on top of the 20 defaults, more than the expected limit of 256 entries.
  for (int i = 0; i < 400; ++i) many.push_back({static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 31)});
  jotboard::merge_into_pad_palette(pad, many);
  EXPECT_EQ(pad.entries.size(), 256u);
}

TEST(IconChoice, ByScreenDepth) {
  struct Case {
    std::vector<int> bits;
    int screen, want;
  } cases[] = {
      {{4, 8, 32}, 24, 1}, {{8, 4}, 24, 0}, {{1, 4, 8}, 8, 1}, {{1, 4, 8}, 16, 2}, {{4, 8}, 4, 0}, {{8, 4}, 4, 1}, {{8, 1}, 2, 0},
  };
  // `want` is an index into `bits`, not a depth. The last case expects the 8-bit image on a 2-bit
  // screen although a 1-bit one exists, so the rule is not simply the deepest image the screen can
  // show.
  for (const Case& c : cases) EXPECT_EQ(jotboard::choose_icon_image(c.bits, c.screen), c.want);
}

}  // namespace
