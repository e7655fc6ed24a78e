// Text-assist mode of a display session: the host puts a document page on
// the screen with class 0xD9 structured fields, the operator edits it
// locally, and the edited rows go back in a text reply.
//
// DESIGN: one module-level state (text_state()) for the one session of the
// program. The text codes are the session's presentation space; the display
// characters and cell attributes are planes of this module. Everything the
// module needs of the rest of the program (status line, cursor redraw,
// painter invalidation, the editing engine and key handlers built on top of
// it, the conversation driver) goes through TextPorts, TextEvents or the
// session's events; a port not available means that part is not there and
// its effect is skipped. text_install_engine_hooks() subscribes the module to
// the session.
//
// The outbound text record (reply or save) is built in this module's own
// buffer, sized for the largest record a 28 x 132 text screen can make, so a
// record is never cut short; the conversation driver sends TextRecord() and
// then calls ResetTextRecord().
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "s5250events.h"

// ---------------------------------------------------------------------------
// Sizes.

constexpr int kTextMaxRows = 28;
constexpr int kTextMaxCols = 132;
constexpr int kTextMaxCells = kTextMaxRows * kTextMaxCols;  // 3696
constexpr int kTextHeaderSize = 10;                           // cTEXTPDSLEN
constexpr int kTextRowHeaderSize = 15;
constexpr int kTextPendingDataSize = 18;
constexpr int kTextLineFormatsSize = 401;  // ScaleShift + 399 bytes of formats + end byte
constexpr int kTextSavedRowSize = 132;
// The largest record: a text save of 28 rows of 132 cells that each carry
// both attribute escapes (7 bytes a cell), with every other piece at its
// largest, rounded up.
constexpr int kTextRecordCapacity = 27648;

// Error numbers the parser returns (rows of the interpreter's sense table).
enum : int {
  kTextErrLength = 6,     // a length is wrong
  kTextErrType = 7,       // unknown type
  kTextErrValue = 8,      // a value is wrong
  kTextErrNoFormat = 10,  // needs a text screen format first (or NoLocalWrap)
};

// Host table kinds and their slot sizes.
enum : int { kTableAudit = 0, kTableCommandKeys = 1, kTableMessages = 2, kTablePitch = 3 };
constexpr std::array<int, 4> kTextTableSlotSize = {512, 384, 768, 64};

// Text AIDs used by this module.
enum : uint8_t { kTextAidAuto = 0xE2 };

// Key action classes of a pending key action.
enum : uint8_t { kTextKeyData = 1, kTextKeyNone = 2, kTextKeyAid = 4, kTextKeyLocal = 8 };
constexpr int kTextLocalLast = 62;      // eKBF_LAST
// The local functions text mode itself answers (function ids of the 5250
// function table): Attention and System Request as pass-through records.
constexpr int kTextLocalAttention = 23;
constexpr int kTextLocalSysReq = 24;
constexpr int kTextAidFirst = 49;       // eTEXT_AID_FIRST
constexpr int kTextAidLast = 246;       // eTEXT_AID_LAST

// ---------------------------------------------------------------------------
// The state.

struct CellAttr {
  uint8_t char_attr = 0;   // 0x00-0x7F
  bool has_char = false;
  uint8_t word_attr = 0;   // 0x20/0x40 underscore begin/end, 0x80 end of word, 0x04 marked
  bool has_word = false;
};

struct TextModes {
  bool PromptMode = false, Insert = false, ErrorShown = false, FindMode = false;
  bool Block3 = false, Block5 = false, Block4 = false;
  bool FormatDefined = false, PendingRead = false, AidWaiting = false;
};

struct TextScreenFormat {
  uint16_t MarginSpan = 0, FormatFlag56 = 0, FormatFlag55 = 0, HostEdges = 0, NoLocalWrap = 0,
           KeepContents = 0, FormatFlag67 = 0, NoStatusRows = 0, UseSlot1 = 0, FormatLevel = 0,
           TextRowCount = 0, StatusRow = 0, ScaleRow = 0, LeftAreaWidth = 0, PitchColumn = 0,
           FirstTextRow = 0, LastTextRow = 0, PromptRow = 0;
};

struct PendingOperations {
  bool HostDeletesBlocks = false, BlockStarted = false, ReportBlockDone = false,
       HostContinuesFind = false, KeepInsertOnReset = false, BlockPendingHost = false;
  std::array<uint8_t, 3> PendingBytes{};
  uint16_t PendingRow = 0, PendingColumn = 0;
};

struct RowRecord {
  bool ClearRow = false, LeftAreaOnly = false, NonText = false, Changed = false,
       ChangedInRange = false, NoWrap = false, RowFlag21 = false;
  bool RowPrompt = false, FieldContinuationA = false, FieldContinuationB = false,
       RowFlag34 = false, RowFlag33 = false;
  uint8_t LineSpacing = 0;
  uint16_t RowNumber = 0;
  bool RowFlag63 = false, AttrResetAtEnd = false, RowFlag61 = false, RowFlag60 = false;
  uint16_t RowWord7 = 0, LineNumber = 0;
  uint8_t SubNumber = 0, Indent1 = 0, Indent2 = 0, LineFormatId = 0;
};

// The record header being built for text records.
struct TextPass {
  uint16_t length = kTextHeaderSize;
  uint16_t SNAGDSType = 0x12A0;
  uint8_t flags = 0, reserved = 0, header_length = 4;
  uint8_t flags1 = 0, flags2 = 0, Opcode = 0;
};

struct TextState {
  // Geometry.
  int numRows = 25, numCols = 80, size = 2000;
  int capacity = kTextMaxCells;
  // Planes (one entry per text position, plus one).
  std::array<uint8_t, kTextMaxCells + 1> display{};
  std::array<CellAttr, kTextMaxCells + 1> attrs{};
  TextModes modes;
  TextScreenFormat format;
  PendingOperations pending;
  std::array<RowRecord, kTextMaxRows> rows{};
  std::array<uint8_t, kTextLineFormatsSize> line_formats{};
  // Host tables: [kind][slot] bytes and ids (0xFF none).
  std::array<std::array<std::array<uint8_t, 768>, 2>, 4> tables{};
  std::array<std::array<uint8_t, 2>, 4> table_ids{};
  uint8_t SpecialCode = 0x06;
  uint16_t TextCursor = 0;
  uint16_t HostTextPosition = 0;
  uint8_t PendingAid = 0, LastFindCode = 0, PromptAid = 0, BlockAid = 0;
  uint16_t PromptInputStart = 0;
  std::array<uint8_t, kTextSavedRowSize> SavedPromptRow{}, SavedErrorRow{};
  bool RowPromptShown = false;
  uint8_t ShownLineFormat = 0;
  uint16_t ShownHalfLines = 0;
  bool TopHalfLine = false;
  uint16_t document_lines = 0;   // the document line counter, in half lines
  bool BlockDoneReport = false;
  bool BeginMarker = false;
  bool ShowAttr = false;
  // The text mode flag.
  bool text_mode = false;
  // The outbound text record.
  std::array<uint8_t, kTextRecordCapacity> record{};
  uint32_t record_length = kTextHeaderSize;
  uint32_t ready_length = 0;
  TextPass pass;
};

TextState& text_state();
// Back to program start: empty state (host table ids 0xFF, special code
// 0x06); hooks are not touched.
void text_reset();

// ---------------------------------------------------------------------------
// What the module needs of the rest of the program.

using TextKeyHandler = void (*)();

// What the module asks of the editor and the keyboard; every entry starts as
// "not available" (the character, the record and the drop go nowhere).
struct TextPorts {
  // The editing engine: types one character at the cursor.
  void (*type_char)(void* user, uint8_t display, uint8_t code) = [](void*, uint8_t, uint8_t) {};
  // The keyboard takes a 10-byte pass-through record into its outbound slot.
  void (*queue_operator_record)(void* user, std::span<const uint8_t> record) =
      [](void*, std::span<const uint8_t>) {};
  // The keyboard drops its pending action and typeahead.
  void (*drop_pending_keys)(void* user) = [](void*) {};
};
// `ports` must outlive the connection; nullptr: not available.
void text_connect_ports(const TextPorts* ports, void* user);
struct TextConnection {
  const TextPorts* ports;
  void* user;
};
const TextConnection& text_connection();
bool text_ports_connected();

// What the module tells.
struct TextEvents {
  // The status row and scale line need refreshing (after keys and unlocking
  // writes).
  S5250Event<> status_due;
  // Cells rows row0..row1 (0-based, inclusive), columns col0..col1 (col1
  // excluded) changed and need drawing, without erasing.
  S5250Event<int, int, int, int> cells_changed;
  S5250Event<uint32_t> record_ready;   // the text record is ready to go (its length)
  S5250Event<> record_sent;            // the text record went out and was reset

  void clear_all() {
    status_due.clear();
    cells_changed.clear();
    record_ready.clear();
    record_sent.clear();
  }
};
TextEvents& text_events();

// The key handler tables of text mode, one entry per local function id
// 0-62 and one per AID byte; every entry starts as NoKeyAction.
std::array<TextKeyHandler, kTextLocalLast + 1>& text_local_handlers();
std::array<TextKeyHandler, 256>& text_aid_handlers();
void NoKeyAction();

// Subscribes the module to the session's events (Clear Unit and its
// geometry, Clear Format Table, Erase To Address). The session's ports answer
// the text mode flag and take the structured field (session.h). Also puts
// in text mode's own Attention and System Request handlers.
void text_install_engine_hooks();
// Ports that answer only what text-assist mode knows (the mode flag, the
// structured field), for a session made of the interpreter and this module.
const S5250Ports& text_engine_ports();

// ---------------------------------------------------------------------------
// State model operations.

int AllocTextBuffers(int capacity);   // 1 / 0
void SetTextGeometry(int rows, int cols, int size);
void SetInsertMode(bool on);
void SetPendingRead();
void ClearPendingRead();
bool IsReadPending();
void InitRowRecords();
// Row record by 1-based row number (rows outside 1..28 give a scratch record).
RowRecord& text_row(int row);
const uint8_t* FindLineFormat(uint8_t id);
bool LineFormatHasKind(int row, int kind);
bool LineFormatFlag(int which, int row);
void MarkRowChanged(int position, int from, int to);
int FirstTextPosition(int row, int position);
int text_row_of(int position);        // 1-based row of a text position
int LeftMarginPos(int row);
int RightMarginPos(int row);
bool InLeftArea(int position, int left_margin_position);
bool BeforeLeftMargin(int position);
bool AfterRightMargin(int position);
bool BlockMarkInRow(int row);
int PitchEntryCount(int slot);
int TableSlot(uint8_t id);            // 0, 1 or 0xFF
int TableSlotInUse();
std::span<uint8_t> HostTable(int slot, int kind);
int HostTextRow();
int HostTextColumn();
void RefreshCells(int position, int count);
void InvalidateCells(int position, int count);
void CodesFromDisplay(int position, int count);
int DisplayFromCodes(int position, int count);
bool IsWordDelimiter(uint8_t code);
// The display characters and the cell attributes as 6-byte records
// (character attribute, has-char 16 bits, word attribute, has-word 16 bits,
// 16-bit values least significant byte first), for the painter.
std::span<const uint8_t> text_display_chars();
std::span<const uint8_t> text_cell_attr_bytes();

// ---------------------------------------------------------------------------
// Text structured fields.

// Walks the class 0xD9 fields from the first one to the end of the record's
// data. Returns 0 or the error number of the first fault.
int ParseTextFields(std::span<const uint8_t> fields);

// ---------------------------------------------------------------------------
// Text reply and text save.

// Builds the text reply for a text AID, or notes the AID while no read is
// pending. false only when the reply could not be built; the rows keep
// their changed flags then.
bool BuildTextReply(int position, uint8_t aid);
void BuildRowHeader(uint8_t out[kTextRowHeaderSize], int row);
int AppendRowText(int row);
void RenumberAfterReply();
// The text save for a Save Screen record; 0 when it could not be built.
uint32_t SaveTextScreen();

// ---------------------------------------------------------------------------
// Key dispatch and the outbound text record.

struct TextKey {
  uint8_t cls = 0, id = 0, subclass = 0, flags = 0;
};
constexpr uint8_t kTextKeyAtOnce = 0x02;

int DispatchTextKey(const TextKey& key);
bool TextKeyMustWait(const TextKey& key);
void SetKeyboardLocked(bool locked);
bool IsKeyboardLocked();
void TextModeOn();
void TextModeOff();
bool TextModeIsOn();
void SetTextInsertFlag(bool on);
void MoveTextCursor(int position);
void ClearCellAttributes(bool wide);
void RefreshAttributeCells();
void DropPendingKeys();
// false (nothing appended) when the bytes would not fit.
[[nodiscard]] bool AppendToTextRecord(const uint8_t* data, uint32_t length);
int TextRecordOffset();
void PatchLength16(int offset, uint16_t value);
void FinishTextRecord();
// The header of the text record being built.
TextPass& s5250Pass();
void QueuePassThroughRecord(uint8_t flags1_bits);
void ResetTextRecord();
// The ready text record (empty while none waits).
std::span<const uint8_t> TextRecord();
