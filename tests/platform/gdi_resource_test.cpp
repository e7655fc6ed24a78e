// Bitmaps and icons from a module's resources, and from caller DIBs:
// colour depths, row orders, the icon masks, and resource bytes that lie.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport.h"
#include "win/gdi.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, and bits above the sixteenth are dropped: 0x12345 is stored as 45 23.
void put16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
// Low half first, so a 0x00RRGGBB colour lands in memory as blue, green, red, zero, the RGBQUAD
// order a DIB colour table needs.
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A resource file written entry by entry, as windres lays it out.
struct ResFile {
  Bytes out;
  ResFile() {  // the empty signature entry
    const uint8_t sig[32] = {0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
    out.assign(sig, sig + 32);
  }
  // An empty `name` selects the numeric form, 0xFFFF and then the id; otherwise the characters
  // follow as 16-bit units with a closing zero. Types are numeric here, so entry() passes "" for
  // them.
  void name_field(Bytes& h, int id, const std::string& name) {
    if (name.empty()) {
      put16(h, 0xFFFF);
      put16(h, static_cast<uint32_t>(id));
    } else {
      for (char c : name) put16(h, static_cast<uint8_t>(c));
      put16(h, 0);
    }
  }
  // The header is built apart in `h` because its length is written before it, and that length
  // counts the two size fields, hence the + 8. For "MONO" the type takes 4 bytes and the name 10,
  // padding makes 16, the fixed fields bring 32, and the size written is 40.
  void entry(int type, const std::string& name, int name_id, const Bytes& data) {
    Bytes h;
    name_field(h, type, "");
    name_field(h, name_id, name);
    while ((h.size() + 8) % 4) h.push_back(0);
    put32(h, 0);       // data version
    put16(h, 0x1030);  // memory flags
    put16(h, 0x0409);  // language
    put32(h, 0);       // version
    put32(h, 0);       // characteristics
    // The data length leaves out the padding added behind the data, so an image cut short on
    // purpose still looks short to the loader.
    put32(out, static_cast<uint32_t>(data.size()));
    put32(out, static_cast<uint32_t>(h.size() + 8));
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4) out.push_back(0);
  }
};

// A packed DIB: header, colour table (0x00RRGGBB values), rows bottom-up
// unless `height` is negative. `pixels` are indexes (or colours above 8 bits).
Bytes dib(int width, int height, int bpp, const std::vector<uint32_t>& colors,
          const std::vector<uint32_t>& pixels, int planes = 1, uint32_t compression = 0) {
  // `pixels` starts with the top row whatever the sign of `height`; the sign changes just the
  // order in which rows are stored. The malformed-bitmap test patches these fields by byte offset:
  // width 4, height 8, planes 12, depth 14, compression 16, colours used 32.
  Bytes b;
  put32(b, 40);
  put32(b, static_cast<uint32_t>(width));
  put32(b, static_cast<uint32_t>(height));
  put16(b, static_cast<uint32_t>(planes));
  put16(b, static_cast<uint32_t>(bpp));
  put32(b, compression);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, static_cast<uint32_t>(colors.size()));
  put32(b, 0);
  for (uint32_t c : colors) put32(b, c);
  int rows = height < 0 ? -height : height;
  // Rows are padded to 32 bits: 16 pixels at 4 bits give (64 + 31) / 32 = 2 words, or 8 bytes.
  size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  for (int r = 0; r < rows; ++r) {
    int y = height < 0 ? r : rows - 1 - r;
    Bytes row(stride, 0);
    for (int x = 0; x < width; ++x) {
      uint32_t v = pixels[static_cast<size_t>(y * width + x)];
      if (bpp < 8) {
        size_t bit = static_cast<size_t>(x) * bpp;
        // The leftmost pixel takes the highest bits. At 4 bits, x = 0 is shifted by 4 and x = 1 by
        // 0, so both share byte 0.
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - bpp - bit % 8));
      } else if (bpp == 8) {
        row[static_cast<size_t>(x)] = static_cast<uint8_t>(v);
      } else if (bpp == 24) {
        row[3 * x] = v & 0xFF;
        row[3 * x + 1] = (v >> 8) & 0xFF;
        row[3 * x + 2] = (v >> 16) & 0xFF;
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// An icon image: colour rows then the AND mask rows (1 = transparent).
Bytes icon_image(int n, uint32_t color, bool hole) {
  // Rows are written bottom-up, so the colour half (stored first) holds the
  // pixels of rows n .. 2n - 1; masked pixels are black, as icon editors
  // leave them.
  std::vector<uint32_t> px(static_cast<size_t>(2 * n * n), 1);
  // `y - n` is the row within the visible icon, so a hole blackens its top left quarter, the same
  // pixels the mask marks below.
  for (int y = n; y < 2 * n; ++y)
    for (int x = 0; x < n; ++x)
      if (hole && x < n / 2 && y - n < n / 2) px[static_cast<size_t>(y * n + x)] = 0;
  Bytes b = dib(n, 2 * n, 4, {0, color}, px);
  size_t head = 40 + 8;
  // The header keeps the doubled height, which in an icon counts colour and mask rows together,
  // while the second half of the colour rows is cut off to make room for the mask. For n = 16 that
  // leaves 48 + 8 * 16 = 176 bytes.
  b.resize(head + ((n * 4 + 31) / 32) * 4 * n);  // colour part only
  size_t stride = ((n + 31) / 32) * 4;
  for (int r = 0; r < n; ++r) {
    Bytes row(stride, 0);
    int y = n - 1 - r;
    for (int x = 0; x < n; ++x)
      if (hole && x < n / 2 && y < n / 2) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// Puts the resource file on disk as a library and loads it for the life of the test. `dir` must be
// declared before `prog`, whose initialiser reads its path.
struct Module {
  nbtest::ScratchDir dir;
  nbtest::ScopedProgDir prog{dir.path};
  HINSTANCE inst = 0;
  explicit Module(const ResFile& res) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // LoadLibrary opens the file.
    std::ofstream(dir.path + "/gdires.dll", std::ios::binary)
        .write(reinterpret_cast<const char*>(res.out.data()),
               static_cast<std::streamsize>(res.out.size()));
    inst = LoadLibrary("GDIRES.DLL");
  }
  ~Module() {
    // Values below 32 are error codes rather than handles, so there is nothing to free.
    if (inst >= 32) FreeLibrary(inst);
  }
};

// Reads a bitmap's pixels through a memory DC. Tests keep it in an inner block because the bitmap
// stays selected until the destructor runs, and a selected bitmap cannot be deleted.
struct Probe {
  HDC dc;
  HGDIOBJ old;
  explicit Probe(HBITMAP b) : dc(CreateCompatibleDC(0)), old(SelectObject(dc, b)) {}
  ~Probe() {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
};

// COLORREF keeps red in the low byte, the reverse of the 0x00RRGGBB values used for the DIBs:
// kRed, 0xFF0000, becomes 0x0000FF.
COLORREF ref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

TEST(GdiResource, LoadBitmapAtEachDepth) {
  // 16 x 15, left half red, right half blue, top row green: as a 4-bit,
  // an 8-bit, a 24-bit and a top-down image.
  std::vector<uint32_t> idx, rgb;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 16; ++x) {
      int k = y == 0 ? 2 : (x < 8 ? 0 : 1);
      idx.push_back(static_cast<uint32_t>(k));
      rgb.push_back(k == 0 ? kRed : k == 1 ? kBlue : kGreen);
    }
  ResFile res;
  res.entry(2, "INSMODE", 0, dib(16, 15, 4, {kRed, kBlue, kGreen}, idx));
  res.entry(2, "", 1502, dib(16, 15, 8, {kRed, kBlue, kGreen}, idx));
  res.entry(2, "DEEP", 0, dib(16, 15, 24, {}, rgb));
  res.entry(2, "TOPDOWN", 0, dib(16, -15, 4, {kRed, kBlue, kGreen}, idx));
  std::vector<uint32_t> checker;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) checker.push_back((x + y) % 2);
  res.entry(2, "MONO", 0, dib(4, 4, 1, {0, 0xFFFFFF}, checker));
  Module m(res);
  ASSERT_GE(m.inst, 32);

  // Two names differ in case from the stored ones, so the lookup has to ignore case; 1502 goes
  // through the numeric form.
  for (LPCSTR name : {LPCSTR("insmode"), MAKEINTRESOURCE(1502), LPCSTR("DEEP"), LPCSTR("TopDown")}) {
    HBITMAP b = LoadBitmap(m.inst, name);
    ASSERT_NE(b, 0);
    BITMAP bm{};
    GetObject(b, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    EXPECT_EQ(bm.bmHeight, 15);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    {
      Probe p(b);
      // The green row tells the row order: in an image loaded upside down, (3, 0) would be red and
      // (3, 14) green.
      EXPECT_EQ(p.at(3, 0), ref(kGreen));
      EXPECT_EQ(p.at(3, 14), ref(kRed));
      EXPECT_EQ(p.at(12, 7), ref(kBlue));
    }
    EXPECT_TRUE(DeleteObject(b));
  }
  HBITMAP mono = LoadBitmap(m.inst, "MONO");
  BITMAP bm{};
  GetObject(mono, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1) << "a black and white image stays monochrome";
  {
    Probe p(mono);
    EXPECT_EQ(p.at(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(p.at(1, 0), RGB(255, 255, 255));
  }
  DeleteObject(mono);
  EXPECT_EQ(LoadBitmap(m.inst, "ABSENT"), 0);
}

TEST(GdiResource, MalformedBitmapsAreRefused) {
  std::vector<uint32_t> px(16, 0);
  Bytes good = dib(4, 4, 4, {kRed}, px);
  // Returns a copy of the good image with `width` bytes at `off` overwritten, low byte first, so
  // each patched case differs from a loadable image in one field.
  auto with = [&](size_t off, uint32_t v, int width) {
    Bytes b = good;
    for (int i = 0; i < width; ++i) b[off + i] = (v >> (8 * i)) & 0xFF;
    return b;
  };
  // The good image has 40 bytes of header, 4 of colour table and four 4-byte rows, 60 in all.
  // Cutting at 42 therefore splits the single colour entry, and 17 colours is one more than 4 bits
  // can index.
  struct Case { const char* name; Bytes data; } cases[] = {
      {"empty", {}},
      {"short header", Bytes(good.begin(), good.begin() + 20)},
      {"header size past the data", with(0, 4000, 4)},
      {"zero width", with(4, 0, 4)},
      {"huge width", with(4, 100000, 4)},
      {"zero height", with(8, 0, 4)},
      {"the most negative height", with(8, 0x80000000u, 4)},
      {"a top-down height past the limit", with(8, static_cast<uint32_t>(-40000), 4)},
      {"two planes", with(12, 2, 2)},
      {"three bits", with(14, 3, 2)},
      {"run-length coded", with(16, 2, 4)},
      {"more colours than the depth", with(32, 17, 4)},
      {"rows cut short", Bytes(good.begin(), good.end() - 1)},
      {"table cut short", Bytes(good.begin(), good.begin() + 42)},
  };
  ResFile res;
  for (size_t i = 0; i < std::size(cases); ++i)
    res.entry(2, "", static_cast<int>(100 + i), cases[i].data);
  res.entry(2, "", 99, good);
  Module m(res);
  ASSERT_GE(m.inst, 32);
  // Without this control, a module whose bitmaps all failed to load would pass every check below.
  EXPECT_NE(LoadBitmap(m.inst, MAKEINTRESOURCE(99)), 0) << "the unspoilt image loads";
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(LoadBitmap(m.inst, MAKEINTRESOURCE(100 + i)), 0) << cases[i].name;
}

Bytes group(const std::vector<std::pair<int, int>>& entries) {  // (size, id)
  Bytes g;
  put16(g, 0);
  put16(g, 1);
  put16(g, static_cast<uint32_t>(entries.size()));
  for (auto [n, id] : entries) {
    g.push_back(static_cast<uint8_t>(n));
    g.push_back(static_cast<uint8_t>(n));
    g.push_back(16);
    g.push_back(0);
    put16(g, 1);
    put16(g, 4);
    // The image size is left at zero, yet the icon test expects such a group to load, so the
    // loader must not depend on this field.
    put32(g, 0);
    put16(g, static_cast<uint32_t>(id));
  }
  return g;
}

TEST(GdiResource, IconsPickTheirSizeAndKeepTheScreenWhereMasked) {
  ResFile res;
  res.entry(3, "", 1, icon_image(16, kRed, false));
  // The two images differ in colour, so a drawn pixel reveals which size was picked.
  res.entry(3, "", 2, icon_image(32, kBlue, true));
  res.entry(14, "NIMBOICON", 0, group({{16, 1}, {32, 2}}));
  res.entry(14, "BROKEN", 0, group({{32, 9}}));  // names a missing image
  res.entry(14, "EMPTY", 0, group({}));
  Module m(res);
  ASSERT_GE(m.inst, 32);
  HICON ic = LoadIcon(m.inst, "NimboIcon");
  ASSERT_NE(ic, 0);
  EXPECT_EQ(LoadIcon(m.inst, "NIMBOICON"), ic) << "loaded icons are shared";
  EXPECT_EQ(LoadIcon(m.inst, "BROKEN"), 0);
  EXPECT_EQ(LoadIcon(m.inst, "EMPTY"), 0);

  HDC dc = CreateCompatibleDC(0);
  HBITMAP b = CreateBitmap(40, 40, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  RECT all{0, 0, 40, 40};
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(dc, &all, green);
  // The 32 x 32 icon covers 4 to 35 both ways. Pixel (5, 5) is icon pixel (1, 1), inside the hole,
  // and (30, 30) is (26, 26), which a 16 x 16 image would not reach.
  ASSERT_TRUE(DrawIcon(dc, 4, 4, ic));
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 255, 0)) << "masked quarter shows the screen";
  EXPECT_EQ(GetPixel(dc, 30, 30), RGB(0, 0, 255)) << "the 32 x 32 image was chosen";
  EXPECT_EQ(GetPixel(dc, 37, 37), RGB(0, 255, 0)) << "nothing past the icon";
  EXPECT_EQ(GetPixel(dc, 3, 30), RGB(0, 255, 0));
  // The desktop's own icons.
  HICON hand = LoadIcon(0, IDI_HAND);
  ASSERT_NE(hand, 0);
  FillRect(dc, &all, green);
  DrawIcon(dc, 0, 0, hand);
  EXPECT_EQ(GetPixel(dc, 16, 4), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0));
  for (LPCSTR id : {IDI_APPLICATION, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK})
    EXPECT_NE(LoadIcon(0, id), 0);
  // Destroying a desktop icon reports success but must leave it loaded, since the next LoadIcon
  // has to give the same handle.
  EXPECT_TRUE(DestroyIcon(hand));
  EXPECT_EQ(LoadIcon(0, IDI_HAND), hand);
  SelectObject(dc, old);
  DeleteObject(b);
  DeleteObject(green);
  DeleteDC(dc);
}

TEST(GdiResource, CreateDIBitmapFromCallerMemory) {
  // The colours must directly follow the header, because the calls below cast this struct to a
  // BITMAPINFO.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[2];
  } info{};
  info.h.biSize = sizeof(BITMAPINFOHEADER);
  info.h.biWidth = 3;
  info.h.biHeight = 2;
  info.h.biPlanes = 1;
  info.h.biBitCount = 8;
  info.h.biClrUsed = 2;
  info.colors[0] = {0, 0, 255, 0};  // red
  info.colors[1] = {255, 0, 0, 0};  // blue
  // The fourth byte of each row is padding. Stored bottom-up, the picture reads blue, blue, blue
  // over red, blue, red.
  const uint8_t bits[] = {0, 1, 0, 0, /* bottom row */ 1, 1, 1, 0 /* top row */};
  HDC dc = CreateCompatibleDC(0);
  // A new memory DC is monochrome; selecting a colour bitmap first lets CreateDIBitmap produce a
  // colour one.
  HBITMAP colour = CreateBitmap(1, 1, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, colour);
  HBITMAP b = CreateDIBitmap(dc, &info.h, CBM_INIT, bits,
                             reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
  ASSERT_NE(b, 0);
  {
    Probe p(b);
    EXPECT_EQ(p.at(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(p.at(0, 1), RGB(255, 0, 0));
    EXPECT_EQ(p.at(1, 1), RGB(0, 0, 255));
  }
  // Without CBM_INIT the header alone gives the size, so bits and colour info may be null.
  HBITMAP blank = CreateDIBitmap(dc, &info.h, 0, nullptr, nullptr, DIB_RGB_COLORS);
  BITMAP bm{};
  GetObject(blank, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 3);
  // This height has no positive counterpart in 32 bits, so it must be refused before anything
  // negates it.
  info.h.biHeight = INT32_MIN;
  EXPECT_EQ(CreateDIBitmap(dc, &info.h, CBM_INIT, bits, reinterpret_cast<const BITMAPINFO*>(&info),
                           DIB_RGB_COLORS),
            0);
  // The height is made valid again so that the depth is the one reason left to refuse.
  info.h.biHeight = 2;
  info.h.biBitCount = 7;
  EXPECT_EQ(CreateDIBitmap(dc, &info.h, CBM_INIT, bits, reinterpret_cast<const BITMAPINFO*>(&info),
                           DIB_RGB_COLORS),
            0);
  SelectObject(dc, old);
  for (HBITMAP x : {b, blank, colour}) DeleteObject(x);
  DeleteDC(dc);
}

}  // namespace
