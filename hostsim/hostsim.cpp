// The scripted host's screens and its answers to the display's records.
#include "hostsim.h"

#include "pcfilehost.h"
#include "prthost.h"
#include "textdoc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

std::string pad(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// AID bytes the host acts on.
enum : uint8_t {
  kAidEnter = 0xF1, kAidHelp = 0xF3, kAidRollDown = 0xF4, kAidRollUp = 0xF5,
  kAidF1 = 0x31, kAidF3 = 0x33, kAidF12 = 0x3C,
};

void title(HsRecord& r, const HsHost& h, const std::string& text, int columns = 80) {
  hs_at(r, 1, 2, h.settings.system_name);
  hs_at(r, 1, columns / 2 - static_cast<int>(text.size() / 2), text, kHsAttrHigh);
  hs_at(r, 1, columns - 9, h.user.empty() ? std::string("") : pad(h.user, 10));
}

void send(HsHost& h, HsRecord& r, bool turn = true) {
  h.output.push_back(HsOutput{hs_finish(r), turn});
}

// Every screen starts the same way: a Put/Get record that clears the
// display and writes the screen.
HsRecord screen_start(bool wide = false) {
  HsRecord r = hs_record(0x03);
  if (wide) r.bytes.insert(r.bytes.end(), {0x04, 0x20, 0x00});  // Clear Unit Alternate: 27 x 132
  else hs_clear_unit(r);
  hs_write_to_display(r, 0x00, 0x18);
  return r;
}

void finish_screen(HsHost& h, HsRecord& r, const std::string& error) {
  if (!error.empty()) {
    hs_write_error_code(r, error);
    h.last_message = error;
  }
  hs_read_mdt(r, 0x00, 0x00);
  send(h, r);
}

const HsField kUserField{6, 53, 10, kHsShiftAlpha, kHsMonocase, false, false, kHsAttrUnderline};
const HsField kPasswordField{7, 53, 10, kHsShiftAlpha, kHsMonocase, false, false,
                             kHsAttrNonDisplay};
const HsField kOptionField{20, 7, 20, kHsShiftAlpha, kHsMonocase, false, false, kHsAttrUnderline};

// The data entry screen's fields, in screen order.
struct EntryField {
  const char* label;
  HsField field;
};
const EntryField kEntryFields[] = {
    {"Customer name . . . . . . :", {5, 30, 20, kHsShiftAlpha, 0, false, false, kHsAttrUnderline}},
    {"Account (self-check)  . . :",
     {6, 30, 7, kHsShiftNumericOnly, kHsRightZero, false, true, kHsAttrUnderline}},
    {"Quantity  . . . . . . . . :",
     {7, 30, 5, kHsShiftDigitsOnly, kHsRightBlank, false, false, kHsAttrUnderline}},
    {"Amount (signed) . . . . . :",
     {8, 30, 9, kHsShiftSigned, 0, false, false, kHsAttrUnderline}},
    {"Product code  . . . . . . :",
     {9, 30, 3, kHsShiftAlphaOnly, kHsMandatoryEnter | kHsMonocase | kHsMandatoryFill, false,
      false, kHsAttrUnderline}},
    {"Delivery date (YYYYMMDD)  :",
     {10, 30, 8, kHsShiftNumeric, kHsFieldExitRequired, false, false, kHsAttrUnderline}},
};
constexpr int kEntryCount = sizeof kEntryFields / sizeof kEntryFields[0];

std::string field_text(const HsReply& reply, const HsField& f) {
  for (const auto& rf : reply.fields)
    if (rf.row == f.row && rf.col == f.col) return rf.text;
  return "";
}

void show_signon(HsHost& h, const std::string& error) {
  h.screen = HsScreen::Signon;
  h.output.push_back(HsOutput{hs_signon_screen(h, error), true});
}

void show_menu(HsHost& h, const std::string& error, const std::string& note = "") {
  h.screen = HsScreen::Menu;
  HsRecord r = screen_start();
  title(r, h, "Main Menu");
  hs_at(r, 3, 2, "Select one of the following:");
  hs_at(r, 5, 6, "1. Data entry");
  hs_at(r, 6, 6, "2. Work with items");
  hs_at(r, 7, 6, "3. Text document");
  hs_at(r, 8, 6, "4. PC file transfer");
  hs_at(r, 10, 5, "90. Sign off");
  hs_at(r, 19, 2, "Selection or command");
  hs_at(r, 20, 2, "===>");
  hs_input_field(r, kOptionField);
  if (!note.empty()) hs_at(r, 22, 2, note);
  hs_at(r, 23, 2, "F1=Help   F3=Exit");
  hs_sba(r, 20, 7);
  hs_insert_cursor(r, 20, 7);
  finish_screen(h, r, error);
}

// ---- PC file transfer: the PC file program's jobs over the display's
// PC file service; the menu comes back when they have run.

// The host's name of a PC file: its last part, when that is a plain name
// (letters, digits, '.', '_', '-'), so nothing lands outside the folder.
std::string host_file_name(const std::string& pc_path) {
  const size_t cut = pc_path.find_last_of("\\/:");
  const std::string n = cut == std::string::npos ? pc_path : pc_path.substr(cut + 1);
  bool plain = !n.empty() && n[0] != '.' && n.size() <= 64;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') plain = false;
  return plain ? upper(n) : "UPLOAD.DAT";
}

std::vector<uint8_t> host_file(const HsHost& h) {
  const HsSettings& s = h.settings;
  const std::string name = host_file_name(s.pc_host_file);
  if (!s.pc_folder.empty()) {
    std::ifstream in(s.pc_folder + "/" + name, std::ios::binary);
    if (in) return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string text;
  for (int i = 1; i <= 40; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%-8s line %02d of the host file %s.\r\n", s.system_name.c_str(), i,
                  name.c_str());
    text += line;
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

void take_pc_file_output(HsHost& h) {
  PcfhHost& p = *h.pcfile;
  while (!p.output.empty()) {
    h.output.push_back(std::move(p.output.front()));
    p.output.pop_front();
  }
}

void start_pc_file(HsHost& h) {
  const HsSettings& s = h.settings;
  auto p = std::make_shared<PcfhHost>();
  p->wide = h.wide;
  if (!s.pc_upload.empty()) {
    PcfhJob j;
    j.kind = PcfhKind::SendToHost;
    j.pc_path = s.pc_upload;
    j.host_name = host_file_name(s.pc_upload);
    pcfh_add(*p, j);
  }
  if (!s.pc_download.empty()) {
    PcfhJob j;
    j.kind = PcfhKind::WriteToPc;
    j.pc_path = s.pc_download;
    j.host_name = host_file_name(s.pc_host_file);
    p->files[j.host_name] = host_file(h);
    pcfh_add(*p, j);
  }
  if (p->jobs.empty()) {
    show_menu(h, "", "PC file transfer: no jobs are set up.");
    return;
  }
  h.screen = HsScreen::PcFile;
  h.pcfile = p;
  pcfh_start(*p);
  take_pc_file_output(h);
}

void end_pc_file(HsHost& h, const std::string& note) {
  h.pcfile.reset();
  show_menu(h, "", note);
}

void on_pc_file(HsHost& h, std::span<const uint8_t> record, bool read_reply, const HsReply& reply) {
  PcfhHost& p = *h.pcfile;
  // F3 or F12 on a request screen gives the transfer up.
  if (read_reply && !p.waiting_screen && (reply.aid == kAidF3 || reply.aid == kAidF12)) {
    end_pc_file(h, "PC file transfer cancelled.");
    return;
  }
  pcfh_inbound(p, record);
  take_pc_file_output(h);
  if (!pcfh_idle(p)) return;
  const size_t done = static_cast<size_t>(
      std::count_if(p.results.begin(), p.results.end(), [](const PcfhResult& r) { return r.ok; }));
  // Files that came from the PC go to the host's folder.
  if (!h.settings.pc_upload.empty() && !p.results.empty() && p.results[0].ok && !h.settings.pc_folder.empty()) {
    const std::string name = host_file_name(h.settings.pc_upload);
    const std::vector<uint8_t>& data = p.files[name];
    std::ofstream(h.settings.pc_folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  char note[80];
  std::snprintf(note, sizeof note, "PC file transfer ended: %zu of %zu jobs done.", done, p.results.size());
  end_pc_file(h, note);
}

void show_entry(HsHost& h, const std::string& message, const std::string& error) {
  h.screen = HsScreen::DataEntry;
  HsRecord r = screen_start();
  title(r, h, "Order Entry");
  hs_at(r, 3, 2, "Type the order, press Enter.");
  for (const auto& e : kEntryFields) {
    hs_at(r, e.field.row, 2, e.label);
    hs_input_field(r, e.field);
  }
  if (!message.empty()) hs_at(r, 22, 2, message);
  hs_at(r, 23, 2, "F1=Help   F3=Exit   F12=Cancel");
  hs_insert_cursor(r, kEntryFields[0].field.row, kEntryFields[0].field.col);
  finish_screen(h, r, error);
}

int list_page(const HsHost& h) { return h.wide ? kHsListPageWide : kHsListPage; }

// The list has two forms, as a display file with both screen sizes: on a
// 27 x 132 display twice the rows and the wide columns.
void show_list(HsHost& h, const std::string& error) {
  h.screen = HsScreen::List;
  const int page = list_page(h);
  const int columns = h.wide ? 132 : 80;
  HsRecord r = screen_start(h.wide);
  title(r, h, "Work with Items", columns);
  hs_at(r, 3, 2, h.wide ? "Item       Description                     Stock   Warehouse   Last ordered"
                        : "Item       Description                     Stock");
  for (int i = 0; i < page && h.list_top + i < kHsListItems; ++i) {
    const int n = h.list_top + i + 1;
    char line[132];
    if (h.wide) {
      std::snprintf(line, sizeof line, "ITEM%04d   Sample item number %-12d %5d   WH%02d        2026-%02d-%02d", n,
                    n, n * 7 % 100, n % 4 + 1, n % 12 + 1, n % 28 + 1);
    } else {
      std::snprintf(line, sizeof line, "ITEM%04d   Sample item number %-12d %5d", n, n, n * 7 % 100);
    }
    hs_at(r, 5 + i, 2, line);
  }
  hs_at(r, h.wide ? 25 : 16, columns - 10, h.list_top + page >= kHsListItems ? "Bottom" : "More...");
  hs_at(r, h.wide ? 26 : 23, 2, "F1=Help   F3=Exit   Page Up/Page Down=Roll");
  hs_insert_cursor(r, 5, 2);
  finish_screen(h, r, error);
}

void show_help(HsHost& h) {
  if (h.screen != HsScreen::Help) h.help_return = h.screen;
  h.screen = HsScreen::Help;
  HsRecord r = screen_start();
  title(r, h, "Help");
  const char* text = "This screen has no further help.";
  switch (h.help_return) {
    case HsScreen::Signon: text = "Type your user profile and password, then press Enter."; break;
    case HsScreen::Menu: text = "Type a menu option or a command on the command line."; break;
    case HsScreen::DataEntry: text = "Every order needs a customer name and a product code."; break;
    case HsScreen::List: text = "Page Up and Page Down roll the list by one page."; break;
    case HsScreen::TextDoc: text = "Edit the page. Enter, F3 or F12 ends; other keys send it."; break;
    default: break;
  }
  hs_at(r, 4, 2, text);
  hs_at(r, 23, 2, "Enter=Return   F12=Cancel");
  hs_insert_cursor(r, 4, 2);
  finish_screen(h, r, "");
}

void show_text_doc(HsHost& h) {
  h.screen = HsScreen::TextDoc;
  h.output.push_back(HsOutput{hs_text_document(h.wide), true});
}

// The text document needs a display that does text assist. Like a real
// host, the display is asked once (5250 query) before any text field goes
// out, and only one that says so gets the page.
void open_text_doc(HsHost& h) {
  if (h.query == HsHost::Query::Known) {
    h.text_resends = 0;
    if (h.text_support) show_text_doc(h);
    else show_menu(h, "TXT0001 This display does not support text documents.");
    return;
  }
  h.query = HsHost::Query::Asked;
  h.output.push_back(HsOutput{hs_query_record(), true});
}

// The query reply: AID 0x88, D9 70 80; its text capability bytes (49 to
// 52 after the AID) are set by a display that does text assist, and its
// screen byte (48 after the AID) has 0x20 for one that does 27 x 132.
void on_query_reply(HsHost& h, std::span<const uint8_t> record, size_t aid_at) {
  h.query = HsHost::Query::Known;
  h.text_support = false;
  if (record.size() >= aid_at + 53 && record[aid_at + 3] == 0xD9 && record[aid_at + 4] == 0x70 &&
      (record[aid_at + 5] & 0x80)) {
    for (size_t k = 49; k <= 52; ++k) h.text_support = h.text_support || record[aid_at + k] != 0;
    if (record[aid_at + 48] & 0x20) h.wide = true;
  }
  open_text_doc(h);
}

// The page comes back as the display saved it, and the host reads it again.
void restore_text_doc(HsHost& h) {
  if (h.saved_screen.empty()) {
    show_text_doc(h);
    return;
  }
  h.screen = HsScreen::TextDoc;
  HsRecord r = hs_record(0x05);
  r.bytes.insert(r.bytes.end(), h.saved_screen.begin(), h.saved_screen.end());
  h.output.push_back(HsOutput{hs_finish(r), false});
  h.output.push_back(HsOutput{hs_text_continue(), true});
  h.saved_screen.clear();
}

void back_from_help(HsHost& h) {
  switch (h.help_return) {
    case HsScreen::TextDoc: restore_text_doc(h); break;
    case HsScreen::Signon: show_signon(h, ""); break;
    case HsScreen::DataEntry: show_entry(h, "", ""); break;
    case HsScreen::List: show_list(h, ""); break;
    default: show_menu(h, ""); break;
  }
}

// Signing off ends the job and shows the sign-on screen again, as a
// real host does; the session itself ends with the display's end record.
void sign_off(HsHost& h) {
  h.user.clear();
  ++h.sign_offs;
  show_signon(h, "");
}

// Modulus 11 self-check: weights 2, 3, 4 ... from the right of the digits
// before the check digit; remainder 0 gives check 0, 1 is not allowed.
bool mod11_ok(const std::string& digits) {
  if (digits.size() < 2) return false;
  int sum = 0, weight = 2;
  for (int i = static_cast<int>(digits.size()) - 2; i >= 0; --i, ++weight) {
    if (!std::isdigit(static_cast<unsigned char>(digits[i]))) return false;
    sum += (digits[i] - '0') * weight;
  }
  const int rem = sum % 11;
  if (rem == 1) return false;
  const int check = rem == 0 ? 0 : 11 - rem;
  return digits.back() - '0' == check;
}

void on_signon(HsHost& h, const HsReply& reply) {
  if (reply.aid != kAidEnter) {
    show_signon(h, "");
    return;
  }
  const std::string user = upper(trim(field_text(reply, kUserField)));
  const std::string password = trim(field_text(reply, kPasswordField));
  if (user.empty()) {
    show_signon(h, "CPF1124 Type a user profile name.");
    return;
  }
  auto it = h.settings.users.find(user);
  if (it == h.settings.users.end()) {
    show_signon(h, "CPF1120 User " + user + " does not exist.");
    return;
  }
  if (upper(it->second) != upper(password)) {
    show_signon(h, "CPF1107 Password not correct for user profile.");
    return;
  }
  h.user = user;
  show_menu(h, "");
}

void on_menu(HsHost& h, const HsReply& reply) {
  if (reply.aid == kAidF3) {
    sign_off(h);
    return;
  }
  if (reply.aid != kAidEnter) {
    show_menu(h, "");
    return;
  }
  const std::string option = upper(trim(field_text(reply, kOptionField)));
  if (option == "1") {
    show_entry(h, "", "");
  } else if (option == "2") {
    h.list_top = 0;
    show_list(h, "");
  } else if (option == "3") {
    open_text_doc(h);
  } else if (option == "4") {
    start_pc_file(h);
  } else if (option == "90" || option == "SIGNOFF") {
    sign_off(h);
  } else if (option.empty()) {
    show_menu(h, "");
  } else {
    show_menu(h, "CPD0030 Selection or command " + option + " not valid.");
  }
}

void on_entry(HsHost& h, const HsReply& reply) {
  if (reply.aid == kAidF3 || reply.aid == kAidF12) {
    show_menu(h, "");
    return;
  }
  if (reply.aid != kAidEnter) {
    show_entry(h, "", "");
    return;
  }
  std::string values[kEntryCount];
  for (int i = 0; i < kEntryCount; ++i) values[i] = trim(field_text(reply, kEntryFields[i].field));
  if (values[0].empty()) {
    show_entry(h, "", "ORD0001 Type a customer name.");
    return;
  }
  if (!values[1].empty() && !mod11_ok(values[1])) {
    show_entry(h, "", "ORD0002 Account number " + values[1] + " fails its self-check.");
    return;
  }
  if (values[4].size() != 3) {
    show_entry(h, "", "ORD0003 Type a product code of 3 letters.");
    return;
  }
  // The amount is a signed numeric field: its sign comes in the last digit.
  if (!values[3].empty()) {
    std::string amount;
    if (!hs_signed_number(values[3], amount)) {
      show_entry(h, "", "ORD0004 The amount is not a number.");
      return;
    }
    values[3] = amount;
  }
  ++h.orders;
  std::string log;
  for (int i = 0; i < kEntryCount; ++i) log += (i ? "|" : "") + values[i];
  h.order_log.push_back(log);
  char message[80];
  std::snprintf(message, sizeof message, "Order %04d added for %s.", h.orders, values[0].c_str());
  show_entry(h, message, "");
}

// The document: the answer to a Save Screen, or a text reply.
void on_text_doc(HsHost& h, std::span<const uint8_t> record) {
  if (h.save_pending) {
    // The display's save: kept as it came, behind the header and the APPC
    // block when the header says one follows.
    h.save_pending = false;
    size_t at = 10;
    if ((record[8] & 0x80) && record.size() > at && record[at] >= 1 && record[at] <= record.size() - at)
      at += record[at];
    h.saved_screen.assign(record.begin() + static_cast<long>(at), record.end());
    show_help(h);
    return;
  }
  HsTextReply reply;
  if (!hs_parse_text_reply(record, reply)) {
    // Not a text reply (the page is gone): the page again, a few times at
    // most; then the document ends.
    if (++h.text_resends > kHsTextResends) {
      show_menu(h, "TXT0002 The text document ended: the display sent no text.");
      return;
    }
    show_text_doc(h);
    return;
  }
  h.text_resends = 0;
  ++h.text_replies;
  switch (reply.aid) {
    case kAidEnter: case kAidF3: case kAidF12: show_menu(h, ""); break;
    case kAidHelp: case kAidF1: {
      // Help over the page: the page is saved first and put back after.
      h.save_pending = true;
      HsRecord r = hs_record(0x04);
      send(h, r);
      break;
    }
    default: h.output.push_back(HsOutput{hs_text_continue(), true}); break;
  }
}

void on_list(HsHost& h, const HsReply& reply) {
  switch (reply.aid) {
    case kAidF3: case kAidF12: show_menu(h, ""); return;
    case kAidRollUp:  // Page Down
      if (h.list_top + list_page(h) >= kHsListItems) {
        show_list(h, "CPF5199 Already at the bottom of the list.");
        return;
      }
      h.list_top += list_page(h);
      break;
    case kAidRollDown:  // Page Up
      if (h.list_top == 0) {
        show_list(h, "CPF5198 Already at the top of the list.");
        return;
      }
      h.list_top = std::max(0, h.list_top - list_page(h));
      break;
    default: break;
  }
  show_list(h, "");
}

}  // namespace

std::string hs_settings_path(const std::string& dir) {
  if (const char* env = std::getenv("HOSTSIM_INI"); env && *env) return env;
  return dir.empty() || dir.back() == '/' ? dir + "hostsim.ini" : dir + "/hostsim.ini";
}

std::string hs_program_dir(const char* argv0) {
  const std::string p = argv0 ? argv0 : "";
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool hs_load_settings(const std::string& path, HsSettings& out) {
  std::ifstream in(path);
  if (!in) return false;
  out = HsSettings{};
  std::string section;
  for (std::string line; std::getline(in, line);) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      section = upper(trim(line.substr(1, line.find(']') - 1)));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = upper(trim(line.substr(0, eq)));
    const std::string value = trim(line.substr(eq + 1));
    if (section == "SYSTEM" && key == "NAME") out.system_name = value.substr(0, 8);
    else if (section == "USERS" && !key.empty() && key.size() <= 10) out.users[key] = value;
    else if (section == "DEMO" && key == "USER") out.demo_user = upper(value);
    else if (section == "ADAPTER" && key == "PIECESIZE") out.piece_size = std::atoi(value.c_str());
    else if (section == "PCFILE" && key == "UPLOAD") out.pc_upload = value;
    else if (section == "PCFILE" && key == "DOWNLOAD") out.pc_download = value;
    else if (section == "PCFILE" && key == "HOSTFILE") out.pc_host_file = value;
    else if (section == "PCFILE" && key == "FOLDER") out.pc_folder = value;
    else if (section == "PRINTER" && key == "FILES") {
      for (size_t at = 0; at <= value.size();) {
        const size_t comma = std::min(value.find(',', at), value.size());
        std::string f = trim(value.substr(at, comma - at));
        if (!f.empty()) {
          if (std::filesystem::path(f).is_relative()) f = (std::filesystem::path(path).parent_path() / f).string();
          out.spool_files.push_back(f);
        }
        at = comma + 1;
      }
    } else if (section == "PRINTER" && key == "DISCONNECTAFTER") out.printer_disconnect_after = std::atoi(value.c_str());
  }
  if (!out.pc_folder.empty() && std::filesystem::path(out.pc_folder).is_relative())
    out.pc_folder = (std::filesystem::path(path).parent_path() / out.pc_folder).string();
  return true;
}

std::vector<uint8_t> hs_startup_response(const HsSettings& s, const std::string& device,
                                         bool accepted, const std::string& code) {
  std::vector<uint8_t> b(72, 0x00);
  b[0] = 0x00;
  b[1] = 72;
  b[2] = 0x12;
  b[3] = 0xA0;
  b[4] = 0x90;                     // SUC and INFO
  b[6] = 0x05;
  b[7] = 0x60;                     // AS/400
  b[8] = 0x05;
  b[9] = 0x00;                     // V2R2M0
  b[10] = static_cast<uint8_t>(0x80 | (accepted ? 0x20 : 0x00));
  auto put = [&b](size_t at, const std::string& text, size_t n) {
    const auto e = hs_ebcdic(pad(text, n));
    std::copy(e.begin(), e.end(), b.begin() + static_cast<long>(at));
  };
  put(16, code, 4);
  put(20, s.system_name, 8);
  put(28, device, 10);
  put(38, device, 10);
  put(48, "QUSER", 10);
  put(58, "000001", 6);
  put(64, "*N", 8);
  return b;
}

std::vector<uint8_t> hs_signon_screen(const HsHost& h, const std::string& message) {
  HsRecord r = screen_start();
  hs_at(r, 1, 36, "Sign On", kHsAttrHigh);
  hs_at(r, 2, 48, "System  . . . . . :   " + h.settings.system_name);
  hs_at(r, 3, 48, "Display . . . . . :   " + h.device_name);
  hs_at(r, 6, 17, "User  . . . . . . . . . . . . . .");
  hs_input_field(r, kUserField);
  hs_at(r, 7, 17, "Password  . . . . . . . . . . . .");
  hs_input_field(r, kPasswordField);
  hs_at(r, 23, 2, "F1=Help");
  // A sign-on error is text on the message row, not an error code: the
  // keyboard stays usable for the next try.
  if (!message.empty()) {
    hs_sba(r, 23, 80);
    hs_attr(r, kHsAttrHigh);
    hs_text(r, pad(message, 79));
  }
  hs_insert_cursor(r, kUserField.row, kUserField.col);
  hs_read_mdt(r);
  return hs_finish(r);
}

void hs_start(HsHost& h, HsForm form, std::span<const uint8_t> req) {
  h.form = form;
  h.output.clear();
  h.ended = h.ended_by_client = false;
  h.user.clear();
  h.wide = h.save_pending = false;
  h.saved_screen.clear();
  h.pcfile.reset();
  h.printer.reset();
  h.device_name = "DSP01";
  h.query = HsHost::Query::Unknown;
  h.text_support = false;
  h.text_resends = 0;
  if (form == HsForm::Tn5250) {
    h.wide = h.tn_wide;
    if (!h.tn_device.empty()) h.device_name = h.tn_device;
  }
  if (form == HsForm::Appc) {
    // The start-up request: three nested GDS headers, then the body with
    // the device name at body offset 7.
    const bool readable = req.size() >= 41 && static_cast<size_t>(req[0] << 8 | req[1]) == req.size() &&
                          req[2] == 0x12 && req[3] == 0xF5 && req[6] == 0x12 && req[7] == 0xE2 &&
                          req[10] == 0x12 && req[11] == 0xA0;
    if (!readable) {
      h.output.push_back(HsOutput{hs_startup_response(h.settings, "", false, "8901"), false});
      h.ended = true;
      h.screen = HsScreen::Ended;
      return;
    }
    const std::string name = trim(hs_ansi(req.subspan(21, 10)));
    if (!name.empty()) h.device_name = name;
    if (hs_is_printer_request(req)) {
      hs_printer_start(h, req);
      return;
    }
    // The 27 x 132 displays: 3180 model 2 and 3477 model FC.
    const std::string type = hs_ansi(req.subspan(31, 4)), model = trim(hs_ansi(req.subspan(35, 4)));
    h.wide = (type == "3180" && model == "0002") || (type == "3477" && model == "FC");
    h.output.push_back(HsOutput{hs_startup_response(h.settings, h.device_name, true, "I902"), false});
  }
  show_signon(h, "");
}

void hs_inbound(HsHost& h, std::span<const uint8_t> record) {
  h.inbound.emplace_back(record.begin(), record.end());
  if (h.ended) return;
  if (h.printer) {
    hs_printer_inbound(h, record);
    return;
  }
  HsReply reply;
  // A whole record has its header read even when it is no read reply: the
  // text replies and saves on the document are not, and it reads them itself.
  const bool read_reply = hs_parse_reply(record, reply);
  // The PC file program reads its screens itself, replies or not.
  if (h.screen == HsScreen::PcFile && h.pcfile && !(reply.gds_flags & 0x40)) {
    on_pc_file(h, record, read_reply, reply);
    return;
  }
  if (h.query == HsHost::Query::Asked && reply.aid == 0x88 && !(reply.flags1 & 0x80)) {
    on_query_reply(h, record, (record[8] & 0x80) && record.size() > 10 ? 10u + record[10] + 2 : 12u);
    return;
  }
  if (!read_reply && !(h.screen == HsScreen::TextDoc && reply.data_length >= 3)) return;
  if (reply.gds_flags & 0x40) {  // the display's end record
    h.ended = h.ended_by_client = true;
    h.screen = HsScreen::Ended;
    return;
  }
  if (reply.flags1 & 0x80) {
    ++h.negative_responses;
    // A display that refuses the query does no text assist either.
    if (h.query == HsHost::Query::Asked) on_query_reply(h, {}, 0);
    return;
  }
  if (reply.data_length < 3) {
    ++h.acknowledgements;
    return;
  }
  if (h.screen == HsScreen::TextDoc) {
    on_text_doc(h, record);
    return;
  }
  if (reply.aid == kAidHelp || (reply.aid == kAidF1 && h.screen != HsScreen::Help)) {
    show_help(h);
    return;
  }
  switch (h.screen) {
    case HsScreen::Signon: on_signon(h, reply); break;
    case HsScreen::Menu: on_menu(h, reply); break;
    case HsScreen::DataEntry: on_entry(h, reply); break;
    case HsScreen::List: on_list(h, reply); break;
    case HsScreen::Help: back_from_help(h); break;
    default: break;
  }
}
