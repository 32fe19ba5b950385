"""A shaping relay: a slow, distant link between an ssh client and sshd.

    python3 shaping_relay.py --to PORT [--rate 7000] [--delay-ms 50] [--buffer 8192]

Listens on a free loopback port (printed on the first line of standard
output) and relays each connection to 127.0.0.1:PORT. Each direction is a
bottleneck as a real slow link has one: bytes wait in a buffer of BUFFER
bytes in front of a line that sends RATE bytes a second, in packets of at
most PACKET bytes, each arriving whole DELAY ms after its last byte has been
sent. While the buffer is full the relay stops reading from the sender,
so TCP holds the sender back, as a real queue at a slow link would. What
the relay's own socket holds unread waits in front of the line too and
counts as in the buffer. (The sockets keep a few KB in the kernel: smaller
ones make Linux hold a sender back for its 200 ms persist timer now and
then, a stall no real link has.)

Each connection that ends gets a line on standard error: the bytes carried
each way and the most that waited in each buffer.
"""
import argparse
import array
import collections
import errno
import fcntl
import select
import socket
import sys
import termios
import threading
import time


class Direction:
    """One way of the link: the bottleneck's buffer, its line, the delay."""

    def __init__(self, name, source, sink, settings):
        self.name = name
        self.source = source
        self.sink = sink
        self.rate = settings.rate
        self.delay = settings.delay_ms / 1000
        self.buffer_bytes = settings.buffer
        self.packet_bytes = settings.packet
        self.waiting = collections.deque()  # packets in the buffer; the first is on the line
        self.queued = 0
        self.sent_whole_at = None  # when the packet on the line has gone out
        self.flying = collections.deque()  # (arrives at, packet)
        self.arrived = bytearray()  # not yet taken by the sink
        self.source_open = True
        self.shut = False
        self.carried = 0
        self.most_queued = 0

    def unread(self):
        """What the relay's socket holds unread: it waits in front of the
        line too, and counts as in the buffer."""
        count = array.array("i", [0])
        fcntl.ioctl(self.source, termios.FIONREAD, count)
        return count[0]

    def room(self):
        """What the buffer takes now. One that holds less than two packets
        takes a packet whatever the socket holds, so the line never waits."""
        room = self.buffer_bytes - self.queued - self.unread()
        return room if self.queued >= 2 * self.packet_bytes else max(room, self.packet_bytes)

    def take(self, data, now):
        for start in range(0, len(data), self.packet_bytes):
            self.waiting.append(bytes(data[start:start + self.packet_bytes]))
        self.queued += len(data)
        self.most_queued = max(self.most_queued, self.queued + self.unread())
        if self.sent_whole_at is None:
            self.start_next_packet(now)

    def start_next_packet(self, start):
        self.sent_whole_at = start + len(self.waiting[0]) / self.rate if self.waiting else None

    def advance(self, now):
        while self.sent_whole_at is not None and self.sent_whole_at <= now:
            packet = self.waiting.popleft()
            self.queued -= len(packet)
            self.flying.append((self.sent_whole_at + self.delay, packet))
            self.start_next_packet(self.sent_whole_at)
        while self.flying and self.flying[0][0] <= now:
            self.arrived += self.flying.popleft()[1]

    def next_event(self):
        times = [self.sent_whole_at] if self.sent_whole_at is not None else []
        if self.flying:
            times.append(self.flying[0][0])
        return min(times) if times else None

    def deliver(self):
        try:
            written = self.sink.send(self.arrived)
        except BlockingIOError:
            return
        self.carried += written
        del self.arrived[:written]

    def drained(self):
        return not self.source_open and not self.waiting and not self.flying and not self.arrived


def relay_connection(client, server, settings):
    directions = [Direction("up", client, server, settings), Direction("down", server, client, settings)]
    try:
        while True:
            now = time.monotonic()
            for direction in directions:
                direction.advance(now)
                if direction.drained() and not direction.shut:
                    direction.sink.shutdown(socket.SHUT_WR)
                    direction.shut = True
            if all(direction.shut for direction in directions):
                break
            rooms = {d.name: d.room() if d.source_open else 0 for d in directions}
            readable = [d.source for d in directions if rooms[d.name] > 0]
            writable = [d.sink for d in directions if d.arrived]
            events = [t for t in (d.next_event() for d in directions) if t is not None]
            timeout = max(0.0, min(events) - time.monotonic()) if events else None
            ready_to_read, ready_to_write, _ = select.select(readable, writable, [], timeout)
            for direction in directions:
                if direction.sink in ready_to_write and direction.arrived:
                    direction.deliver()
                if direction.source in ready_to_read and direction.source_open:
                    data = receive(direction.source, rooms[direction.name])
                    if data:
                        direction.take(data, time.monotonic())
                    elif data is not None:
                        direction.source_open = False
    except OSError as error:
        if error.errno not in (errno.EPIPE, errno.ECONNRESET, errno.ENOTCONN):
            raise
    finally:
        client.close()
        server.close()
        print("relay: " + "; ".join(f"{d.name} {d.carried} B carried, at most {d.most_queued} B waiting"
                                    for d in directions), file=sys.stderr, flush=True)


def receive(sock, most):
    """What the socket has, up to MOST bytes; b"" at its end, None for nothing yet."""
    try:
        return sock.recv(most)
    except BlockingIOError:
        return None
    except ConnectionResetError:
        return b""


def as_on_a_real_link(sock, settings):
    """Small kernel buffers, and the segments of an Ethernet path rather
    than loopback's 64 KB, whose size the sender's own buffer grows by."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, settings.socket_buffer)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, settings.socket_buffer)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1448)


def serve(listener, settings):
    while True:
        client, _ = listener.accept()  # inherits the listener's small buffers
        server = socket.socket()
        as_on_a_real_link(server, settings)
        server.connect(("127.0.0.1", settings.to))
        for sock in (client, server):
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            sock.setblocking(False)
        threading.Thread(target=relay_connection, args=(client, server, settings), daemon=True).start()


def parse_settings(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--to", type=int, required=True, help="the loopback port to relay to")
    parser.add_argument("--rate", type=float, default=7000, help="bytes a second each way (7000)")
    parser.add_argument("--delay-ms", type=float, default=50, help="one-way delay (50)")
    parser.add_argument("--buffer", type=int, default=8192, help="the bottleneck's buffer in bytes (8192)")
    parser.add_argument("--packet", type=int, default=256, help="the largest packet on the line (256)")
    parser.add_argument("--socket-buffer", type=int, default=4096,
                        help="SO_RCVBUF and SO_SNDBUF asked for (4096; the kernel doubles it)")
    return parser.parse_args(argv)


def main(argv):
    settings = parse_settings(argv)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    as_on_a_real_link(listener, settings)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    try:
        serve(listener, settings)
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
