// hostsim's printer device: spooled files out as SCS print records, the
// printer's replies checked.
#include "prthost.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "hostsim.h"
#include "hsrecord.h"

namespace {

constexpr int kBuiltinFiles = 3;

// Files each device has printed whole, across its conversations: a writer
// started again goes on with the first file not yet printed, from its
// beginning.
std::map<std::string, size_t>& printed() {
  static std::map<std::string, size_t> m;
  return m;
}

std::vector<uint8_t> print_record(std::span<const uint8_t> scs) {
  std::vector<uint8_t> r = {0x00, 0x00, 0x12, 0xA0, 0x01, 0x02, 0x04, 0x00, 0x00, kHsPrintOpcode};
  r.insert(r.end(), scs.begin(), scs.end());
  r[0] = static_cast<uint8_t>(r.size() >> 8);
  r[1] = static_cast<uint8_t>(r.size());
  return r;
}

// The next record of the job, when there is one.
void send_next(HsHost& h) {
  HsPrinter& p = *h.printer;
  if (p.awaiting_ack || h.ended) return;
  if (h.settings.printer_disconnect_after >= 0 && p.records_sent >= h.settings.printer_disconnect_after) {
    p.dropped = true;
    h.ended = true;
    return;
  }
  while (p.file < p.files.size()) {
    const HsSpoolFile& f = p.files[p.file];
    if (p.file_end_due) {
      const uint8_t sep = 0x00;
      h.output.push_back(HsOutput{print_record(std::span<const uint8_t>(&sep, 1)), false});
      p.file_end_due = false;
      ++p.file;
      p.pos = 0;
    } else if (p.pos < f.scs.size()) {
      const size_t n = std::min(kHsPrintPiece, f.scs.size() - p.pos);
      h.output.push_back(HsOutput{print_record(std::span<const uint8_t>(f.scs.data() + p.pos, n)), false});
      p.pos += n;
      if (p.pos >= f.scs.size()) p.file_end_due = true;
    } else {
      p.file_end_due = true;
      continue;
    }
    p.awaiting_ack = true;
    ++p.records_sent;
    return;
  }
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<std::string> hs_builtin_spool_lines(int n) {
  std::vector<std::string> lines;
  char buf[96];
  std::snprintf(buf, sizeof buf, "HOSTSIM SPOOLED FILE %d OF %d", n, kBuiltinFiles);
  lines.push_back(buf);
  for (int i = 1; i <= 25 * n; ++i) {
    std::snprintf(buf, sizeof buf, "File %d line %02d: quantity %4d at %3d.%02d", n, i, i * 7, n * 10 + i, i % 100);
    lines.push_back(buf);
  }
  std::snprintf(buf, sizeof buf, "END OF FILE %d", n);
  lines.push_back(buf);
  return lines;
}

std::vector<HsSpoolFile> hs_builtin_spool_job() {
  std::vector<HsSpoolFile> job;
  for (int n = 1; n <= kBuiltinFiles; ++n) {
    HsSpoolFile f;
    char name[16];
    std::snprintf(name, sizeof name, "QSYSPRT%d", n);
    f.name = name;
    for (const std::string& line : hs_builtin_spool_lines(n)) {
      const auto e = hs_ebcdic(line);
      f.scs.insert(f.scs.end(), e.begin(), e.end());
      f.scs.push_back(0x15);  // NL
    }
    f.scs.push_back(0x0C);  // FF: the file's page is done
    job.push_back(std::move(f));
  }
  return job;
}

bool hs_is_printer_request(std::span<const uint8_t> req) {
  if (req.size() < 39) return false;
  const std::string type = hs_ansi(req.subspan(31, 4));
  return type == "3812" || type == "5219" || type == "5224";
}

void hs_printer_start(HsHost& h, std::span<const uint8_t> req) {
  auto p = std::make_shared<HsPrinter>();
  p->type = hs_ansi(req.subspan(31, 4));
  p->model = hs_ansi(req.subspan(35, 4));
  // The printer's start-up request is 93 bytes with its nested headers.
  const bool whole = req.size() == 93 && req[55] == 0x00 && req[56] == 0x26 && req[57] == 0xD7;
  h.printer = p;
  if (!whole) {
    h.output.push_back(HsOutput{hs_startup_response(h.settings, "", false, "8902"), false});
    h.ended = true;
    h.screen = HsScreen::Ended;
    return;
  }
  if (h.settings.spool_files.empty()) {
    p->files = hs_builtin_spool_job();
  } else {
    for (const std::string& path : h.settings.spool_files) {
      HsSpoolFile f;
      f.name = path.substr(path.find_last_of('/') + 1);
      f.scs = read_file(path);
      if (!f.scs.empty()) p->files.push_back(std::move(f));
    }
  }
  h.output.push_back(HsOutput{hs_startup_response(h.settings, h.device_name, true, "I902"), false});
  // A job printed whole is spooled again for the next run.
  size_t& done = printed()[h.device_name];
  if (done >= p->files.size()) done = 0;
  p->file = done;
  p->files_done = static_cast<int>(p->file);
  send_next(h);
}

void hs_printer_inbound(HsHost& h, std::span<const uint8_t> r) {
  HsPrinter& p = *h.printer;
  const bool framed = r.size() >= 10 && static_cast<size_t>(r[0] << 8 | r[1]) == r.size() && r[2] == 0x12 &&
                      r[3] == 0xA0;
  if (!framed) {
    ++p.bad_replies;
    return;
  }
  if (r[4] & 0x40) {  // the end reply: the printer ends the session
    p.ended_by_printer = true;
    h.ended = h.ended_by_client = true;
    h.screen = HsScreen::Ended;
    return;
  }
  if (r.size() == 14 && r[7] == 0x80) {  // error reply: the printer gives up the file
    ++p.error_replies;
    if (p.file < p.files.size()) {
      ++p.file;
      p.pos = 0;
      p.file_end_due = false;
      p.files_done = static_cast<int>(p.file);
      printed()[h.device_name] = p.file;
    }
    p.awaiting_ack = false;
    send_next(h);
    return;
  }
  if (r.size() != 10 || r[4] != 0x01 || r[5] != 0x02 || r[9] != kHsPrintOpcode || !p.awaiting_ack) {
    ++p.bad_replies;
    return;
  }
  ++p.acks;
  ++h.acknowledgements;
  p.awaiting_ack = false;
  // The acknowledgement of a file's X'00' record: that file is printed.
  if (p.pos == 0 && !p.file_end_due && p.file > static_cast<size_t>(p.files_done)) {
    p.files_done = static_cast<int>(p.file);
    printed()[h.device_name] = p.file;
  }
  send_next(h);
}
