// The receive and send runs: a host file (or the result of the SQL
// clauses) into a PC file of the profile's type, and a PC file into a host
// file member; the PC file writers and readers (text, DOS random, no
// conversion, DIF, BASIC sequential "CSV") and the host file list.
//
// A receive builds the PC file under a temporary name on the same drive and
// puts it in place only when every record has arrived, so a failed or
// cancelled run leaves the user's previous file as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ftstate.h"

namespace ft {

// What the runs need from the windows around them. The defaults show
// nothing and answer "not available" (a locked transfer stays locked).
struct RunPorts {
  void (*open_progress)(bool shown);
  void (*progress_text)(const std::string& text);
  // Records so far and the count to reach (0 when not known).
  void (*progress_count)(uint32_t done, uint32_t total);
  void (*close_progress)();
  void (*beep)();
  // The transfer password dialog; 1 when the right password was given.
  int (*password_dialog)(bool send);
};
const RunPorts& run_ports();
void set_run_ports(const RunPorts& p);
void reset_run_ports();

struct RunState {
  bool TransferShown = false;
  bool ProgressCancelled = false;
  bool NoNotifyOption = false;
  bool MinimizeOption = false;
  bool MINRUN = false;
  bool SHOWRECNUM = false;
  bool NOTIFYDONE = true;
  uint16_t PCFILEOP = 1;  // 0 append, otherwise replace
  uint32_t recordCount = 0;
  uint32_t recordCounter = 0;
  // Send: records cut because they held too much data.
  bool truncated = false;
  uint32_t truncations = 0;
  uint64_t bytesRead = 0;
  bool passwordGivenReceive = false;
  bool passwordGivenSend = false;
};
RunState& run_state();
void reset_run_state();

int RunReceiveTransfer(const MainDialogTexts& dlg);
int ReceiveFileRecords(const std::string& pcFile, uint32_t recordCount);
// The count, 1 when it cannot be counted, -1 on failure.
long QueryRecordCount(const MainDialogTexts& dlg, const std::string* fileName);
// The host names for the Lib/File(Member) box's list.
int ListHostFiles(const std::string& boxText, std::vector<std::string>& list);

int RunSendTransfer(const MainDialogTexts& dlg);
int SendFileRecords(const std::string& pcFile);

// A PC file being read by the send run, with characters put back. In text
// mode it reads as the DOS C run time does: CR LF comes as one LF, and a
// Ctrl-Z ends the file.
struct PcReader {
  FILE* f = nullptr;
  std::string back;  // put back, the next one last
  bool text = false;
  bool ended = false;
  int get() {
    if (!back.empty()) {
      int c = static_cast<unsigned char>(back.back());
      back.pop_back();
      return c;
    }
    if (ended) return EOF;
    int c = getc_unlocked(f);
    if (!text) return c;
    if (c == 0x1A) {
      ended = true;
      return EOF;
    }
    if (c == '\r') {
      int n = getc_unlocked(f);
      if (n == '\n') return n;
      if (n != EOF) ungetc(n, f);
    }
    return c;
  }
  void unget(int c) {
    if (c != EOF) back.push_back(static_cast<char>(c));
  }
  // One line without its line feed; false at the end of the file. A line
  // longer than `limit` sets `tooLong` and is cut.
  bool line(std::string& out, size_t limit, bool& tooLong);
};

struct DifTable {
  bool startOfTable = false;
  bool namesRow = false;
  bool ended = false;  // EOD seen
  uint32_t rows = 0, columns = 0;
};
int ReadDifHeader(PcReader& r, DifTable& t);
// One cell: its length, -1 at EOD, -2 invalid, -4 at the start of the
// next row (rows are told apart by their BOT, not by counting cells).
int ReadDifCell(PcReader& r, DifTable& t, std::string& cell, bool& numeric);
// One value: its length, -1 at the end of the file, -2 invalid.
int ReadCsvValue(PcReader& r, char separator, std::string& value, bool& numeric, bool& endOfLine,
                 uint64_t& charsRead);
// Plain: one host record of `hostLength` bytes at the start of `block`;
// the length, -1 at the end, -2 or -3 stopped after a message.
int ReadPlainRecord(PcReader& r, DifTable* dif, std::vector<uint8_t>& block, size_t hostLength);
// Described: the host record at the start of `block`; its length, 0 for a
// row of names, -1 at the end, -3 stopped after a message.
int ReadDescribedRecord(PcReader& r, DifTable* dif, std::vector<uint8_t>& block);

}  // namespace ft
