// The Linux console's keymap sends Ctrl, Alt and Shift with the arrows,
// Home, End, PgUp, PgDn, Ins, Del and the F-keys as the bytes of the key
// alone; only the console's shift state, read right after the bytes came
// (terminal_tty.h), tells which of them are held. This gives those keys
// their PC codes with the modifiers held. Pure: fed the decoder, a read's
// bytes and the shift state, it never touches the terminal.
//
// The state says what is held when it is read, not when a key was
// pressed. The console sends each key's bytes at once as it is pressed,
// and the program reads during its delays too, so a key that comes alone
// in a read has only just been pressed: the state is its own. Keys that
// come together waited somewhere (typed before the program read the
// terminal, or while it was busy): the state now may belong to any of
// them or none, so each is taken as sent, without modifiers. So is a key
// whose bytes began in an earlier read.
//
// Only keys without a character get modifiers from the state: what types
// a character (Enter, Tab, Backspace and Esc among them) has its Ctrl, Alt
// and Shift forms sent by the keymap itself, as control codes, an ESC before
// the key, capitals; a character typed as Ctrl goes down for the next key
// must stay the character. Nor is a key changed that came with modifiers of
// its own (an ESC before it, or a form the keymap sent for them): they are
// not given twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/pc_keyboard.h"
#include "terminal/input/key_decoder.h"

// The modifiers of a shift state, the kernel's bit for each modifier key:
// Shift 1, AltGr 2, Ctrl 4, Alt 8, and for keymaps that tell left from
// right, left Shift 16, right Shift 32, left Ctrl 64, right Ctrl 128. AltGr
// is Alt, as the right Alt key is to the PC.
Modifiers shift_state_modifiers(std::uint8_t shift_state);

// The modifiers the keys of one read get: the shift state's, where the read
// brings one key alone from a decoder with nothing pending; none otherwise,
// and none where there is no state (not the console).
Modifiers read_held_modifiers(const KeyDecoder& decoder, std::string_view bytes,
                              std::optional<std::uint8_t> shift_state);

// A key as the decoder made it from the console's bytes, with `held`: an
// arrow, Home, End, PgUp, PgDn, Ins or Del sent plain gets its code with
// Shift, Ctrl and Alt held; F1 to F12 sent plain get Ctrl and Alt but not
// Shift, which the keymap turns into other F-keys' bytes itself (the
// kernel's sends Shift+F1 as F11). Any other key is as it came.
DecodedKey with_held_modifiers(const DecodedKey& key, Modifiers held);
