#!/usr/bin/env python3
"""The board's telnet server on loopback, as inetd would run it: each
connection gets its own telnetd, the socket its standard input and output.

   board_server.py PORT_FILE LOG -- TELNETD [ARGUMENT...]

Listens on 127.0.0.1 at a port the system picks, writes the port into
PORT_FILE once it takes connections, and runs until it is killed.
"""
import os
import signal
import socket
import sys


def main():
    port_file, log = sys.argv[1], sys.argv[2]
    command = sys.argv[sys.argv.index("--") + 1:]
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # telnetd's ends are not waited for
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    with open(port_file + ".new", "w") as file:
        file.write(f"{listener.getsockname()[1]}\n")
    os.rename(port_file + ".new", port_file)
    while True:
        connection, _ = listener.accept()
        if os.fork() == 0:
            listener.close()
            log_fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
            os.dup2(connection.fileno(), 0)
            os.dup2(connection.fileno(), 1)
            os.dup2(log_fd, 2)
            os.execv(command[0], command)
        connection.close()


if __name__ == "__main__":
    main()
