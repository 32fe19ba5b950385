// The scripted device: the whole program headless on a virtual clock.
// vaqapp_script SCRIPT REPORT reads timed keys, breaks and snaps from SCRIPT
// and writes the console's state to REPORT when the program ends.
//
// A wait for a key costs no work however long it lasts. A key read moves
// the clock straight to the next key. The key prompt instead sweeps its line
// and looks at the keyboard after each sweep, so a wait of a virtual year
// would be millions of sweeps, each the same as the one before. The device
// keeps what the program did since its last look at the keyboard, a round:
// the frames it presented and the delays between them. The program has no
// clock: between rounds it learns nothing but keys and breaks, and a wait
// that polls keeps nothing from one round to the next but what it shows
// (text_console.h). So when a round is the same as the one before and no
// event fell into either, the program would go on doing the same round
// after round until the next event: the clock moves on over every whole
// round that ends before that event, and the round the event falls into is
// run as ever. Snaps, the report and the end are then exactly as if every
// frame had been run.
#include <poll.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "console/code_page_437.h"
#include "console/console_device.h"
#include "console/numbers.h"
#include "script/script_events.h"

namespace {

constexpr int stalled_exit_code = 124;
constexpr int usage_exit_code = 2;

std::vector<ScriptEvent> events;
std::size_t next_event = 0;
long long clock_ms = 0;
std::string report_path;
// A signal that ends the program, noted by its handler and acted on in
// every wait; 0 while none came.
volatile std::sig_atomic_t ending_signal = 0;
std::string snaps;           // the blocks of the snaps taken so far
ConsoleFrame shown_frame{};  // the console as it was last handed over

// What the program did since it last looked at the keyboard.
struct Round {
    struct Step {
        long long delay_ms = 0;  // the delays since the step before
        ConsoleFrame frame{};    // then presented
        friend bool operator==(const Step&, const Step&) = default;
    };
    std::vector<Step> steps;
    long long delay_ms = 0;  // the delays since the last step
    long long length_ms = 0;
    // No event fell into it and no key was read: the only kind of round
    // that can repeat. The steps of any other round are not kept.
    bool quiet = true;
    friend bool operator==(const Round& a, const Round& b) { return a.steps == b.steps && a.delay_ms == b.delay_ms; }
};
Round this_round;
Round last_round{{}, 0, 0, false};

std::string state_block(const ConsoleFrame& frame)
{
    const CursorState& cursor = frame.cursor;
    std::ostringstream out;
    out << "cursor " << cursor.column << ' ' << cursor.row << ' ' << (cursor.shown() ? "shown" : "hidden") << ' '
        << int(cursor.start_line) << ' ' << int(cursor.end_line) << '\n';
    const Attribute attribute = frame.attribute;
    out << "attribute " << hexadecimal(attribute, 2).view() << '\n';
    for (int i = 0; i < text_register_count; ++i) {
        const DacEntry colour = frame.registers[static_cast<std::size_t>(i)];
        out << "dac " << i << ' ' << int(colour.red) << ' ' << int(colour.green) << ' ' << int(colour.blue) << '\n';
    }
    std::string glyphs = "screen\n";
    std::string attributes = "attributes\n";
    for (int row = 0; row < screen_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            const std::size_t at = static_cast<std::size_t>((row * screen_columns + column) * 2);
            glyphs += cp437_glyph_utf8(frame.cells[at]);
            append_hexadecimal(attributes, frame.cells[at + 1], 2);
        }
        glyphs += '\n';
        attributes += '\n';
    }
    out << glyphs << attributes;
    return out.str();
}

[[noreturn]] void write_report_and_exit(const std::string& ending, int exit_code)
{
    std::ofstream report(report_path, std::ios::binary | std::ios::trunc);
    std::string keys = "keys-left";
    for (std::uint8_t code : console_waiting_keys())
        keys += ' ' + std::to_string(code);
    report << ending << "\ntime " << clock_ms << '\n' << keys << '\n' << state_block(shown_frame) << snaps;
    report.close();
    std::cout.flush();
    if (!report) {
        std::cerr << "vaqapp_script: cannot write the report " << report_path << '\n';
        std::exit(usage_exit_code);
    }
    std::exit(exit_code);
}

[[noreturn]] void end_stalled()
{
    write_report_and_exit("end stalled", stalled_exit_code);
}

void disturb_round()
{
    this_round.quiet = false;
    this_round.steps.clear();
}

void happen(const ScriptEvent& event)
{
    disturb_round();
    switch (event.kind) {
    case ScriptEventKind::keys:
        for (std::uint8_t code : event.codes)
            console_push_key(code);
        break;
    case ScriptEventKind::ctrl_break:
        console_note_break();
        break;
    case ScriptEventKind::snap:
        snaps += "snap " + event.snap_name + ' ' + std::to_string(clock_ms) + '\n' + state_block(shown_frame);
        break;
    }
}

// Moves the clock to time_ms; every event up to then happens, in order, at
// its own time.
void advance_to(long long time_ms)
{
    while (next_event < events.size() && events[next_event].time_ms <= time_ms) {
        clock_ms = std::max(clock_ms, events[next_event].time_ms);
        happen(events[next_event++]);
    }
    clock_ms = std::max(clock_ms, time_ms);
}

// The round ends where the program looks at the keyboard and finds no key.
// A quiet round that repeats the one before moves the clock over the whole
// rounds that would end before the next event.
void end_round()
{
    if (this_round.quiet && last_round.quiet && this_round.length_ms > 0 && this_round == last_round &&
        next_event < events.size()) {
        const long long rounds = (events[next_event].time_ms - 1 - clock_ms) / this_round.length_ms;
        clock_ms += rounds * this_round.length_ms;  // no further than the event: no overflow
    }
    last_round = std::move(this_round);
    this_round = Round{};
}

// SIGINT is Ctrl-Break, as on a terminal; SIGTERM, SIGHUP and SIGQUIT end
// the program with 128 + the signal's number, the report written. The
// handlers only note them: no SA_RESTART, so a wait returns and acts.
void on_interrupt(int)
{
    console_note_break();
}

void on_ending_signal(int signal_number)
{
    if (ending_signal == 0)
        ending_signal = signal_number;
}

void install_signal_handlers()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_interrupt;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = on_ending_signal;
    for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal_number, &action, nullptr);
}

void act_on_signals()
{
    if (ending_signal != 0)
        console_end(128 + ending_signal);
}

// The next key or break still to come, or none.
const ScriptEvent* next_input()
{
    for (std::size_t i = next_event; i < events.size(); ++i)
        if (events[i].kind != ScriptEventKind::snap)
            return &events[i];
    return nullptr;
}

std::string read_file(const char* path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ok = static_cast<bool>(in) || in.eof();
    return text.str();
}

}  // namespace

void device_start(int argc, char** argv, const ConsoleFrame& frame)
{
    if (argc != 3) {
        std::cerr << "usage: vaqapp_script SCRIPT REPORT\n";
        std::exit(usage_exit_code);
    }
    bool ok = false;
    const std::string text = read_file(argv[1], ok);
    std::string error;
    if (!ok) {
        std::cerr << "vaqapp_script: cannot read the script " << argv[1] << '\n';
        std::exit(usage_exit_code);
    }
    if (!parse_script(text, events, error)) {
        std::cerr << "vaqapp_script: " << argv[1] << ": " << error << '\n';
        std::exit(usage_exit_code);
    }
    report_path = argv[2];
    install_signal_handlers();
    shown_frame = frame;
    advance_to(0);  // keys of time 0 are type-ahead
}

void device_present(const ConsoleFrame& frame)
{
    shown_frame = frame;
    act_on_signals();
    if (this_round.quiet) {
        this_round.steps.push_back({this_round.delay_ms, frame});
        this_round.delay_ms = 0;
    }
}

bool device_key_available()
{
    // Asked with nothing waiting and nothing left to come, the program
    // would wait for ever, unless a noted break ends it at the next write.
    if (next_input() == nullptr && !console_break_noted())
        end_stalled();
    end_round();
    return false;
}

void device_fetch_key()
{
    disturb_round();
    const ScriptEvent* input = next_input();
    if (input == nullptr)
        end_stalled();
    advance_to(input->time_ms);
}

void device_delay(int delay_ms)
{
    const long long delay = std::max(delay_ms, 0);
    this_round.delay_ms += delay;
    this_round.length_ms += delay;
    // Script times stay far below the clock's limit (script_time_limit_ms);
    // the clock stops at the limit rather than overflow.
    advance_to(clock_ms + std::min(delay, std::numeric_limits<long long>::max() - clock_ms));
}

void device_bell(const ConsoleFrame&) {}

// The program's file has no room now: waits until it has, as a blocking
// write would, but for a signal, which is acted on.
void device_wait_until_file_takes_more(const ProgramFile& file)
{
    pollfd room{file.system_handle, POLLOUT, 0};
    if (poll(&room, 1, -1) < 0)
        act_on_signals();
}

void device_discard_input()
{
    disturb_round();
}

void device_finish(const ConsoleFrame& frame, int exit_code, std::string_view message_line)
{
    shown_frame = frame;
    if (!message_line.empty())
        std::cout << message_line << '\n';
    write_report_and_exit("exit " + std::to_string(exit_code), exit_code);
}
