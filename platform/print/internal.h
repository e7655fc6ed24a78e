// What the printing files share.
#pragma once

#include <string>

#include "win/print.h"

namespace nbwin::printers {

// Device pixels per inch of a DMRES_ code or a resolution in dpi.
int resolution_of(int quality);

}  // namespace nbwin::printers
