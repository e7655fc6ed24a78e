// The .res reader. Each field is checked against what is left of the
// image before it is read; a bad entry fails the whole file, so callers
// never see half a directory.
#include <fstream>
#include <iterator>

#include "kernel/ansicase.h"
#include "kernel/codepage.h"
#include "kernel/resfile.h"

namespace nbwin::res {
namespace {

// Turns the bytes of a resource file into an owned image plus a list of entries whose offsets
// point into it, then answers lookups by type and name. load reads the bytes and hands them to
// parse, which fills the caller's File only once every entry has passed. raw converts the
// requested type and name to Ids, searches the module's File and returns a view into its image, so
// that view is valid only as long as the image is.
constexpr size_t kMaxFile = 64u * 1024 * 1024;
constexpr size_t kSignatureSize = 32;

// Neither this nor rd32 checks bounds; the caller must first make sure the bytes lie inside the
// vector.
uint16_t rd16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t rd32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Reads a type or name field at `at`, which must end before `end`.
bool read_id(const std::vector<uint8_t>& b, size_t& at, size_t end, Id& out) {
  // The subtraction relies on at <= end, which holds on entry and after each checked read;
  // otherwise it would wrap to a huge size.
  if (end - at < 2) return false;
  if (rd16(b, at) == 0xFFFF) {
    if (end - at < 4) return false;
    out.ordinal = rd16(b, at + 2);  // 0 is kept; no query ever matches it
    at += 4;
    return true;
  }
  std::u16string text;
  for (;;) {
    if (end - at < 2) return false;
    char16_t c = rd16(b, at);
    at += 2;
    if (c == 0) break;
    text += c;
  }
  if (text.empty()) return false;
  out.name = cp::utf16le_to_ansi(text);
  return true;
}

size_t align4(size_t v) { return (v + 3) & ~static_cast<size_t>(3); }

}  // namespace

bool has_signature(std::span<const uint8_t> b) {
  static constexpr uint8_t kSig[16] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  if (b.size() < kSignatureSize) return false;
  for (size_t i = 0; i < kSignatureSize; ++i)
    if (b[i] != (i < 16 ? kSig[i] : 0)) return false;
  return true;
}

Status parse(std::vector<uint8_t> image, File& out) {
  out = File{};
  if (image.size() > kMaxFile) return Status::TooLarge;
  if (!has_signature(image)) return Status::NotRes;
  const size_t size = image.size();
  std::vector<Entry> entries;
  size_t pos = kSignatureSize;
  while (pos < size) {
    if (size - pos < 8) return Status::Malformed;
    const size_t data_size = rd32(image, pos);
    const size_t header_size = rd32(image, pos + 4);
    // Sizes, type, name and the 16 bytes of version, flags and language.
    if (header_size < 8 + 4 + 4 + 16 || header_size > size - pos) return Status::Malformed;
    const size_t header_end = pos + header_size;
    // Compared with the bytes left instead of added to header_end, so a huge stored size cannot
    // wrap past the check.
    if (data_size > size - header_end) return Status::Malformed;
    Entry e;
    size_t at = pos + 8;
    if (!read_id(image, at, header_end, e.type) || !read_id(image, at, header_end, e.name))
      return Status::Malformed;
    at = align4(at);
    if (at > header_end || header_end - at < 16) return Status::Malformed;
    e.memory_flags = rd16(image, at + 4);
    e.language = rd16(image, at + 6);
    // The data starts where the stored header size says, so extra bytes after the known fields are
    // skipped.
    e.offset = header_end;
    e.size = data_size;
    entries.push_back(std::move(e));
    // Data ending at 69 moves pos to 72; if the file also ends at 69, the loop simply stops.
    pos = align4(header_end + data_size);  // the last entry's padding may be missing
  }
  out.image = std::move(image);
  out.entries = std::move(entries);
  return Status::Ok;
}

Status load(const std::string& host_path, File& out) {
  out = File{};
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return Status::NotRes;
  in.seekg(0, std::ios::end);
  std::streamoff len = in.tellg();
  if (len < 0) return Status::NotRes;
  if (static_cast<uint64_t>(len) > kMaxFile) return Status::TooLarge;
  in.seekg(0);
  std::vector<uint8_t> image(static_cast<size_t>(len));
  // An empty file skips the read and gets NotRes from parse, which finds no signature.
  if (len > 0 && !in.read(reinterpret_cast<char*>(image.data()), len)) return Status::NotRes;
  return parse(std::move(image), out);
}

// Small integer values in the pointer are ordinals, and "#123" becomes ordinal 123 too. "#0",
// "#12a" and "#70000" stay names.
Id query_id(LPCSTR p) {
  Id id;
  if (IS_INTRESOURCE(p)) {
    id.ordinal = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
    return id;
  }
  std::string_view s(p);
  if (s.size() > 1 && s[0] == '#') {
    uint32_t v = 0;
    bool digits = true;
    for (char c : s.substr(1)) {
      // Testing v before multiplying keeps it at 655359 or less, so a long digit string cannot
      // overflow it.
      if (c < '0' || c > '9' || v > 0xFFFF) { digits = false; break; }
      v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (digits && v > 0 && v <= 0xFFFF) {
      id.ordinal = static_cast<uint16_t>(v);
      return id;
    }
  }
  id.name = s;
  return id;
}

// Ordinals match only ordinals, and names only names. A null pointer queries as ordinal 0 with an
// empty name and so finds nothing.
bool matches(const Id& stored, const Id& query) {
  if (query.ordinal) return stored.ordinal == query.ordinal;
  return stored.ordinal == 0 && !query.name.empty() && ansicase::iequal(stored.name, query.name);
}

// Language is not compared: among entries with equal type and name, the first in file order wins.
const Entry* find(const File& file, const Id& type, const Id& name) {
  for (const Entry& e : file.entries)
    if (matches(e.type, type) && matches(e.name, name)) return &e;
  return nullptr;
}

// An empty span can mean no such resource or one of zero length.
std::span<const uint8_t> raw(HINSTANCE instance, LPCSTR name, LPCSTR type) {
  const File* f = module_file(instance);
  if (!f) return {};
  const Entry* e = find(*f, query_id(type), query_id(name));
  if (!e) return {};
  return std::span<const uint8_t>(f->image).subspan(e->offset, e->size);
}

}  // namespace nbwin::res
