// DTXFORM: numeric data transforms between the host's EBCDIC zoned and
// packed decimal fields and their PC forms, hexadecimal text to bytes, and
// decimal text to big-endian binary.
//
// Every transform takes a first 16-bit argument it ignores (0 serves), then
// its output and input buffers. Lengths are 16-bit ints and count bytes of
// both buffers. Results are 16-bit: 0 done, else the failure below. After a
// failure the output bytes before the failing position have been written.
// The library keeps no state and shows nothing.
#pragma once

#include <cstdint>

#include "win/types.h"

extern "C" {

// PC zoned (ASCII digits; last byte's high nibble 0xB = negative) to host
// zoned (0xF0 | digit; last zone 0xD or 0xF). 1 on any bad input, a null
// buffer or a length below 1 included.
int16_t EHNDT_DOSTOZONED(WORD unused, LPBYTE out, const BYTE* in, int16_t length);
// Host zoned to PC zoned (sign 0xB or 0x3). The 1-based position of the
// first bad byte; -3 for a null buffer; 1 for a length below 1.
int16_t EHNDT_ZONEDTODOS(WORD unused, LPBYTE out, const BYTE* in, int16_t length);
// PC packed (sign nibble 0xB = negative) to host packed (sign 0xD or 0xF).
// The last byte must not exceed 0x9B. 1 on any bad input.
int16_t EHNDT_DOSTOPACKED(WORD unused, LPBYTE out, const BYTE* in, int16_t length);
// Host packed (0xB and 0xD negative) to PC packed (sign 0xB or 0x3). The
// position of the first bad byte; -3 for a null buffer; 1 for a length
// below 1.
int16_t EHNDT_PACKEDTODOS(WORD unused, LPBYTE out, const BYTE* in, int16_t length);
// Two hexadecimal digits of either case per output byte. The position of
// the first bad character (a NUL included, so reading stops at the end of
// the text); -3 for a null buffer. A count below 1 converts nothing and
// answers 0; one above 16383 answers 1 unread, since the positions of its
// text would not fit the result.
int16_t EHNDT_ASCIITOHEX(WORD unused, LPBYTE out, LPCSTR in, int16_t count);
// Decimal text (at most 6 or 11 characters, blanks around, one leading
// sign) to a 16-bit or 32-bit big-endian value. The position of the first
// bad character (for a digit after the blank that ended the number, that
// blank's position); -2 out of range; -3 for a null buffer.
int16_t EHNDT_ASCII6TOBIN2(WORD unused, LPBYTE out, LPCSTR in);
int16_t EHNDT_ASCII11TOBIN4(WORD unused, LPBYTE out, LPCSTR in);

// Placeholders: convert nothing and answer 1.
int16_t EHNDT_PACKEDTOASCII(WORD, WORD, WORD, WORD, WORD, WORD);
int16_t EHNDT_ASCIITOPACKED(WORD, WORD, WORD, WORD, WORD, WORD);
int16_t EHNDT_ZONEDTOASCII(WORD, WORD, WORD, WORD, WORD, WORD);
int16_t EHNDT_ASCIITOZONED(WORD, WORD, WORD, WORD, WORD, WORD);

}  // extern "C"
