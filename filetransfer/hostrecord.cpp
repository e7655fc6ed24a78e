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

// The number text of a text file's field: blanks, an optional sign, digits
// with exactly `decimals` of them after `point` (none and no point for 0).
// Gives the digits without the point; false for any other form, which the
// general converter then judges.
inline bool PlainNumber(const char* p, const char* end, char point, int decimals, char* digits,
                        int& count, bool& negative) {
  while (p < end && *p == ' ') ++p;
  negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  int n = 0, at = -1;
  for (; p < end; ++p) {
    unsigned d = static_cast<unsigned char>(*p) - '0';
    if (d <= 9) digits[n++] = *p;
    else if (*p == point && at < 0) at = n;
    else return false;
  }
  if (n == 0) return false;
  int fraction = at < 0 ? 0 : n - at;
  if (fraction != decimals || (at < 0 && decimals > 0)) return false;
  // Leading zeros beyond a single one are left to the general converter.
  if (n > 1 && digits[0] == '0' && n > (decimals > 1 ? decimals : 1)) return false;
  count = n;
  return true;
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
  char digits[kMaxTextNumber + 1];
  for (size_t i = 0; i < plan.fields.size(); ++i) {
    const HostFieldPlan& f = plan.fields[i];
    const char* p = pc.data() + f.pcOffset;
    uint8_t* h = out.data() + f.hostOffset;
    if (f.kind == HostFieldPlan::Copy) {
      std::memcpy(h, p, f.hostLength);
      continue;
    }
    if (f.kind == HostFieldPlan::Number) {
      int n = 0;
      bool neg = false;
      if (PlainNumber(p, p + f.pcWidth, plan.point, f.decimals, digits, n, neg) && n <= f.capacity) {
        if (f.type == kHostZoned) {
          int pad = f.hostLength - n;
          std::memset(h, '0', static_cast<size_t>(pad));
          std::memcpy(h + pad, digits, static_cast<size_t>(n));
          h[f.hostLength - 1] = static_cast<uint8_t>((h[f.hostLength - 1] & 15) | (neg ? 0xB0 : 0x30));
          continue;
        }
        if (f.type == kHostPacked) {
          int k = n;
          auto next = [&]() -> uint8_t { return k > 0 ? static_cast<uint8_t>(digits[--k] - '0') : 0; };
          h[f.hostLength - 1] = static_cast<uint8_t>(next() << 4 | (neg ? 0xB : 0x3));
          for (int b = f.hostLength - 2; b >= 0; --b) {
            uint8_t lo = next();
            h[b] = static_cast<uint8_t>(next() << 4 | lo);
          }
          continue;
        }
        int64_t v = 0;
        for (int k = 0; k < n; ++k) v = v * 10 + (digits[k] - '0');
        int64_t max = f.hostLength == 2 ? 32767 : 2147483647;
        if (v <= max + (neg ? 1 : 0)) {
          uint32_t u = static_cast<uint32_t>(neg ? -v : v);
          for (int b = 0; b < f.hostLength; ++b) h[b] = static_cast<uint8_t>(u >> (8 * b));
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
