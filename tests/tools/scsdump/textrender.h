// Test equipment: the smallest text renderer behind the SCS core's renderer
// seam. It follows the line feeds, carriage returns, line distances and form
// feeds of each line's controls and lays the characters out on text pages.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pagelay.h"
#include "prtxlate.h"
#include "scs.h"

namespace scstext {

// A page's text lines by line number, in order. The texts sit back to back
// in one buffer: lines nearly always arrive top to bottom and only the last
// one grows, so it grows at the buffer's end.
class Lines {
  struct Entry {
    int n;
    uint32_t off : 31;
    uint32_t high : 1;  // a byte above 0x7F went into the line
    uint32_t len;
  };

 public:
  using value_type = std::pair<int, std::string_view>;

  class const_iterator {
   public:
    struct Arrow {
      value_type v;
      const value_type* operator->() const { return &v; }
    };
    using iterator_concept = std::bidirectional_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = Lines::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;
    using pointer = Arrow;

    const_iterator() = default;
    const_iterator(const Entry* e, const char* text) : e_(e), text_(text) {}
    value_type operator*() const { return {e_->n, std::string_view(text_ + e_->off, e_->len)}; }
    Arrow operator->() const { return {**this}; }
    // No byte above 0x7F went into the line.
    bool ascii() const { return !e_->high; }
    const_iterator& operator++() { ++e_; return *this; }
    const_iterator operator++(int) { const_iterator t = *this; ++e_; return t; }
    const_iterator& operator--() { --e_; return *this; }
    const_iterator operator--(int) { const_iterator t = *this; --e_; return t; }
    bool operator==(const const_iterator& o) const { return e_ == o.e_; }

   private:
    const Entry* e_ = nullptr;
    const char* text_ = nullptr;
  };
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // Line n's text becomes text.
  void set(int n, std::string_view text);
  void reserve(size_t lines, size_t bytes) {
    v_.reserve(lines);
    text_.reserve(bytes);
  }
  bool empty() const { return v_.empty(); }
  size_t size() const { return v_.size(); }
  // Bytes of text held, at least the sum of the lines' sizes.
  size_t text_size() const { return text_.size(); }
  const_iterator begin() const { return {v_.data(), text_.data()}; }
  const_iterator end() const { return {v_.data() + v_.size(), text_.data()}; }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  // The renderer's side: line n becomes the open line, the one at the end
  // of the buffer (made empty when there is none yet), which then grows.
  void open(int n);
  // Puts c at column at + 1 of the open line, blanks added before it when
  // the line is shorter.
  void open_put(size_t at, char c) {
    Entry& e = v_[cur_];
    if (e.len == at) {
      text_.push_back(c);
      ++e.len;
    } else {
      if (e.len < at) {
        text_.append(at + 1 - e.len, ' ');
        e.len = static_cast<uint32_t>(at + 1);
      }
      text_[e.off + at] = c;
    }
    if (static_cast<unsigned char>(c) > 0x7F) e.high = 1;
  }
  // Writes n bytes at column at + 1 of the open line, blanks added before
  // them when the line is shorter; a blank in s leaves what the line holds.
  // high: s holds a byte above 0x7F.
  void open_write(size_t at, const char* s, size_t n, bool high);

 private:
  std::vector<Entry> v_;
  std::string text_;
  size_t cur_ = 0;  // the open line's entry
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
  // The page whose open line is the one under the print position, once
  // looked up (none after the position moved down or to a new page).
  Lines* at = nullptr;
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
std::string to_utf8(std::string_view cp1252);

}  // namespace scstext
