// PC record to host record for the send run: the field description table
// and the host fields are matched once per run into a plan, and each record
// is then converted field by field along it. Numbers of a text file that
// are in the form the receive run writes (blanks, a sign, digits with the
// point where the decimals say) are encoded straight away; anything else
// goes through ConvertFieldsToHost with its checks and messages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fdf.h"
#include "ftstate.h"

namespace ft {

struct HostFieldPlan {
  enum Kind : uint8_t { General, Copy, Number };
  Kind kind = General;
  uint8_t type = 0;
  uint16_t hostLength = 0;
  uint16_t decimals = 0;
  int capacity = 0;   // digits the field holds
  size_t pcOffset = 0, pcWidth = 0, hostOffset = 0;
};

struct HostRecordPlan {
  std::vector<HostFieldPlan> fields;
  size_t pcLength = 0, hostLength = 0;
  char point = '.';
};

// false when entry i and host field i do not fit together (the message is
// then shown, with the names of both).
bool BuildHostRecordPlan(const FieldDescriptionTable& fdf, const FieldDescriptorTable& host,
                         HostRecordPlan& plan);
// The host record's length, or -1 after a converter's message.
int ConvertRecordToHost(const HostRecordPlan& plan, const FieldDescriptionTable& fdf,
                        const FieldDescriptorTable& host, std::span<const char> pc,
                        std::span<uint8_t> out, uint32_t record);

}  // namespace ft
