// The platform's own sources reach the published header by its old name.
#pragma once

#include "win/codepage.h"
