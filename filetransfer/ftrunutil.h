// Helpers the receive and send runs share (not for other modules).
#pragma once

#include <string>

namespace ft {

// The transfer lock of the direction; true when the run may go on.
bool TransferLockPassed(bool send);

// A run's start: false when the transfer lock keeps it from starting; else
// it is under way, not cancelled, with no record counted yet.
bool StartRun(bool send);

// A run's end, whatever became of it: the request ended (when `started`)
// and closed, the callback freed, `doneText` shown when the run succeeded
// and a completion notice is wanted, the progress window closed. `result`.
int FinishRun(bool started, int result, const std::string& doneText);

}  // namespace ft
