"""vaqapp over a real, slow, distant ssh link, measured at the far end.

    python3 tools/ssh_link/measure.py [--row DELAY_MS:MODE ...] [--inside tmux|screen]
                                      [--rate 7000] [--buffer 8192] [--vaqapp build/vaqapp]

A real sshd on loopback (loopback_sshd.py), a shaping relay in front of it
for each one-way delay (shaping_relay.py), and the ssh client in a
pseudo-terminal of 80x25 owned by a far-end terminal model that answers
what a terminal answers and times every byte (far_end.py); optionally tmux
or GNU screen in that pseudo-terminal, with ssh inside, answering the
program themselves. The modes are 24bit (COLORTERM=truecolor, the far end
answers no palette query), 256 (TERM=xterm-256color alone) and palette
(COLORTERM=truecolor, the far end answers OSC 4 and takes its sets); the
default rows are 50:24bit 50:256 50:palette 300:palette.

For each row, four runs of the program, each in a folder of its own. The
round trip subtracted below is measured on the link itself just before the
program starts: a key and its one-byte echo (remote_start.sh), the least
of five.
- whole, and local: a whole run with keys on the schedule of the bench's
  whole run (the title's line at 4 s after the program's first byte, Enter
  at 6 s and 12 s, the ten answers from 18 s, the last key at 32.5 s),
  timed from the program's first byte to its last at the far end; through
  the link, and with the program in the far end's own pseudo-terminal (no
  ssh, no link). WHOLE is the first over the second. The first answer is
  "Z", typed at 18 s, right after the form's fade-in on the program's
  clock: ECHO is its echo's arrival - the key sent - the round trip.
- steps: each screen waited for, as someone who watches would. The
  title's key prompt ended by a key at 4 s; once nothing has come for
  0.6 s (the title shown whole and still), Enter: the title's fade-out.
  FADE is (Enter sent -> the fade's last byte at the far end - the round
  trip) / 2560 ms, the fade's last byte being the one before the frame
  that first shows the menu's text. Once the menu stands still, Enter
  chooses new school; when the form's fade-in would have ended at the far
  end on a link that keeps up (Enter + 2 x 2560 ms + twice the one-way
  delay) "Z" is typed: ECHO WAITED is as ECHO. Then the other answers and
  the end.
- sigterm: Enter on the still title as above; SIGTERM to the program
  itself (its pid file) 1 s after Enter was sent (--sigterm-ms), in the
  fade-out: 950 ms into it on the program's clock at 50 ms one-way, 700 ms
  at 300 ms. SIGTERM is that -> the last
  byte at the far end before the link closes (in brackets, minus the
  one-way delay).

The byte logs of every run (far_end.py says their form), the relay's and
sshd's logs go to --logs (build/ssh_link). Needs openssh-server,
openssh-client, tmux and screen, installed through tools/ensure_packages.sh.
Not part of `make test`: it takes some minutes a row.
"""
import argparse
import functools
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from far_end import FarEnd  # noqa: E402
from loopback_sshd import LoopbackSshd  # noqa: E402

FADE_MS = 64 * 40
MENU_WORDS = [b"nEWsKEWl", b"oLDsKEWl", b"style"]
REMOTE_START = os.path.join(HERE, "remote_start.sh")
PACKAGES = ["openssh-server", "openssh-client", "tmux", "screen"]


@dataclass
class Mode:
    term: str
    colorterm: str
    palette_answers: bool


MODES = {
    "24bit": Mode("xterm-256color", "truecolor", False),
    "256": Mode("xterm-256color", "", False),
    "palette": Mode("xterm-256color", "truecolor", True),
}
DEFAULT_ROWS = ["50:24bit", "50:256", "50:palette", "300:palette"]


def whole_run_schedule():
    """The bench's whole run: (seconds after the first byte, keys)."""
    keys = [(4.0, b"x"), (6.0, b"\r"), (12.0, b"\r")]
    for answer in range(10):
        keys += [(18.0 + answer * 0.7, b"Z" if answer == 0 else b"a"), (18.35 + answer * 0.7, b"\r")]
    return keys + [(32.5, b"x")]


class Rig:
    """sshd, one relay for each delay, and what a run needs to start."""

    def __init__(self, settings, folder):
        self.settings = settings
        self.folder = folder
        self.sshd = LoopbackSshd(os.path.join(folder, "sshd"))
        self.relays = {}
        self.obscure_option = []

    def __enter__(self):
        os.makedirs(self.sshd.folder)
        self.sshd.start()
        if subprocess.run(["ssh", "-G", "-o", "ObscureKeystrokeTiming=no", "x"], capture_output=True).returncode == 0:
            self.obscure_option = ["-o", "ObscureKeystrokeTiming=no"]  # no chaff among the keys
        return self

    def __exit__(self, *exception):
        for relay, _ in self.relays.values():
            relay.terminate()
            relay.wait()
        self.sshd.stop()
        shutil.copy(os.path.join(self.sshd.folder, "sshd.log"), self.settings.logs)

    def say_what_sshd_said(self):
        """sshd's last words, for a run that went wrong (as a user other
        than root, sshd can give no terminal where /dev/pts is not mounted
        with gid=5: it cannot hand the terminal to the tty group)."""
        with open(os.path.join(self.sshd.folder, "sshd.log")) as log:
            print("sshd.log ends:", *log.readlines()[-6:], sep="\n  ", file=sys.stderr)

    def relay_port(self, delay_ms):
        if delay_ms not in self.relays:
            with open(os.path.join(self.settings.logs, f"relay-{delay_ms}ms.log"), "a") as log:
                relay = subprocess.Popen(
                    [sys.executable, os.path.join(HERE, "shaping_relay.py"), "--to", str(self.sshd.port),
                     "--rate", str(self.settings.rate), "--delay-ms", str(delay_ms),
                     "--buffer", str(self.settings.buffer)],
                    stdout=subprocess.PIPE, stderr=log, text=True)
            self.relays[delay_ms] = (relay, int(relay.stdout.readline()))
        return self.relays[delay_ms][1]

    def start(self, name, delay_ms, mode, through_link):
        """The program started in a folder of its own, at the far end of
        the link (or without it), waiting for its handshake. A Run."""
        job = tempfile.mkdtemp(prefix=name + "-", dir=self.folder)
        pid_file = os.path.join(job, "vaqapp.pid")
        variables = []  # over ssh, TERM goes with the terminal's request and COLORTERM by SetEnv
        if not through_link:
            variables = ["env", "-u", "COLORTERM"] + ([] if self.settings.inside else [f"TERM={mode.term}"]) + \
                ([f"COLORTERM={mode.colorterm}"] if mode.colorterm else [])
        start = shlex.join(["cd", job]) + " && " + shlex.join(
            ["exec", *variables, "bash", REMOTE_START, pid_file, self.settings.vaqapp])
        environment = {k: v for k, v in os.environ.items() if k not in ("COLORTERM", "STY", "TMUX", "TERM")}
        environment["TERM"] = mode.term
        if through_link:
            command = self.sshd.client_command(start, self.relay_port(delay_ms),
                                               {"COLORTERM": mode.colorterm} if mode.colorterm else None)
            command[1:1] = self.obscure_option
        else:
            command = ["bash", "-c", start]
        command = self.inside(command, job, environment)
        far_end = FarEnd(command, environment, mode.palette_answers, on_tick=QueueWatch(self.sshd.port))
        return Run(far_end, job, pid_file, delay_ms / 1000 if through_link else 0.0)

    def inside(self, command, job, environment):
        """COMMAND inside tmux or GNU screen, where asked for: they are the
        far end's terminal then, and the model their outer terminal."""
        if self.settings.inside == "tmux":
            config = os.path.join(job, "tmux.conf")
            with open(config, "w") as out:
                out.write("set -g status off\nset -g default-terminal tmux-256color\n"
                          "set -as terminal-features ',xterm-256color:RGB'\n")
            return ["tmux", "-S", os.path.join(job, "tmux.socket"), "-f", config, "new-session", shlex.join(command)]
        if self.settings.inside == "screen":
            config = os.path.join(job, "screenrc")
            with open(config, "w") as out:
                out.write("startup_message off\ndefflow off\nterm screen-256color\n")
            environment["SCREENDIR"] = os.path.join(job, "screens")
            os.makedirs(environment["SCREENDIR"], mode=0o700)
            return ["screen", "-c", config, *command]
        return command


class QueueWatch:
    """What waits in sshd's socket (its send queue) and in the relay's
    socket from sshd (its receive queue), sampled every 100 ms."""

    def __init__(self, port):
        self.port = port
        self.next = 0.0
        self.sshd_most = 0
        self.relay_most = 0

    def __call__(self):
        now = time.monotonic()
        if now < self.next:
            return
        self.next = now + 0.1
        with open("/proc/net/tcp") as table:
            for line in list(table)[1:]:
                fields = line.split()
                local_port = int(fields[1].split(":")[1], 16)
                remote_port = int(fields[2].split(":")[1], 16)
                send_queue, receive_queue = (int(part, 16) for part in fields[4].split(":"))
                if local_port == self.port:
                    self.sshd_most = max(self.sshd_most, send_queue)
                elif remote_port == self.port:
                    self.relay_most = max(self.relay_most, receive_queue)


class Run:
    """One run of the program at the far end: its far end, its folder, the
    one-way delay of its link, and the round trip measured on it."""

    def __init__(self, far_end, job, pid_file, one_way):
        self.far_end = far_end
        self.job = job
        self.pid_file = pid_file
        self.one_way = one_way
        self.round_trip = self.zero = None
        self.echo_key = None  # (when, at which offset) the key whose echo is timed was sent

    def handshake(self, pings=5):
        """Times the round trip on the link, then starts the program; its
        first byte is the zero of the run's clock."""
        far_end, text = self.far_end, self.far_end.model.text
        far_end.wait_for(lambda: b"ssh-link-rig:ready" in text, 60, "ready line from remote_start.sh")
        trips = []
        for _ in range(pings):
            echoes = text.count(b"P")
            sent = far_end.send(b"p", "ping")
            far_end.wait_for(lambda: text.count(b"P") > echoes, 10, "ping echo")
            trips.append(far_end.reads[-1][1] - sent)
        started = len(far_end.data)
        far_end.send(b"g", "starts the program")
        far_end.wait_for(lambda: len(far_end.data) > started, 60, "output of the program")
        self.round_trip, self.zero = min(trips), far_end.time_of(started)

    def at(self, seconds):
        self.far_end.pump_until(self.zero + seconds)

    def settled(self, quiet=0.6):
        """Once what was sent last has had time to show, until nothing has
        come for QUIET seconds: the screen is shown whole and stands still."""
        self.far_end.pump_until(time.monotonic() + self.round_trip)
        self.far_end.wait_until_idle(quiet)

    def caught_up(self, rate, window=1.0):
        """The same where the screen keeps moving (a key prompt's sweep):
        until less than half the link's rate has come over WINDOW seconds."""
        self.far_end.pump_until(time.monotonic() + self.round_trip + window)
        self.far_end.wait_until_caught_up(rate / 2, window=window)

    def signal_program(self, number):
        with open(self.pid_file) as pid:
            os.kill(int(pid.read()), number)
        return self.far_end.note(f"signal {number} to the program")

    def finish(self, log_prefix):
        status = self.far_end.finish()
        self.far_end.save_log(log_prefix)
        return os.waitstatus_to_exitcode(status)

    def colours_seen(self):
        counts = self.far_end.model.counts
        if counts["osc4_sets"] > 17:  # more than the palette probe and one restore of 16 entries
            return "palette"
        return "24-bit" if counts["sgr_24bit"] else "256" if counts["sgr_256"] else "16"

    def saved_application(self):
        return os.path.exists(os.path.join(self.job, "vaqapp.app"))


def run_steps(run, rate):
    far_end, model = run.far_end, run.far_end.model
    run.at(4.0)
    far_end.send(b"x", "ends the title's key prompt")
    run.settled()
    enter = far_end.send(b"\r", "ends the title's line: its fade-out")
    after_enter = len(far_end.data)
    far_end.wait_for(lambda: model.first_text_after(MENU_WORDS, after_enter) is not None, 300, "menu")
    fade_end = model.frame_start(model.first_text_after(MENU_WORDS, after_enter)) - 1
    fade = (far_end.time_of(fade_end) - enter - run.round_trip) * 1000 / FADE_MS
    run.settled()
    chosen = far_end.send(b"\r", "chooses new school")
    far_end.pump_until(chosen + 2 * FADE_MS / 1000 + 2 * run.one_way)
    key = far_end.send(b"Z", "types right after the form's fade-in")
    after_key = len(far_end.data)
    far_end.wait_for(lambda: model.first_text_after([b"Z"], after_key) is not None, 300, "echo")
    echo = (far_end.time_of(model.first_text_after([b"Z"], after_key)) - key - run.round_trip) * 1000
    run.settled()
    far_end.send(b"\r" + b"a\r" * 9, "the other answers")
    run.caught_up(rate)
    far_end.send(b"x", "ends the completion screen")
    return {"fade": fade, "fade_bytes": fade_end + 1 - after_enter, "echo_ms": echo}


def run_sigterm(run, rate, after_enter_ms):
    far_end = run.far_end
    run.at(4.0)
    far_end.send(b"x", "ends the title's key prompt")
    run.settled()
    enter = far_end.send(b"\r", "ends the title's line: its fade-out")
    far_end.pump_until(enter + after_enter_ms / 1000)
    return {"signalled": run.signal_program(signal.SIGTERM)}


def run_whole(run, rate):
    for at, keys in whole_run_schedule():
        run.at(at)
        sent = run.far_end.send(keys, "on the whole run's schedule")
        if keys == b"Z":
            run.echo_key = (sent, len(run.far_end.data))
    return {}


def scheduled_echo_ms(run):
    """The echo of the whole run's first key typed on the form (Z) - the
    key sent - the round trip."""
    if run.echo_key is None:
        return None
    sent, offset = run.echo_key
    echo = run.far_end.model.first_text_after([b"Z"], offset)
    return (run.far_end.time_of(echo) - sent - run.round_trip) * 1000 if echo is not None else None


def measure_row(rig, delay_ms, mode_name):
    settings, mode = rig.settings, MODES[mode_name]
    name = f"{delay_ms}ms-{mode_name}" + (f"-{settings.inside}" if settings.inside else "")
    figures = {}
    sigterm = functools.partial(run_sigterm, after_enter_ms=settings.sigterm_ms)
    for scenario, through_link, script in (("steps", True, run_steps), ("sigterm", True, sigterm),
                                           ("whole", True, run_whole), ("local", False, run_whole)):
        if scenario not in settings.runs:
            continue
        run = rig.start(f"{name}-{scenario}", delay_ms, mode, through_link)
        try:
            run.handshake()
            result = script(run, settings.rate)
        except BaseException as error:
            run.far_end.save_log(os.path.join(settings.logs, f"{name}-{scenario}"))
            run.far_end.abandon()
            if isinstance(error, (RuntimeError, TimeoutError)):
                rig.say_what_sshd_said()
            raise
        exit_code = run.finish(os.path.join(settings.logs, f"{name}-{scenario}"))
        last = run.far_end.last_byte_time()
        result.update(exit_code=exit_code, job_ms=(last - run.zero) * 1000, round_trip_ms=run.round_trip * 1000,
                      colours=run.colours_seen(), saved=run.saved_application(),
                      sshd_queue=run.far_end.on_tick.sshd_most, relay_socket=run.far_end.on_tick.relay_most)
        if scenario in ("whole", "local"):
            result["echo_ms"] = scheduled_echo_ms(run)
        if scenario == "sigterm":
            result["sigterm_ms"] = (last - result.pop("signalled")) * 1000
        figures[scenario] = result
        print(f"  {name} {scenario}: " + ", ".join(f"{k} {format_value(v)}" for k, v in result.items()), flush=True)
    return figures


def format_value(value):
    return f"{value:.2f}" if isinstance(value, float) else str(value)


TABLE_HEAD = ["| link, mode [colours seen] | title fade-out | echo | echo, screens waited for "
              "| SIGTERM -> end's last byte (minus one-way) | whole job vs local |", "|---|---|---|---|---|---|"]


def table_row(delay_ms, mode_name, rate, figures):
    steps, sigterm, whole = figures.get("steps"), figures.get("sigterm"), figures.get("whole")
    colours = next(iter(figures.values()))["colours"] if figures else "-"
    cells = [f"{rate:,.0f} B/s, {delay_ms} ms, {mode_name} [{colours}]",
             f"{steps['fade']:.2f}" if steps else "-",
             f"{whole['echo_ms']:,.0f} ms" if whole and whole["echo_ms"] is not None else "-",
             f"{steps['echo_ms']:,.0f} ms" if steps else "-",
             f"{sigterm['sigterm_ms']:,.0f} ms ({sigterm['sigterm_ms'] - delay_ms:,.0f})" if sigterm else "-",
             f"{figures['whole']['job_ms'] / figures['local']['job_ms']:.2f}"
             if "whole" in figures and "local" in figures else "-"]
    return "| " + " | ".join(cells) + " |"


def parse_settings(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--row", action="append", help="DELAY_MS:MODE, MODE one of " + ", ".join(MODES))
    parser.add_argument("--inside", choices=["tmux", "screen"], help="the far end's terminal is tmux or screen")
    parser.add_argument("--rate", type=float, default=7000, help="bytes a second each way (7000)")
    parser.add_argument("--buffer", type=int, default=8192, help="the bottleneck's buffer (8192 bytes)")
    parser.add_argument("--sigterm-ms", type=float, default=1000,
                        help="when SIGTERM comes, in ms after Enter is sent (1000)")
    parser.add_argument("--runs", default="steps,sigterm,whole,local", help="which runs of each row, of steps, sigterm, whole, local (all)")
    parser.add_argument("--vaqapp", default=os.path.join(ROOT, "build", "vaqapp"), help="the program (build/vaqapp)")
    parser.add_argument("--logs", default=os.path.join(ROOT, "build", "ssh_link"),
                        help="where the byte logs go (build/ssh_link)")
    settings = parser.parse_args(argv)
    settings.vaqapp = os.path.abspath(settings.vaqapp)
    settings.runs = settings.runs.split(",")
    settings.rows = [(int(row.split(":")[0]), row.split(":")[1]) for row in settings.row or DEFAULT_ROWS]
    for _, mode in settings.rows:
        if mode not in MODES:
            parser.error(f"no mode {mode}")
    return settings


def end_on_signal(number, frame):
    raise SystemExit(128 + number)  # through every cleanup on the way out


def main(argv):
    settings = parse_settings(argv)
    signal.signal(signal.SIGTERM, end_on_signal)
    signal.signal(signal.SIGINT, end_on_signal)  # also where the shell started it with Ctrl-C ignored
    subprocess.run([os.path.join(ROOT, "tools", "ensure_packages.sh"), *PACKAGES], check=True)
    if not os.access(settings.vaqapp, os.X_OK):
        sys.exit(f"measure.py: no {settings.vaqapp}: build it first (make)")
    os.makedirs(settings.logs, exist_ok=True)
    lines = list(TABLE_HEAD)
    with tempfile.TemporaryDirectory(prefix="ssh-link-") as folder, Rig(settings, folder) as rig:
        for delay_ms, mode_name in settings.rows:
            lines.append(table_row(delay_ms, mode_name, settings.rate, measure_row(rig, delay_ms, mode_name)))
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
