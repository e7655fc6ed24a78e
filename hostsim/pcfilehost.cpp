// hostsim's PC file program: request screens out, answers read back from
// the screen, one job after the other.
#include "pcfilehost.h"

#include <algorithm>
#include <cctype>

namespace {

// Runs queued PC file jobs by painting encoded requests on the display and reading encoded answers
// off its screen. pcfh_start takes the front job, sends an initialisation and then the job's own
// request; on_answer moves the phase on from 0 (initialise) to 1 (main request), 2 (data blocks)
// and 3 (close), with 99 for the close after a failure. Each request needs two inbound records:
// the Enter reply, then the screen image that pcfh_inbound asked for. The state between records
// lives in PcfhHost, and finish_job starts the next job.
constexpr int kBlock = 1024;
constexpr int kShortBytes = 28;
constexpr int kLongBytes = 1029;
constexpr uint8_t kSignature[8] = {0xC4, 0xD6, 0xE2, 0x40, 0x44, 0x4F, 0x53, 0x20};

// Where each operation's answer lies and how long it is.
void answer_place(uint8_t op, int& at, int& length) {
  switch (op) {
    case 9: at = 671; length = 2; break;
    case 10: case 13: at = 659; length = 2; break;
    case 11: at = 660; length = 10; break;
    case 12: at = 647; length = 2; break;
    case 14: at = 645; length = 4 + kBlock; break;
    case 15: at = 1817; length = 2; break;
    case 25: at = 938; length = 2; break;
    case 26: case 29: at = 792; length = 2; break;
    case 27: at = 793; length = 10; break;
    default: at = 0; length = 0; break;
  }
}

void put_text(std::vector<uint8_t>& b, const std::string& ansi, size_t width) {
  std::vector<uint8_t> e = hs_ebcdic(ansi);
  // The width is a minimum: a 130-character path takes 131 bytes, and whatever follows it in the
  // request moves along.
  e.resize(std::max(width, e.size() + 1), 0x40);  // a blank ends the name
  b.insert(b.end(), e.begin(), e.end());
}

// "D:NAME.EXT": drive byte, 8 name and 3 extension characters.
void put_short(std::vector<uint8_t>& b, const std::string& path, bool with_drive = true) {
  // Without a drive the path counts as being on C. "C:REPORT.TXT" becomes 3, then REPORT with two
  // blanks, then TXT; longer names and extensions are cut to 8 and 3.
  const char d = path.size() >= 2 && path[1] == ':' ? path[0] : 'C';
  const std::string rest = path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
  const size_t dot = rest.find('.');
  if (with_drive) b.push_back(static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(d)) - 'A' + 1));
  std::vector<uint8_t> name = hs_ebcdic(rest.substr(0, std::min<size_t>(dot, 8)));
  std::vector<uint8_t> ext = hs_ebcdic(dot == std::string::npos ? "" : rest.substr(dot + 1, 3));
  name.resize(8, 0x40);
  ext.resize(3, 0x40);
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), ext.begin(), ext.end());
}

// Needs a job at the front of the queue. It records the operation and its answer place, which
// pcfh_inbound uses when the screen comes back; a raw job brings its own place.
void send_request(PcfhHost& h, std::vector<uint8_t> body) {
  h.op = body.empty() ? 0 : body[0];
  h.sub = body.size() > 1 ? body[1] : 0;
  answer_place(h.op, h.answer_at, h.answer_length);
  const PcfhJob& job = h.jobs.front();
  if (job.kind == PcfhKind::Raw) {
    h.answer_at = job.answer_at;
    h.answer_length = job.answer_length;
  }
  h.waiting_screen = false;
  h.output.push_back(HsOutput{pcfh_request_screen(body, h.wide, h.columns), true});
}

void request_init(PcfhHost& h) {
  // The zero second byte tells this request from the short-form open, which is also operation 11
  // but has 1 or 2 there.
  std::vector<uint8_t> body(10, 0x00);
  body[0] = 11;
  if (h.alternate) body[9] = 0xF8;  // request byte 11
  send_request(h, body);
}

void request_close(PcfhHost& h) { send_request(h, {12}); }

// The pop destroys the front job, so callers holding a reference to it must return at once.
// running has to be cleared first, or pcfh_start would return without starting the next job.
void finish_job(PcfhHost& h) {
  h.results.push_back(h.result);
  h.jobs.pop_front();
  h.running = false;
  pcfh_start(h);
}

void fail(PcfhHost& h, uint8_t status, bool close_file) {
  h.result.ok = false;
  h.result.status = status;
  // Noted before the close is sent, because send_request overwrites h.op with 12.
  h.result.failed_op = h.op;
  if (close_file) {
    // The result is already settled; phase 99 makes on_answer finish the job whatever the close
    // answers.
    h.phase = 99;
    request_close(h);
    return;
  }
  finish_job(h);
}

// Sends one piece per call and is called again for each good answer. A file of 2500 bytes goes out
// as 1024, 1024 and 452 bytes, then the close; an empty one goes straight to the close, after its
// header if the job has one.
void next_write_block(PcfhHost& h) {
  const PcfhJob& job = h.jobs.front();
  const std::vector<uint8_t>& data = h.files[job.host_name];
  std::vector<uint8_t> body = {15, 0, 0};
  if (job.size_header && !h.have_header_size) {
    std::vector<uint8_t> header(kBlock, 0x20);
    std::copy(std::begin(kSignature), std::end(kSignature), header.begin());
    const uint32_t size = static_cast<uint32_t>(data.size());
    // The size is stored as two words, high word first, each with its low byte first: 0x00012345
    // gives 01 00 45 23. on_answer reads a header in the same order.
    header[23] = static_cast<uint8_t>(size >> 16);
    header[24] = static_cast<uint8_t>(size >> 24);
    header[25] = static_cast<uint8_t>(size);
    header[26] = static_cast<uint8_t>(size >> 8);
    h.have_header_size = true;
    body[1] = kBlock >> 8;
    body[2] = kBlock & 0xFF;
    body.insert(body.end(), header.begin(), header.end());
    send_request(h, body);
    return;
  }
  if (h.offset >= data.size()) {
    h.phase = 3;
    request_close(h);
    return;
  }
  const size_t n = std::min<size_t>(kBlock, data.size() - h.offset);
  body[1] = static_cast<uint8_t>(n >> 8);
  body[2] = static_cast<uint8_t>(n);
  body.insert(body.end(), data.begin() + static_cast<long>(h.offset),
              data.begin() + static_cast<long>(h.offset + n));
  // Moved on before the answer arrives; that is enough because a refused block ends the job and is
  // not sent again.
  h.offset += n;
  send_request(h, body);
}

// Clears what the previous job left, so offsets, received data and the header flag start afresh. A
// raw job skips the initialisation and sends its own bytes.
void first_request(PcfhHost& h) {
  const PcfhJob& job = h.jobs.front();
  h.phase = 0;
  h.offset = 0;
  h.received.clear();
  h.have_header_size = false;
  h.header_size = 0;
  h.result = PcfhResult{};
  if (job.kind == PcfhKind::Raw) send_request(h, job.request);
  else request_init(h);
}

// The second request of a job, after the initialisation.
void main_request(PcfhHost& h) {
  const PcfhJob& job = h.jobs.front();
  h.phase = 1;
  std::vector<uint8_t> body;
  // The long-form operations are the short ones plus 16: 9 and 25 rename, 11 and 27 open, 13 and
  // 29 delete. In the open's second byte, 2 reads the PC file and 1 writes it; the long form adds
  // 16 when a size header is used.
  switch (job.kind) {
    case PcfhKind::SendToHost:
    case PcfhKind::WriteToPc: {
      const bool read = job.kind == PcfhKind::SendToHost;
      if (job.short_form) {
        body = {11, static_cast<uint8_t>(read ? 2 : 1)};
        put_short(body, job.pc_path);
      } else {
        body = {27, static_cast<uint8_t>((read ? 2 : 1) | (job.size_header ? 16 : 0))};
        put_text(body, job.pc_path, 128);
      }
      break;
    }
    case PcfhKind::Rename:
      if (job.short_form) {
        body = {9};
        put_short(body, job.pc_path);
        put_short(body, job.new_path, false);
      } else {
        body = {25};
        put_text(body, job.pc_path, 128);
        put_text(body, job.new_path, 128);
      }
      break;
    case PcfhKind::Delete:
      if (job.short_form) {
        body = {13};
        put_short(body, job.pc_path);
      } else {
        body = {29};
        put_text(body, job.pc_path, 128);
      }
      break;
    case PcfhKind::Raw: break;
  }
  send_request(h, body);
}

void on_answer(PcfhHost& h, const std::vector<uint8_t>& a) {
  h.answers.push_back(PcfhAnswer{h.op, h.sub, a});
  const PcfhJob& job = h.jobs.front();
  // An answer too short to hold a status, such as one that could not be decoded, counts as 0xFF.
  const uint8_t status = a.size() > 1 ? a[1] : 0xFF;
  if (job.kind == PcfhKind::Raw) {
    h.result.ok = true;
    h.result.status = status;
    finish_job(h);
    return;
  }
  if (h.phase == 99) {  // the close after a failure
    finish_job(h);
    return;
  }
  if (h.phase == 0) {
    // The initialisation succeeds with 0x51 0x50, not with zeros like the later answers, so it is
    // checked before the general test below.
    if (a.size() < 2 || a[0] != 0x51 || a[1] != 0x50) {
      fail(h, a.size() > 1 ? a[1] : 0xFF, false);
      return;
    }
    main_request(h);
    return;
  }
  if (h.phase == 3) {  // close
    h.result.ok = a.size() >= 2 && a[0] == 0 && a[1] == 0;
    h.result.status = status;
    if (!h.result.ok) h.result.failed_op = 12;
    finish_job(h);
    return;
  }
  const bool transfer = job.kind == PcfhKind::SendToHost || job.kind == PcfhKind::WriteToPc;
  // Both leading bytes must be zero, except that a block read (14) may also end with status 1 or
  // 3, which mark the last block. A failed transfer sends a close only in phase 2, once the open
  // has succeeded.
  if (a.empty() || a[0] != 0 || (status != 0 && !(h.op == 14 && (status == 1 || status == 3)))) {
    fail(h, a.empty() ? 0xFF : (a[0] ? a[0] : status), transfer && h.phase == 2);
    return;
  }
  switch (job.kind) {
    case PcfhKind::Rename:
    case PcfhKind::Delete:
      h.result.ok = true;
      finish_job(h);
      return;
    case PcfhKind::WriteToPc:
      h.phase = 2;
      next_write_block(h);
      return;
    case PcfhKind::SendToHost: {
      if (h.phase == 1) {
        // A 24-bit size, high byte first: 00 12 34 is 4660. The bytes are present because
        // pcfh_inbound passes on either the whole ten-byte answer or an empty one, which has
        // failed by now.
        h.result.reported_size = static_cast<uint32_t>(a[3] << 16 | a[4] << 8 | a[5]);
        h.phase = 2;
        send_request(h, {14});
        return;
      }
      // The answer's own count is capped at the bytes that really follow its four-byte head.
      const size_t count = std::min<size_t>(static_cast<size_t>(a[2] << 8 | a[3]), a.size() - 4);
      if (job.size_header && !h.have_header_size) {
        // The header block: the file's size, then the data blocks.
        if (count < 27 || !std::equal(std::begin(kSignature), std::end(kSignature), a.begin() + 4)) {
          fail(h, 0xFF, true);
          return;
        }
        h.header_size = static_cast<uint32_t>(a[4 + 23] | a[4 + 24] << 8) << 16 |
                        static_cast<uint32_t>(a[4 + 25] | a[4 + 26] << 8);
        h.have_header_size = true;
        send_request(h, {14});
        return;
      }
      h.received.insert(h.received.end(), a.begin() + 4, a.begin() + 4 + static_cast<long>(count));
      // Status 0 means more blocks follow; 1 or 3 falls through to storing the file.
      if (status == 0) {
        send_request(h, {14});
        return;
      }
      // Drops what the last block holds beyond the real size: with a header size of 1500, two full
      // blocks give 2048 bytes, cut to 1500.
      if (job.size_header && h.received.size() > h.header_size) h.received.resize(h.header_size);
      // Stored before the close is answered, so the data stays even if the close then fails.
      h.files[job.host_name] = h.received;
      h.phase = 3;
      request_close(h);
      return;
    }
    case PcfhKind::Raw: return;
  }
}

}  // namespace

void pcfh_add(PcfhHost& h, const PcfhJob& job) { h.jobs.push_back(job); }

// Does nothing while a job runs, so it may be called after each pcfh_add; later jobs follow by
// themselves through finish_job.
void pcfh_start(PcfhHost& h) {
  if (h.running || h.jobs.empty()) return;
  h.running = true;
  first_request(h);
}

// Records still waiting in the output queue count as work, even after the last job has finished.
bool pcfh_idle(const PcfhHost& h) { return !h.running && h.output.empty(); }

void pcfh_inbound(PcfhHost& h, std::span<const uint8_t> record) {
  if (!h.running || record.size() < 10) return;
  const uint8_t opcode = record[9];
  // A negative response is only counted; the job stays at the step it was in.
  if (record[7] & 0x80) {
    ++h.negative_responses;
    return;
  }
  if (h.waiting_screen) {
    // While the screen image is awaited, records with another opcode are passed over.
    if (opcode != 8) return;
    std::vector<uint8_t> a;
    // The image has no cursor or AID in front, so it is decoded directly after the header. This
    // comes before on_answer, whose next request replaces the answer place.
    if (!pcfh_decode(record.subspan(10), h.answer_at, h.answer_length, a)) a.clear();
    h.waiting_screen = false;
    on_answer(h, a);
    return;
  }
  HsReply reply;
  if (!hs_parse_reply(record, reply) || reply.data_length < 3 || reply.aid != 0xF1) return;
  // Enter: the answer is on the screen; read it.
  HsRecord r = hs_record(8);
  h.waiting_screen = true;
  h.output.push_back(HsOutput{hs_finish(r), true});
}

std::vector<uint8_t> pcfh_request_bytes(std::span<const uint8_t> body) {
  // Operations from 15 up take the long form, since 15 + 0x80 is 143: a close (12) gives 28 bytes,
  // an open by long name (27) gives 1029.
  const bool long_form = !body.empty() && (body[0] < 0x40 ? body[0] + 0x80 : body[0]) >= 143;
  std::vector<uint8_t> b(long_form ? kLongBytes : kShortBytes, 0x00);
  b[1] = 0xFF;  // decode state: to decode
  // Two bytes are kept for the lead, so a long request holds 1027: exactly a write's three-byte
  // head and 1024 data bytes. A longer body is cut.
  std::copy(body.begin(), body.begin() + static_cast<long>(std::min(body.size(), b.size() - 2)), b.begin() + 2);
  return b;
}

// Keeps every cell at 0x40 or above, so that no data byte can be taken for a display order. Each
// group of up to seven bytes follows a flag cell whose bits, from 0x40 down, mark the bytes sent
// unchanged; the others have 0x80 added. The bytes 0B FF become A0 8B FF.
std::vector<uint8_t> pcfh_encode(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> cells;
  for (size_t i = 0; i < bytes.size(); i += 7) {
    const size_t flags_at = cells.size();
    cells.push_back(0);
    uint8_t flags = 0x80;
    for (size_t k = 0; k < 7 && i + k < bytes.size(); ++k) {
      const uint8_t b = bytes[i + k];
      if (b >= 0x40) {
        flags |= static_cast<uint8_t>(0x40 >> k);
        cells.push_back(b);
      } else {
        cells.push_back(static_cast<uint8_t>(b + 0x80));
      }
    }
    cells[flags_at] = flags;
  }
  return cells;
}

bool pcfh_decode(std::span<const uint8_t> screen, int at, int length, std::vector<uint8_t>& out) {
  out.clear();
  size_t p = static_cast<size_t>(at);
  while (static_cast<int>(out.size()) < length) {
    if (p >= screen.size()) return false;
    const uint8_t flags = screen[p++];
    for (int k = 0; k < 7 && static_cast<int>(out.size()) < length; ++k) {
      if (p >= screen.size()) return false;
      const uint8_t c = screen[p++];
      // Adding 0x80 again wraps round in eight bits and undoes the encoding: 0x8B gives 0x0B.
      out.push_back((flags & (0x40 >> k)) ? c : static_cast<uint8_t>(c + 0x80));
    }
  }
  return true;
}

std::vector<uint8_t> pcfh_request_screen(std::span<const uint8_t> body, bool wide, int columns) {
  const std::vector<uint8_t> request = pcfh_request_bytes(body);
  const std::vector<uint8_t> cells = pcfh_encode(request);
  HsRecord r = hs_record(0x03);
  if (wide) r.bytes.insert(r.bytes.end(), {0x04, 0x20, 0x00});  // Clear Unit Alternate
  else hs_clear_unit(r);
  hs_write_to_display(r, 0x00, 0x00);
  const int cols = wide ? 132 : columns;
  // Positions are linear and turned into rows and columns here: with 80 columns, 637 is row 8,
  // column 78 and 640 is row 9, column 1; with 132 both fall in row 5.
  hs_sba(r, 637 / cols + 1, 637 % cols + 1);
  r.bytes.insert(r.bytes.end(), {0xFE, 0xEF});
  hs_sba(r, 640 / cols + 1, 640 % cols + 1);
  r.bytes.insert(r.bytes.end(), cells.begin(), cells.end());
  hs_read_mdt(r);
  return hs_finish(r);
}
