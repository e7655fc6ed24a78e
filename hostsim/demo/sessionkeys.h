// Keys for a session with no window system, as a user would press them:
// the key function tables and the default keyboard map kb101.us are loaded
// from the program directory, and a session window takes the keys from the
// platform's input queue through the keyboard (KbdKeyMessage). Shared by
// nb400demo and the tools that script a session.
#pragma once

#include <cstdint>
#include <string>

#include "win/types.h"

// Loads the key tables (the language library when it holds them, else the
// tables alone), compiles kb101.us, resets the keyboard and opens the
// focused session window. False with the reason in `why` when any is
// missing. Connect the keyboard's ports before, for what a map error shows.
bool session_keys_open(std::string& why);
HWND session_keys_window();

// "Shift+Ctrl+F1": modifiers (kShift, kCtrl, kAlt of win/testing.h) and the
// key's code in the key-name table; false when it names no key.
bool session_key_parse(std::string text, unsigned& mods, uint16_t& code);
// Queues one key press with its modifiers (the pseudo codes of the right
// Control key and the keypad Enter key as their extended keys).
void session_key_press(unsigned mods, uint16_t code);
// Queues `text` typed on the US keyboard.
void session_key_type(const std::string& text);
// The session window's message loop and the keys' idle work, until the
// queue is empty.
void session_keys_run();
