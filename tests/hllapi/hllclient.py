#!/usr/bin/env python3
"""An independent WinHLLAPI client: declares the interface itself from the
published function numbers and return codes (no header of ours), loads the
provider by file name and drives the signed-on session A.

    hllclient.py <vhllapi.so>

Prints "ok" and exits 0 when every check holds."""
import ctypes
import os
import sys
import time

WORD = ctypes.c_uint16


class StartupData(ctypes.Structure):
    _fields_ = [("version", WORD), ("description", ctypes.c_char * 128)]


lib = ctypes.CDLL(sys.argv[1])
hll = lib.WinHLLAPI
hll.restype = WORD
hll.argtypes = [ctypes.POINTER(WORD), ctypes.c_char_p, ctypes.POINTER(WORD), ctypes.POINTER(WORD)]
startup = lib.WINHLLAPISTARTUP   # the upper-case names are exported too
startup.restype = WORD
startup.argtypes = [WORD, ctypes.POINTER(StartupData)]
cleanup = lib.WinHLLAPICleanup
cleanup.restype = WORD
is_blocking = lib.WinHLLAPIIsBlocking
is_blocking.restype = WORD
cancel_blocking = lib.WinHLLAPICancelBlockingCall
cancel_blocking.restype = WORD


def call(function, data=b"", length=None, rc_in=0, size=None):
    buf = ctypes.create_string_buffer(data, size or max(len(data) + 1, 4000))
    f, n, rc = WORD(function), WORD(len(data) if length is None else length), WORD(rc_in)
    hll(ctypes.byref(f), buf, ctypes.byref(n), ctypes.byref(rc))
    return rc.value, n.value, buf.raw


def check(what, got, want):
    if got != want:
        print("fail: %s: %r, not %r" % (what, got, want))
        sys.exit(1)


# Before start-up every number answers 9 (system error), valid or not.
for fn in (1, 5, 16, 90, 300):
    check("before start-up %d" % fn, call(fn, b"A")[0], 9)

data = StartupData()
check("start-up", startup(0x0101, ctypes.byref(data)), 0)
check("version", data.version, 0x0101)
check("description", data.description, b"QUILN! 5250 WinHLLAPI interface 1.1.3")
check("second start-up", startup(0x0101, ctypes.byref(data)), 0)

# Function numbers: 0x10 not supported, 301 invalid, 52 beeps and answers 0.
for fn, want in ((0, 10), (90, 10), (91, 10), (120, 10), (127, 10), (16, 301), (200, 301), (52, 0)):
    check("function %d" % fn, call(fn)[0], want)
check("not connected copy", call(5)[0], 1)
check("lower-case letter", call(1, b"a")[0], 11)
check("not a letter", call(1, b"7")[0], 1)
check("no such session", call(1, b"Q")[0], 11)
check("bad parameter", call(9, b"STRLEN,BOGUS")[:2], (2, 6))

rc = call(1, b"A")[0]
deadline = time.time() + 10
while rc == 11 and time.time() < deadline:   # a killed client's hold ends soon
    time.sleep(0.05)
    rc = call(1, b"A")[0]
check("connect", rc in (0, 5), True)
check("connect again", call(1, b"A")[0] in (0, 5), True)

rc, _, ps = call(5, size=1921)
check("copy", rc in (0, 5), True)
text = ps[:1920].decode("cp1252")
check("main menu shown", "Main Menu" in text, True)
rc, pos, _ = call(6, b"Main Menu", rc_in=1)
check("search", (rc, pos), (0, text.index("Main Menu") + 1))
check("search backwards finds the same", call(9, b"SRCHBKWD")[0], 0)
check("search backwards", call(6, b"Main Menu", rc_in=1)[:2], (0, text.index("Main Menu") + 1))
check("search missing", call(6, b"No such text here", rc_in=1)[:2], (24, 0))
check("search bad start", call(6, b"Main", rc_in=0)[:2], (7, 0))
check("search from past the end", call(9, b"SRCHFROM")[0], 0)
check("search from", call(6, b"Ma", rc_in=1920)[:2], (7, 0))
rc, cursor, _ = call(7)
check("cursor", rc == 0 and 1 <= cursor <= 1920, True)
rc, _, raw = call(199, size=1921)
check("raw copy in host code", raw[:1920] != ps[:1920] and raw[:1920].decode("cp037").find("Main Menu") >= 0, True)
rc, _, s = call(8, length=9, rc_in=pos)
check("copy to string", (rc, s[:9]), (0, b"Main Menu"))
check("copy to string from 0", call(8, length=1, rc_in=0)[0], 2)
check("copy to string far past the end", call(8, length=2, rc_in=0xFFFF)[0], 2)
check("nothing blocks", is_blocking(), 0)
check("no blocking call to cancel", cancel_blocking(), 0xF001)
check("unknown key", call(3, b"@A")[0], 2)

# The trace: TRON makes the file with its header, lines follow, TROFF stops.
trace = os.path.join(os.environ["NB400_WINDIR"], "ZAZEVID.TRC")
check("tron", call(9, b"TRON")[0], 0)
call(7)
check("troff", call(9, b"TROFF")[0], 0)
call(12)
with open(trace, "rb") as f:
    lines = f.read().split(b"\r\n")
check("trace header", lines[0], b"**** Start of WinEHLLAPI trace **** V0116 ")
check("trace lines", lines[1:-1], [b"WinHLLAPI - exit - func : 9 - return : 0",
                                    b"WinHLLAPI - enter - func : 7",
                                    b"WinHLLAPI - exit - func : 7 - return : 0",
                                    b"WinHLLAPI - enter - func : 9"])

check("disconnect", call(2)[0], 0)
check("after disconnect", call(7)[0], 1)
check("cleanup", cleanup(), 1)
check("after cleanup", call(7)[0], 9)
print("ok")
