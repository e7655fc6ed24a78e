// The receive run, its PC file writers and the host file list.
#include <cstring>
#include <memory>

#include "convert.h"
#include "fdf.h"
#include "ftengine.h"
#include "ftio.h"
#include "ftrun.h"
#include "ftrunutil.h"
#include "ftutil.h"
#include "statements.h"
#include "win/file.h"

namespace ft {

namespace {

// The title matters when the file is sent back: ReadDifHeader swaps its two counts for a title
// with EXCEL in it, so with this one VECTORS stays the columns and TUPLES the rows, as DifHeader
// writes them.
const char* const kDifTitle = "VELMORA";

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool FileExists(const std::string& path) {
  OFSTRUCT ofs;
  return OpenFile(path.c_str(), &ofs, OF_EXIST) != HFILE_ERROR;
}

// A new empty file on the PC file's drive, for building the file in.
bool TempFileBeside(const std::string& pcFile, std::string& out) {
  // The full path supplies the drive letter, so a relative name works too. A path whose second
  // character is not a colon, such as a network path, has no drive to force and is refused.
  char full[260];
  if (!_fullpath(full, pcFile.c_str(), sizeof full) || full[1] != ':') return false;
  char name[260];
  // Number 0 makes GetTempFileName pick a free name and create the file, which is why the result
  // has to be owned by a TempFile from then on.
  if (!GetTempFileName(static_cast<BYTE>(full[0] | TF_FORCEDRIVE), "VLM", 0, name)) return false;
  out = name;
  return true;
}

// Removes a temporary file when the run does not get to keep it.
struct TempFile {
  std::string path;
  // Whoever wants to keep the file clears `path` first. Declare a TempFile before the stream that
  // writes to it: locals are destroyed in reverse order, so the stream is closed before the file
  // is removed.
  ~TempFile() {
    if (!path.empty()) _dos_remove(path.c_str());
  }
};

bool Put(FILE* f, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// `tuples` has to include the row of names. Three fields and ten records give "0,3" under VECTORS
// and "0,11" under TUPLES.
std::string DifHeader(size_t fields, uint32_t tuples) {
  return std::string("TABLE\r\n0,1\r\n\"") + kDifTitle + "\"\r\nVECTORS\r\n0," +
         std::to_string(fields) + "\r\n\"\"\r\nTUPLES\r\n0," + std::to_string(tuples) +
         "\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n";
}

// The names form an ordinary first row. A described send recognises that row by comparing it with
// the host field names and does not send it.
std::string DifNames() {
  std::string s = "-1,0\r\nBOT\r\n";
  const FieldDescriptorTable& t = program().descriptors;
  for (int i = 0; i < t.count; ++i)
    s += "1,0\r\n\"" + std::string(TrimTrailingBlanks(t.entries[static_cast<size_t>(i)].name)) + "\"\r\n";
  return s;
}

// Copies a whole file into `to`; false on a read or write failure.
bool CopyInto(const std::string& from, FILE* to, bool dropEndByte) {
  File in(_dos_fopen(from.c_str(), "rb"));
  if (!in) return false;
  std::string all;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0) {
    // Hold the last byte back until the end is known.
    if (!all.empty() && !Put(to, all)) return false;
    // Each block is written only when the next one has arrived, so the last block is still in
    // memory when the end is found and its end byte can be taken off.
    all.assign(buf, n);
  }
  // A failed read also ends the loop with 0 bytes. Without this test a partly read file would pass
  // as a complete copy.
  if (std::ferror(in.get())) return false;
  // Only one Ctrl-Z at the very end goes. If it stayed, the records appended behind it would be
  // lost to a reader that stops at Ctrl-Z, as PcReader does in text mode.
  if (dropEndByte && !all.empty() && all.back() == 0x1A) all.pop_back();
  return Put(to, all);
}

}  // namespace

// Runs a complete request of its own, from statement to close, before the real transfer starts. It
// uses the same templates and receive routine as the transfer, with CountQueryActive set; the
// local guard clears that flag on each way out.
long QueryRecordCount(const MainDialogTexts& dlg, const std::string* fileName) {
  ProgramState& ps = program();
  ps.CountQueryActive = true;
  struct ModeOff {
    ~ModeOff() { program().CountQueryActive = false; }
  } off;
  std::string statement;
  if (!BuildCountStatement(dlg, fileName, statement)) return -1;
  const StatementState& st = statement_state();
  // The 1 here only means "go on". RunReceiveTransfer looks at the same two flags before it uses
  // the result as a total.
  if (st.countGrouped || st.countAggregate) return 1;
  if (!StartTransferRequest(statement)) return -1;
  long count = -1;
  std::string pc;
  if (ReadTemplates() && ReceiveHostRecord(pc, 1) > 0 && pc.size() >= 4) {
    const auto* b = reinterpret_cast<const uint8_t*>(pc.data());
    // The count arrives low byte first: the bytes 10 27 00 00 (hex) give 0x2710, which is 10000.
    count = static_cast<long>(static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24));
  }
  EndTransferRequest();
  CloseTransferRequest();
  return count;
}

// Needs a started request whose templates have been read. All rows go to a temporary file, and the
// PC file is touched only by the replace at the end, so each earlier return just lets the TempFile
// objects remove what was built.
int ReceiveFileRecords(const std::string& pcFile, uint32_t recordCount) {
  ProgramState& ps = program();
  RunState& rs = run_state();
  const int type = ps.profile.PCFILETYPE;
  const bool dif = type == kPcDif, csv = type == kPcCsv, text = type == kPcText;
  // A DIF file holds one table: it is always written whole.
  const bool append = rs.PCFILEOP == 0 && !dif && FileExists(pcFile);
  auto cannotOpen = [&]() {
    if (ps.ProgressWindowOpen)
      show_message(MsgOwner::Progress, MsgIcon::Warning, MsgButtons::Ok,
                   format_text("Cannot open %s.", pcFile.c_str()));
    return 0;
  };
  auto cannotWrite = [&](const std::string& name) {
    show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, format_text("Cannot write to %s.", name.c_str()));
    return 0;
  };
  TempFile out, body;
  if (!TempFileBeside(pcFile, out.path)) return cannotOpen();
  File f(_dos_fopen(out.path.c_str(), "wb"));
  if (!f) return cannotOpen();
  std::setvbuf(f.get(), nullptr, _IOFBF, 1 << 16);
  // Text and CSV lose their old end byte because a new one is written after the added records. In
  // the other types a last 0x1A may be data and is kept.
  if (append && !CopyInto(pcFile, f.get(), text || csv)) {
    show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, "Error in appending file.");
    return 0;
  }
  // DIF: the rows go to a second file; the header, which counts them, is
  // written in front of them at the end.
  File rows;
  if (dif) {
    if (!TempFileBeside(pcFile, body.path)) return cannotOpen();
    rows.reset(_dos_fopen(body.path.c_str(), "wb"));
    if (!rows) return cannotOpen();
    std::setvbuf(rows.get(), nullptr, _IOFBF, 1 << 16);
    if (!Put(rows.get(), DifNames())) return cannotWrite(pcFile);
  }
  // Rows go to `w` for each type. For DIF that is the second file, and `f` stays empty until the
  // row count is known.
  FILE* w = dif ? rows.get() : f.get();
  const uint8_t conversion = ConversionForReceive(type);
  DifArea difArea;
  CsvArea csvArea;
  if (csv) {
    std::string sep = services().win_ini_get("intl", "sList", ",");
    csvArea.listSeparator = sep.empty() ? "," : sep.substr(0, 1);
  }
  const bool grouped = statement_state().countGrouped;
  // Spaces the progress reports: 20000 records give one every 25, and an unknown count of 0 gives
  // one every 5. The added 5 also keeps the later remainder from dividing by zero.
  const uint32_t interval = recordCount / 1000 + 5;
  std::string pc, line;
  uint32_t received = 0;
  for (;;) {
    // Counted before the record is there, so at the end of the data this stands one above the
    // records received. The header and the final report therefore use `received`.
    ++rs.recordCounter;
    pc.clear();
    int n = ReceiveHostRecord(pc, conversion, dif ? &difArea : nullptr, csv ? &csvArea : nullptr);
    if (n < 0) return 0;
    PumpWaitingMessages();
    // A cancel can arrive while the messages are handled, so the flag is tested right after that
    // and before this record is written.
    if (rs.ProgressCancelled) return 0;
    if (n == 0) break;
    ++received;
    bool ok;
    if (text) {
      // Padding blanks are not written: "AB   " becomes "AB" and a line end, and a record of
      // blanks only becomes an empty line.
      std::string_view rec = pc;
      while (!rec.empty() && rec.back() == ' ') rec.remove_suffix(1);
      line.assign(rec);
      line += "\r\n";
      ok = Put(w, line);
    } else if (dif) {
      ok = Put(w, "-1,0\r\nBOT\r\n") && Put(w, difArea.cells);
      // The receive call fills the area through a pointer and the area outlives the loop pass, so
      // it is emptied after each row. The CSV line is treated the same way.
      difArea.cells.clear();
    } else if (csv) {
      csvArea.line += "\r\n";
      ok = Put(w, csvArea.line);
      csvArea.line.clear();
    } else {
      ok = Put(w, pc);
    }
    if (!ok) return cannotWrite(pcFile);
    if (rs.SHOWRECNUM && rs.recordCounter % interval == 0)
      run_ports().progress_count(rs.recordCounter, grouped ? 0 : recordCount);
  }
  run_ports().progress_count(received, received);
  if (dif) {
    // The rows are flushed and the stream closed before CopyInto opens the file again by name. The
    // flush is checked here because closing through `reset` drops the result.
    if (!Put(w, "-1,0\r\nEOD\r\n") || std::fflush(w) != 0) return cannotWrite(pcFile);
    rows.reset();
    // The added 1 is the row of names that DifNames wrote.
    if (!Put(f.get(), DifHeader(static_cast<size_t>(ps.descriptors.count), received + 1)) ||
        !CopyInto(body.path, f.get(), false))
      return cannotWrite(pcFile);
  }
  if ((text || dif || csv) && !Put(f.get(), "\x1A")) return cannotWrite(pcFile);
  // Closing writes the last buffered bytes and can still fail on a full disk, so the stream is
  // released and its result checked before the old file is replaced.
  if (std::fclose(f.release()) != 0) return cannotWrite(pcFile);
  if (_dos_replace(out.path.c_str(), pcFile.c_str()) != 0) return cannotWrite(pcFile);
  // The file now belongs to the user, so the destructor must have nothing left to remove.
  out.path.clear();
  return 1;
}

// The steps sit in a lambda so that each early return still reaches FinishRun, which closes the
// request and the progress window. `started` tells it whether there is a transfer request to end.
int RunReceiveTransfer(const MainDialogTexts& dlg) {
  ProgramState& ps = program();
  RunState& rs = run_state();
  EngineState& e = engine();
  const RunPorts& ports = run_ports();
  if (!StartRun(false)) return 0;
  rs.recordCount = 0;
  bool started = false;
  int result = 0;
  const std::string& pcFile = ps.profile.PCFILENAME;
  [&] {
    // A DIF file is never appended to, so it is replaced after the question too.
    bool replaces = rs.PCFILEOP != 0 || ps.profile.PCFILETYPE == kPcDif;
    if (FileExists(pcFile) && replaces && !e.BatchOption &&
        show_message(MsgOwner::Main, MsgIcon::Warning, MsgButtons::OkCancel,
                     format_text("%s already exists. Are you sure that you want to overwrite it?",
                                 pcFile.c_str())) != 1)
      return;
    std::string statement;
    if (!BuildTransferStatement(dlg, statement)) return;
    ports.open_progress(!rs.MINRUN);
    ps.ProgressWindowOpen = true;
    ports.progress_text("Initiating transfer.\nPlease wait...");
    MakeCallbackInstance();
    if (!SendOptionsRequest()) return;
    SetDecimalPoint();
    if (rs.SHOWRECNUM) {
      long count = QueryRecordCount(dlg, nullptr);
      if (count < 0) return;
      // Stops before any temporary file is made, so an empty result leaves an existing PC file
      // alone.
      if (count == 0) {
        show_message(MsgOwner::Main, MsgIcon::Error, MsgButtons::Ok, "No records found.");
        return;
      }
      const StatementState& st = statement_state();
      if (!st.countGrouped && !st.countAggregate) {
        // For grouped or aggregate statements recordCount stays 0, which the progress port takes
        // as "not known".
        rs.recordCount = static_cast<uint32_t>(count);
        ports.progress_text(format_text("%lu record(s) to be transferred", static_cast<unsigned long>(count)));
      } else if (st.countGrouped && !e.BatchOption) {
        show_message(MsgOwner::Main, MsgIcon::Warning, MsgButtons::Ok,
                     "File transfer will proceed without percentage status while using HAVING or "
                     "GROUP BY clause(s).");
      }
    }
    ports.progress_count(0, rs.recordCount);
    PumpWaitingMessages();
    if (rs.ProgressCancelled) return;
    if (!StartTransferRequest(statement)) return;
    started = true;
    if (!ReadTemplates()) return;
    const FieldDescriptorTable& t = ps.descriptors;
    // Comes after ReadTemplates because it describes the fields from the descriptors of this
    // request.
    WriteFieldDescriptionFile(dlg, std::span<const FieldDescriptor>(t.entries.data(), static_cast<size_t>(t.count)));
    ports.progress_text(rs.SHOWRECNUM ? "Records transferred:" : "Transferring a file");
    rs.TransferShown = true;
    result = ReceiveFileRecords(pcFile, rs.recordCount);
  }();
  return FinishRun(started, result, "File transfer complete.");
}

int ListHostFiles(const std::string& boxText, std::vector<std::string>& list) {
  ProgramState& ps = program();
  if (engine().systemName.empty()) return 0;
  ps.CatalogueListingActive = true;
  std::string pattern(TrimTrailingBlanks(boxText));
  std::string lastName(TrimTrailingBlanks(std::string_view(pattern).substr(LastListElementStart(pattern))));
  std::string statement;
  int result = 0;
  bool started = false, reachedEnd = false;
  if (BuildExtractTablesStatement(pattern, statement) && StartTransferRequest(statement)) {
    started = true;
    if (ReadTemplates()) {
      // Cleared only once the templates have been read, so a listing that fails earlier leaves the
      // caller's old list. A failure between rows returns 0 with the rows so far in it.
      list.clear();
      // Decides how a "LIB/FILE" row is listed: "AB*" keeps the whole row, while "LIB/AB*" already
      // names the library and gets only "FILE".
      bool star = lastName.find('*') != std::string::npos && lastName.find('/') == std::string::npos;
      for (;;) {
        std::string row;
        int n = ReceiveHostRecord(row, 1);
        if (n < 0) break;
        if (n == 0) {
          reachedEnd = true;
          result = 1;
          break;
        }
        // Only the first field holds the name, so the row is cut to that field's length before its
        // blanks are trimmed.
        size_t first = ps.descriptors.count > 0 ? ps.descriptors.entries[0].length : row.size();
        if (row.size() > first) row.resize(first);
        row.assign(TrimTrailingBlanks(row));
        std::string item;
        // The most specific mark wins: "LIB/FILE(MBR)" gives "(MBR)", a comma before that gives
        // the text from the comma on, and a bare "LIB" becomes "LIB/".
        size_t comma = row.find(','), paren = row.find('('), slash = row.find('/');
        if (comma != std::string::npos) item = row.substr(comma);
        else if (paren != std::string::npos) item = row.substr(paren);
        else if (slash == std::string::npos) item = row + "/";
        else item = star ? row : row.substr(slash + 1);
        list.push_back(item);
      }
    }
  }
  ps.CatalogueListingActive = false;
  // A listing that ran to its last row is only closed; one that broke off has to be ended first.
  if (started && !reachedEnd) EndTransferRequest();
  CloseTransferRequest();
  if (!result) PumpWaitingMessages();
  return result;
}

}  // namespace ft
