// Declarations of this area of the platform layer.
#pragma once

#include "win/types.h"
