// nblog, the outside error-log library: loaded by name ("nblog.dll") at
// each report and called through its entry "QC_Log".
#pragma once

#include "win/types.h"

// Logs `text` on behalf of `instance`; `facility` and `level` are the
// caller's fixed numbers. 0 when the text was logged, nonzero otherwise.
typedef int (*QC_LOG_PROC)(HINSTANCE instance, int facility, int level, int reserved1,
                           int reserved2, LPCSTR text, int reserved3, int reserved4);

// The log file, in the per-user folder.
#define NBLOG_FILE_NAME "NBLOG.LOG"
