// The desktop's clipboard and the X CLIPBOARD selection: text our programs
// put on the clipboard is offered to the X programs, and text an X program
// offers is what GetClipboardData(CF_TEXT) reads (fetched when asked).
// Bitmaps stay among our programs for now.
#include <algorithm>
#include <vector>

#include "desktop/x11/selection.h"
#include "user/clipboard.h"
#include "user/internal.h"
#include "win/clipboard.h"

namespace nbwin::desktop::x11 {
namespace {

void lost() {
  // On a desktop, the program that changed the clipboard last has offered
  // it to X; when that is another of our programs, it serves X now and the
  // clipboard already holds its data.
  HWND owner = GetClipboardOwner();
  if (owner && !nbwin::user::win(owner)) return;
  nbwin::clipboard::take_outside({CF_TEXT});
}

void changed(void*, const std::vector<UINT>& formats) {
  xsel::Content c;
  std::vector<uint8_t> bytes;
  if (std::find(formats.begin(), formats.end(), static_cast<UINT>(CF_TEXT)) != formats.end() &&
      nbwin::clipboard::render_bytes(CF_TEXT, bytes)) {
    c.has_text = true;
    c.text.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
  }
  xsel::on_lost(&lost);
  xsel::offer(c);  // nothing X can take gives the selection up
}

bool render(void*, UINT format, std::vector<uint8_t>& out) {
  std::string ansi;
  if (format != CF_TEXT || !xsel::fetch_text(ansi)) return false;
  out.assign(ansi.begin(), ansi.end());
  out.push_back(0);
  return true;
}

}  // namespace

void install_clipboard_bridge() {
  nbwin::clipboard::Provider p;
  p.changed = &changed;
  p.render = &render;
  nbwin::clipboard::set_provider(&p);
  xsel::on_lost(&lost);
}

}  // namespace nbwin::desktop::x11
