#!/usr/bin/env python3
"""Writes prtxlate.us and prtxlate.mul: EBCDIC code pages 37 and 500 to
Windows-1252, one glibc iconv call per byte. Controls (0x00-0x3F) and bytes
without a Windows-1252 character stay 00, so they print as the substitution
character. The alternate tables are empty (00 falls back to the primary)."""
import subprocess

def table(cp):
    t = [0] * 256
    for b in range(0x40, 0x100):
        r = subprocess.run(["iconv", "-f", "IBM%03d" % cp, "-t", "CP1252"],
                           input=bytes([b]), capture_output=True)
        if r.returncode == 0 and len(r.stdout) == 1:
            v = r.stdout[0]
            if v >= 0x20 and v != 0x7F:
                t[b] = v
    return t

def fmt(prefix, t):
    return "".join("%s%02X=%s\r\n" % (prefix, i, " ".join("%02X" % x for x in t[i * 16:i * 16 + 16]))
                   for i in range(16))

for cp, name, desc in ((37, "prtxlate.us", "code page 37 (US/Canada)"),
                       (500, "prtxlate.mul", "code page 500 (multinational)")):
    s = "; Printer translation tables: EBCDIC %s to Windows-1252.\r\n" % desc
    s += ("; NXLate: the primary table; MXLate: the alternate table (none: 00 falls back\r\n"
          "; to the primary). 00 = no translation (controls print as the substitution\r\n"
          "; character). Generated with iconv, checked by the printer tests.\r\n")
    s += "[Printer]\r\n" + fmt("NXLate", table(cp)) + fmt("MXLate", [0] * 256)
    open(name, "w", newline="").write(s)
