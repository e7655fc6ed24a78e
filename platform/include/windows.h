// The platform layer's desktop interface, all areas.
#pragma once

#include "win/types.h"
#include "win/debug.h"
#include "win/profile.h"
#include "win/file.h"
#include "win/memory.h"
#include "win/atom.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/text.h"
#include "win/time.h"
#include "win/process.h"
#include "win/user.h"
#include "win/gdi.h"
#include "win/menu.h"
#include "win/dialog.h"
#include "win/controls.h"
