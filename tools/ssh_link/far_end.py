"""The far end of the link: a terminal model that owns a pseudo-terminal.

The command it runs there (the ssh client, tmux or GNU screen around it, or
the program itself for a run without the link) writes to it as to a
terminal of 80x25. Every byte that arrives is kept with its time, and the
stream is parsed as a terminal parses it, enough to answer, at the moment
it reaches each request, what a terminal answers:

- DA1 (CSI c, CSI 0 c): CSI ? 62 ; 22 c. DA2 (CSI > c): CSI > 41 ; 388 ; 0 c.
- Device status (CSI 5 n): CSI 0 n.
- Cursor position (CSI 6 n, and CSI ? 6 n): where the model's cursor is. It
  follows printable characters (UTF-8 lead bytes; the last column's
  pending wrap as xterm has it), CR, LF, BS, HT, CUP, HVP, CUU, CUD, CUF, CUB,
  CNL, CPL, CHA, VPA, IND, NEL, RI, DECSC and DECRC, and the margins no
  further than the screen: enough for a program that places every cell
  itself, not for one that relies on scroll regions or insert modes.
- XTVERSION (CSI > q): DCS > | VERSION ST, unless no version is given.
- OSC 4 queries (";?"): the entry from a palette of its own, xterm's 256
  colours at first, changed by OSC 4 sets and put back by OSC 104, answered
  with the request's own terminator; only where palette answers are on.
  With them off it is a terminal that has no palette queries: it answers
  none and ignores the sets.

It also notes, for the measurements, the printable bytes of the ground
state with their offsets (a program's text, never a sequence's), where each
synchronized-output batch (CSI ? 2026 h) starts, and which colour forms the
stream uses (OSC 4 sets, SGR 38;2 or 38;5).

The log of a run is written as PREFIX.bytes (every byte, as it came),
PREFIX.times (offset and milliseconds since the start, one line for each
read) and PREFIX.sent (milliseconds, what was sent and why), for a later
tool to replay into a terminal emulator.
"""
import bisect
import fcntl
import os
import select
import struct
import termios
import time

XTERM_FIRST_16 = [
    (0x00, 0x00, 0x00), (0xcd, 0x00, 0x00), (0x00, 0xcd, 0x00), (0xcd, 0xcd, 0x00),
    (0x00, 0x00, 0xee), (0xcd, 0x00, 0xcd), (0x00, 0xcd, 0xcd), (0xe5, 0xe5, 0xe5),
    (0x7f, 0x7f, 0x7f), (0xff, 0x00, 0x00), (0x00, 0xff, 0x00), (0xff, 0xff, 0x00),
    (0x5c, 0x5c, 0xff), (0xff, 0x00, 0xff), (0x00, 0xff, 0xff), (0xff, 0xff, 0xff),
]


def xterm_colour(index):
    """xterm's default colour of palette entry INDEX, 8 bits a component."""
    if index < 16:
        return XTERM_FIRST_16[index]
    if index < 232:
        levels = (0, 95, 135, 175, 215, 255)
        index -= 16
        return levels[index // 36], levels[index // 6 % 6], levels[index % 6]
    grey = 8 + 10 * (index - 232)
    return grey, grey, grey


def parse_colour(colour_text):
    """An X11 colour, as text, as OSC 4 sets it (#RGB to #RRRRGGGGBBBB, rgb:R/G/B
    of 1 to 4 hex digits each), as 16-bit components; None if it is none."""
    try:
        if colour_text.startswith("#") and len(colour_text) in (4, 7, 10, 13):
            width = (len(colour_text) - 1) // 3
            parts = [colour_text[1 + i * width:1 + (i + 1) * width] for i in range(3)]
        elif colour_text.startswith("rgb:"):
            parts = colour_text[4:].split("/")
            if len(parts) != 3 or not all(1 <= len(part) <= 4 for part in parts):
                return None
        else:
            return None
        return tuple(int(part, 16) * 0xffff // (16 ** len(part) - 1) for part in parts)
    except ValueError:
        return None


class TerminalModel:
    GROUND, ESCAPE, ESCAPE_MORE, CSI, OSC, OSC_ESCAPE, STRING, STRING_ESCAPE = range(8)

    def __init__(self, answer, palette_answers, version="XTerm(388)", rows=25, columns=80):
        self.answer = answer  # called with the bytes of each answer
        self.palette_answers = palette_answers
        self.version = version
        self.rows, self.columns = rows, columns
        self.row, self.column, self.wrap_pending = 1, 1, False
        self.saved_cursor = (1, 1)
        self.state = self.GROUND
        self.sequence = bytearray()
        self.offset = 0
        self.text = bytearray()  # printable bytes of the ground state
        self.text_offsets = []  # the stream offset of each
        self.batch_starts = []  # offsets of CSI ? 2026 h
        self.batch_ends = []  # offsets of CSI ? 2026 l
        self.counts = {"osc4_sets": 0, "osc4_queries": 0, "sgr_24bit": 0, "sgr_256": 0, "answers": 0}
        self.reset_palette()

    def reset_palette(self, entries=None):
        if entries is None:
            self.palette = {}
        for entry in entries or []:
            self.palette.pop(entry, None)

    def colour_text(self, entry):
        if entry in self.palette:
            red, green, blue = self.palette[entry]
        else:
            red, green, blue = (component * 0x101 for component in xterm_colour(entry))
        return f"rgb:{red:04x}/{green:04x}/{blue:04x}"

    def send(self, text):
        self.counts["answers"] += 1
        self.answer(text.encode("latin-1"))

    def feed(self, data):
        for byte in data:
            self.feed_byte(byte)
            self.offset += 1

    def feed_byte(self, byte):
        state = self.state
        if byte == 0x18 or byte == 0x1a:  # CAN, SUB: any sequence ends
            self.state = self.GROUND
        elif byte == 0x1b and state not in (self.OSC, self.STRING):
            self.state = self.ESCAPE
        elif state == self.GROUND:
            self.ground(byte)
        elif state == self.ESCAPE:
            self.escape(byte)
        elif state == self.ESCAPE_MORE:
            if byte >= 0x30:  # the final byte after intermediates: ESC ( B and the like
                self.state = self.GROUND
        elif state == self.CSI:
            if 0x40 <= byte <= 0x7e:
                self.state = self.GROUND
                self.csi(self.sequence.decode("latin-1"), chr(byte))
            elif byte >= 0x20:
                self.sequence.append(byte)
        elif state in (self.OSC, self.OSC_ESCAPE):
            self.osc_byte(byte)
        else:
            self.string_byte(byte)

    def ground(self, byte):
        if byte >= 0x20 and byte != 0x7f:
            if 0x80 <= byte < 0xc0:
                return  # a UTF-8 continuation byte: the character has its cell
            self.text.append(byte)
            self.text_offsets.append(self.offset)
            self.print_character()
        elif byte == 0x0d:
            self.column, self.wrap_pending = 1, False
        elif byte in (0x0a, 0x0b, 0x0c):
            self.line_feed()
        elif byte == 0x08:
            self.column, self.wrap_pending = max(1, self.column - 1), False
        elif byte == 0x09:
            self.column = min(self.columns, (self.column - 1) // 8 * 8 + 9)

    def print_character(self):
        if self.wrap_pending:
            self.column, self.wrap_pending = 1, False
            self.line_feed()
        if self.column == self.columns:
            self.wrap_pending = True
        else:
            self.column += 1

    def line_feed(self):
        self.row, self.wrap_pending = min(self.rows, self.row + 1), False

    def escape(self, byte):
        self.state = self.GROUND
        self.sequence.clear()
        character = chr(byte)
        if character == "[":
            self.state = self.CSI
        elif character == "]":
            self.state = self.OSC
        elif character in "P^_X":
            self.state = self.STRING
        elif 0x20 <= byte <= 0x2f:
            self.state = self.ESCAPE_MORE
        elif character == "7":
            self.saved_cursor = (self.row, self.column)
        elif character == "8":
            self.row, self.column = self.saved_cursor
            self.wrap_pending = False
        elif character == "D":
            self.line_feed()
        elif character == "E":
            self.column = 1
            self.line_feed()
        elif character == "M":
            self.row, self.wrap_pending = max(1, self.row - 1), False
        elif character == "c":
            self.row, self.column, self.wrap_pending = 1, 1, False
            self.reset_palette()

    def csi(self, parameters, final):
        private = parameters[:1] if parameters[:1] in ("<", "=", ">", "?") else ""
        values = [int(p) if p.isdigit() else 0 for p in parameters[len(private):].split(";")]
        first = values[0] if values else 0
        if final == "c" and private == "" and first == 0:
            self.send("\x1b[?62;22c")
        elif final == "c" and private == ">" and first == 0:
            self.send("\x1b[>41;388;0c")
        elif final == "n" and private == "" and first == 5:
            self.send("\x1b[0n")
        elif final == "n" and first == 6:
            self.send(f"\x1b[{private}{self.row};{self.column}R")
        elif final == "q" and private == ">" and self.version:
            self.send(f"\x1bP>|{self.version}\x1b\\")
        elif final in "hl" and private == "?" and 2026 in values:
            batches = self.batch_starts if final == "h" else self.batch_ends
            batches.append(self.offset - len(parameters) - 2)
        elif final == "m" and private == "":
            self.note_sgr(values)
        elif private == "":
            self.move_cursor(final, values)

    def note_sgr(self, values):
        for at in range(len(values) - 1):
            if values[at] in (38, 48) and values[at + 1] == 2:
                self.counts["sgr_24bit"] += 1
            elif values[at] in (38, 48) and values[at + 1] == 5:
                self.counts["sgr_256"] += 1

    def move_cursor(self, final, values):
        count = max(1, values[0]) if values else 1
        second = max(1, values[1]) if len(values) > 1 else 1
        row, column = self.row, self.column
        if final in "Hf":
            row, column = count, second
        elif final == "A":
            row -= count
        elif final in "Be":
            row += count
        elif final in "Ca":
            column += count
        elif final == "D":
            column -= count
        elif final == "E":
            row, column = row + count, 1
        elif final == "F":
            row, column = row - count, 1
        elif final in "G`":
            column = count
        elif final == "d":
            row = count
        elif final == "s":
            self.saved_cursor = (row, column)
        elif final == "u":
            row, column = self.saved_cursor
        elif final == "r":
            row, column = 1, 1
        else:
            return  # erasing, modes, colours: the cursor stays
        self.row = min(self.rows, max(1, row))
        self.column = min(self.columns, max(1, column))
        self.wrap_pending = False

    def osc_byte(self, byte):
        if self.state == self.OSC_ESCAPE:
            if byte == ord("\\"):
                self.state = self.GROUND
                self.osc(self.sequence.decode("latin-1"), "\x1b\\")
            else:  # the OSC cut short by another sequence
                self.escape(byte)
        elif byte == 0x07:
            self.state = self.GROUND
            self.osc(self.sequence.decode("latin-1"), "\a")
        elif byte == 0x1b:
            self.state = self.OSC_ESCAPE
        else:
            self.sequence.append(byte)

    def string_byte(self, byte):
        if self.state == self.STRING_ESCAPE and byte == ord("\\"):
            self.state = self.GROUND
        elif self.state == self.STRING_ESCAPE:  # cut short by another sequence
            self.escape(byte)
        elif byte == 0x1b:
            self.state = self.STRING_ESCAPE

    def osc(self, text, terminator):
        command, _, rest = text.partition(";")
        if command == "104" and self.palette_answers:
            self.reset_palette([int(p) for p in rest.split(";") if p.isdigit()] if rest else None)
        if command != "4":
            return
        parts = rest.split(";")
        for index_text, colour_text in zip(parts[0::2], parts[1::2]):
            if not index_text.isdigit() or int(index_text) > 255:
                continue
            entry = int(index_text)
            if colour_text == "?":
                self.counts["osc4_queries"] += 1
                if self.palette_answers:
                    self.send(f"\x1b]4;{entry};{self.colour_text(entry)}{terminator}")
            else:
                self.counts["osc4_sets"] += 1
                colour = parse_colour(colour_text)
                if colour is not None and self.palette_answers:
                    self.palette[entry] = colour

    def frame_start(self, offset):
        """Where the frame holding the byte at OFFSET starts: its batch's
        CSI ? 2026 h; OFFSET itself where that byte is in no batch."""
        start = bisect.bisect_right(self.batch_starts, offset) - 1
        if start < 0:
            return offset
        end = bisect.bisect_left(self.batch_ends, self.batch_starts[start])
        inside = end == len(self.batch_ends) or self.batch_ends[end] > offset
        return self.batch_starts[start] if inside else offset

    def first_text_after(self, words, offset):
        """The stream offset of the first of WORDS in the ground text at or
        after OFFSET, or None."""
        start = bisect.bisect_left(self.text_offsets, offset)
        found = [at for at in (self.text.find(word, start) for word in words) if at >= 0]
        return self.text_offsets[min(found)] if found else None


class FarEnd:
    """COMMAND in a pseudo-terminal of ROWS x COLUMNS, read as it writes,
    through a TerminalModel that answers it."""

    def __init__(self, command, environment, palette_answers, rows=25, columns=80, on_tick=None):
        self.data = bytearray()
        self.reads = []  # (offset, time) of each read
        self.sent = []  # (time, bytes, why)
        self.ended_at = None
        self.on_tick = on_tick
        self.model = TerminalModel(lambda answer: self.send(answer, "answer"), palette_answers, rows=rows,
                                   columns=columns)
        self.pid, self.master = os.forkpty()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                os.execvpe(command[0], command, environment)
            finally:
                os._exit(127)
        self.started = time.monotonic()

    def send(self, data, why):
        now = time.monotonic()
        os.write(self.master, data)
        self.sent.append((now, bytes(data), why))
        return now

    def note(self, why):
        """Something done to the far side that is not bytes (a signal), in the log."""
        now = time.monotonic()
        self.sent.append((now, b"", why))
        return now

    def read_once(self, timeout):
        """Reads what has come within TIMEOUT seconds; False at the end."""
        if self.ended_at is not None:
            return False
        ready, _, _ = select.select([self.master], [], [], max(0.0, timeout))
        if self.on_tick:
            self.on_tick()
        if not ready:
            return True
        try:
            chunk = os.read(self.master, 65536)
        except OSError:  # EIO: every holder of the other side has closed it
            chunk = b""
        now = time.monotonic()
        if not chunk:
            self.ended_at = now
            return False
        self.reads.append((len(self.data), now))
        self.data += chunk
        self.model.feed(chunk)
        return True

    def pump_until(self, moment, done=lambda: False):
        """Reads until MOMENT (a monotonic time), the end, or DONE()."""
        while not done() and time.monotonic() < moment:
            if not self.read_once(min(0.05, moment - time.monotonic())):
                return

    def wait_for(self, done, seconds, what):
        self.pump_until(time.monotonic() + seconds, done)
        if done():
            return
        if self.ended_at is not None:
            raise RuntimeError(f"the far end's command ended before the {what}: "
                               f"{bytes(self.data[-200:]).decode('latin-1')!r}")
        raise TimeoutError(f"no {what} within {seconds:.0f} s")

    def wait_until_caught_up(self, bytes_per_second, seconds=120, window=1.0):
        """Reads until less than BYTES_PER_SECOND has come over the last
        WINDOW seconds: the link carries no backlog any more."""
        def caught_up():
            now = time.monotonic()
            if now - self.started < window:
                return False
            first = bisect.bisect_left(self.reads, now - window, key=lambda read: read[1])
            since = self.reads[first][0] if first < len(self.reads) else len(self.data)
            return len(self.data) - since < bytes_per_second * window
        self.wait_for(lambda: self.ended_at is not None or caught_up(), seconds, "quiet link")

    def wait_until_idle(self, quiet, seconds=300):
        """Reads until nothing has come for QUIET seconds."""
        def idle():
            last = self.reads[-1][1] if self.reads else self.started
            return time.monotonic() - last >= quiet
        self.wait_for(lambda: self.ended_at is not None or idle(), seconds, "idle link")

    def time_of(self, offset):
        """When the byte at OFFSET arrived."""
        at = bisect.bisect_right(self.reads, offset, key=lambda read: read[0]) - 1
        return self.reads[at][1]

    def last_byte_time(self):
        return self.reads[-1][1] if self.reads else None

    def finish(self, seconds=120):
        """Reads to the end (killing the command after SECONDS); its wait status."""
        self.pump_until(time.monotonic() + seconds)
        if self.ended_at is None:
            os.kill(self.pid, 9)
        _, status = os.waitpid(self.pid, 0)
        os.close(self.master)
        return status

    def abandon(self):
        """Ends the command at once: a run that went wrong."""
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        os.close(self.master)

    def save_log(self, prefix):
        with open(prefix + ".bytes", "wb") as out:
            out.write(self.data)
        with open(prefix + ".times", "w") as out:
            out.write("# offset\tms since start, for each read\n")
            for offset, moment in self.reads:
                out.write(f"{offset}\t{(moment - self.started) * 1000:.3f}\n")
        with open(prefix + ".sent", "w") as out:
            out.write("# ms since start\twhy\tbytes\n")
            for moment, data, why in self.sent:
                out.write(f"{(moment - self.started) * 1000:.3f}\t{why}\t{data!r}\n")
