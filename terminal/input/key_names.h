// What the terminal's bytes name, as the PC's key (console/pc_keyboard.h),
// shared only inside terminal/input: the key decoder finds where a key's
// bytes begin and end, and asks here which key they are. A byte, a typed
// character, and the body and final byte of a finished CSI or SS3
// sequence; no_pc_key where the PC has no code for it or it is no key.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pc_keyboard.h"

inline constexpr std::uint8_t delete_byte = 0x7F;

Modifiers alt_only(bool alt);
// A byte 0x00..0x7F other than ESC, as the key that sends it, Alt held
// when an ESC came before it. NUL is Ctrl+2 (Ctrl+@ and Ctrl+Space send it
// too). The Linux console sends Shift+Tab as ESC TAB, so that is Shift+Tab:
// Alt+Tab seldom reaches a terminal, window systems keep it.
PcKey byte_key(std::uint8_t byte, bool alt);
// A typed character. ASCII is its key of the main block; anything else
// needs a code page 437 glyph. Glyphs whose codes are control codes (the
// smiley is 1, the note 13, the house 127) are dropped: typing them must
// not act as Ctrl-A, Enter or Backspace.
PcKey unicode_character_key(char32_t point, Modifiers modifiers);
// ESC [ body final_byte, Alt held when an ESC came before it: xterm's keys
// and their modifiers, rxvt's '$', '^' and '@' forms, the kitty keyboard
// protocol's CSI ... u and modifyOtherKeys' CSI 27 ; ... ~.
PcKey csi_key(std::string_view body, std::uint8_t final_byte, bool alt);
// The finals SS3 is followed by: keys, the keypad in application mode,
// rxvt's Ctrl+arrows a..d; and the digits and ';' of a modifier.
bool continues_ss3(std::uint8_t byte);
// SS3 letter, SS3 modifiers letter (konsole) and SS3 1 ; modifiers letter.
PcKey ss3_key(std::string_view body, std::uint8_t final_byte, bool alt);
