"""A real sshd of the rig's own on a free loopback port, for the current user.

Everything it uses is made in a folder of its own: a host key, a client key
whose public half is the only authorized key, and a config with public-key
login only (no PAM, no passwords), TERM and COLORTERM accepted from the
client, verbose logging to sshd.log. It runs in the foreground (-D) as the
user who starts it; as root that needs sshd's privilege separation folder
(/run/sshd), which is made where it is missing, as the service would make
it. As any other user sshd lets that user alone log in, and gives a
session a terminal only where /dev/pts is mounted with gid=5 (as most
systems mount it): it must hand the terminal to the tty group, which only
root may do otherwise, and ends the session when it cannot.

    with LoopbackSshd(folder) as sshd:
        subprocess.run(sshd.client_command("echo hello", port=sshd.port))

Runs alone too, for a look by hand: python3 loopback_sshd.py (Ctrl-C ends it).
"""
import getpass
import os
import shlex
import socket
import subprocess
import sys
import time

SSHD = "/usr/sbin/sshd"  # sshd re-executes itself and must be named by its full path
PRIVILEGE_SEPARATION_FOLDER = "/run/sshd"


def free_loopback_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_key(path):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "ssh-link-rig", "-f", path], check=True)


class LoopbackSshd:
    def __init__(self, folder):
        self.folder = folder
        self.port = free_loopback_port()
        self.client_key = os.path.join(folder, "client_ed25519")
        self.process = None

    def config_text(self):
        folder = self.folder
        return "\n".join([
            f"Port {self.port}",
            "ListenAddress 127.0.0.1",
            f"HostKey {folder}/host_ed25519",
            f"PidFile {folder}/sshd.pid",
            f"AuthorizedKeysFile {folder}/authorized_keys",
            "PubkeyAuthentication yes",
            "PasswordAuthentication no",
            "KbdInteractiveAuthentication no",
            "UsePAM no",
            "PermitRootLogin prohibit-password",
            "StrictModes no",  # the folder lives under /tmp
            "AcceptEnv TERM COLORTERM",
            "PrintMotd no",
            "PrintLastLog no",
            "X11Forwarding no",
            "AllowTcpForwarding no",
            "LogLevel VERBOSE",
            "",
        ])

    def start(self):
        make_key(os.path.join(self.folder, "host_ed25519"))
        make_key(self.client_key)
        with open(self.client_key + ".pub") as public, open(os.path.join(self.folder, "authorized_keys"), "w") as keys:
            keys.write(public.read())
        config = os.path.join(self.folder, "sshd_config")
        with open(config, "w") as out:
            out.write(self.config_text())
        if os.geteuid() == 0 and not os.path.isdir(PRIVILEGE_SEPARATION_FOLDER):
            os.makedirs(PRIVILEGE_SEPARATION_FOLDER, mode=0o755)
        subprocess.run([SSHD, "-t", "-f", config], check=True)  # a bad config says why here
        self.process = subprocess.Popen(
            [SSHD, "-D", "-f", config, "-E", os.path.join(self.folder, "sshd.log")],
            stdin=subprocess.DEVNULL)
        self.wait_until_listening()
        return self

    def wait_until_listening(self, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"sshd ended at once; see {self.folder}/sshd.log")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError(f"sshd is not listening on port {self.port}")

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exception):
        self.stop()

    def client_command(self, remote_command, port, environment=None):
        """ssh to this sshd through PORT (the relay's, or sshd's own) with a
        terminal of its own (-tt), no escape character, nothing of the
        user's ssh configuration, and only this rig's key."""
        return [
            "ssh", "-tt", "-e", "none", "-F", "/dev/null", "-p", str(port), "-i", self.client_key,
            "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-o", "Compression=no",
            *(["-o", "SetEnv=" + " ".join(f"{name}={value}" for name, value in environment.items())]
              if environment else []),
            "-l", getpass.getuser(), "127.0.0.1", remote_command,
        ]


def main():
    import tempfile
    with tempfile.TemporaryDirectory(prefix="ssh-link-sshd-") as folder, LoopbackSshd(folder) as sshd:
        print("sshd on port", sshd.port, "in", folder)
        print("try:", shlex.join(sshd.client_command("echo hello", sshd.port)))
        try:
            sshd.process.wait()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
