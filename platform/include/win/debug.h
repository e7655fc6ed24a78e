// Internal consistency checks: the assertion box.
//
// ASSERT(condition) shows "Expression <condition>, File <module>, Line <n>"
// in a box captioned "ASSERTION FAILED" and ends the program. The module is
// the source file's base name ("bindcomm" for bindcomm.cpp), unless the file
// defines NB_ASSERT_MODULE before including this header.
#pragma once

#include "win/types.h"

#ifndef NB_ASSERT_MODULE
#define NB_ASSERT_MODULE __FILE__
#endif

#define ASSERT(condition) \
  ((condition) ? (void)0 : nb_assert_failed(#condition, NB_ASSERT_MODULE, __LINE__))

extern "C" {

// Shows the assertion box and ends the program (exit status 3). `file` may
// be a path; only its base name without extension is shown.
[[noreturn]] void nb_assert_failed(const char* expression, const char* file, int line);

// Shows the box: caption and text. The default writes both to stderr; the
// user layer installs one that opens a message box. When it returns, the
// program ends.
typedef void (*NbAssertHandler)(const char* caption, const char* text);
// Installs `handler` (NULL restores the default); returns the previous one.
NbAssertHandler nb_set_assert_handler(NbAssertHandler handler);

}  // extern "C"
