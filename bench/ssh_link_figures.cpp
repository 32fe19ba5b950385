// The ssh figures of `make bench`, one a line as NAME VALUE UNIT: the
// shipped program at the far end of a link as ssh makes it (far_terminal.h),
// 7,000 bytes a second each way, timed at the far end as someone there
// would see it.
//
// - the title's fade-out: its key prompt ended by a key at 4 s, Enter once
//   the title stands still; (Enter sent -> the fade's last byte, the one
//   before the frame that first shows the menu's text, minus the round
//   trip) over its 2560 ms: in 24-bit colour (a far end that answers no
//   palette query) 50 ms away, the worst over links of 6,600 to 7,400 B/s
//   (where the link's timing falls against the fade's steps moves it); the
//   same with the link falling to 2,000 B/s as Enter is typed; in palette
//   mode 50 ms away and 300 ms away;
// - SIGTERM 1 s after that Enter, 24-bit, 50 ms: the end's last byte at the
//   far end, minus the one-way delay;
// - the bytes the far end's terminal sends after the program has ended,
//   which its shell would read as typed: Esc on the menu, SIGTERM 1 s into
//   the fade and Ctrl-C on the menu, each 50 ms away, 300 ms away, with
//   answers 1.5 s late, and with the link falling to 2,000 B/s at Enter,
//   a terminal that takes palette changes, added up;
// - a whole run with keys on a schedule (the title's line at 4 s, Enter at
//   6 s and 12 s, the answers from 18 s, the last key at 32.5 s, all after
//   the program's first byte), 24-bit, 50 ms: from the first byte to the
//   last at the far end, over the same run with the far end right at the
//   pseudo-terminal; and the echo of its first answer's key, typed at 18 s,
//   right after the form's fade-in, minus the round trip.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/far_terminal.h"
#include "tests/support/temporary_folder.h"

namespace {

using Clock = FarTerminal::Clock;
using std::chrono::milliseconds;

constexpr double fade_ms = 64 * 40;
constexpr double link_bytes_per_second = 7000;
constexpr double fade_link_rates[] = {6600, 6800, 7000, 7200, 7400};
constexpr double fallen_link_bytes_per_second = 2000;
const std::vector<std::string> menu_words = {"nEWsKEWl", "oLDsKEWl", "style"};

[[noreturn]] void give_up(const std::string& why)
{
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::exit(1);
}

void print_figure(const std::string& name, double value, const char* unit)
{
    std::printf("%s %.6g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The shipped program at the far end, in a folder of its own, in 24-bit
// colour's environment; its first byte has arrived.
struct FarRun {
    FarRun(const std::string& vaqapp, bool palette_answers, std::optional<LinkShape> link,
           milliseconds answers_late = milliseconds(0))
        : folder("bench-ssh")
    {
        FarTerminalPlan plan{};
        plan.answers_late = answers_late;
        plan.program = std::filesystem::absolute(vaqapp).string();
        plan.working_directory = folder.path();
        plan.environment = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"};
        plan.palette_answers = palette_answers;
        plan.link = link;
        far = std::make_unique<FarTerminal>(plan);
        if (!far->wait_for([&] { return far->bytes_arrived() > 0; }, milliseconds(10000)))
            give_up("the program at the far end wrote nothing");
        zero = *far->first_arrival();
    }

    void at(double seconds)
    {
        far->pump_until(zero + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    }

    // What was sent last has had time to show, and nothing has come since
    // for 0.6 s: the screen is whole and stands still.
    void settled()
    {
        far->pump_until(Clock::now() + std::chrono::duration_cast<Clock::duration>(far->round_trip()));
        far->wait_until_idle(milliseconds(600));
    }

    // The title's key prompt ended at 4 s, then Enter on the still title:
    // when Enter was sent.
    Clock::time_point enter_on_the_title()
    {
        at(4.0);
        far->type("x");
        settled();
        return far->type("\r");
    }

    int finish(const char* what, int expected_exit)
    {
        const int status = far->finish();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_exit)
            give_up(std::string("the far end's ") + what + " did not end as it should");
        return status;
    }

    TemporaryFolder folder;
    std::unique_ptr<FarTerminal> far;
    Clock::time_point zero{};
};

// The link is `shape`, and from Enter on `from_enter` where given.
double title_fade_ratio(const std::string& vaqapp, bool palette, LinkShape shape,
                        std::optional<LinkShape> from_enter = std::nullopt)
{
    FarRun run(vaqapp, palette, shape);
    const Clock::time_point enter = run.enter_on_the_title();
    if (from_enter)
        run.far->reshape_link(*from_enter);
    const std::size_t after_enter = run.far->bytes_arrived();
    std::optional<std::size_t> menu;
    const auto menu_shown = [&] {
        menu = run.far->marks().first_text_after(menu_words, after_enter);
        return menu.has_value();
    };
    if (!run.far->wait_for(menu_shown, milliseconds(300000)))
        give_up("the menu never came to the far end");
    const std::size_t fade_end = run.far->marks().frame_start(*menu) - 1;
    const double ratio = (ms_between(enter, run.far->time_of(fade_end)) -
                          std::chrono::duration<double, std::milli>(run.far->round_trip()).count()) /
                         fade_ms;
    run.settled();
    run.far->type("\x1b");  // the menu's Esc ends the program
    run.finish("fade run", 0);
    return ratio;
}

double sigterm_end_ms(const std::string& vaqapp)
{
    FarRun run(vaqapp, false, LinkShape{link_bytes_per_second, milliseconds(50)});
    const Clock::time_point enter = run.enter_on_the_title();
    run.far->pump_until(enter + milliseconds(1000));
    const Clock::time_point signalled = Clock::now();
    kill(run.far->program_pid(), SIGTERM);
    run.finish("SIGTERM run", 128 + SIGTERM);
    return ms_between(signalled, *run.far->last_arrival()) - static_cast<double>(run.far->one_way_delay().count());
}

// How the far end's terminal is reached, for the stray answers: the link,
// a change of it at Enter, how late it answers.
struct StrayCase {
    LinkShape link;
    std::optional<LinkShape> from_enter;
    milliseconds answers_late{0};
};

// How a run ends: Esc on the menu (exit 0), SIGTERM 1 s into the title's
// fade-out, Ctrl-C on the menu (the PC's Ctrl-Break, 255).
enum class RunEnd { esc_on_the_menu, sigterm_mid_fade, ctrl_c_on_the_menu };

// The bytes the far end's terminal sends after the program has ended (the
// answers to its questions and requests still on their way), which its
// shell would read as typed: every end over every link of the cases,
// added up.
double stray_answer_bytes(const std::string& vaqapp)
{
    const LinkShape near{link_bytes_per_second, milliseconds(50)};
    const StrayCase cases[] = {
        {near, std::nullopt, milliseconds(0)},
        {LinkShape{link_bytes_per_second, milliseconds(300)}, std::nullopt, milliseconds(0)},
        {near, std::nullopt, milliseconds(1500)},
        {near, LinkShape{fallen_link_bytes_per_second, milliseconds(50)}, milliseconds(0)},
    };
    std::size_t stray = 0;
    for (const StrayCase& link : cases) {
        for (const RunEnd end : {RunEnd::esc_on_the_menu, RunEnd::sigterm_mid_fade, RunEnd::ctrl_c_on_the_menu}) {
            FarRun run(vaqapp, true, link.link, link.answers_late);
            const Clock::time_point enter = run.enter_on_the_title();
            if (link.from_enter)
                run.far->reshape_link(*link.from_enter);
            int exit_code = 0;
            if (end == RunEnd::sigterm_mid_fade) {
                run.far->pump_until(enter + milliseconds(1000));
                kill(run.far->program_pid(), SIGTERM);
                exit_code = 128 + SIGTERM;
            } else {
                const std::size_t after_enter = run.far->bytes_arrived();
                if (!run.far->wait_for(
                        [&] { return run.far->marks().first_text_after(menu_words, after_enter).has_value(); },
                        milliseconds(300000)))
                    give_up("the menu never came to the far end");
                run.settled();
                run.far->type(end == RunEnd::esc_on_the_menu ? "\x1b" : "\x03");
                exit_code = end == RunEnd::esc_on_the_menu ? 0 : 255;
            }
            run.finish("stray answer run", exit_code);
            const std::string left = run.far->left_for_the_shell(milliseconds(4000));
            if (!left.empty()) {
                std::string shown;
                for (const char byte : left)
                    shown += byte == '\x1b' ? std::string("\\e")
                             : byte < 0x20  ? "\\x" + std::to_string(byte)
                                            : std::string(1, byte);
                std::fprintf(
                    stderr,
                    "bench: %zu bytes left for the shell (%.0f B/s %lld ms, answers %lld ms late, end %d): %s\n",
                    left.size(), link.link.bytes_per_second, static_cast<long long>(link.link.one_way_delay.count()),
                    static_cast<long long>(link.answers_late.count()), static_cast<int>(end), shown.c_str());
            }
            stray += left.size();
        }
    }
    return static_cast<double>(stray);
}

struct ScheduledRun {
    double job_ms = 0;   // the first byte to the last at the far end
    double echo_ms = 0;  // the first answer's key to its echo, minus the round trip
};

// The bench's whole run on its schedule; the first answer is Z.
ScheduledRun scheduled_run(const std::string& vaqapp, std::optional<LinkShape> link)
{
    FarRun run(vaqapp, false, link);
    std::vector<std::pair<double, std::string>> keys = {{4.0, "x"}, {6.0, "\r"}, {12.0, "\r"}};
    for (int answer = 0; answer < 10; ++answer) {
        keys.emplace_back(18.0 + answer * 0.7, answer == 0 ? "Z" : "a");
        keys.emplace_back(18.35 + answer * 0.7, "\r");
    }
    keys.emplace_back(32.5, "x");
    Clock::time_point echo_key_sent{};
    std::size_t echo_from = 0;
    for (const auto& [at, typed] : keys) {
        run.at(at);
        const Clock::time_point sent = run.far->type(typed);
        if (typed == "Z") {
            echo_key_sent = sent;
            echo_from = run.far->bytes_arrived();
        }
    }
    run.finish("whole run", 0);
    if (!std::filesystem::exists(run.folder.application_file()))
        give_up("the whole run at the far end saved no application");
    const std::optional<std::size_t> echo = run.far->marks().first_text_after({"Z"}, echo_from);
    if (!echo)
        give_up("the first answer's key was never echoed at the far end");
    ScheduledRun result{};
    result.job_ms = ms_between(run.zero, *run.far->last_arrival());
    result.echo_ms = ms_between(echo_key_sent, run.far->time_of(*echo)) -
                     std::chrono::duration<double, std::milli>(run.far->round_trip()).count();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ssh_link_figures PATH-TO-VAQAPP\n");
        return 2;
    }
    const std::string vaqapp = argv[1];
    double worst_fade = 0;
    for (const double rate : fade_link_rates) {
        const double ratio = title_fade_ratio(vaqapp, false, LinkShape{rate, milliseconds(50)});
        std::fprintf(stderr, "bench: the fade at %.0f B/s: %.4f\n", rate, ratio);
        worst_fade = std::max(worst_fade, ratio);
    }
    print_figure("ssh_link_fade_wall_ratio", worst_fade, "ratio");
    print_figure("ssh_link_rate_drop_fade_wall_ratio",
                 title_fade_ratio(vaqapp, false, LinkShape{link_bytes_per_second, milliseconds(50)},
                                  LinkShape{fallen_link_bytes_per_second, milliseconds(50)}),
                 "ratio");
    const LinkShape near{link_bytes_per_second, milliseconds(50)};
    const LinkShape far{link_bytes_per_second, milliseconds(300)};
    print_figure("ssh_link_palette_fade_wall_ratio", title_fade_ratio(vaqapp, true, near), "ratio");
    print_figure("ssh_link_long_palette_fade_wall_ratio", title_fade_ratio(vaqapp, true, far), "ratio");
    print_figure("ssh_link_sigterm_end_ms", sigterm_end_ms(vaqapp), "ms");
    print_figure("ssh_link_stray_answer_bytes", stray_answer_bytes(vaqapp), "bytes");
    const ScheduledRun over_link = scheduled_run(vaqapp, LinkShape{link_bytes_per_second, milliseconds(50)});
    const ScheduledRun local = scheduled_run(vaqapp, std::nullopt);
    print_figure("ssh_link_echo_ms", over_link.echo_ms, "ms");
    print_figure("ssh_link_full_run_wall_ratio", over_link.job_ms / local.job_ms, "ratio");
    return 0;
}
