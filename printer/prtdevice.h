// The printer device: which printer the session prints on, its device mode,
// the device context (one at most), the device metrics, the conversion of
// layout measures to device pixels and the default page layout.
#pragma once

#include <cstdint>
#include <string>

#include "pagelay.h"
#include "prtsurface.h"

namespace prt {

// Texts of the language library the device, fonts and renderer warn with.
constexpr int kWarnNoPrinterDc = 262;
constexpr int kWarnStartDocFailed = 267;
constexpr int kWarnNoFixedFont = 22029;
constexpr int kWarnNoCharsPerLine = 22031;
constexpr int kWarnNoPrinter = 22077;
constexpr int kWarnNoColumns = 22100;
constexpr int kWarnNoLines = 22101;

// Shows a warning text of the language library (the program fills it).
using WarnFn = void (*)(void* ctx, int text_id);

struct Device {
  Surface surface;
  // The session's print settings.
  std::string pc_printer;  // "device,driver,port"; empty: the default printer
  int page_rotation = 0;   // 0 default, 1 portrait, 2 landscape
  int paper_size = DMPAPER_LETTER;
  int dm_source = 0;
  bool cpi_host = true;  // the CPI setting Host (else OverrideHost)
  bool device_fonts = false;  // Devicefonts=Yes
  std::string title = "NB400";  // the session's title, the job's name
  // The printer in use and its device mode.
  std::string device, driver, port;
  DEVMODE mode{};
  bool has_mode = false;
  bool selected = false;  // a printer has been chosen for the session
  // Device metrics.
  int dpi_x = 0, dpi_y = 0;
  POINT phys{0, 0};
  POINT offset{0, 0};
  bool no_fonts = false;
  WarnFn warn = nullptr;
  void* warn_ctx = nullptr;
  int last_warning = 0;
};

Device& device();
// Back to no printer, no context, the settings' defaults, on `s`.
void reset_device(Surface s);
void warn(int text_id);

// Chooses the session's printer: the one PCPrinter names when the list
// has it, else the default printer; its device mode gets the session's
// orientation, paper size and source (those it names). False when the
// desktop has no such printer at all.
bool choose_printer();
// Whether the desktop's printer list holds the printer PCPrinter names.
bool printer_exists(const std::string& pc_printer);

bool GetPrinterDC();
void ReleasePrinterDC();
bool HasPrinterDC();
void DeviceMetrics();

int ToPixels(uint16_t measure, int resolution);
uint16_t FromPixels(int pixels, int resolution);
void ApplyMargins(scs::PageLayout& l);
void DefaultLayout(scs::PageLayout& l);

// Printing set-up at session start: printer, metrics, font table, the
// layout from layout_path (PAGELAY.SCH) or the default one, its font.
int SessionPrintSetup(scs::PageLayout& l, const std::string& layout_path);

}  // namespace prt
