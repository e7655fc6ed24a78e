// The session screen model of one display session and the interfaces of the
// 5250 data stream interpreter and the inbound record builders around it.
//
// DESIGN: one module-level model per program instance (s5250_model()). The
// interpreter works on a record held by the caller (the record cursor points
// into it; nothing is copied) and on the model; every effect it has outside
// the model (repaint, DDE, text-assist parser, PC command, conversation
// state) is an event the other parts subscribe to, or a question to the
// connected ports, which answer "not available" for a part that is not there.
//
// Byte images that leave the engine (field table entries, records) are byte
// arrays with accessors; multi-byte values are written byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "s5250events.h"
#include "s5250reader.h"

// ---------------------------------------------------------------------------
// Sizes and constants

constexpr int kS5250PsSize = 3696;           // 28 x 132, the largest geometry
constexpr int kS5250MaxFields = 256;
constexpr int kS5250FieldEntrySize = 24;
constexpr int kS5250FieldTableSize = kS5250MaxFields * kS5250FieldEntrySize;  // 6144
constexpr int kS5250MaxResponse = 128;       // pending response record
// The send buffer holds the largest inbound record: a save-screen record with
// 256 field entries and a 27 x 132 screen that codes badly needs about 9,930
// bytes, so the buffer is sized well above it.
constexpr int kS5250SendBufferSize = 16384;
constexpr uint16_t kS5250RecordType = 0x12A0;
constexpr int kS5250HeaderSize = 10;
constexpr uint8_t kS5250HeaderLength = 4;    // the header's own length byte (byte 6)

// Record opcodes (byte 9 of the header).
enum : uint8_t {
  kOpNone = 0, kOpInvite = 1, kOpPut = 2, kOpPutGet = 3, kOpSave = 4, kOpRestore = 5,
  kOpReadImmediate = 6, kOpReadScreen = 8, kOpCancelInvite = 10, kOpMsgOn = 11, kOpMsgOff = 12,
};

// The escape byte in front of every command, and the commands.
enum : uint8_t {
  kEsc = 0x04,
  kCmdSaveScreen = 0x02,
  kCmdNone = 0x04,  // nothing: the next escape is expected
  kCmdWriteToDisplay = 0x11,
  kCmdRestoreScreen = 0x12,
  kCmdClearUnitAlternate = 0x20,
  kCmdWriteErrorCode = 0x21,
  kCmdRoll = 0x23,
  kCmdClearUnit = 0x40,
  kCmdReadInputFields = 0x42,
  kCmdClearFormatTable = 0x50,
  kCmdReadMdtFields = 0x52,
  kCmdReadScreen = 0x62,
  kCmdReadImmediate = 0x72,
  kCmdReadMdtAlternate = 0x82,
  kCmdWriteStructuredField = 0xF3,
};

// Write To Display orders.
enum : uint8_t {
  kOrderSoh = 0x01,   // Start Of Header
  kOrderRa = 0x02,    // Repeat To Address
  kOrderEa = 0x03,    // Erase To Address
  kOrderTd = 0x10,    // Transparent Data
  kOrderSba = 0x11,   // Set Buffer Address
  kOrderWea = 0x12,   // Write Extended Attribute
  kOrderIc = 0x13,    // Insert Cursor
  kOrderMc = 0x14,    // Move Cursor
  kOrderWdsf = 0x15,  // Write To Display Structured Field
  kOrderSf = 0x1D,    // Start Of Field
};

// Pending reply values: the reply a command or opcode asks for.
enum : uint8_t { kReplySave = 4, kReplyReadImmediate = 6, kReplyReadScreen = 8 };

// flags1 bits.
enum : uint8_t {
  kFlags1Err = 0x80, kFlags1Attn = 0x40, kFlags1Rm = 0x10, kFlags1Rma = 0x08,
  kFlags1Sysr = 0x04, kFlags1Tstr = 0x02, kFlags1Hlpe = 0x01,
};

// State word bits.
enum : uint16_t {
  kStLocked = 0x8000, kStOperatorError = 0x4000, kStErrorQueued = 0x2000,
  kStReserved = 0x1000, kStSysReq = 0x0800, kStCommText = 0x0400,
  kStFieldExit = 0x0010, kStInsert = 0x0002, kStCmd = 0x0001,
};

// Field table entry byte offsets.
enum : int {
  kFeFfw1 = 2, kFeFfw2 = 3, kFeStart = 4, kFeEnd = 6, kFeReseq = 8, kFeFlags = 9,
};
enum : uint8_t {
  kFfwBypass = 0x20, kFfwDup = 0x10, kFfwMdt = 0x08, kFfwShiftMask = 0x07,
  kFfwMod11 = 0x40, kFfwMod10 = 0x80,
  kFfFlagTransparent = 0x01, kFfFlagEntered = 0x08,
};

// The interpreter's results: None, or the error number, a row of the ERROR
// sense-code table.
enum class [[nodiscard]] S5250Error : int {
  None = 0,
  Command = 2,         // 10 03 01 01 command not valid
  CuaParm = 4,         // 10 03 01 05 Clear Unit Alternate parameter not valid
  SfClassType = 7,     // 10 05 01 11 structured field class or type not valid
  Short = 12,          // 10 05 01 21 premature end of data
  Address = 13,        // 10 05 01 22 row or column address not valid
  RaBackwards = 14,    // 10 05 01 23 Repeat To Address before the write address
  SfInField = 16,      // 10 05 01 26 Start Of Field inside an existing field
  RestoreData = 17,    // 10 05 01 27 restore data not valid
  FieldPastEnd = 18,   // 10 05 01 28 field extends past the end of the display
  FormatFull = 19,     // 10 05 01 29 format table overflow
  WritePastEnd = 20,   // 10 05 01 2A write past the end of the display
  SohLength = 21,      // 10 05 01 2B Start Of Header length not valid
  RollParm = 22,       // 10 05 01 2C Roll parameter not valid
  EaType = 23,         // 10 05 01 2D Erase To Address attribute type not valid
};
constexpr int kS5250SenseRows = 33;
constexpr int kS5250ErrorTableSize = 144;    // 33 rows of 4 bytes and 12 zero bytes

// ---------------------------------------------------------------------------
// Session settings the engine reads (filled by the session profile reader).

struct S5250Config {
  bool appc = false;               // transport: APPC forms; false = TN5250 forms
  bool text_assist_form = true;    // TextEditor missing or TEXTASSIST
  uint8_t device_caps = 0;         // 0x80 27 x 132 device, 0x40 colour
  uint8_t keyboard_type = 0;       // [Display] KeyBoardType, for the second query form
  bool passthru = false;           // [Common] Interface PASSTHRU (else WSF)
};
enum : uint8_t { kCapWide = 0x80, kCapColour = 0x40 };

// ---------------------------------------------------------------------------
// The session's events and ports (s5250events.h).

// The events of the session; consumers subscribe to the ones they need.
S5250Events& s5250_events();
// Connects the session to a program's ports: `ports` must outlive the
// connection; nullptr goes back to "not available" everywhere.
void s5250_connect_ports(const S5250Ports* ports, void* user);
struct S5250Connection {
  const S5250Ports* ports;
  void* user;
};
const S5250Connection& s5250_connection();
// Whether a program has connected ports.
bool s5250_ports_connected();
inline bool s5250_iconic() {
  const S5250Connection& c = s5250_connection();
  return c.ports->is_iconic(c.user);
}
inline bool s5250_text_mode_on() {
  const S5250Connection& c = s5250_connection();
  return c.ports->text_mode_on(c.user);
}

// ---------------------------------------------------------------------------
// The model.

struct S5250Model {
  // Geometry.
  uint16_t rows = 25;
  uint16_t columns = 80;
  uint8_t geometry_flags = 0;          // 0x08 27 x 132, 0x01 message row holds a text

  std::array<uint8_t, kS5250PsSize> ps{};
  uint8_t* attribute_plane = nullptr;  // kS5250PsSize bytes; own array unless redirected
  std::array<uint8_t, kS5250PsSize> own_plane{};

  std::array<uint8_t, kS5250FieldTableSize> fields{};
  uint16_t field_count = 0;
  uint16_t field_sequence = 1;
  uint8_t resequence_start = 0;
  bool fields_modified = false;

  // Cursor and addresses (offsets into the presentation space).
  uint16_t cursor = 0;
  int16_t write_address = 0;
  uint8_t current_attribute = 0;
  int16_t insert_cursor = -1;
  int16_t move_cursor = -1;
  uint16_t home = 0;
  uint16_t saved_cursor = 0;
  uint16_t sysreq_cursor = 0;
  uint8_t error_row = 25;

  // Read and reply state.
  uint8_t record_opcode = 0;
  uint8_t record_flags1 = 0;
  uint8_t record_flags2 = 0;
  uint8_t cc1 = 0, cc2 = 0;
  uint8_t aid = 0;
  uint8_t read_type = 0;
  uint8_t reply_opcode = 0;
  uint8_t pending_reply = 0;
  uint16_t invited = 0;
  std::array<uint8_t, 3> aid_masks{};
  std::array<uint8_t, kS5250MaxResponse> pending_response{};
  uint8_t pending_response_len = 0;
  std::array<uint8_t, 4> kept_sense{};
  bool sense_kept = false;

  // State stack.
  std::array<uint16_t, 5> state{};
  uint8_t level = 0;

  // Flags and counters.
  bool screen_changed = false;
  bool keyboard_inhibited = false;
  bool insert_flag = false;
  bool session_available = false;
  bool message_waiting = false;
  bool beep_request = false;
  bool blink_cursor = false;
  bool refit_request = false;
  uint32_t ps_changes = 0;
  uint32_t status_changes = 0;

  // Translation tables.
  std::array<uint8_t, 256> host_to_pc{};
  std::array<uint8_t, 256> pc_to_host{};

  // Outbound records are built here; send_length is the write position.
  std::array<uint8_t, kS5250SendBufferSize> send{};
  uint32_t send_length = 0;

  S5250Config config;
};

S5250Model& s5250_model();
// Back to the state at program start: zeroed model with the built-in tables;
// the configuration and a redirected attribute plane are kept, events and
// ports are not touched.
void s5250_reset_model();
// Lets the attribute plane live in a block the session allocated (at least
// kS5250PsSize bytes); nullptr goes back to the model's own array.
void s5250_set_attribute_plane(uint8_t* block);

// Built-in translation tables (EBCDIC code page 37 <-> Windows-1252), used
// while no translation file is configured.
const std::array<uint8_t, 256>& s5250_default_host_to_pc();
const std::array<uint8_t, 256>& s5250_default_pc_to_host();
// A translation file's host-to-PC table: the fixed part for codes below 0x40
// is forced; over TN5250 the PC-to-host entries below 160 become its inverse.
void s5250_set_host_to_pc(const std::array<uint8_t, 256>& table, bool tn5250);

// ---------------------------------------------------------------------------
// Small model operations.

inline int s5250_display_size(const S5250Model& m) { return (m.rows - 1) * m.columns; }
inline int s5250_screen_size(const S5250Model& m) { return m.rows * m.columns; }
inline uint16_t& s5250_state_word(S5250Model& m) { return m.state[m.level]; }
// Row and column (1-based) of an offset; -1 counts as 0.
int s5250_row_of(const S5250Model& m, int offset);
int s5250_col_of(const S5250Model& m, int offset);
// Locking: AID byte 0, level 0, state word 0x8000. A caller that queues an
// AID locks first and sets the AID after.
void s5250_lock_keyboard(S5250Model& m);
bool s5250_keyboard_locked(const S5250Model& m);
void s5250_rebuild_attribute_plane(S5250Model& m, bool reset_form = false);

// Field table entry accessors (index 0-based). Offsets are stored least
// significant byte first.
inline uint8_t* s5250_field(S5250Model& m, int index) {
  return m.fields.data() + index * kS5250FieldEntrySize;
}
inline const uint8_t* s5250_field(const S5250Model& m, int index) {
  return m.fields.data() + index * kS5250FieldEntrySize;
}
inline uint16_t s5250_field_start(const S5250Model& m, int index) {
  const uint8_t* e = s5250_field(m, index);
  return static_cast<uint16_t>(e[kFeStart] | (e[kFeStart + 1] << 8));
}
inline uint16_t s5250_field_end(const S5250Model& m, int index) {
  const uint8_t* e = s5250_field(m, index);
  return static_cast<uint16_t>(e[kFeEnd] | (e[kFeEnd + 1] << 8));
}
inline void s5250_set_field_start(S5250Model& m, int index, uint16_t offset) {
  uint8_t* e = s5250_field(m, index);
  e[kFeStart] = static_cast<uint8_t>(offset);
  e[kFeStart + 1] = static_cast<uint8_t>(offset >> 8);
}
inline void s5250_set_field_end(S5250Model& m, int index, uint16_t offset) {
  uint8_t* e = s5250_field(m, index);
  e[kFeEnd] = static_cast<uint8_t>(offset);
  e[kFeEnd + 1] = static_cast<uint8_t>(offset >> 8);
}
// Last cell a field owns: the end offset, or the sign cell after it for shift type 7.
inline int s5250_field_last_cell(const S5250Model& m, int index) {
  const int end = s5250_field_end(m, index);
  return (s5250_field(m, index)[kFeFfw1] & kFfwShiftMask) == 7 ? end + 1 : end;
}

void ConvertToEbcdic(char* text);
uint8_t AsciiToHost(uint8_t character);
void ResetPresentationSpace();

// ---------------------------------------------------------------------------
// The record header.

struct HostRecordHeader {
  uint16_t length = 0;
  uint16_t record_type = kS5250RecordType;
  uint8_t gds_flags = 0;
  uint8_t reserved = 0;
  uint8_t header_length = 4;
  uint8_t flags1 = 0;
  uint8_t flags2 = 0;
  uint8_t opcode = 0;
};
// false when fewer than 10 bytes are given.
bool s5250_read_header(std::span<const uint8_t> bytes, HostRecordHeader& out);
void s5250_write_header(const HostRecordHeader& h, std::span<uint8_t, kS5250HeaderSize> out);
// The header of a record the display sends, written at `out` (10 bytes).
inline void s5250_put_header(uint8_t* out, uint16_t length, uint8_t flags1, uint8_t flags2,
                             uint8_t opcode, uint8_t gds_flags = 0) {
  s5250_write_header({.length = length, .gds_flags = gds_flags, .flags1 = flags1,
                      .flags2 = flags2, .opcode = opcode},
                     std::span<uint8_t, kS5250HeaderSize>(out, kS5250HeaderSize));
}

// ---------------------------------------------------------------------------
// The interpreter.

// Checks a whole received record held in `record` (its first byte the length
// field). -2: the length field is not the received length (or is below 10);
// -1: not a 5250 record; else the GDS flags AND 0xF0.
int CheckRecordHeader(const uint8_t* record, uint32_t received_length);
// Interprets a record CheckRecordHeader accepted (header included).
void InterpretRecord(std::span<const uint8_t> record);
// Both in one step, for callers holding a whole record.
int s5250_interpret(std::span<const uint8_t> record);

// The sense code of an error number, from the ERROR table (the program's
// resource when the loader gives it, else the built-in copy).
std::array<uint8_t, 4> s5250_sense_code(int error);
const std::array<uint8_t, kS5250ErrorTableSize>& s5250_builtin_error_table();

// Clear Unit (24 x 80) or Clear Unit Alternate (27 x 132).
void s5250_clear_unit(S5250Model& m, bool wide);

// Write Structured Field (ESC 0xF3), in wsf.cpp; the query reply builder.
S5250Error s5250_write_structured_field(S5250Model& m, S5250Reader& r);
S5250Error s5250_build_query_reply(S5250Model& m, std::span<const uint8_t> query_field);
// Device type and model (4 EBCDIC characters each) as the query reply names them.
void s5250_device_type(const S5250Model& m, uint8_t type[4], uint8_t model[4]);

// ---------------------------------------------------------------------------
// Inbound records.

void StartInboundRecord(uint8_t flags1, uint8_t flags2, uint8_t opcode);
void AppendCursorBlock(int length, uint8_t aid);
// Reply order: the next field after `field` (-1 = start), -1 at the end.
int NextFieldInOrder(int field);
bool AidSendsFields();
uint32_t ReadModifiedReply();
uint32_t ReadInputReply();
uint32_t ReadImmediateReply();
uint32_t ReadScreenReply();
uint32_t BuildSaveScreen();
// Restore Screen (ESC 0x12): reads the record from the byte after the command.
S5250Error RestoreScreen(S5250Reader& r);
// Writes the length of the record in the send buffer into its first two bytes.
void s5250_patch_send_length();
// The reply for the pending reply value (4 save, 6 read immediate, 8 read
// screen), built in the send buffer; 0 when nothing is pending.
uint32_t s5250_build_pending_reply();
// The read reply the host invited, by read type (Read MDT, Read MDT
// Alternate, Read Input); 0 when the host did not invite one or no AID is set.
// Afterwards the AID and the invited flag are cleared and IC/MC reset.
uint32_t s5250_build_read_reply();
// The same two in two steps: the record built in the send buffer with the
// state unchanged (0: nothing to send), and the state moved on once the
// record has gone.
uint32_t s5250_pending_reply_record();
void s5250_pending_reply_sent();
uint32_t s5250_read_reply_record();
void s5250_read_reply_sent();
