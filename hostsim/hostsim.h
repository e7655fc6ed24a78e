// hostsim: a small scripted AS/400 for tests and the built-in demo. It
// takes the display's records and answers with 5250 screens: sign-on
// (users and passwords from its settings file), a main menu, a data entry
// screen with fields of several shift types, a subfile list that rolls,
// help, error messages on the message row, a text-assist document (help over
// it saves the screen and restores it after), a PC file transfer (the PC file
// program's job list over the display's PC file service), and sign-off.
//
// DESIGN: the host is transport-neutral. A front (the demonstration adapter
// over APPC in-process, a Telnet front for TN5250) feeds it whole records
// with hs_inbound and takes its records from the output queue. The APPC
// form starts with the start-up request and answers it with a start-up
// response; the TN5250 form starts with the sign-on screen. After the last
// record of a screen the host gives the turn (the front turns that into a
// "send" indication over APPC; over Telnet nothing is needed).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hsrecord.h"

enum class HsForm { Appc, Tn5250 };
enum class HsScreen { None, Signon, Menu, DataEntry, List, Help, TextDoc, PcFile, Ended };
struct PcfhHost;
struct HsPrinter;

struct HsSettings {
  std::string system_name = "NB400SIM";
  std::string release = "V2R2M0";
  std::map<std::string, std::string> users;  // upper-case user -> password
  std::string demo_user;                     // the user the demo signs on with
  int piece_size = 0;                        // adapter: largest piece handed out (0 = no cut)
  // The PC file transfer's job list: the PC file sent to the host, and where
  // the host file goes on the PC (empty: no such job). The host's files live
  // in `pc_folder` (empty: in memory, the host file a short text).
  std::string pc_upload, pc_download;
  std::string pc_host_file = "HOSTFILE.DAT";
  std::string pc_folder;
  // Printer sessions: the spooled files sent to a printer device, in order
  // (empty: hostsim's own job of several files), and, for tests, the
  // number of print records after which the host drops the conversation
  // (-1: never).
  std::vector<std::string> spool_files;
  int printer_disconnect_after = -1;
};

// Reads the settings file (INI form: [System] Name, [Users] NAME=password,
// [Demo] User, [Adapter] PieceSize, [PcFile] Upload, Download, HostFile and
// Folder, a relative folder taken from the file's directory; [Printer]
// Files, spool file paths separated by commas, relative ones taken from
// the file's directory, and DisconnectAfter). false when it cannot be read.
bool hs_load_settings(const std::string& path, HsSettings& out);
// The settings file's place: $HOSTSIM_INI, else hostsim.ini in `dir`.
std::string hs_settings_path(const std::string& dir);
// The folder of the program started as `argv0`; "." when it names none.
std::string hs_program_dir(const char* argv0);

struct HsOutput {
  std::vector<uint8_t> record;
  bool give_turn = false;   // the host waits for input after this record
};

struct HsHost {
  HsSettings settings;
  HsForm form = HsForm::Appc;
  HsScreen screen = HsScreen::None;
  HsScreen help_return = HsScreen::None;
  std::deque<HsOutput> output;
  bool ended = false;           // the session is over (end record, refused start-up)
  bool ended_by_client = false;
  std::string user;             // signed-on user
  std::string device_name;
  int list_top = 0;             // first item shown of the list
  bool wide = false;            // the display is a 27 x 132 one (APPC: its start-up request)
  // What the Telnet front learnt in the negotiation, taken by hs_start:
  // the terminal type's screen size and the device name the client offered.
  bool tn_wide = false;
  std::string tn_device;
  // The display's answer to the 5250 query: not asked yet, asked, or known.
  enum class Query { Unknown, Asked, Known } query = Query::Unknown;
  bool text_support = false;    // the query reply claims text-assist support
  int text_resends = 0;         // pages sent again for records that were no text reply
  int text_replies = 0;         // text replies read on the document
  bool save_pending = false;    // a Save Screen was sent; its answer is awaited
  std::vector<uint8_t> saved_screen;  // the display's save, given back in Restore Screen
  int orders = 0;
  int sign_offs = 0;               // data entry records accepted
  std::vector<std::string> order_log;
  std::vector<std::vector<uint8_t>> inbound;   // every record received
  int negative_responses = 0;
  int acknowledgements = 0;
  std::string last_message;     // last error text sent
  std::shared_ptr<PcfhHost> pcfile;  // the PC file program while its jobs run
  std::shared_ptr<HsPrinter> printer;  // a printer device's session
};

constexpr int kHsListItems = 25;
constexpr int kHsListPage = 10;
constexpr int kHsListPageWide = 20;   // the list's 27 x 132 form
constexpr int kHsTextResends = 2;     // then the document ends

// Starts a session. APPC: `startup_request` is the start-up request; a
// request the host cannot read is refused with a negative start-up response.
void hs_start(HsHost& host, HsForm form, std::span<const uint8_t> startup_request = {});
// One whole record from the display.
void hs_inbound(HsHost& host, std::span<const uint8_t> record);

// Start-up response of the APPC form (accepted or refused with `code`).
std::vector<uint8_t> hs_startup_response(const HsSettings& s, const std::string& device,
                                         bool accepted, const std::string& code);
// Screens, for tests that want a single record.
std::vector<uint8_t> hs_signon_screen(const HsHost& host, const std::string& message);
