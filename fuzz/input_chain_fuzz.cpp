// Feeds arbitrary terminal input through the input chain the terminal
// device runs (terminal/input/input_chain.h), on a clock of its own: the
// answer scanner picks out the terminal's answers, the key decoder makes
// keys of the rest (with the Linux console's shift state, in one run), and
// the bytes of each key are noted for handing back. It stops at the first
// promise broken:
//
// - read boundaries change nothing: the input fed in reads of any sizes
//   gives the same keys, the same bytes for them and the same answers as
//   fed in one piece;
// - what is held stays bounded: the scanner's held bytes, the decoder's
//   pending, the bytes kept for handing back, the bytes of one key;
// - the keys are a subsequence of the input: each key's bytes are bytes
//   typed, in their order, none of them in two keys;
// - no answer becomes a key: answers put in where nothing is held change no
//   key and no byte of any.
//
// Input: byte 0 chooses how often the escape timeout passes, byte 1 how long
// the reads are; the rest is the stream, in which 0xFF and the byte after it
// put in an answer, its form and numbers chosen by that byte (0xFF 0xFF is
// the byte 0xFF itself).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/input/input_chain.h"
#include "tests/support/key_decoding.h"
#include "tests/support/random_streams.h"

namespace {

constexpr std::uint8_t answer_mark = 0xFF;
constexpr std::size_t pending_bound = 64;
constexpr std::size_t recent_bound = 128;
constexpr std::size_t key_bytes_bound = 72;  // a sequence at its bound, its final and the ESCs of Alt

void check(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "input chain: %s\n", what);
    std::abort();
}

// What the stream is made of, in order: bytes, an answer, the timeout.
struct Event {
    enum Kind { bytes, answer, timeout } kind = bytes;
    std::string text;
};

// A whole answer of one of the forms the device asks for: the device
// attributes, a palette entry (ended by BEL or ST), the name and version,
// the device status.
std::string answer_of(std::uint8_t choice)
{
    const std::string number = std::to_string(choice / 5);
    switch (choice % 5) {
    case 0:
        return "\x1b[?64;1;" + number + "c";
    case 1:
        return "\x1b]4;" + std::to_string(choice % 16) + ";rgb:" + number + "/00/ff\a";
    case 2:
        return "\x1b]4;" + number + ";rgb:cdcd/0000/" + number + "\x1b\\";
    case 3:
        return "\x1bP>|XTerm(" + number + ")\x1b\\";
    default:
        return "\x1b[0n";
    }
}

std::vector<Event> events_of(const std::uint8_t* data, std::size_t size, std::uint32_t timeout_period)
{
    XorShift32 random{0x9E3779B9u ^ timeout_period};
    std::vector<Event> events;
    for (std::size_t index = 0; index < size; ++index) {
        std::uint8_t byte = data[index];
        if (byte == answer_mark && index + 1 < size && data[index + 1] != answer_mark) {
            events.push_back({Event::answer, answer_of(data[++index])});
            continue;
        }
        if (byte == answer_mark && index + 1 < size)
            ++index;  // 0xFF 0xFF: the byte itself
        if (events.empty() || events.back().kind != Event::bytes)
            events.push_back({Event::bytes, ""});
        events.back().text += static_cast<char>(byte);
        if (timeout_period != 0 && random.below(timeout_period) == 0)
            events.push_back({Event::timeout, ""});
    }
    return events;
}

// The device's chain, its clock, and what came out of it.
struct Chain {
    Chain() { chain_start(input, std::chrono::milliseconds(default_escape_timeout_ms)); }
    InputChain input{};
    InputTime now{};
    std::vector<int> codes;
    std::string fed;  // every byte that reached the chain, answers too
};

void check_bounds(const Chain& chain)
{
    const InputChain& input = chain.input;
    check(input.answers.held_size <= input.answers.held.size(), "the scanner holds past its bound");
    check(input.decoder.pending.size() <= pending_bound, "pending past its bound");
    check(input.unread.recent_bytes.size() <= recent_bound, "recent bytes past their bound");
    for (const PushedKey& key : input.unread.pushed_keys)
        check(key.byte_count > 0 && key.byte_count <= key_bytes_bound, "a key of no or too many bytes");
}

// The codes the chain made: every 0 followed by a scan code the PC has.
void take_codes(Chain& chain)
{
    static const std::set<int> known = pc_scan_codes();
    const std::string_view codes = chain_keys(chain.input);
    for (std::size_t index = 0; index < codes.size(); ++index) {
        const auto code = static_cast<std::uint8_t>(codes[index]);
        chain.codes.push_back(code);
        if (code != 0)
            continue;
        ++index;
        check(index < codes.size() && known.count(static_cast<std::uint8_t>(codes[index])) != 0,
              "0 without a scan code");
        chain.codes.push_back(static_cast<std::uint8_t>(codes[index]));
    }
    chain_keys_taken(chain.input);
    check_bounds(chain);
}

// One read, a millisecond after the one before; the shift state as the
// Linux console would give it, or none.
void read(Chain& chain, std::string_view bytes, std::optional<std::uint8_t> shift_state = std::nullopt)
{
    chain.fed += bytes;
    chain.now += std::chrono::milliseconds(1);
    chain_feed(chain.input, bytes, shift_state, chain.now);
    take_codes(chain);
}

// Nothing more came within the escape timeout: what the scanner held is
// keys after all, and what the decoder holds is taken as it stands.
void time_out(Chain& chain)
{
    const std::optional<InputTime> due = chain_cut_short_deadline(chain.input);
    check(!due || *due <= chain.now + chain.input.escape_timeout, "a cut-short key due after the escape timeout");
    chain.now += chain.input.escape_timeout;
    chain_end_cut_short(chain.input, chain.now);
    take_codes(chain);
    check(!decoder_busy(chain.input.decoder) && !holds_bytes(chain.input.answers), "busy after a timeout");
    check(!chain_cut_short_deadline(chain.input), "a deadline with nothing held");
}

bool idle(const Chain& chain)
{
    return !holds_bytes(chain.input.answers) && !decoder_busy(chain.input.decoder);
}

// The events in one piece each; answers go in only where nothing is held,
// and those that went in are kept in `effective`.
Chain run_whole(const std::vector<Event>& events, std::vector<Event>& effective)
{
    Chain chain;
    for (const Event& event : events) {
        if (event.kind == Event::answer && !idle(chain))
            continue;
        effective.push_back(event);
        if (event.kind == Event::timeout)
            time_out(chain);
        else
            read(chain, event.text);
    }
    return chain;
}

// The same, the bytes between timeouts in reads of random sizes, answers
// among them and cut anywhere; on the Linux console, each read with a shift
// state of its own.
Chain run_in_reads(const std::vector<Event>& events, std::uint32_t read_seed, bool with_answers,
                   bool on_console = false)
{
    XorShift32 random{0x85EBCA6Bu ^ read_seed};
    Chain chain;
    std::string stream;
    const auto flush = [&] {
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t length = 1 + random.below(1 + read_seed % 64);
            const std::optional<std::uint8_t> shift_state = on_console
                                                                ? std::optional<std::uint8_t>(
                                                                      static_cast<std::uint8_t>(random.below(256)))
                                                                : std::nullopt;
            read(chain, std::string_view(stream).substr(at, length), shift_state);
            at += length;
        }
        stream.clear();
    };
    for (const Event& event : events) {
        if (event.kind == Event::timeout) {
            flush();
            time_out(chain);
        } else if (event.kind == Event::bytes || with_answers) {
            stream += event.text;
        }
    }
    flush();
    return chain;
}

// Whether each key's bytes were typed: found in the input in their order,
// no byte of it in two keys. A control inside a sequence is a key before
// the sequence's own, though its byte came within it, so each key is
// looked for from the first byte no key has taken yet.
bool keys_were_typed(const UnreadKeys& keys, std::string_view input)
{
    std::vector<bool> used(input.size(), false);
    std::size_t first_free = 0;
    std::size_t offset = 0;
    for (const PushedKey& key : keys.pushed_keys) {
        const std::string_view bytes = std::string_view(keys.pushed_bytes).substr(offset, key.byte_count);
        offset += key.byte_count;
        std::size_t at = first_free;
        for (const char byte : bytes) {
            while (at < input.size() && (used[at] || input[at] != byte))
                ++at;
            if (at == input.size())
                return false;
            used[at++] = true;
        }
        while (first_free < input.size() && used[first_free])
            ++first_free;
    }
    return true;
}

bool same_answers(const AnswerScanner& a, const AnswerScanner& b)
{
    if (a.attribute_answers != b.attribute_answers || a.status_answers != b.status_answers ||
        a.version_text() != b.version_text())
        return false;
    for (std::size_t entry = 0; entry < a.entries.size(); ++entry)
        if (a.entries[entry].given != b.entries[entry].given ||
            a.entries[entry].colour_text() != b.entries[entry].colour_text())
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint32_t timeout_period = data[0];
    const std::uint32_t read_seed = data[1];
    const std::vector<Event> events = events_of(data + 2, size - 2, timeout_period);

    std::vector<Event> effective;
    const Chain whole = run_whole(events, effective);
    const Chain in_reads = run_in_reads(effective, read_seed, true);
    check(in_reads.codes == whole.codes, "the reads' boundaries changed the keys");
    check(in_reads.input.unread.pushed_bytes == whole.input.unread.pushed_bytes,
          "the reads' boundaries changed the keys' bytes");
    check(same_answers(in_reads.input.answers, whole.input.answers), "the reads' boundaries changed the answers");

    const Chain without_answers = run_in_reads(effective, read_seed, false);
    check(without_answers.codes == whole.codes, "an answer changed the keys");
    check(without_answers.input.unread.pushed_bytes == whole.input.unread.pushed_bytes,
          "an answer changed the keys' bytes");
    check(keys_were_typed(whole.input.unread, without_answers.fed), "keys of bytes that were not typed");

    // The console's shift state gives keys modifiers, never bytes of their own.
    const Chain on_console = run_in_reads(effective, read_seed, true, true);
    check(keys_were_typed(on_console.input.unread, without_answers.fed), "console keys of bytes that were not typed");
    check(same_answers(on_console.input.answers, whole.input.answers), "the shift state changed the answers");
    return 0;
}
