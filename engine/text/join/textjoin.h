// The join of text-assist mode to the keyboard and the painter of a display
// session: the keyboard hands its pending key action to text-mode dispatch
// and asks it whether a held key must wait, the painter draws the text rows
// from the text planes, and text mode reaches the keyboard's outbound slot,
// its pending keys and the window's invalidation.
#pragma once

#include "text.h"

// Installs every hook of the join, and subscribes text mode to the session.
void text_join_session();
// The ports text mode is connected to by the join (the editor types, the
// keyboard takes records and drops keys).
const TextPorts& text_join_ports();
// The ports the join answers for the painter (text screen, planes, cursor).
struct PaintTextPorts;
const PaintTextPorts& text_join_painter_ports();
// The ports the join answers for the keyboard.
struct KbdTextPorts;
const KbdTextPorts& text_join_keyboard_ports();
