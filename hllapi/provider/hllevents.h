// Pause, host notification, close and keystroke intercepts.
#pragma once

#include <cstdint>

#include "hllcore.h"

namespace hll {

// The request routine of `fn` when it is one of these; false otherwise.
bool DispatchEvents(uint16_t app_h, uint16_t fn, char* data, uint16_t* length, uint16_t* rcw, uint16_t& rc);
// Their executors, in the session's program.
void ExecuteEvents(Request& r, const Session& x);

// What the change counters say against the last seen values: 21 status,
// 22 presentation space, 23 both (only watched ones count), else 0.
uint16_t HostUpdate(const Reg& reg, uint32_t status_now, uint32_t ps_now);

}  // namespace hll
