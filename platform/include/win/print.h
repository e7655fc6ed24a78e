// Printing: printer device contexts, the device mode, the printing escapes,
// the desktop's printer list and the printer driver's device-mode entry
// points.
//
// A printer is named as WIN.INI names it: device, driver and port. The
// desktop's printers are the built-in "PDF" printer (each job becomes a PDF
// file in the per-user folder's PDF folder) and the CUPS destinations; all
// use the driver "NBPRINT" (nbprint.drv, the module nbprint.so). WIN.INI
// [windows] device= and [devices] are answered from this list.
//
// Drawing on a printer DC goes to a PDF page at the device's resolution;
// a job on a CUPS printer is handed to CUPS as PDF at EndDoc, with the job
// title. Pass-through bytes (PASSTHROUGH) go to a raw CUPS queue as a raw
// job of their own; the PDF printer keeps them in a ".raw" file beside the
// job's PDF.
#pragma once

#include "win/types.h"

// ---- device mode ---------------------------------------------------------
#define CCHDEVICENAME 32
#define DM_SPECVERSION 0x030A

// dmFields
#define DM_ORIENTATION 0x00000001L
#define DM_PAPERSIZE 0x00000002L
#define DM_PAPERLENGTH 0x00000004L
#define DM_PAPERWIDTH 0x00000008L
#define DM_SCALE 0x00000010L
#define DM_COPIES 0x00000100L
#define DM_DEFAULTSOURCE 0x00000200L
#define DM_PRINTQUALITY 0x00000400L
#define DM_COLOR 0x00000800L
#define DM_DUPLEX 0x00001000L
#define DM_YRESOLUTION 0x00002000L
#define DM_TTOPTION 0x00004000L

// ExtDeviceMode modes (0 asks for the size of the device mode)
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_OUT_DEFAULT DM_UPDATE
#define DM_OUT_BUFFER DM_COPY
#define DM_IN_PROMPT DM_PROMPT
#define DM_IN_BUFFER DM_MODIFY

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2

#define DMPAPER_LETTER 1
#define DMPAPER_LETTERSMALL 2
#define DMPAPER_TABLOID 3
#define DMPAPER_LEDGER 4
#define DMPAPER_LEGAL 5
#define DMPAPER_STATEMENT 6
#define DMPAPER_EXECUTIVE 7
#define DMPAPER_A3 8
#define DMPAPER_A4 9
#define DMPAPER_A4SMALL 10
#define DMPAPER_A5 11
#define DMPAPER_B4 12
#define DMPAPER_B5 13
#define DMPAPER_FOLIO 14
#define DMPAPER_QUARTO 15
#define DMPAPER_10X14 16
#define DMPAPER_11X17 17
#define DMPAPER_NOTE 18
#define DMPAPER_ENV_9 19
#define DMPAPER_ENV_10 20
#define DMPAPER_ENV_11 21
#define DMPAPER_ENV_12 22
#define DMPAPER_ENV_14 23
#define DMPAPER_CSHEET 24
#define DMPAPER_DSHEET 25
#define DMPAPER_ESHEET 26
#define DMPAPER_ENV_DL 27
#define DMPAPER_ENV_C5 28
#define DMPAPER_ENV_C3 29
#define DMPAPER_ENV_C4 30
#define DMPAPER_ENV_C6 31
#define DMPAPER_ENV_C65 32
#define DMPAPER_ENV_B4 33
#define DMPAPER_ENV_B5 34
#define DMPAPER_ENV_B6 35
#define DMPAPER_ENV_ITALY 36
#define DMPAPER_ENV_MONARCH 37
#define DMPAPER_ENV_PERSONAL 38
#define DMPAPER_FANFOLD_US 39
#define DMPAPER_FANFOLD_STD_GERMAN 40
#define DMPAPER_FANFOLD_LGL_GERMAN 41
#define DMPAPER_FIRST DMPAPER_LETTER
#define DMPAPER_LAST DMPAPER_FANFOLD_LGL_GERMAN
#define DMPAPER_USER 256

#define DMBIN_UPPER 1
#define DMBIN_ONLYONE 1
#define DMBIN_LOWER 2
#define DMBIN_MIDDLE 3
#define DMBIN_MANUAL 4
#define DMBIN_ENVELOPE 5
#define DMBIN_ENVMANUAL 6
#define DMBIN_AUTO 7
#define DMBIN_TRACTOR 8
#define DMBIN_SMALLFMT 9
#define DMBIN_LARGEFMT 10
#define DMBIN_LARGECAPACITY 11
#define DMBIN_CASSETTE 14
#define DMBIN_FIRST DMBIN_UPPER
#define DMBIN_LAST DMBIN_CASSETTE
#define DMBIN_USER 256

#define DMRES_DRAFT (-1)
#define DMRES_LOW (-2)
#define DMRES_MEDIUM (-3)
#define DMRES_HIGH (-4)

#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2

#define DMDUP_SIMPLEX 1
#define DMDUP_VERTICAL 2
#define DMDUP_HORIZONTAL 3

// ---- printing escapes ----------------------------------------------------
#define NEWFRAME 1
#define ABORTDOC 2
#define NEXTBAND 3
#define SETCOLORTABLE 4
#define GETCOLORTABLE 5
#define FLUSHOUTPUT 6
#define DRAFTMODE 7
#define QUERYESCSUPPORT 8
#define SETABORTPROC 9
#define STARTDOC 10
#define ENDDOC 11
#define GETPHYSPAGESIZE 12
#define GETPRINTINGOFFSET 13
#define GETSCALINGFACTOR 14
#define SETCOPYCOUNT 17
#define PASSTHROUGH 19
#define GETTECHNOLOGY 20
#define SETLINECAP 21
#define SETLINEJOIN 22
#define SETMITERLIMIT 23

// Results of the printing calls below 0
#define SP_ERROR (-1)
#define SP_APPABORT (-2)
#define SP_USERABORT (-3)
#define SP_OUTOFDISK (-4)
#define SP_OUTOFMEMORY (-5)

#ifndef RC_INVOKED

// The public part of a device mode; the driver's private bytes
// (dmDriverExtra of them) follow it in memory. 68 bytes, as programs copy it.
typedef struct tagDEVMODE {
  char dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  int16_t dmOrientation;
  int16_t dmPaperSize;
  int16_t dmPaperLength;  // tenths of a millimetre
  int16_t dmPaperWidth;
  int16_t dmScale;
  int16_t dmCopies;
  int16_t dmDefaultSource;
  int16_t dmPrintQuality;
  int16_t dmColor;
  int16_t dmDuplex;
  int16_t dmYResolution;
  int16_t dmTTOption;
} DEVMODE, *LPDEVMODE;

#ifdef __cplusplus
static_assert(sizeof(DEVMODE) == 68, "DEVMODE is 68 bytes");
#endif

// The block PrintDlg hands back with the printer's three names: offsets
// from the start of the block to NUL-terminated strings.
typedef struct tagDEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;  // DN_DEFAULTPRN: the names are the default printer's
} DEVNAMES, *LPDEVNAMES;
#define DN_DEFAULTPRN 0x0001

typedef struct tagDOCINFO {
  int cbSize;
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;  // NULL: the printer's own output
} DOCINFO, *LPDOCINFO;

typedef BOOL (CALLBACK* ABORTPROC)(HDC dc, int code);

#ifdef __cplusplus
extern "C" {
#endif

// A printer DC for a printer of the list; `driver` may be NULL or
// "NBPRINT" (with or without ".DRV"), `port` may be NULL. `init` overrides
// fields of the printer's device mode for this DC only (its dmFields say
// which). 0 for an unknown printer. CreateIC gives a DC that answers
// questions (GetDeviceCaps, fonts, escapes) but prints nothing.
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODE* init);
HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODE* init);
// Starts a job named by lpszDocName; a positive job number, or SP_ERROR.
int StartDoc(HDC dc, const DOCINFO* info);
int StartPage(HDC dc);
// Ends the page; the abort procedure runs after it. SP_APPABORT when the
// abort procedure stopped the job (which is then discarded).
int EndPage(HDC dc);
// Ends the job and hands it over: a positive value, or SP_ERROR.
int EndDoc(HDC dc);
// Discards the job: nothing is printed.
int AbortDoc(HDC dc);
int SetAbortProc(HDC dc, ABORTPROC proc);
// Changes the device mode of a printer DC; on a page already drawn on, the
// new paper size and orientation start with the next page. Returns `dc`,
// or 0 for a mode the printer does not know (the DC stays as it was).
HDC ResetDC(HDC dc, const DEVMODE* mode);
// The escapes named above, for printer DCs (QUERYESCSUPPORT answers
// for the others too). Positive on success, 0 for an escape not
// supported, below 0 on failure.
int Escape(HDC dc, int escape, int count, LPCSTR in, void* out);

// The printer driver's entry points, as nbprint.drv exports them (bind
// them with GetProcAddress). ExtDeviceMode: mode 0 returns the size of the
// full device mode; DM_IN_BUFFER merges the fields `in` names into the
// printer's current mode, DM_IN_PROMPT shows the printer's settings
// dialog, DM_OUT_BUFFER copies the result to `out`, DM_UPDATE keeps it as
// the printer's mode. IDOK, IDCANCEL, or below 0 on failure. DeviceMode
// shows the settings dialog and keeps the choice.
typedef int (CALLBACK* LPFNDEVMODE)(HWND owner, HINSTANCE driver, DEVMODE* out, LPCSTR device,
                                   LPCSTR port, const DEVMODE* in, LPCSTR profile, UINT mode);
typedef void (CALLBACK* LPFNDEVICEMODE)(HWND owner, HINSTANCE driver, LPCSTR device,
                                       LPCSTR port);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
#include <string_view>
#include <vector>

namespace nbwin::printers {

// The driver every printer of the list uses.
inline constexpr const char* kDriver = "NBPRINT";
// The built-in printer that writes PDF files, and its port.
inline constexpr const char* kPdfDevice = "PDF";
inline constexpr const char* kPdfPort = "PDF:";
// The port of CUPS printers.
inline constexpr const char* kCupsPort = "CUPS:";

enum class Kind { Pdf, Cups };

struct Printer {
  std::string device;       // WIN.INI key: "PDF" or the CUPS destination
  std::string driver;       // kDriver
  std::string port;         // kPdfPort or kCupsPort
  Kind kind = Kind::Pdf;
  std::string description;  // what the user sees beside the name
  std::string device_uri;   // CUPS: where the queue sends its jobs
  bool is_default = false;
  bool raw = false;         // the queue takes bytes unchanged (pass-through)
  bool local = false;       // attached to this machine (usb, parallel, serial)
};

// The printers, the PDF printer first, then CUPS's destinations in its
// order; exactly one is the default (CUPS's default, else the PDF
// printer). Asks CUPS each time; a CUPS that does not answer leaves the
// PDF printer alone.
std::vector<Printer> list();
// The printer of that device name (ignoring case), if it is in the list.
bool find(std::string_view device, Printer& out);
// The default printer as WIN.INI [windows] device= gives it:
// "device,driver,port".
std::string default_device();

// The printer's current device mode (kept per printer in the per-user
// folder's NBPRINT.INI; defaults from CUPS's media and the paper of the
// desktop's locale). FALSE for an unknown printer.
bool get_devmode(std::string_view device, DEVMODE& out);
// Merges the fields `mode` names (dmFields) into the printer's mode and
// keeps it; unknown values are refused (FALSE, nothing kept).
bool set_devmode(std::string_view device, const DEVMODE& mode);
// Checks the fields `mode` names and merges them into `into`.
bool merge_devmode(DEVMODE& into, const DEVMODE& mode);

// A paper's size in tenths of a millimetre (portrait); FALSE for an
// unknown DMPAPER number.
bool paper_size(int dmpaper, int& width, int& height);
// The papers the printers offer, in the order the dialogs list them, and
// a paper's name as they show it (nullptr for an unknown number).
std::vector<int> papers();
const char* paper_name(int dmpaper);
// The PWG media name CUPS knows the paper by ("na_letter_8.5x11in").
const char* paper_media(int dmpaper);

// What the driver's ExtDeviceMode and DeviceMode do (nbprint.so forwards).
int ext_device_mode(HWND owner, DEVMODE* out, LPCSTR device, const DEVMODE* in, UINT mode);
void device_mode_dialog(HWND owner, LPCSTR device);

// The parts of a paper the printer cannot print on, in hundredths of a
// millimetre (portrait), as CUPS reports them; 0 for the PDF printer.
// FALSE (and 0) when they cannot be had.
struct Margins {
  int left = 0, top = 0, right = 0, bottom = 0;
};
bool margins(const Printer& printer, int dmpaper, Margins& out);

// The folder the PDF printer writes its jobs to (host path).
std::string pdf_folder();

}  // namespace nbwin::printers
#endif

#endif  // RC_INVOKED
