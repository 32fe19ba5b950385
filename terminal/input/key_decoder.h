// Turns the bytes a terminal sends into PC key codes. Pure: fed bytes and
// timeouts, it never touches a file descriptor.
//
// Every key comes out as the PC's keyboard gives it (console/pc_keyboard.h),
// modifiers included, from whichever form the terminal sends it in: plain
// bytes, CSI and SS3 sequences with xterm's modifier parameters, rxvt's
// '$', '^' and '@' forms, the Linux console's function keys, the kitty
// keyboard protocol's CSI ... u and xterm's modifyOtherKeys. ESC before a key
// is Alt held with it, never an Esc of its own. A key the PC has no code for
// (Ctrl+1, Alt+é, F13 as itself) gives nothing, and so does every sequence
// that is no key: focus and mouse reports, pastes' brackets, answers to
// queries. Printable characters arrive as their code page 437 codes (UTF-8
// in; a character without a glyph is dropped), Backspace (127 or 8) as 8,
// and CR or LF as Enter (13). To a code page 437 terminal (a BBS terminal,
// code_page_437 set) a byte 0x80-0xFF is the character of that code, é
// 0x82, and no UTF-8 is read.
//
// CR LF and CR NUL, as telnet clients and gateways send Enter, are one
// Enter: it goes at once on CR, and an LF or NUL within the escape timeout
// after it is swallowed, its byte the Enter's.
//
// A lone Esc, and an ESC then '[' or 'O' that may yet start a sequence, wait
// for the escape timeout: Esc, Alt+[ and Alt+O when nothing follows. Any
// byte stream is safe: broken UTF-8 is dropped and the byte that broke it
// decoded afresh, and pending never holds more than 64 bytes however long
// a sequence runs.
//
// A string (OSC, DCS or APC) is a report nobody here asked for (the
// device's own answers never reach the decoder): it is dropped up to its
// BEL or ST, as terminals send them, but no further than it is clear that
// none is coming. The escape timeout after its last byte ends it, and so
// does a control byte no report carries (Enter, Tab, Backspace: any C0
// control but BEL, CAN, SUB and ESC, and DEL), which is then a key of its
// own; so a key typed after Alt+], Alt+P or Alt+_ and what may begin a
// string is never lost once the typing pauses or a control key comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/pc_keyboard.h"
#include "console/utf8.h"

struct KeyDecoder {
    // The terminal sends code page 437 rather than UTF-8: set by the device,
    // kept through everything the decoder does.
    bool code_page_437 = false;
    bool after_carriage_return = false;  // an LF or NUL now is the Enter's
    std::string pending;                 // bytes of an unfinished character or sequence
    Utf8Decoder utf8{};                  // the character pending holds, as far as it came
    bool swallowing = false;             // inside an over-long sequence, waiting for its end
    bool alt = false;                    // an ESC came before what pending holds
    // Bytes of what is pending that pending does not hold: the ESCs of Alt
    // before it, the body of a string, the part of a sequence past its bound.
    std::size_t bytes_not_kept = 0;
};

// Up to two keys, each one code or two (0 and a scan code), to be queued in
// order, codes[0] first. Two keys come when a byte shows that what waited
// was a key of its own (ESC [ then Enter: Alt+[, then Enter).
//
// The bytes that made them, so that a key can be given back as it was
// typed: the last `byte_count` bytes fed, or, when `before_last_byte`, the
// `byte_count` bytes before the last one, which began what the decoder
// holds now or was dropped. A control byte inside a sequence is a key of
// its own, that byte alone; the sequence's bytes before it stay the
// sequence's. After a timeout they end with the last byte fed.
//
// The LF or NUL after a CR is no key of its own: count 0, and
// `joins_last_key`, its byte (the last fed) the Enter's.
struct DecodedKey {
    std::uint8_t count = 0;  // 0: nothing complete yet
    std::uint8_t codes[4] = {0, 0, 0, 0};
    std::uint8_t byte_count = 0;
    bool before_last_byte = false;
    bool joins_last_key = false;
};

// Feeds one byte.
DecodedKey decoder_feed(KeyDecoder& decoder, std::uint8_t byte);
// Nothing more came within the escape timeout: what waits becomes its key
// (Esc, Alt+Esc, Alt+[, Alt+O, Alt+] ...), a cut-off sequence or character
// is dropped. The decoder is empty after it.
DecodedKey decoder_timeout(KeyDecoder& decoder);
// True while bytes wait for the rest of their character or sequence, and
// after a CR, for the LF or NUL that may follow it.
bool decoder_busy(const KeyDecoder& decoder);
// How many bytes those are: the last ones fed, but for the keys made since
// they began (see DecodedKey).
std::size_t decoder_held_bytes(const KeyDecoder& decoder);

inline constexpr int default_escape_timeout_ms = 50;

// The escape timeout that ESCDELAY asks for, as ncurses reads it: a whole
// non-negative number of milliseconds (decimal, 0x hexadecimal or 0 octal).
// escdelay is the variable's value, nullptr when it is not set; not set or
// not such a number, the timeout stays at its default.
int escape_timeout_ms(const char* escdelay);
