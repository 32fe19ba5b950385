// What the key decoder's tests and its fuzzer share: feeding bytes, showing
// them, and the scan codes the PC has.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/input/key_decoder.h"

void append_codes(std::vector<int>& codes, const DecodedKey& key);
// Feeds the bytes one by one, as one read brings them.
void decode_into(std::vector<int>& codes, std::string_view bytes, KeyDecoder& decoder);
// One read from the Linux console, fed as the terminal device feeds it:
// the shift state read right after it (none: not the console) gives the
// key its modifiers (terminal/input/console_shift_state.h).
void decode_console_read(std::vector<int>& codes, std::string_view bytes, std::optional<std::uint8_t> shift_state,
                         KeyDecoder& decoder);
// The bytes with controls and bytes above 0x7E as \xNN.
std::string shown_bytes(std::string_view bytes);
// Every scan code of the PC's vocabulary, in any form of any key.
std::set<int> pc_scan_codes();
