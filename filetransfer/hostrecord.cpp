// PC record to host record along a plan.
#include "hostrecord.h"

#include <cstring>

#include "convert.h"
#include "ftio.h"
#include "statements.h"

namespace ft {

namespace {

int Capacity(const FieldDescriptor& d) {
  int cap = d.type == kHostBinary ? NumericWidth(d) : d.type == kHostZoned ? d.length : 2 * d.length - 1;
  return d.digits >= 1 && d.digits <= cap ? d.digits : cap;
}

// The number text of a text file's field in the form the receive run
// writes: blanks, an optional sign, digits with exactly `decimals` of them
// after `point` (no point for none), no leading zero but a lone one. It is
// read once from the right; `emit` takes each digit, the last one first.
// false for any other form, which the general converter then judges.
template <typename Emit>
inline bool ScanNumber(const char* p, const char* e, char point, int decimals, int& n,
                       bool& negative, Emit emit) {
  const char* q = e;
  n = 0;
  for (int k = 0; k < decimals; ++k) {
    if (q == p) return false;
    unsigned d = static_cast<unsigned char>(*--q) - '0';
    if (d > 9) return false;
    emit(d, n++);
  }
  if (decimals > 0 && (q == p || *--q != point)) return false;
  const char* intEnd = q;
  while (q > p) {
    unsigned d = static_cast<unsigned char>(q[-1]) - '0';
    if (d > 9) break;
    --q;
    emit(d, n++);
  }
  const char* first = q;
  // The sign without a branch: half the numbers have one.
  char c = q > p ? q[-1] : ' ';
  negative = c == '-';
  q -= (c == '-') | (c == '+');
  // The blanks in front, eight at a time.
  static constexpr uint64_t kBlanks = 0x2020202020202020ull;
  while (q - p >= 8) {
    uint64_t w;
    std::memcpy(&w, q - 8, 8);
    if (w != kBlanks) break;
    q -= 8;
  }
  while (q > p)
    if (*--q != ' ') return false;
  if (n == 0) return false;
  // Leading zeros beyond a single one are left to the general converter.
  return !(first < intEnd && *first == '0' && n > (decimals > 1 ? decimals : 1));
}

}  // namespace

bool BuildHostRecordPlan(const FieldDescriptionTable& fdf, const FieldDescriptorTable& host,
                         HostRecordPlan& plan) {
  plan = HostRecordPlan{};
  plan.point = DecimalPoint();
  const bool cells = fdf.PCFT == 5 || fdf.PCFT == 3;
  size_t pcOff = 0, hostOff = 0;
  for (size_t i = 0; i < fdf.fields.size() && i < static_cast<size_t>(host.count); ++i) {
    const FieldDescriptionEntry& e = fdf.fields[i];
    const FieldDescriptor& d = host.entries[i];
    if (RequiredFieldType(fdf.PCFT, d.type) != e.type) {
      show_message(program().ProgressWindowOpen ? MsgOwner::Progress : MsgOwner::Main, MsgIcon::Warning,
                   MsgButtons::Ok,
                   format_text("PC field type does not match the AS/400 field type.\n\nPC Field Name: "
                               "%s\nAS/400 Field Name: %s",
                               e.name.c_str(), d.name.c_str()));
      return false;
    }
    HostFieldPlan f;
    f.type = d.type;
    f.hostLength = d.length;
    f.decimals = d.decimals;
    f.pcOffset = pcOff;
    f.pcWidth = cells && e.type == 2 ? kMaxCellNumber : static_cast<size_t>(e.length > 0 ? e.length : 0);
    f.hostOffset = hostOff;
    bool text = fdf.PCFT == 1;
    bool numeric = d.type == kHostZoned || d.type == kHostPacked || d.type == kHostBinary;
    if (text && numeric && ValidDescriptor(d) && f.pcWidth <= kMaxTextNumber) {
      f.kind = HostFieldPlan::Number;
      f.capacity = Capacity(d);
    } else if (text && (d.type == kHostChar || d.type == kHostDate || d.type == kHostTime ||
                        d.type == kHostTimestamp) &&
               e.length == d.length) {
      f.kind = HostFieldPlan::Copy;
    }
    plan.fields.push_back(f);
    pcOff += f.pcWidth;
    hostOff += d.length;
  }
  plan.pcLength = pcOff;
  plan.hostLength = hostOff;
  return true;
}

int ConvertRecordToHost(const HostRecordPlan& plan, const FieldDescriptionTable& fdf,
                        const FieldDescriptorTable& host, std::span<const char> pc,
                        std::span<uint8_t> out, uint32_t record) {
  if (pc.size() < plan.pcLength || out.size() < plan.hostLength) return -1;
  for (size_t i = 0; i < plan.fields.size(); ++i) {
    const HostFieldPlan& f = plan.fields[i];
    const char* p = pc.data() + f.pcOffset;
    uint8_t* h = out.data() + f.hostOffset;
    if (f.kind == HostFieldPlan::Copy) {
      std::memcpy(h, p, f.hostLength);
      continue;
    }
    if (f.kind == HostFieldPlan::Number) {
      const char* e = p + f.pcWidth;
      const int len = f.hostLength;
      int n = 0;
      bool neg = false;
      if (f.type == kHostPacked) {
        // Nibble j (0 the sign) is in byte len - 1 - j / 2, high for odd j.
        std::memset(h, 0, static_cast<size_t>(len));
        bool fits = true;
        auto emit = [&](unsigned d, int k) {
          int j = k + 1;
          if (j >= 2 * len) fits = false;
          else h[len - 1 - (j >> 1)] |= static_cast<uint8_t>(j & 1 ? d << 4 : d);
        };
        if (ScanNumber(p, e, plan.point, f.decimals, n, neg, emit) && fits && n <= f.capacity) {
          h[len - 1] |= neg ? 0xB : 0x3;
          continue;
        }
      } else if (f.type == kHostZoned) {
        bool fits = true;
        auto emit = [&](unsigned d, int k) {
          if (k >= len) fits = false;
          else h[len - 1 - k] = static_cast<uint8_t>('0' + d);
        };
        if (ScanNumber(p, e, plan.point, f.decimals, n, neg, emit) && fits && n <= f.capacity) {
          for (int k = n; k < len; ++k) h[len - 1 - k] = '0';
          h[len - 1] = static_cast<uint8_t>((h[len - 1] & 15) | (neg ? 0xB0 : 0x30));
          continue;
        }
      } else {
        int64_t v = 0, scale = 1;
        auto emit = [&](unsigned d, int k) {
          if (k < 11) {
            v += d * scale;
            scale *= 10;
          }
        };
        int64_t max = len == 2 ? 32767 : 2147483647;
        if (ScanNumber(p, e, plan.point, f.decimals, n, neg, emit) && n <= f.capacity &&
            v <= max + (neg ? 1 : 0)) {
          uint32_t u = static_cast<uint32_t>(neg ? -v : v);
          for (int k = 0; k < len; ++k) h[k] = static_cast<uint8_t>(u >> (8 * k));
          continue;
        }
      }
    }
    int r = ConvertFieldsToHost({p, f.pcWidth}, {h, out.size() - f.hostOffset}, fdf, static_cast<int>(i),
                                host.entries[i], record, static_cast<int>(f.pcOffset));
    if (r < 0) return -1;
  }
  return static_cast<int>(plan.hostLength);
}

}  // namespace ft
