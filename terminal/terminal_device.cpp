// The terminal device: the emulated screen on the terminal vaqapp runs in,
// and that terminal's keys as PC key codes. The device functions only; the
// rooms they use:
//
// - terminal_tty.h: the terminal's modes, size, reads and writes (every
//   termios and ioctl call);
// - terminal_signals.h: the handlers, their self-pipe, the fault's end;
// - wait_loop.h: every wait, and what is acted on in it;
// - terminal_output.h: frames through the writer to the terminal, output
//   that never blocks;
// - terminal_input.h: the terminal's answers and keys;
// - colour_questions.h: whether the terminal takes palette changes
//   (palette_probe.h), asked at start-up, its answers taken however late:
//   then the fades change the terminal's palette entries instead of
//   recolouring the screen.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console_device.h"
#include "terminal/colour_mode.h"
#include "terminal/command_line.h"
#include "terminal/door.h"
#include "terminal/session/colour_questions.h"
#include "terminal/session/terminal_input.h"
#include "terminal/session/terminal_output.h"
#include "terminal/tty/terminal_signals.h"
#include "terminal/tty/terminal_tty.h"
#include "terminal/tty/wait_loop.h"

namespace {

// Until the screen shows, rather than the size notice, keys wait with the
// terminal: nobody sees what they would do. Ctrl-C is a signal and acts.
bool keys_taken()
{
    return output_screen_shown();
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
    output_start();
    input_start();
    install_signal_handlers();
    const TerminalEnvironment environment = environment_of_terminal();
    WriterOptions options{};
    options.direct_mode = direct_colour_mode(environment);
    options.linux_dialect = speaks_linux_console(environment);
    output_choose_colours(choose_colour_mode(environment), options);
    tty_enter_raw_mode();
    output_take_size(tty_size());
    output_set_frame(frame);
    ask_for_room();  // before the questions, so that it grows while it answers
    if (asks_for_palette(environment))
        questions_start(choose_colour_mode(environment), options);
    else
        output_request_status();  // its answer times the link before the first frame's
    wait_for_room();
    output_draw_everything_again();  // clears the terminal once, then the whole screen
}

void device_present(const ConsoleFrame& frame)
{
    output_set_frame(frame);
    act_on_signals();
    output_send_pending_bytes();
    output_show_newest();
}

bool device_key_available()
{
    input_forget_keys_read();
    wait_round(std::chrono::steady_clock::now(), false);  // signals, output, a terminal gone
    if (keys_taken())
        input_take_waiting();
    return input_keys_pushed();
}

void device_fetch_key()
{
    stop_timeline();  // waiting for a person
    input_forget_keys_read();
    for (;;) {
        act_on_signals();
        end_if_terminal_gone();
        if (console_break_noted())
            return;
        if (!keys_taken()) {
            wait_round(std::nullopt, false);  // until a signal: a new size, Ctrl-C
            continue;
        }
        input_take_waiting();
        if (input_keys_pushed())
            return;
        wait_round(input_cut_short_deadline(), true);
    }
}

void device_delay(int delay_ms)
{
    delay_on_timeline(delay_ms);
}

void device_wait_for_room(int fd)
{
    wait_round(std::nullopt, false, fd);
}

void device_bell(const ConsoleFrame& frame)
{
    output_set_frame(frame);
    output_ring_bell();  // rings after what was written before it
}

void device_discard_input()
{
    input_discard();
}

void device_finish(const ConsoleFrame& frame, int exit_code, std::string_view message_line)
{
    if (!tty_ending()) {
        tty_note_ending();
        output_set_frame(frame);
        hand_back_terminal(message_line);  // keys typed while it waits for the last answers are taken too
        // Only a normal end leaves the keys typed ahead for the shell (the
        // key that ended a closing screen, and what came after it). Every
        // other end takes with it what was typed for the program: a line
        // typed ahead for the form must not run as a command.
        if (exit_code == 0)
            input_put_back_unread();  // while raw mode still takes them as they came
        else
            input_discard();  // and what the terminal holds unread: keys wait there behind the size notice
        tty_leave_raw_mode();
    }
    std::exit(exit_code);
}
