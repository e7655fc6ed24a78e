// The LOCRES formatter: the platform's wsprintf directives, with an
// optional type list ("...@W1D0") that lets a translated format place the
// caller's values in another order.
//
// Formats come from resource files, so nothing in them is trusted: every
// directive is matched against the kind of value it will get (a %s only
// ever reads a value declared as a 32-bit item, a 16-bit item only feeds a
// short directive), all values are read and checked before anything is
// written, and the output never passes the caller's block. Each directive
// is formatted on its own by wsprintf, so the results are the platform's.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "lr_internal.h"
#include "win/text.h"

namespace {

using lr::FmtStatus;
using lr::Kind;
using lr::Value;

constexpr size_t kMaxPairs = 20;
constexpr size_t kPositions = 10;

struct Piece {
  std::string text;     // a literal, or the directive from '%' to its type
  bool directive = false;
  char type = 0;
  Kind kind = Kind::Word;
};

// Splits a format as wsprintf reads it: flags, width, precision, an 'l' and
// the type letter; %% and unknown letters are literals; a '%' at the very
// end stops the output.
std::vector<Piece> split(std::string_view f) {
  std::vector<Piece> out;
  std::string lit;
  size_t i = 0;
  auto flush = [&] {
    if (!lit.empty()) out.push_back(Piece{std::move(lit)});
    lit.clear();
  };
  while (i < f.size()) {
    if (f[i] != '%') {
      lit += f[i++];
      continue;
    }
    size_t start = i++;
    while (i < f.size() && (f[i] == '-' || f[i] == '#' || f[i] == '0')) ++i;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    if (i < f.size() && f[i] == '.') {
      ++i;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    }
    bool is_long = false;
    if (i < f.size() && (f[i] == 'l' || f[i] == 'L')) {
      is_long = true;
      ++i;
    }
    if (i >= f.size()) break;
    char type = f[i++];
    Piece p;
    switch (type) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'c':
        p.kind = is_long ? Kind::Dword : Kind::Word;
        break;
      case 's':
        p.kind = Kind::Text;
        break;
      default:
        lit += type;
        continue;
    }
    flush();
    p.directive = true;
    p.type = type;
    p.text.assign(f.substr(start, i - start));
    out.push_back(std::move(p));
  }
  flush();
  return out;
}

// The letter a type list must give a value that feeds `kind`.
char letter_for(Kind kind) { return kind == Kind::Word ? 'W' : 'D'; }

struct Output {
  char* buf;
  size_t size;
  size_t len = 0;
  void put(const char* s, size_t n) {
    size_t room = size - 1 - len;
    if (n > room) n = room;
    std::memcpy(buf + len, s, n);
    len += n;
  }
};

void put_directive(Output& o, const Piece& p, const Value& v) {
  std::array<char, WSPRINTF_LIMIT> tmp{};
  int n = 0;
  const char* spec = p.text.c_str();
  if (p.kind == Kind::Text) {
    n = wsprintf(tmp.data(), spec, v.text);
  } else if (p.type == 'd' || p.type == 'i') {
    n = wsprintf(tmp.data(), spec, static_cast<int>(static_cast<int32_t>(v.num)));
  } else if (p.type == 'c') {
    n = wsprintf(tmp.data(), spec, static_cast<int>(v.num));
  } else {
    n = wsprintf(tmp.data(), spec, static_cast<unsigned>(v.num));
  }
  o.put(tmp.data(), static_cast<size_t>(n));
}

bool read_as(lr::ArgReader& args, Kind kind, Value& v) {
  return args.read && args.read(args.ctx, kind, v) && v.kind == kind;
}

bool va_read(void* ctx, Kind kind, Value& out) {
  va_list& ap = *static_cast<va_list*>(ctx);
  switch (kind) {
    case Kind::Word:
      out = lr::word_value(static_cast<uint16_t>(va_arg(ap, int)));
      return true;
    case Kind::Dword:
      out = lr::dword_value(va_arg(ap, unsigned));
      return true;
    case Kind::Text:
      out = lr::text_value(va_arg(ap, const char*));
      return true;
  }
  return false;
}

bool list_read(void* ctx, Kind kind, Value& out) {
  auto& c = *static_cast<lr::ListCursor*>(ctx);
  if (c.next >= c.values.size() || c.values[c.next].kind != kind) return false;
  out = c.values[c.next++];
  return true;
}

}  // namespace

namespace lr {

ArgReader va_reader(va_list* args) { return ArgReader{args, va_read}; }
ArgReader list_reader(ListCursor& cursor) { return ArgReader{&cursor, list_read}; }

FmtStatus format_text(std::string_view format, bool positional, ArgReader args, char* out,
                      size_t size, size_t* len) {
  if (len) *len = 0;
  if (!out || size == 0) return FmtStatus::BadFormat;
  out[0] = '\0';
  format = format.substr(0, format.find('\0'));
  std::string_view types;
  bool has_list = false;
  if (positional) {
    size_t at = format.find('@');
    if (at != std::string_view::npos) {
      has_list = true;
      types = format.substr(at + 1);
      types = types.substr(0, types.find(' '));
      format = format.substr(0, at);
    }
  }
  std::vector<Piece> pieces = split(format);
  std::vector<const Piece*> directives;
  for (const Piece& p : pieces)
    if (p.directive) directives.push_back(&p);

  std::vector<Value> values(directives.size());
  if (has_list) {
    // Pairs of a letter and a position digit, in the caller's order.
    struct Pair {
      char letter;
      size_t pos;
    };
    std::vector<Pair> pairs;
    for (size_t i = 0; i < types.size() && pairs.size() < kMaxPairs; i += 2) {
      if (i + 1 >= types.size()) return FmtStatus::BadFormat;
      char letter = types[i], digit = types[i + 1];
      if ((letter != 'W' && letter != 'D') || digit < '0' || digit > '9')
        return FmtStatus::BadFormat;
      pairs.push_back(Pair{letter, static_cast<size_t>(digit - '0')});
    }
    std::array<bool, kPositions> seen{};
    for (const Pair& p : pairs) {
      if (p.pos >= pairs.size() || seen[p.pos]) return FmtStatus::BadFormat;
      seen[p.pos] = true;
    }
    if (directives.size() > pairs.size()) return FmtStatus::BadFormat;
    // Each directive must get a value declared with the matching letter.
    size_t last_needed = 0;
    bool any_needed = false;
    for (size_t k = 0; k < pairs.size(); ++k) {
      if (pairs[k].pos >= directives.size()) continue;
      if (letter_for(directives[pairs[k].pos]->kind) != pairs[k].letter)
        return FmtStatus::BadFormat;
      last_needed = k;
      any_needed = true;
    }
    // Read the values in the caller's order, up to the last one used; an
    // unused value on the way is read as the letter declares it.
    for (size_t k = 0; any_needed && k <= last_needed; ++k) {
      const Pair& p = pairs[k];
      Kind kind = p.pos < directives.size() ? directives[p.pos]->kind
                                            : (p.letter == 'W' ? Kind::Word : Kind::Dword);
      Value v;
      if (!read_as(args, kind, v)) return FmtStatus::BadFormat;
      if (p.pos < directives.size()) values[p.pos] = v;
    }
  } else {
    for (size_t i = 0; i < directives.size(); ++i)
      if (!read_as(args, directives[i]->kind, values[i])) return FmtStatus::BadFormat;
  }

  Output o{out, size};
  size_t next = 0;
  for (const Piece& p : pieces) {
    if (p.directive)
      put_directive(o, p, values[next++]);
    else
      o.put(p.text.data(), p.text.size());
  }
  out[o.len] = '\0';
  if (len) *len = o.len;
  return FmtStatus::Ok;
}

}  // namespace lr
