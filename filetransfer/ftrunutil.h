// Helpers the receive and send runs share (not for other modules).
#pragma once

#include <string>

namespace ft {

// The transfer lock of the direction; true when the run may go on.
bool TransferLockPassed(bool send);

}  // namespace ft
