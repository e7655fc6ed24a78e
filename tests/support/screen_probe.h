// What a test driving a whole display session asks of its screen: the text
// of the presentation space, and whether the host waits for input.
#pragma once

#include <string>

namespace nbtest {

// The presentation space as PC text, row after row; attribute and control
// bytes are blanks.
std::string screen_text();
// The host has given the turn and the keyboard takes input on a screen
// with fields.
bool input_ready();

}  // namespace nbtest
