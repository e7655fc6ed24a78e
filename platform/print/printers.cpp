// The desktop's printer list (the PDF printer and CUPS's destinations),
// the device mode kept per printer, the paper table, and the WIN.INI
// printer entries answered from the list.
#include <cups/cups.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "kernel/ansicase.h"
#include "kernel/dirs.h"
#include "kernel/winini_hook.h"
#include "print/internal.h"
#include "win/dialog.h"
#include "win/profile.h"

namespace nbwin::printers {
namespace {

// Builds the printer list afresh on each call to list(), which puts the PDF printer first, adds
// the CUPS destinations and settles which one is the default. Lookups by name, the default device
// string and the WIN.INI answers all go through that list, so each of them costs a query to CUPS.
// A device mode is assembled by get_devmode from built-in defaults overlaid with the printer's
// section in the private store, and merge_devmode is the one gate through which stored or
// caller-supplied values enter it. The paper table ties DMPAPER numbers to sizes, PWG media names
// and display names; the margin cache is the state kept here between calls.
struct Paper {
  int dmpaper;
  int width, height;  // tenths of a millimetre, portrait
  const char* media;  // PWG name
  const char* name;   // as the print dialogs show it
};

// The papers the printers offer, by DMPAPER number.
constexpr Paper kPapers[] = {
    {DMPAPER_LETTER, 2159, 2794, "na_letter_8.5x11in", "Letter 8 1/2 x 11 in"},
    {DMPAPER_TABLOID, 2794, 4318, "na_ledger_11x17in", "Tabloid 11 x 17 in"},
    {DMPAPER_LEDGER, 4318, 2794, "na_ledger_11x17in", "Ledger 17 x 11 in"},
    {DMPAPER_LEGAL, 2159, 3556, "na_legal_8.5x14in", "Legal 8 1/2 x 14 in"},
    {DMPAPER_STATEMENT, 1397, 2159, "na_invoice_5.5x8.5in", "Statement 5 1/2 x 8 1/2 in"},
    {DMPAPER_EXECUTIVE, 1842, 2667, "na_executive_7.25x10.5in", "Executive 7 1/4 x 10 1/2 in"},
    {DMPAPER_A3, 2970, 4200, "iso_a3_297x420mm", "A3 297 x 420 mm"},
    {DMPAPER_A4, 2100, 2970, "iso_a4_210x297mm", "A4 210 x 297 mm"},
    {DMPAPER_A5, 1480, 2100, "iso_a5_148x210mm", "A5 148 x 210 mm"},
    {DMPAPER_B4, 2500, 3540, "jis_b4_257x364mm", "B4 250 x 354 mm"},
    {DMPAPER_B5, 1820, 2570, "jis_b5_182x257mm", "B5 182 x 257 mm"},
    {DMPAPER_FOLIO, 2159, 3302, "na_foolscap_8.5x13in", "Folio 8 1/2 x 13 in"},
    {DMPAPER_10X14, 2540, 3556, "na_10x14_10x14in", "10 x 14 in"},
    {DMPAPER_11X17, 2794, 4318, "na_ledger_11x17in", "11 x 17 in"},
    {DMPAPER_ENV_10, 1048, 2413, "na_number-10_4.125x9.5in", "Envelope #10 4 1/8 x 9 1/2 in"},
    {DMPAPER_ENV_DL, 1100, 2200, "iso_dl_110x220mm", "Envelope DL 110 x 220 mm"},
    {DMPAPER_ENV_C5, 1620, 2290, "iso_c5_162x229mm", "Envelope C5 162 x 229 mm"},
    {DMPAPER_ENV_MONARCH, 984, 1905, "na_monarch_3.875x7.5in", "Envelope Monarch 3 7/8 x 7 1/2 in"},
    {DMPAPER_FANFOLD_US, 3778, 2794, "na_wide-fanfold_14.875x11in", "US Std Fanfold 14 7/8 x 11 in"},
    {DMPAPER_FANFOLD_STD_GERMAN, 2159, 3048, "na_fanfold-eur_8.5x12in", "German Std Fanfold 8 1/2 x 12 in"},
    {DMPAPER_FANFOLD_LGL_GERMAN, 2159, 3302, "na_foolscap_8.5x13in", "German Legal Fanfold 8 1/2 x 13 in"},
};

// Returns a pointer into the constant table, valid for the life of the program, or null for a
// number the table lacks. merge_devmode uses that null to refuse a paper size.
const Paper* paper_of(int dmpaper) {
  for (const Paper& p : kPapers)
    if (p.dmpaper == dmpaper) return &p;
  return nullptr;
}

bool valid_source(int s) { return (s >= DMBIN_FIRST && s <= DMBIN_LAST) || s >= DMBIN_USER; }
// The named qualities are negative numbers running from DMRES_HIGH up to DMRES_DRAFT, while a
// positive value is a resolution in dots per inch. So DMRES_MEDIUM and 360 pass, but 0 and 2400 do
// not.
bool valid_quality(int q) { return (q >= DMRES_HIGH && q <= DMRES_DRAFT) || (q >= 72 && q <= 1200); }

constexpr const char* kStore = "NBPRINT.INI";

bool uri_is_local(const std::string& uri) {
  for (const char* scheme : {"usb:", "parallel:", "serial:"})
    if (uri.rfind(scheme, 0) == 0) return true;
  return false;
}

const char* option(cups_dest_t* d, const char* name) {
  return cupsGetOption(name, d->num_options, d->options);
}

// If CUPS has no destinations or can't be reached the result is simply empty, and list() still has
// the PDF printer to offer.
std::vector<Printer> cups_printers() {
  std::vector<Printer> out;
  // The server is looked up again each time (CUPS_SERVER, client.conf),
  // so a scheduler started later is seen.
  cupsSetServer(nullptr);
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < n; ++i) {
    cups_dest_t* d = &dests[i];
    if (d->instance) continue;  // instances are lpoptions presets, not printers
    Printer p;
    p.device = d->name;
    p.driver = kDriver;
    p.port = kCupsPort;
    p.kind = Kind::Cups;
    if (const char* info = option(d, "printer-info")) p.description = info;
    if (const char* uri = option(d, "device-uri")) p.device_uri = uri;
    const char* model = option(d, "printer-make-and-model");
    // The comparison is case-sensitive and needs a model string, so a queue that reports no make
    // and model counts as not raw.
    p.raw = model && std::strstr(model, "Raw") != nullptr;
    p.local = uri_is_local(p.device_uri);
    p.is_default = d->is_default != 0;
    out.push_back(std::move(p));
  }
  // This frees the names and option strings too, so everything kept in a Printer must have been
  // copied out by now.
  cupsFreeDests(n, dests);
  return out;
}

// The device name WIN.INI's own [windows] device= chooses, if any.
std::string chosen_default() {
  char buf[256] = {};
  // Read from the file itself: the answer hook would ask us again.
  GetPrivateProfileString("windows", "device", "", buf, sizeof buf, "WIN.INI");
  std::string v = buf;
  // The entry reads "device,driver,port" and the name is what precedes the first comma:
  // "Office,drv,port" gives "Office". Without a comma find returns npos and the whole value is
  // taken; a missing entry gives an empty string, which list() treats as no choice.
  return v.substr(0, v.find(','));
}

// Brackets and line breaks would end or split an INI section header, so each becomes an
// underscore: "Lab[2]" is kept under "Lab_2_".
std::string section_of(std::string_view device) {
  std::string s(device);
  for (char& c : s)
    if (c == '[' || c == ']' || c == '\r' || c == '\n') c = '_';
  return s;
}

int read_int(const std::string& section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileInt(section.c_str(), key, def, kStore));
}

void write_int(const std::string& section, const char* key, int v) {
  WritePrivateProfileString(section.c_str(), key, std::to_string(v).c_str(), kStore);
}

// Tries the CUPS destination's own media option first and falls back to the locale. Either way the
// result is a paper from kPapers, which get_devmode relies on when it looks up the size.
int default_paper(const Printer& p) {
  if (p.kind == Kind::Cups) {
    cupsSetServer(nullptr);
    if (cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, p.device.c_str(), nullptr)) {
      const char* media = option(d, "media");
      int found = 0;
      // The first match wins where papers share a media name: "na_ledger_11x17in" gives
      // DMPAPER_TABLOID, not DMPAPER_LEDGER or DMPAPER_11X17. The media string belongs to the
      // destination, so the search has to finish before that is freed.
      for (const Paper& paper : kPapers)
        if (media && !found && std::strcmp(media, paper.media) == 0) found = paper.dmpaper;
      cupsFreeDests(1, d);
      if (found) return found;
    }
  }
  const char* lc = std::getenv("LC_PAPER");
  if (!lc || !*lc) lc = std::getenv("LANG");
  // No locale at all, the C and POSIX locales, and the US, Canada and Mexico mean Letter.
  // "en_US.UTF-8" gives Letter and "de_DE.UTF-8" gives A4.
  bool letter = !lc || !*lc || std::strstr(lc, "_US") || std::strstr(lc, "_CA") ||
                std::strstr(lc, "_MX") || std::strcmp(lc, "C") == 0 ||
                std::strncmp(lc, "C.", 2) == 0 || std::strcmp(lc, "POSIX") == 0;
  return letter ? DMPAPER_LETTER : DMPAPER_A4;
}

// Answers [windows] device, [devices] and [PrinterPorts] from the live list. An empty optional
// means there is no answer here, as for another section, another [windows] key or a device not in
// the list.
std::optional<std::string> win_ini_answer(const char* section, const char* key) {
  bool devices = ansicase::iequal(section, "devices");
  bool ports = ansicase::iequal(section, "PrinterPorts");
  if (ansicase::iequal(section, "windows")) {
    if (key && ansicase::iequal(key, "device")) return default_device();
    return std::nullopt;
  }
  if (!devices && !ports) return std::nullopt;
  std::vector<Printer> all = list();
  if (!key) {
    std::string names;
    // A null key asks for the key names, returned as one string with a NUL after each name, so the
    // result has to be handled by its length and not as a C string.
    for (const Printer& p : all) names += p.device + '\0';
    return names;
  }
  for (const Printer& p : all)
    if (ansicase::iequal(p.device, key))
      return p.driver + "," + p.port + (ports ? ",15,45" : "");
  return std::nullopt;
}

struct Install {
  // The constructor of g_install registers the hook during static initialization, so no explicit
  // set-up call is needed.
  Install() { nbwin::profile::set_win_ini_answer(win_ini_answer); }
} g_install;

}  // namespace

// The result is never empty and has at least one default. WIN.INI's choice wins if that printer is
// still listed, then the default CUPS reports, then the PDF printer. Building the description
// calls pdf_folder, so listing printers also creates that folder.
std::vector<Printer> list() {
  std::vector<Printer> out;
  Printer pdf;
  pdf.device = kPdfDevice;
  pdf.driver = kDriver;
  pdf.port = kPdfPort;
  pdf.kind = Kind::Pdf;
  pdf.description = "PDF files in " + pdf_folder();
  out.push_back(std::move(pdf));
  // A CUPS queue with the PDF printer's name is dropped, because lookups go by name and could not
  // tell the two apart.
  for (Printer& p : cups_printers())
    if (!ansicase::iequal(p.device, kPdfDevice)) out.push_back(std::move(p));
  std::string chosen = chosen_default();
  auto named = std::find_if(out.begin(), out.end(),
                            [&](const Printer& p) { return ansicase::iequal(p.device, chosen); });
  if (!chosen.empty() && named != out.end()) {
    // The default CUPS reported must be cleared first, or two printers would carry the flag and
    // default_device would return whichever comes first.
    for (Printer& p : out) p.is_default = false;
    named->is_default = true;
  } else if (std::none_of(out.begin(), out.end(), [](const Printer& p) { return p.is_default; })) {
    // Reached when WIN.INI names nothing or a printer that is gone, and CUPS marks none of its
    // own. The front entry is the PDF printer.
    out.front().is_default = true;
  }
  return out;
}

// Leaves out untouched when it returns false. The list is rebuilt on each call, so a caller that
// needs several facts should keep the Printer it got.
bool find(std::string_view device, Printer& out) {
  if (device.empty()) return false;
  for (Printer& p : list())
    if (ansicase::iequal(p.device, device)) {
      out = std::move(p);
      return true;
    }
  return false;
}

// Uses the same three-part form that chosen_default takes apart, so the value can stand as
// WIN.INI's device entry.
std::string default_device() {
  for (const Printer& p : list())
    if (p.is_default) return p.device + "," + p.driver + "," + p.port;
  return {};
}

// Width and height are in tenths of a millimetre for the sheet as the table lists it; orientation
// is not applied. An unknown paper leaves both untouched.
bool paper_size(int dmpaper, int& width, int& height) {
  const Paper* p = paper_of(dmpaper);
  if (!p) return false;
  width = p->width;
  height = p->height;
  return true;
}

std::vector<int> papers() {
  std::vector<int> v;
  for (const Paper& p : kPapers) v.push_back(p.dmpaper);
  return v;
}

const char* paper_name(int dmpaper) {
  const Paper* p = paper_of(dmpaper);
  return p ? p->name : nullptr;
}

const char* paper_media(int dmpaper) {
  const Paper* p = paper_of(dmpaper);
  return p ? p->media : nullptr;
}

// Copies the fields flagged in m.dmFields, all or nothing: every check comes before the first
// assignment, so a refused mode leaves into unchanged. Flags outside the seven handled here, such
// as DM_SCALE or DM_PAPERWIDTH, are ignored, and into.dmFields is left alone.
bool merge_devmode(DEVMODE& into, const DEVMODE& m) {
  DWORD f = m.dmFields;
  if ((f & DM_ORIENTATION) && m.dmOrientation != DMORIENT_PORTRAIT &&
      m.dmOrientation != DMORIENT_LANDSCAPE)
    return false;
  if ((f & DM_PAPERSIZE) && !paper_of(m.dmPaperSize)) return false;
  if ((f & DM_DEFAULTSOURCE) && !valid_source(m.dmDefaultSource)) return false;
  if ((f & DM_PRINTQUALITY) && !valid_quality(m.dmPrintQuality)) return false;
  if ((f & DM_COPIES) && (m.dmCopies < 1 || m.dmCopies > 999)) return false;
  if ((f & DM_COLOR) && m.dmColor != DMCOLOR_MONOCHROME && m.dmColor != DMCOLOR_COLOR) return false;
  if ((f & DM_DUPLEX) && (m.dmDuplex < DMDUP_SIMPLEX || m.dmDuplex > DMDUP_HORIZONTAL)) return false;
  if (f & DM_ORIENTATION) into.dmOrientation = m.dmOrientation;
  if (f & DM_PAPERSIZE) into.dmPaperSize = m.dmPaperSize;
  if (f & DM_DEFAULTSOURCE) into.dmDefaultSource = m.dmDefaultSource;
  if (f & DM_PRINTQUALITY) into.dmPrintQuality = m.dmPrintQuality;
  if (f & DM_COPIES) into.dmCopies = m.dmCopies;
  if (f & DM_COLOR) into.dmColor = m.dmColor;
  if (f & DM_DUPLEX) into.dmDuplex = m.dmDuplex;
  // The size always follows the paper number, so a width or length given in m has no effect. A4,
  // for example, sets 2100 by 2970.
  if (f & DM_PAPERSIZE) {
    int w = 0, h = 0;
    paper_size(into.dmPaperSize, w, h);
    into.dmPaperWidth = static_cast<int16_t>(w);
    into.dmPaperLength = static_cast<int16_t>(h);
  }
  return true;
}

// Fills out with a complete mode for a listed printer. Unlisted devices return false before out is
// touched.
bool get_devmode(std::string_view device, DEVMODE& out) {
  Printer p;
  if (!find(device, p)) return false;
  out = DEVMODE{};
  std::snprintf(out.dmDeviceName, sizeof out.dmDeviceName, "%s", p.device.c_str());
  out.dmSpecVersion = DM_SPECVERSION;
  out.dmDriverVersion = 0x0100;
  out.dmSize = sizeof(DEVMODE);
  out.dmDriverExtra = 0;
  out.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE |
                 DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX |
                 DM_YRESOLUTION;
  std::string sec = section_of(p.device);
  DEVMODE stored = out;
  stored.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_DEFAULTSOURCE | DM_PRINTQUALITY |
                    DM_COPIES | DM_COLOR | DM_DUPLEX;
  stored.dmOrientation = static_cast<int16_t>(read_int(sec, "Orientation", DMORIENT_PORTRAIT));
  stored.dmPaperSize = static_cast<int16_t>(read_int(sec, "PaperSize", default_paper(p)));
  stored.dmDefaultSource = static_cast<int16_t>(read_int(sec, "DefaultSource", DMBIN_AUTO));
  stored.dmPrintQuality = static_cast<int16_t>(read_int(sec, "PrintQuality", DMRES_MEDIUM));
  stored.dmCopies = static_cast<int16_t>(read_int(sec, "Copies", 1));
  stored.dmColor = static_cast<int16_t>(read_int(sec, "Color", DMCOLOR_COLOR));
  stored.dmDuplex = static_cast<int16_t>(read_int(sec, "Duplex", DMDUP_SIMPLEX));
  // Start from sound defaults; a damaged store entry keeps the default.
  DEVMODE base = out;
  base.dmOrientation = DMORIENT_PORTRAIT;
  base.dmPaperSize = static_cast<int16_t>(default_paper(p));
  base.dmDefaultSource = DMBIN_AUTO;
  base.dmPrintQuality = DMRES_MEDIUM;
  base.dmCopies = 1;
  base.dmColor = DMCOLOR_COLOR;
  base.dmDuplex = DMDUP_SIMPLEX;
  base.dmScale = 100;
  DEVMODE one = stored;
  // Merging one field at a time confines a bad entry to itself, since merge_devmode refuses a
  // whole mode for one bad value. With Copies=0 and a valid landscape orientation stored, copies
  // stays 1 and the landscape setting is still taken.
  for (DWORD bit : std::initializer_list<DWORD>{DM_ORIENTATION, DM_PAPERSIZE, DM_DEFAULTSOURCE,
                                                DM_PRINTQUALITY, DM_COPIES, DM_COLOR, DM_DUPLEX}) {
    one.dmFields = bit;
    merge_devmode(base, one);
  }
  base.dmFields = out.dmFields;
  int w = 0, h = 0;
  // Needed even after the merges: if the stored paper was refused, base still holds the default
  // paper, whose size nothing has filled in yet.
  paper_size(base.dmPaperSize, w, h);
  base.dmPaperWidth = static_cast<int16_t>(w);
  base.dmPaperLength = static_cast<int16_t>(h);
  base.dmYResolution = static_cast<int16_t>(resolution_of(base.dmPrintQuality));
  out = base;
  return true;
}

bool set_devmode(std::string_view device, const DEVMODE& mode) {
  DEVMODE cur;
  // The new mode is laid over the current one, so fields the caller did not flag keep their
  // values. If the printer is unknown or a value is refused, nothing is written.
  if (!get_devmode(device, cur) || !merge_devmode(cur, mode)) return false;
  std::string sec = section_of(cur.dmDeviceName);
  write_int(sec, "Orientation", cur.dmOrientation);
  write_int(sec, "PaperSize", cur.dmPaperSize);
  write_int(sec, "DefaultSource", cur.dmDefaultSource);
  write_int(sec, "PrintQuality", cur.dmPrintQuality);
  write_int(sec, "Copies", cur.dmCopies);
  write_int(sec, "Color", cur.dmColor);
  write_int(sec, "Duplex", cur.dmDuplex);
  return true;
}

// Turns a print quality into dots per inch. Low and draft share 150, another positive value is
// already a resolution (720 stays 720), and zero or an unnamed negative value falls back to 300.
int resolution_of(int quality) {
  switch (quality) {
    case DMRES_HIGH: return 600;
    case DMRES_MEDIUM: return 300;
    case DMRES_LOW: return 150;
    case DMRES_DRAFT: return 150;
    default: return quality > 0 ? quality : 300;
  }
}

// A mode of 0 only asks for the buffer size and needs no device. Otherwise the result is IDOK,
// IDCANCEL for a prompt, or -1 for an unknown device or a refused value.
int ext_device_mode(HWND owner, DEVMODE* out, LPCSTR device, const DEVMODE* in, UINT mode) {
  (void)owner;
  if (mode == 0) return sizeof(DEVMODE);  // no private bytes follow
  DEVMODE cur;
  if (!device || !get_devmode(device, cur)) return -1;
  // The input is merged into a local copy before anything is written out, so in and out may be the
  // same buffer. It also comes before the prompt test, so bad input gives -1 even with
  // DM_IN_PROMPT.
  if ((mode & DM_IN_BUFFER) && in && !merge_devmode(cur, *in)) return -1;
  // The driver has no settings dialog of its own: a prompt changes
  // nothing and answers as a cancelled dialog.
  if (mode & DM_IN_PROMPT) return IDCANCEL;
  if ((mode & DM_OUT_BUFFER) && out) *out = cur;
  if (mode & DM_UPDATE) {
    DEVMODE all = cur;
    all.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_DEFAULTSOURCE | DM_PRINTQUALITY |
                   DM_COPIES | DM_COLOR | DM_DUPLEX;
    if (!set_devmode(device, all)) return -1;
  }
  return IDOK;
}

void device_mode_dialog(HWND owner, LPCSTR device) { (void)owner, (void)device; }

// Margins are in hundredths of a millimetre, the unit CUPS uses. out is reset first, so a failed
// call leaves no stale values in it.
bool margins(const Printer& p, int dmpaper, Margins& out) {
  out = Margins{};
  if (p.kind != Kind::Cups) return true;  // a PDF page is printable to its edges
  const char* media = paper_media(dmpaper);
  if (!media) return false;
  // Asked once per printer and paper: it takes a round trip to CUPS.
  static std::map<std::pair<std::string, int>, Margins> known;
  auto key = std::make_pair(p.device, dmpaper);
  if (auto it = known.find(key); it != known.end()) {
    out = it->second;
    return true;
  }
  cupsSetServer(nullptr);
  cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, p.device.c_str(), nullptr);
  if (!d) return false;
  bool ok = false;
  if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d)) {
    cups_size_t size{};
    if (cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, d, info, media, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
      // Limits what a printer reports: 423 stays 423, a negative value becomes 0 and 9000 becomes
      // 5000.
      auto sane = [](int v) { return std::clamp(v, 0, 5000); };  // at most 5 cm
      out.left = sane(size.left);
      out.top = sane(size.top);
      out.right = sane(size.right);
      out.bottom = sane(size.bottom);
      ok = true;
    }
    cupsFreeDestInfo(info);
  }
  cupsFreeDests(1, d);
  // Only answers are remembered; a failed query is tried again on the next call. A remembered
  // answer holds until the program ends, even if the queue changes.
  if (ok) known[key] = out;
  return ok;
}

// The result of mkdir is ignored because the folder normally exists already. The mode gives access
// to the owner alone, and the user directory above it must exist, since mkdir creates one level.
std::string pdf_folder() {
  std::string dir = nbwin::dirs::user_dir() + "/PDF";
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

}  // namespace nbwin::printers
