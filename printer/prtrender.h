// The line renderer and the print job: composed lines onto the printer,
// page by page, with the printer controls the composer left in them.
#pragma once

#include <cstdint>

#include "pagelay.h"
#include "scs.h"

namespace prt {

struct Job {
  bool open = false;         // PrintJobStart succeeded
  bool doc_started = false;  // StartDoc succeeded
  int pages = 0;             // 1 after StartDoc, + 1 per new page
  bool page_has_content = false;
  bool page_dirty = false;
  bool raw_sent = false;
  int x = 0, y = 0, x_start = 0, y_start = 0;
  int line_dist = 0;  // host-pitch line feed, pixels
  int char_w = 0, line_h = 0;
  int orientation = 0, source = 0, quality = 0;  // 0 = not applied
  bool bold = false, underline = false;
  uint32_t deadline = 0;
  // Session values the shell and the layout dialog set.
  int renderer_pitch = 10;  // characters per inch in host-pitch mode
  int timeout_s = 0;        // TimeOut
  uint32_t (*clock)() = nullptr;
  // Lines the interpreter still holds go to this job before it ends.
  bool flush_composer = true;
  bool ending = false;
  int failed = 0;  // the warning of the last failed start, shown once
};

Job& job();
void reset_job();

int PrintJobStart(scs::PageLayout& l);
void PrintJobEnd(scs::PageLayout& l);
// Drops the open job unfinished (its conversation failed part-way).
void PrintJobAbort(scs::PageLayout& l);
int RenderLine(scs::PageLayout& l, const scs::LineView& line);
void NewPage(scs::PageLayout& l);
void SetOrientation(int orientation, scs::PageLayout& l);
void SetPaperSource(int source, scs::PageLayout& l);
void SetPrintQuality(int quality, scs::PageLayout& l);
// The height of one layout line in user-layout mode.
int LayoutLineHeight(const scs::PageLayout& l);

// The interpreter's renderer seam; ctx is the session's page layout.
int render_fn(void* ctx, const scs::LineView& line, const scs::PageLayout& layout);

}  // namespace prt
