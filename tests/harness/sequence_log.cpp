/*
 * Turns a byte stream into a readable list of its control sequences, using libvterm's parser
 * without its screen. feed() counts the raw bytes and hands them to the parser, which calls the
 * log functions with the SequenceLog as user data; these write each sequence as text and pass it
 * to note_sequence() or note_osc(). Plain text is skipped.
 */
#include "tests/harness/sequence_log.h"

#include <vterm.h>

#include "tests/support/palette_requests.h"

namespace {

SequenceLog& log_of(void* user)
{
    return *static_cast<SequenceLog*>(user);
}

std::string csi_arguments(const long args[], int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        // A missing argument leaves its place empty: 1, missing, 5 gives "1;;5". A colon marks a
        // sub-argument, as in "4:3".
        if (!CSI_ARG_IS_MISSING(args[i]))
            text += std::to_string(CSI_ARG(args[i]));
        if (i + 1 < count)
            text += CSI_ARG_HAS_MORE(args[i]) ? ':' : ';';
    }
    return text;
}

int log_csi(const char* leader, const long args[], int count, const char* intermediates, char command, void* user)
{
    std::string text = "CSI ";
    // Leader and intermediates may be null. "?", 25 and 'l' give "CSI ?25l".
    text += leader ? leader : "";
    text += csi_arguments(args, count);
    text += intermediates ? intermediates : "";
    text += command;
    log_of(user).note_sequence(text);
    return 1;
}

int log_osc(const char* command, size_t length, void* user)
{
    log_of(user).note_osc(std::string_view(command, length));
    return 1;
}

int log_dcs(const char* command, size_t length, void* user)
{
    log_of(user).note_sequence("DCS " + std::string(command, length));
    return 1;
}

int log_escape(const char* bytes, size_t length, void* user)
{
    log_of(user).note_sequence("ESC " + std::string(bytes, length));
    return 1;
}

int log_control(unsigned char control, void* user)
{
    log_of(user).note_sequence("C0 " + std::to_string(control));
    return 1;
}

// Takes the text up to the next control byte; the parser hands over all
// that is left and goes on with what is not taken.
int log_text(const char* bytes, size_t length, void*)
{
    size_t taken = 0;
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // end the text.
    while (taken < length && static_cast<unsigned char>(bytes[taken]) >= 0x20 && bytes[taken] != 0x7F)
        ++taken;
    return static_cast<int>(taken);
}

// The order is that of VTermParserCallbacks' fields. The parser keeps the pointer, so the table
// must outlive it.
const VTermParserCallbacks log_callbacks = {
    log_text, log_control, log_escape, log_csi, log_osc, log_dcs, nullptr,
};

}  // namespace

SequenceLog::SequenceLog()
{
    parser_ = vterm_new(25, 80);  // only its parser is used; the size does not matter
    vterm_set_utf8(parser_, 1);
    vterm_parser_set_callbacks(parser_, &log_callbacks, this);
}

SequenceLog::~SequenceLog()
{
    vterm_free(parser_);
}

void SequenceLog::feed(std::string_view bytes)
{
    for (char byte : bytes)
        ++byte_counts_[static_cast<unsigned char>(byte)];
    vterm_input_write(parser_, bytes.data(), bytes.size());
}

void SequenceLog::note_sequence(std::string text)
{
    sequences_.push_back(std::move(text));
}

void SequenceLog::note_osc(std::string_view command)
{
    note_sequence("OSC " + std::string(command));
    // Only a bare 104 counts; "104;5" is logged but not counted.
    if (command == "104")
        ++palette_resets_;
    for_each_palette_request(command, [this](int entry, std::string_view name) {
        if (const std::optional<Rgb> colour = read_colour_name(name))
            palette_changes_.push_back({entry, *colour});
    });
}
