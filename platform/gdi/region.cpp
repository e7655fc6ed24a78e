// Regions as unions of rectangles, and the clip of a device context.
//
// A region is kept banded: rows of equal vertical extent, each a sorted list
// of disjoint horizontal spans, neighbouring rows with equal spans merged.
// Every operation rebuilds that form, so two equal areas always compare
// equal rectangle by rectangle.
#include <algorithm>

#include "gdi/internal.h"
#include "gdi/region.h"

namespace nbwin::gdi {
namespace {

using Spans = std::vector<std::pair<int, int>>;

bool empty_rect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Horizontal cover of the band y0 to y1, sorted, with overlapping or touching spans joined: {0,
// 10} and {10, 20} become {0, 20}. The band must lie between neighbouring edges of the input,
// because a rectangle covering only part of it is left out.
Spans spans_in_band(const std::vector<RECT>& rs, int y0, int y1) {
  Spans s;
  for (const RECT& r : rs)
    if (!empty_rect(r) && r.top <= y0 && r.bottom >= y1) s.push_back({r.left, r.right});
  std::sort(s.begin(), s.end());
  Spans merged;
  for (auto& p : s) {
    if (!merged.empty() && p.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, p.second);
    else
      merged.push_back(p);
  }
  return merged;
}

bool inside(const Spans& s, int x) {
  for (auto& p : s)
    if (x >= p.first && x < p.second) return true;
  return false;
}

bool apply(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    // Other modes, RGN_COPY among them, keep the first operand's area.
    default: return a;
  }
}

// Cuts the line at every span end of both lists. Between two neighbouring cuts membership cannot
// change, so testing the left one decides the whole piece. With a = {0, 10}, b = {4, 6} and
// RGN_DIFF the cuts are 0, 4, 6, 10 and the result is {0, 4}, {6, 10}.
Spans combine_spans(const Spans& a, const Spans& b, int mode) {
  std::vector<int> xs;
  for (auto& p : a) { xs.push_back(p.first); xs.push_back(p.second); }
  for (auto& p : b) { xs.push_back(p.first); xs.push_back(p.second); }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  Spans out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (!apply(mode, inside(a, xs[i]), inside(b, xs[i]))) continue;
    if (!out.empty() && out.back().second == xs[i])
      out.back().second = xs[i + 1];
    else
      out.push_back({xs[i], xs[i + 1]});
  }
  return out;
}

}  // namespace

// Cuts the plane into bands at every top and bottom edge and combines the spans of each band. The
// inputs may overlap and be unsorted; the output is banded. Taking {3, 3, 6, 6} out of {0, 0, 10,
// 10} gives bands 0 to 3, 3 to 6 and 6 to 10, the middle one with two rectangles, so four in all.
std::vector<RECT> rects_combine(const std::vector<RECT>& a, const std::vector<RECT>& b,
                                int mode) {
  std::vector<int> ys;
  for (const auto* list : {&a, &b})
    for (const RECT& r : *list)
      if (!empty_rect(r)) { ys.push_back(r.top); ys.push_back(r.bottom); }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<RECT> out;
  Spans prev;
  size_t prev_first = 0;  // first rectangle of the previous band in `out`
  int prev_bottom = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    int y0 = ys[i], y1 = ys[i + 1];
    Spans s = combine_spans(spans_in_band(a, y0, y1), spans_in_band(b, y0, y1), mode);
    if (s.empty()) {
      prev.clear();
      continue;
    }
    if (!prev.empty() && prev_bottom == y0 && s == prev) {
      // Same spans directly below: the rectangles of the previous band grow downwards instead of
      // new ones being added. Without this, equal areas could end up as different lists.
      for (size_t k = prev_first; k < out.size(); ++k) out[k].bottom = y1;
    } else {
      prev_first = out.size();
      for (auto& p : s) out.push_back({p.first, y0, p.second, y1});
      prev = s;
    }
    prev_bottom = y1;
  }
  return out;
}

std::vector<RECT> rects_normalize(const std::vector<RECT>& a) {
  return rects_combine(a, {}, RGN_OR);
}

// Judges by the count alone, so the list must be banded; one rectangle split in two would pass for
// a complex region.
int rects_kind(const std::vector<RECT>& rects) {
  if (rects.empty()) return NULLREGION;
  return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECT rects_box(const std::vector<RECT>& rects) {
  if (rects.empty()) return {0, 0, 0, 0};
  RECT b = rects[0];
  for (const RECT& r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

std::vector<RECT> combine_rects(const std::vector<RECT>& a, const std::vector<RECT>& b,
                                int mode) {
  return rects_combine(a, b, mode);
}

bool region_rects(HRGN region, std::vector<RECT>& out) {
  Region* r = region_of(region);
  if (!r) return false;
  out = r->rects;
  return true;
}

bool set_region_rects(HRGN region, const std::vector<RECT>& rects) {
  Region* r = region_of(region);
  if (!r) return false;
  r->rects = rects_normalize(rects);
  return true;
}

// The base is in surface pixels but st.clip is in device units, so a copy of the clip is moved by
// the origin before the two are intersected. The flag makes the cairo context take over the new
// clip before it is used again.
void update_clip(Dc& dc) {
  std::vector<RECT> base{dc.base};
  if (dc.st.has_clip) {
    std::vector<RECT> moved = dc.st.clip;
    for (RECT& r : moved) {
      r.left += dc.origin_x; r.right += dc.origin_x;
      r.top += dc.origin_y; r.bottom += dc.origin_y;
    }
    dc.eff = rects_combine(base, moved, RGN_AND);
  } else {
    dc.eff = rects_normalize(base);
  }
  dc.cr_clip_dirty = true;
}

}  // namespace nbwin::gdi

using namespace nbwin::gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  Region r;
  r.rects = rects_normalize({RECT{left, top, right, bottom}});
  return new_object(Type::Region, r);
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) return 0;
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  Region* r = region_of(region);
  if (!r) return FALSE;
  r->rects = rects_normalize({RECT{left, top, right, bottom}});
  return TRUE;
}

// `dest` must already exist and may also be a source, since the result is built apart and then
// assigned. RGN_COPY never looks at src2, so any value will do there.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  Region* d = region_of(dest);
  Region* a = region_of(src1);
  if (!d || !a || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (mode == RGN_COPY) {
    d->rects = a->rects;
    return rects_kind(d->rects);
  }
  Region* b = region_of(src2);
  if (!b) return ERROR;
  d->rects = rects_combine(a->rects, b->rects, mode);
  return rects_kind(d->rects);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  Region* r = region_of(region);
  if (!r) return ERROR;
  // Moving all rectangles by the same amount keeps them banded, so nothing is rebuilt.
  for (RECT& q : r->rects) {
    q.left += dx; q.right += dx; q.top += dy; q.bottom += dy;
  }
  return rects_kind(r->rects);
}

int GetRgnBox(HRGN region, RECT* box) {
  Region* r = region_of(region);
  if (!r || !box) return ERROR;
  *box = rects_box(r->rects);
  return rects_kind(r->rects);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  Region* r = region_of(region);
  if (!r) return FALSE;
  for (const RECT& q : r->rects)
    if (x >= q.left && x < q.right && y >= q.top && y < q.bottom) return TRUE;
  return FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
  Region* r = region_of(region);
  if (!r || !rect) return FALSE;
  // Any shared pixel is enough, but merely touching edges are not.
  return rects_combine(r->rects, {*rect}, RGN_AND).empty() ? FALSE : TRUE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  Region* ra = region_of(a);
  Region* rb = region_of(b);
  if (!ra || !rb || ra->rects.size() != rb->rects.size()) return FALSE;
  // Comparing in order is enough because both lists are in the banded form.
  for (size_t i = 0; i < ra->rects.size(); ++i) {
    const RECT &p = ra->rects[i], &q = rb->rects[i];
    if (p.left != q.left || p.top != q.top || p.right != q.right || p.bottom != q.bottom)
      return FALSE;
  }
  return TRUE;
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
  Region* r = region_of(region);
  if (!r || !dc_of(hdc)) return FALSE;
  for (const RECT& q : r->rects)
    if (!FillRect(hdc, &q, brush)) return FALSE;
  return TRUE;
}

// Copies the rectangles, so the region may be changed or deleted afterwards. They are taken as
// device units, unaffected by the window and viewport origins. A wrong region handle leaves the
// old clip in place. The result describes the effective clip, not the region passed in.
int SelectClipRgn(HDC hdc, HRGN region) {
  Dc* dc = dc_of(hdc);
  if (!dc) return ERROR;
  if (region == 0) {
    dc->st.has_clip = false;
    dc->st.clip.clear();
  } else {
    Region* r = region_of(region);
    if (!r) return ERROR;
    dc->st.has_clip = true;
    dc->st.clip = r->rects;
  }
  update_clip(*dc);
  return rects_kind(dc->eff);
}

namespace {

// The clip region as it stands, in device units: the DC's whole area when
// none was selected.
std::vector<RECT> current_clip(const Dc& dc) {
  if (dc.st.has_clip) return dc.st.clip;
  RECT b = dc.base;
  return {RECT{b.left - dc.origin_x, b.top - dc.origin_y, b.right - dc.origin_x,
               b.bottom - dc.origin_y}};
}

int clip_with(HDC hdc, int left, int top, int right, int bottom, int mode) {
  Dc* dc = dc_of(hdc);
  if (!dc) return ERROR;
  RECT r{dx_of(*dc, left), dy_of(*dc, top), dx_of(*dc, right), dy_of(*dc, bottom)};
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  // current_clip() must run before has_clip is set, or it would return the empty stored list
  // instead of the DC's whole area. On an unclipped 100 x 50 DC, excluding {0, 0, 100, 10} thus
  // stores {0, 10, 100, 50}.
  dc->st.clip = rects_combine(current_clip(*dc), {r}, mode);
  dc->st.has_clip = true;
  update_clip(*dc);
  return rects_kind(dc->eff);
}

}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return clip_with(hdc, left, top, right, bottom, RGN_AND);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return clip_with(hdc, left, top, right, bottom, RGN_DIFF);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
  Dc* dc = dc_of(hdc);
  if (!dc) return ERROR;
  // Without a selected region there is nothing to move; the DC's own area stays put.
  if (dc->st.has_clip) {
    for (RECT& q : dc->st.clip) {
      q.left += dx; q.right += dx; q.top += dy; q.bottom += dy;
    }
    update_clip(*dc);
  }
  return rects_kind(dc->eff);
}

int GetClipBox(HDC hdc, RECT* box) {
  Dc* dc = dc_of(hdc);
  if (!dc || !box) return ERROR;
  RECT b = rects_box(dc->eff);
  // Surface pixels back to logical units.
  int ox = dc->origin_x + dc->st.viewport_org.x - dc->st.window_org.x;
  // Together with ox this undoes sx() and sy(): with origin_x 20, window_org.x 5 and
  // viewport_org.x 0, ox is 15 and surface x 20 becomes logical 5. An empty clip is handled apart,
  // as its zero box would otherwise be shifted too.
  int oy = dc->origin_y + dc->st.viewport_org.y - dc->st.window_org.y;
  *box = dc->eff.empty() ? RECT{0, 0, 0, 0}
                         : RECT{b.left - ox, b.top - oy, b.right - ox, b.bottom - oy};
  return rects_kind(dc->eff);
}

BOOL PtVisible(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  int px = sx(*dc, x), py = sy(*dc, y);
  for (const RECT& q : dc->eff)
    if (px >= q.left && px < q.right && py >= q.top && py < q.bottom) return TRUE;
  return FALSE;
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
  Dc* dc = dc_of(hdc);
  if (!dc || !rect) return FALSE;
  // dc->eff is in surface pixels, so the corners are converted to match. A partly visible
  // rectangle counts as visible.
  RECT r{sx(*dc, rect->left), sy(*dc, rect->top), sx(*dc, rect->right), sy(*dc, rect->bottom)};
  return rects_combine(dc->eff, {r}, RGN_AND).empty() ? FALSE : TRUE;
}
