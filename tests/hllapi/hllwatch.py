#!/usr/bin/env python3
"""A WinHLLAPI client of the status row, fields, queries and window
services, and an EHLLAPI caller of the bridge, declaring the interface
itself. The session A is signed on and shows the main menu.

    hllwatch.py <program directory>

Prints "ok" and exits 0 when every check holds."""
import ctypes
import struct
import sys
import time

WORD = ctypes.c_uint16
PWORD = ctypes.POINTER(WORD)


class StartupData(ctypes.Structure):
    _fields_ = [("version", WORD), ("description", ctypes.c_char * 128)]


directory = sys.argv[1]
lib = ctypes.CDLL(directory + "/vhllapi.so")
hll = lib.WinHLLAPI
hll.restype = WORD
hll.argtypes = [PWORD, ctypes.c_char_p, PWORD, PWORD]
lib.WinHLLAPIStartup.argtypes = [WORD, ctypes.POINTER(StartupData)]
lib.WinHLLAPIStartup.restype = WORD
lib.WinHLLAPICleanup.restype = WORD


def call(function, data=b"", length=None, rc_in=0, size=4000, entry=None):
    buf = ctypes.create_string_buffer(data, size)
    f, n, rc = WORD(function), WORD(len(data) if length is None else length), WORD(rc_in)
    (entry or hll)(ctypes.byref(f), buf, ctypes.byref(n), ctypes.byref(rc))
    return rc.value, n.value, buf.raw


def check(what, got, want):
    if got != want:
        print("fail: %s: %r, not %r" % (what, got, want))
        sys.exit(1)


check("startup", lib.WinHLLAPIStartup(0x0101, ctypes.byref(StartupData())), 0)
rc = 1
for _ in range(200):
    rc = call(1, b"A")[0]
    if rc in (0, 5):
        break
    time.sleep(0.02)
check("connect", rc in (0, 5), True)

# The status row: the format byte, the keyboard free on the menu.
rc, _, oia = call(13, size=103)
check("copy oia", (rc, oia[0], oia[91] & 0x20), (0, 0x39, 0))
rc, _, system = call(20, size=35)
check("query system", (rc, system[:9], system[12:18]), (0, b"105030193", b"UE0116"))
rc, _, status = call(22, b"A", length=18, size=18)
check("query session status", (rc, status[1:2], status[9:10], struct.unpack_from("<HH", status, 11)),
      (0, b"A", b"F", (24, 80)))
check("status, too short", call(22, b"A", length=17)[0], 2)
check("status, no such session", call(22, b"Q", length=18)[0], 1)
# Convert both ways.
rc, row, _ = call(99, b"AP", length=0, rc_in=80)
check("convert 80", (rc, row), (80, 1))
rc, row, _ = call(99, b"AP", length=0, rc_in=81)
check("convert 81", (rc, row), (1, 2))
rc, pos, _ = call(99, b"AR", length=2, rc_in=1)
check("convert row 2", (rc, pos), (81, 81))
check("convert, bad option", call(99, b"AX")[0], 9999)
check("convert, no session", call(99, b" P")[0], 9998)

# The menu's option field: found, written, read back and cleared.
rc, option, _ = call(31, b"NU", length=2, rc_in=1)
check("option field", rc, 0)
rc, width, _ = call(32, b"TU", length=2, rc_in=option)
check("option field length", (rc, width > 0), (0, True))
check("write the field", call(33, b"9", rc_in=option)[0], 0)
rc, n, text = call(34, length=width, rc_in=option)
check("read the field", (rc, text[:1]), (0, b"9"))
check("clear the field", call(33, b" " * width, rc_in=option)[0], 0)
check("write on the title", call(15, b"X", rc_in=2)[0], 5)

# Window services: one application at a time, then the window itself.
check("window coordinates without services", call(103, b"A")[0], 1)
check("connect window services", call(101, b"A")[0], 0)
check("connect again", call(101, b"A")[0], 0)
rc, _, coords = call(103, b"A", size=17)
left, bottom, right, top = struct.unpack_from("<iiii", coords, 1)
check("window coordinates", (rc, right > left, bottom > top), (0, True, True))
rc, _, ws = call(104, b"A\x02" + bytes(14), size=16)
flags = struct.unpack_from("<H", ws, 2)[0]
check("window status", (rc, flags & 0x0008), (0, 0x0008))
check("size with minimize", call(104, b"A\x01" + struct.pack("<HhhhhI", 0x0401, 0, 0, 10, 10, 0))[0], 2)
check("bad z-order", call(104, b"A\x01" + struct.pack("<HhhhhI", 0x0004, 0, 0, 0, 0, 7))[0], 2)
check("rename, too long", call(106, b"A\x01Orders", length=64)[0], 2)
check("rename", call(106, b"A\x01Orders", length=8)[0], 0)
check("own title again", call(106, b"A\x02")[0], 0)
check("disconnect window services", call(102, b"A")[0], 0)
check("disconnect again", call(102, b"A")[0], 8)

# The Basic entry points: separate arguments, fixed-length strings.
version, level, date = (ctypes.create_string_buffer(n) for n in (1, 2, 6))
word, two_a, two_b = WORD(), ctypes.create_string_buffer(2), ctypes.create_string_buffer(2)
n, rc = WORD(), WORD(99)
lib.VBQUERYSYSTEM(version, level, date, ctypes.byref(word), two_a, two_b, ctypes.byref(n), ctypes.byref(rc))
check("VBQUERYSYSTEM", (rc.value, n.value, version.raw, level.raw, date.raw, two_a.raw, two_b.raw),
      (0, 35, b"1", b"05", b"030193", b"01", b"16"))
image, fmt = (ctypes.c_ubyte * 103)(), WORD()
lib.VBCOPYOIA(None, image, ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(rc))
check("VBCOPYOIA", (rc.value, n.value, image[0], fmt.value, image[91] & 0x20), (0, 103, 0x39, 0x39, 0))
long_name, kind = ctypes.create_string_buffer(1), ctypes.create_string_buffer(1)
w1, rows, columns, page = WORD(), WORD(), WORD(), WORD()
lib.VBQUERYSESSIONSTATUS(b"A", long_name, kind, ctypes.byref(w1), ctypes.byref(rows), ctypes.byref(columns),
                         ctypes.byref(page), None, ctypes.byref(n), ctypes.byref(rc))
check("VBQUERYSESSIONSTATUS", (rc.value, long_name.raw, kind.raw, rows.value, columns.value), (0, b"A", b"F", 24, 80))

check("reset system", call(21)[0], 0)
# Reset System ends the connection with everything else.
check("disconnect after reset", call(2)[0], 1)
lib.WinHLLAPICleanup()

# The EHLLAPI form: the bridge's one entry, no start-up.
bridge = ctypes.CDLL(directory + "/vrs3ehap.so")
bridge.HLLAPI.restype = None
bridge.HLLAPI.argtypes = [PWORD, ctypes.c_char_p, PWORD, PWORD]
rc, _, system = call(20, size=35, entry=bridge.HLLAPI)
check("bridge query system", (rc, system[:1]), (0, b"1"))
rc = 1
for _ in range(200):
    rc = call(1, b"A", entry=bridge.HLLAPI)[0]
    if rc in (0, 5):
        break
    time.sleep(0.02)
check("bridge connect", rc in (0, 5), True)
rc, _, oia = call(13, size=103, entry=bridge.HLLAPI)
check("bridge copy oia", (rc, oia[0]), (0, 0x39))
check("bridge disconnect", call(2, entry=bridge.HLLAPI)[0], 0)
print("ok")
