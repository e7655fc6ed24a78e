#!/usr/bin/env python3
"""Generates the key tables of the keyboard and language library stand-ins.

Writes resources/nb400key/nb400key.rc (MONOCASE, KB5250FUNC2 and
KB5250FUNC2KEYS for EBCDIC code page 37 and the US keyboard) and
resources/nb400lng/kbtables.rc (KBPCFUNC, KB5250FUNC1 and the keyboard
texts of the language library). The 5250 function rows come from
engine/keyboard/s5250funcs.h, where their order is defined; the PC key names and
the data keys are listed here. Run once after changing either; the kbd
tests compare the compiled tables with the header again.

Row layouts: a function row is 68 bytes (name, 13 bytes NUL-padded, at
offset 5; class, id, subclass, flags as 16-bit little-endian words at 18,
20, 22, 24); the key's mnemonic for programs that send key strings, up to 4 bytes
NUL-padded, at offset 0; a key-name row is 52 bytes (name at 0, NUL-padded, 16-bit key
code at 25); a KEYS entry is 15 bytes (name at 0, 16-bit id at 13). Every
table ends with a row whose name is empty."""
import os, re, sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))


def rc_bytes(data, indent="  "):
    out = []
    for i in range(0, len(data), 16):
        chunk = data[i:i + 16]
        out.append(indent + '"' + "".join("\\x%02X" % b for b in chunk) + '"')
    return ",\n".join(out)


def padded(name, width):
    b = name.encode("cp1252")
    assert len(b) < width, name
    return b + bytes(width - len(b))


def function_row(name, cls, fid, sub, flags, mnemonic=""):
    row = bytearray(68)
    row[0:5] = padded(mnemonic, 5)
    row[5:18] = padded(name, 13)
    for off, v in ((18, cls), (20, fid), (22, sub), (24, flags)):
        row[off] = v & 0xFF
        row[off + 1] = (v >> 8) & 0xFF
    return bytes(row)


def key_name_row(name, code):
    row = bytearray(52)
    row[0:25] = padded(name, 25)
    row[25] = code & 0xFF
    row[26] = (code >> 8) & 0xFF
    return bytes(row)


# --- 5250 function rows, from the header --------------------------------
rows = []
pat = re.compile(r'KBF_ROW\((\w+),\s*"([^"]+)",\s*(\w+),\s*(\w+),\s*(\w+),\s*(\w+)\)')
with open(os.path.join(root, "engine", "keyboard", "s5250funcs.h")) as f:
    for line in f:
        m = pat.search(line)
        if m and m.group(1) != "sym":
            rows.append((m.group(2),) + tuple(int(x, 0) for x in m.group(3, 4, 5, 6)))

# --- PC key names (virtual-key codes; 21/22 left/right Ctrl, 23/24 main
# and keypad Enter, 255 the command state, 272 Shift up, 273 Control up) --
keys = [
    ("BACKSPACE", 0x08), ("TAB", 0x09), ("ENTER", 0x0D), ("SHIFT", 0x10),
    ("CTRL", 0x11), ("ALT", 0x12), ("PAUSE", 0x13), ("CAPS LOCK", 0x14),
    ("LCTRL", 21), ("RCTRL", 22), ("LENTER", 23), ("RENTER", 24),
    ("ESC", 0x1B), ("SPACE", 0x20), ("PAGE UP", 0x21), ("PAGE DOWN", 0x22),
    ("END", 0x23), ("HOME", 0x24), ("LEFT", 0x25), ("UP", 0x26),
    ("RIGHT", 0x27), ("DOWN", 0x28), ("PRINT SCREEN", 0x2C),
    ("INSERT", 0x2D), ("DELETE", 0x2E),
]
keys += [(chr(c), c) for c in range(ord("0"), ord("9") + 1)]
keys += [(chr(c), c) for c in range(ord("A"), ord("Z") + 1)]
keys += [("NUM %d" % n, 0x60 + n) for n in range(10)]
keys += [("NUM *", 0x6A), ("NUM +", 0x6B), ("NUM -", 0x6D), ("NUM .", 0x6E),
         ("NUM /", 0x6F)]
keys += [("F%d" % n, 0x6F + n) for n in range(1, 25)]
keys += [("NUM LOCK", 0x90), ("SCROLL LOCK", 0x91),
         ("CMD", 255), ("NOSHIFT", 272), ("NOCONTROL", 273)]

# --- Data keys of the US keyboard for code page 37 ------------------------
# Subclass: 1 letters, 2 digits, 8 blank, comma and period (accepted by
# alphabetic and numeric fields), 4 every other sign.
special = {
    " ": "SPACE", "!": "EXCLAM", '"': "QUOTE", "#": "NUMBER", "$": "DOLLAR",
    "%": "PERCENT", "&": "AMPERSAND", "'": "APOSTROPHE", "(": "LPAREN",
    ")": "RPAREN", "*": "ASTERISK", "+": "PLUS", ",": "COMMA", "-": "MINUS",
    ".": "PERIOD", "/": "SLASH", ":": "COLON", ";": "SEMICOLON", "<": "LESS",
    "=": "EQUAL", ">": "GREATER", "?": "QUESTION", "@": "AT",
    "[": "LBRACKET", "\\": "BACKSLASH", "]": "RBRACKET", "^": "CIRCUMFLEX",
    "_": "UNDERSCORE", "`": "GRAVE", "{": "LBRACE", "|": "BAR",
    "}": "RBRACE", "~": "TILDE",
}
data_keys = []
for c in range(0x20, 0x7F):
    ch = chr(c)
    ebcdic = ch.encode("cp037")[0]
    if ch.isupper():
        name, sub = "[%s]" % ch, 1
    elif ch.islower():
        name, sub = "[SMALL_%s]" % ch.upper(), 1
    elif ch.isdigit():
        name, sub = "[%s]" % ch, 2
    else:
        name = "[%s]" % special[ch]
        sub = 8 if ch in " ,." else 4
    data_keys.append((name, ch, ebcdic, sub))

# --- MONOCASE: the upper-case character of each code page 37 character ---
monocase = bytearray(range(256))
for c in range(0x40, 0x100):
    ch = bytes([c]).decode("cp037")
    up = ch.upper()
    if up != ch and len(up) == 1:
        try:
            monocase[c] = up.encode("cp037")[0]
        except UnicodeEncodeError:
            pass

# --- The keyboard map editor's vocabulary: every 5250 function and data key
# with the name its list shows (a blank first: the marker position). No name
# holds a backslash, which a comment of the map file would take for a note.
shown = {
    "[NONE]": "No function", "[ENTER]": "Enter", "[HELP]": "Help",
    "[ROLLDN]": "Roll down", "[ROLLUP]": "Roll up", "[PRINT]": "Print",
    "[RECBKSP]": "Record backspace", "[CLEAR]": "Clear",
    "[PCPRINT]": "Print the screen on the PC", "[RULE]": "Ruler",
    "[INSERT]": "Insert", "[DELETE]": "Delete character", "[HOME]": "Home",
    "[ERASEINP]": "Erase input", "[UP]": "Cursor up", "[DOWN]": "Cursor down",
    "[LEFT]": "Cursor left", "[FASTLEFT]": "Fast cursor left",
    "[RIGHT]": "Cursor right", "[FASTRIGHT]": "Fast cursor right",
    "[TAB]": "Field advance", "[RESET]": "Reset", "[BACKSPACE]": "Backspace",
    "[FLDEXT]": "Field exit", "[NEWLINE]": "New line", "[BACKTAB]": "Field backspace",
    "[DUP]": "Duplicate", "[FIELD-]": "Field minus", "[FIELD+]": "Field plus",
    "[CMD]": "Command", "[ATTN]": "Attention", "[SYSREQ]": "System request",
    "[TESTREQ]": "Test request", "[ERASEEOF]": "Erase to end of field",
    "[INSTOGGLE]": "Insert mode", "[FASTUP]": "Fast cursor up",
    "[FASTDOWN]": "Fast cursor down", "[DELLEFT]": "Delete left",
    "[FIELDMARK]": "Field mark", "[HOMEBKSP]": "Home or backspace",
    "[FLDSTART]": "Start of field", "[FLDEND]": "End of field",
    "[HEX]": "Hexadecimal entry", "[ERASELINE]": "Erase line",
}
for n in range(1, 25):
    shown["[PF%d]" % n] = "F%d" % n
for n in range(1, 6):
    shown["[SESSION%d]" % n] = "Session %d" % n
vocabulary = [(r[0], " " + shown[r[0]]) for r in rows]
vocabulary += [(name, " Character " + ("backslash" if ch == "\\" else ch))
               for name, ch, e, s in data_keys]

# --- Texts of the keyboard map file, as the keyboard map editor writes it --
# 1510 is the centred title of line 2; 1516 to 1519 are comment lines written
# as they stand (1516 ends with its own line end, the comment block follows).
map_texts = [
    (1507, "The 5250 function %s is not known; the line is skipped."),
    (1510, " Keyboard map for the %s-key keyboard "),
    (1516, "; Notes on this map:\r\n"),
    (1517, "; 5250 functions and the keys assigned to them"),
    (1518, "; Other assignments"),
    (1519, "; Macros and the keys that play them"),
    (1528, "The keyboard map %s cannot be written."),
    (1529, "A keyboard map file name ends in .KBM or .%s."),
    # The keyboard map editor's questions and refusals.
    (1508, "The keys %s are already assigned to %s. Assign them here as well?"),
    (1511, "The name %s is already used."),
    (1512, "A keyboard map holds at most 63 macros; %s is not added."),
    (1524, "The keyboard map has changed. Save the changes?"),
    (1530, "The keyboard map %s cannot be read."),
    (1525, "Enter"),
]
map_text = dict(map_texts)

# --- Keyboard texts of the language library -------------------------------
texts = [
    (1, "Keyboard map %s, line %d:"),
    (2, "The file ends inside a definition."),
    (3, "The line has no '=' sign."),
    (4, "A comment starts before the '=' sign."),
    (5, "The left side is longer than 132 characters."),
    (6, "The 5250 function name is not known."),
    (7, "The left side must be a 5250 function in brackets or a macro name in parentheses."),
    (10, "A key name is longer than 39 characters."),
    (11, "More than 9 keys are given."),
    (12, "The key name is not known."),
    (13, "The command state can only be used as a modifier."),
    (14, "The character code is not valid (00 and FF cannot be assigned)."),
    (15, "A quoted character must be one character between quotation marks."),
    (16, "The macro name has no closing parenthesis or is longer than 127 characters."),
    (17, "More than 63 macros are defined."),
    (18, "Too many definitions: the keyboard map tables are full."),
    (21, "The keyboard map %s has errors. Continue?"),
    (22, "The keyboard map %s could not be compiled."),
    (24, "The keyboard map %s could not be read."),
    (25, "The keyboard map %s could not be opened."),
    (26, "The keyboard tables are missing or do not match (%s)."),
    (27, "The keyboard library table does not match its key list (id %d)."),
    (31, " The session cannot start."),
    (33, "The typeahead buffer cannot be used; the keys typed ahead are lost."),
    (44, "The macro recording cannot be written."),
    (48, "A macro is already playing or recording."),
    (94, "The hexadecimal value is not a character that can be entered."),
    (1402, "SHIFT"),
    (1403, "CONTROL"),
] + map_texts


def rc_string(s):
    s = s.replace("\\", "\\\\").replace('"', '""')
    return '"' + s.replace("\r", "\\r").replace("\n", "\\n") + '"'


def write(path, text):
    with open(path, "w", newline="\n") as f:
        f.write(text)


# The mnemonics programs send as key strings: "@" and a letter or digit,
# the Alt forms "@A@x", and a data key's own character.
mnemonics = {
    "[ENTER]": "@E", "[HELP]": "@H", "[ROLLDN]": "@u", "[ROLLUP]": "@v",
    "[PRINT]": "@P", "[RECBKSP]": "@A@<", "[CLEAR]": "@C",
    "[PCPRINT]": "@S@P", "[INSERT]": "@I", "[DELETE]": "@D", "[HOME]": "@0",
    "[ERASEINP]": "@A@F", "[UP]": "@U", "[DOWN]": "@V", "[LEFT]": "@L",
    "[FASTLEFT]": "@A@L", "[RIGHT]": "@Z", "[FASTRIGHT]": "@A@Z", "[TAB]": "@T",
    "[RESET]": "@R", "[BACKSPACE]": "@<", "[FLDEXT]": "@A@E", "[NEWLINE]": "@N",
    "[BACKTAB]": "@B", "[DUP]": "@S@x", "[FIELD-]": "@A@-", "[FIELD+]": "@A@+",
    "[ATTN]": "@A@Q", "[SYSREQ]": "@A@H", "[TESTREQ]": "@A@T", "[ERASEEOF]": "@F",
    "[FASTUP]": "@A@U", "[FASTDOWN]": "@A@V", "[FIELDMARK]": "@A@y",
    "[FLDEND]": "@q",
}
pf = "123456789abcdefghijklmno"
for n in range(1, 25):
    mnemonics["[PF%d]" % n] = "@" + pf[n - 1]
fn1 = b"".join(function_row(*r, mnemonics.get(r[0], "")) for r in rows) + bytes(68)
pckw = b"".join(bytes([c & 0xFF, c >> 8]) + n.encode("cp1252") + b"\0" for n, c in keys) + b"\0"
pcf = b"".join(key_name_row(n, c) for n, c in keys) + bytes(52)
lng = [
    "// The keyboard tables and texts of the language library; included by",
    "// nb400lng.rc. Generated by resources/nb400key/gen_kbtables.py.",
    "",
    "// KBPCFUNC: the PC key names, 52-byte rows (name, key code at 25).",
    "KBPCFUNC RCDATA",
    "BEGIN",
    rc_bytes(pcf),
    "END",
    "",
    "// KB5250FUNC1: the 5250 functions and AID keys, 68-byte rows in the",
    "// order of engine/keyboard/s5250funcs.h.",
    "KB5250FUNC1 RCDATA",
    "BEGIN",
    rc_bytes(fn1),
    "END",
    "",
    "// PCKeyWords: the key names of the keyboard map editor, rows of a 16-bit",
    "// key code and the NUL-terminated name, ended by a zero byte.",
    "PCKeyWords RCDATA",
    "BEGIN",
    rc_bytes(pckw),
    "END",
    "",
    "STRINGTABLE",
    "BEGIN",
] + ["  %d, %s" % (i, rc_string(t)) for i, t in texts] + ["END", ""]
write(os.path.join(root, "resources", "nb400lng", "kbtables.rc"), "\n".join(lng))

# A blank is sent as "@O", the escape character itself doubled.
data_mnemonic = {" ": "@O", "@": "@@"}
fn2 = b"".join(function_row(n, 1, e, s, 0, data_mnemonic.get(ch, ch)) for n, ch, e, s in data_keys) + bytes(68)
kw = b"".join(k.encode("cp1252") + b"\0" + d.encode("cp1252") + b"\0" for k, d in vocabulary) + b"\0"
kys = b"".join(padded(n, 13) + bytes([e, 0]) for n, _, e, s in data_keys) + bytes(15)
key = [
    "// The keyboard library stand-in nb400key.us: code page 37, US keyboard.",
    "// Generated by gen_kbtables.py.",
    "",
    "// MONOCASE: the upper-case EBCDIC character of each EBCDIC character.",
    "MONOCASE RCDATA",
    "BEGIN",
    rc_bytes(bytes(monocase)),
    "END",
    "",
    "// KB5250FUNC2: the data keys, 68-byte function rows of class 1.",
    "KB5250FUNC2 RCDATA",
    "BEGIN",
    rc_bytes(fn2),
    "END",
    "",
    "// AS5250KeyWords: the keyword and display name pairs of the keyboard map",
    "// editor, the 5250 functions then the data keys, ended by an empty keyword.",
    "AS5250KeyWords RCDATA",
    "BEGIN",
    rc_bytes(kw),
    "END",
    "",
    "// KB5250FUNC2KEYS: one 15-byte entry per data key (name, EBCDIC code).",
    "KB5250FUNC2KEYS RCDATA",
    "BEGIN",
    rc_bytes(kys),
    "END",
    "",
]
write(os.path.join(here, "nb400key.rc"), "\n".join(key))

# --- The default keyboard maps ---------------------------------------------
common = [
    ("[ENTER]", "ENTER"), ("[FLDEXT]", "RCTRL"), ("[RESET]", "LCTRL"),
    ("[FIELD+]", "NUM +"), ("[FIELD-]", "NUM -"),
    ("[ROLLDN]", "PAGE UP"), ("[ROLLUP]", "PAGE DOWN"),
    ("[ATTN]", "ESC"), ("[SYSREQ]", "SHIFT ESC"),
    ("[HOME]", "HOME"), ("[FIELDMARK]", "SHIFT HOME"),
    ("[ERASEEOF]", "END"), ("[FLDEND]", "SHIFT END"), ("[ERASEINP]", "ALT END"),
    ("[INSTOGGLE]", "INSERT"), ("[DUP]", "SHIFT INSERT"), ("[DELETE]", "DELETE"),
    ("[BACKSPACE]", "BACKSPACE"), ("[TAB]", "TAB"), ("[BACKTAB]", "SHIFT TAB"),
    ("[NEWLINE]", "CTRL ENTER"),
    ("[UP]", "UP"), ("[DOWN]", "DOWN"), ("[LEFT]", "LEFT"), ("[RIGHT]", "RIGHT"),
    ("[FASTUP]", "CTRL UP"), ("[FASTDOWN]", "CTRL DOWN"),
    ("[FASTLEFT]", "CTRL LEFT"), ("[FASTRIGHT]", "CTRL RIGHT"),
    ("[CLEAR]", "PAUSE"), ("[HELP]", "SCROLL LOCK"), ("[PRINT]", "PRINT SCREEN"),
    ("[HEX]", "ALT F7"),
]
kb101 = common + [("[PF%d]" % n, "F%d" % n) for n in range(1, 13)]
kb101 += [("[PF%d]" % (n + 12), "SHIFT F%d" % n) for n in range(1, 13)]
kb83 = common + [("[PF%d]" % n, "F%d" % n) for n in range(1, 11)]
kb83 += [("[PF%d]" % (n + 10), "SHIFT F%d" % n) for n in range(1, 11)]
kb83 += [("[PF%d]" % (n + 20), "CTRL F%d" % n) for n in range(1, 5)]


def keymap(kind, functions):
    """The map as the keyboard map editor writes it: every keyword of the
    vocabulary, assigned or not, with its display name behind ";"."""
    assigned = dict(functions)
    for name, ch, e, s in data_keys:
        assigned[name] = '"%s"' % ch
    title = map_text[1510] % kind
    p = (64 - len(title)) // 2
    out = [(";;;;;;;;;; *{KB%s}* " % kind).ljust(64, ";"),
           (";" * p + title).ljust(64, ";"), ";" * 64, ""]
    text = "\r\n".join(out) + "\r\n" + map_text[1516]
    text += "\r\n\r\n" + map_text[1517] + "\r\n"
    for keyword, display in vocabulary:
        seq = assigned.get(keyword)
        line = keyword + ("\t=" if len(keyword) > 7 else "\t\t=")
        part = " " + seq if seq else ""
        line += part + "\t" * max(0, 3 - (len(part) + 1) // 8) + ";" + display
        text += line + "\r\n"
    text += "\r\n\r\n" + map_text[1518] + "\r\n"
    text += "\r\n\r\n" + map_text[1519] + "\r\n"
    return text


maps = os.path.join(root, "resources", "kbmaps")
write(os.path.join(maps, "kb101.us"),
      keymap("101", kb101))
write(os.path.join(maps, "kb83.us"),
      keymap("83", kb83))
print("%d function rows, %d key names, %d data keys" % (len(rows), len(keys), len(data_keys)))
