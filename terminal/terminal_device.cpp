// The terminal device: the emulated screen on the terminal vaqapp runs in,
// and that terminal's keys as PC key codes. The device functions only, each
// a few calls into its one loop (tty/wait_loop.h), which carries every event
// to the device's session (session/terminal_session.h), the device's logic
// without a system call, and carries out what the session makes of it:
//
// - tty/terminal_tty.h: the terminal's modes, size, reads and writes (every
//   termios and ioctl call);
// - tty/terminal_signals.h: the handlers, their self-pipe, the fault's end;
// - session/: the writer's frames paced by the flow window, the input chain
//   (answers and keys), the start-up questions about the terminal's colours,
//   the size request, the hand-back at a stop and at the end.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console_device.h"
#include "terminal/colour_mode.h"
#include "terminal/command_line.h"
#include "terminal/input/key_decoder.h"
#include "terminal/tty/door.h"
#include "terminal/tty/terminal_signals.h"
#include "terminal/tty/terminal_tty.h"
#include "terminal/tty/wait_loop.h"

namespace {

// Until the screen shows, rather than the size notice, keys wait with the
// terminal: nobody sees what they would do. Ctrl-C is a signal and acts.
bool keys_taken()
{
    return session_screen_shown(device_session());
}

// A door set up wrongly: standard error gets the line, before the terminal
// is touched.
[[noreturn]] void refuse_door(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stderr);
    std::exit(door_mistake_exit_code);
}

}  // namespace

void device_start(int argc, char** argv, const ConsoleFrame& frame)
{
    // vaqapp's own command line, answered before anything touches the terminal.
    const CommandLineAnswer command_line = answer_command_line(argc, argv);
    if (!command_line.run) {
        std::fputs(command_line.standard_error.c_str(), stderr);
        if (std::fputs(command_line.standard_output.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
            refuse_to_start(std::string("vaqapp: write error: ") + std::strerror(errno));
        std::exit(command_line.exit_code);
    }
    const DoorStart door = start_door(command_line);
    if (!door.problem.empty())
        refuse_door(door.problem);
    if (tty_given_a_socket())
        refuse_door(socket_door_message());
    console_set_application_place(door.place);
    if (!tty_open())
        refuse_to_start("vaqapp needs a terminal: its standard input and output must be one.");
    if (!signals_open_wake_pipe())
        refuse_to_start("vaqapp cannot start: no pipe for its signals.");
    tty_open_output();
    install_signal_handlers();
    SessionStart start{};
    start.environment = environment_of_terminal();
    start.code_page_437 = door_asks_for_code_page_437(command_line, door);
    start.escape_timeout = std::chrono::milliseconds(escape_timeout_ms(std::getenv("ESCDELAY")));
    tty_enter_raw_mode();
    start.size = tty_size();
    start_session(start, frame);
}

void device_present(const ConsoleFrame& frame)
{
    TerminalSession& session = device_session();
    session_note_frame(session, frame);
    act_on_signals();
    carry_out();
    session_present(session, frame, time_now());
    carry_out();
}

bool device_key_available()
{
    TerminalSession& session = device_session();
    chain_forget_keys_read(session.input);
    wait_round(time_now(), false);  // signals, output, a terminal gone
    if (keys_taken())
        take_waiting_input();
    return chain_keys_pushed(session.input) > 0;
}

void device_fetch_key()
{
    TerminalSession& session = device_session();
    stop_timeline();  // waiting for a person
    chain_forget_keys_read(session.input);
    for (;;) {
        act_on_signals();
        end_if_terminal_gone();
        if (console_break_noted())
            return;
        if (!keys_taken()) {
            wait_round(std::nullopt, false);  // until a signal: a new size, Ctrl-C
            continue;
        }
        take_waiting_input();
        if (chain_keys_pushed(session.input) > 0)
            return;
        // The link idle while the program waits: the path timed again.
        session_probe(session, time_now());
        carry_out();
        wait_round(earlier(session_cut_short_deadline(session), session_probe_due_at(session, time_now())), true);
    }
}

void device_delay(int delay_ms)
{
    delay_on_timeline(delay_ms);
}

void device_wait_until_file_takes_more(const ProgramFile& file)
{
    wait_round(std::nullopt, false, file.system_handle);
}

void device_bell(const ConsoleFrame& frame)
{
    session_bell(device_session(), frame, time_now());  // rings after what was written before it
    carry_out();
}

void device_discard_input()
{
    discard_input();
}

void device_finish(const ConsoleFrame& frame, int exit_code, std::string_view message_line)
{
    if (!tty_ending()) {
        tty_note_ending();
        session_end_begins(device_session());
        session_note_frame(device_session(), frame);
        hand_back_terminal(message_line);  // keys typed while it waits for the last answers are taken too
        // Only a normal end leaves the keys typed ahead for the shell (the
        // key that ended a closing screen, and what came after it). Every
        // other end takes with it what was typed for the program: a line
        // typed ahead for the form must not run as a command.
        if (exit_code == 0)
            put_back_unread_keys();  // while raw mode still takes them as they came
        else
            discard_input();  // and what the terminal holds unread: keys wait there behind the size notice
        tty_leave_raw_mode();
    }
    std::exit(exit_code);
}
