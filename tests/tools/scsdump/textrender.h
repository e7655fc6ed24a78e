// Test equipment: the smallest text renderer behind the SCS core's renderer
// seam. It follows the line feeds, carriage returns, line distances and form
// feeds of each line's controls and lays the characters out on text pages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pagelay.h"
#include "prtxlate.h"
#include "scs.h"

namespace scstext {

// A page's text lines by line number, in order. Kept as one sorted array:
// lines nearly always arrive top to bottom, so a new one goes at the end.
class Lines {
 public:
  using value_type = std::pair<int, std::string>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  // The text of line n, made empty when there is none yet.
  std::string& operator[](int n);
  void reserve(size_t n) { v_.reserve(n); }
  bool empty() const { return v_.empty(); }
  size_t size() const { return v_.size(); }
  iterator begin() { return v_.begin(); }
  iterator end() { return v_.end(); }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }
  auto rbegin() { return v_.rbegin(); }
  auto rend() { return v_.rend(); }
  auto rbegin() const { return v_.rbegin(); }
  auto rend() const { return v_.rend(); }

 private:
  std::vector<value_type> v_;
};

struct Page {
  int number = 0;
  Lines lines;  // line number -> Windows-1252 text
};

struct Renderer {
  int upi = 72;
  int lpi = 6;
  int page_len = 792;  // units
  int y = 0;           // units from the top of the page
  int x = 1;           // column
  int dist = 12;       // line distance, units
  int page = 1;
  bool touched = false;  // anything drawn or moved on this page
  std::vector<Page> pages;
  // The text line under the print position once looked up (none after
  // the position moved down or to a new page).
  std::string* at = nullptr;
  // Where the parse of a column's control strings stands.
  uint8_t ctl_state = 0;
  uint8_t ctl_skip = 0;
};

void init(Renderer& r, int lines_per_page, int lpi);
int render(void* ctx, const scs::LineView& line, const scs::PageLayout& layout);

struct Options {
  scs::Model model = scs::kModel3812;
  int ccsid = 37;
  int cpi = 10, lpi = 6, width = 132, length = 66;
};

// A host-formatting layout for a grid of width x length at cpi and lpi.
scs::PageLayout layout_for(const Options& o);
// EBCDIC (IBM<ccsid>) to Windows-1252 through iconv; controls 0x00-0x3F and
// characters without a Windows-1252 form stay 0.
bool xlate_from_iconv(int ccsid, scs::XlateTable& out);
// The table for a CCSID: the shipped file when there is one, else iconv.
bool xlate_for(int ccsid, scs::XlateTable& out);

// Runs bytes through a freshly reset core and the text renderer.
std::vector<Page> run(std::span<const uint8_t> bytes, const Options& o);
// The tool's output: PAGE and LINE lines, UTF-8.
std::string format(const std::vector<Page>& pages);
std::string to_utf8(const std::string& cp1252);

}  // namespace scstext
