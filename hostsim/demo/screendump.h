// The session's screen in the replay tool's dump format, shared by the
// replay tool and nb400demo: "SCREEN rows columns", one "|...|" line a row
// (UTF-8, non-display and control cells blank), "CURSOR row column",
// "FIELDS n" and one "FIELD row column length ffw1 ffw2 flags" line a field.
#pragma once

#include <ostream>

void dump_screen(std::ostream& out);
