// The Page Layout dialog (template 22608 of the language library): font,
// characters per line and lines per page, margins with spin buttons, and
// user layout or host formatting.
#pragma once

#include <string>

#include "pagelay.h"
#include "win/types.h"

namespace prt {

// Control ids of the dialog template.
enum LayoutDlgId {
  kDlgPageLayout = 22608,
  kIdFace = 22776, kIdSize = 22777,
  kIdCharsPerLine = 22779, kIdCharsSpin = 22780,
  kIdLinesPerPage = 22781, kIdLinesSpin = 22782,
  kIdBestFit = 22783, kIdFitChars = 22784, kIdFitLines = 22785,
  kIdTop = 22787, kIdTopSpin = 22788, kIdBottom = 22789, kIdBottomSpin = 22790,
  kIdLeft = 22791, kIdLeftSpin = 22792, kIdRight = 22793, kIdRightSpin = 22794,
  kIdPaper = 22795, kIdHelp = 22817, kIdUnit = 22819, kIdOrientation = 22821,
  kIdUserLayout = 22823, kIdHostFormatting = 22824,
};

// Runs the dialog on the session's record; with the CPI setting
// OverrideHost the record is read from and, on OK, written to
// layout_path (PAGELAY.SCH). Returns 0.
int PageLayoutDialog(HWND owner, HINSTANCE lang, scs::PageLayout& record,
                     const std::string& layout_path);

}  // namespace prt

extern "C" BOOL CALLBACK PE_PAGELAYOUTDLG(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
