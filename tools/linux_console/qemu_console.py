"""One QEMU machine showing the Linux console, for run.py.

The machine boots Debian's kernel with the rig's initramfs (see
build_initramfs.sh), shows nothing on this side (`-display none`), writes
its serial line to OUT/serial.log (the kernel's messages and inside.sh's
steps) and is driven through its monitor on a unix socket: `sendkey` for
keys as a PC keyboard sends them, `screendump` for pictures of the screen.

DISPLAYS names each way of showing the console: the kernel's command line
and QEMU's options for it, and whether the bochs DRM driver is loaded.
"""
import os
import re
import shutil
import socket
import subprocess
import time

OVMF = "/usr/share/ovmf/OVMF.fd"

# name: (kernel command line, QEMU options, DRM driver to load)
DISPLAYS = {
    "vga-text": ("vga=normal nomodeset", ["-vga", "std"], None),
    "vesafb-8": ("vga=0x301 nomodeset", ["-vga", "std"], None),
    "vesafb-16": ("vga=0x311 nomodeset", ["-vga", "std"], None),
    "vesafb-24": ("vga=0x312 nomodeset", ["-vga", "std"], None),
    "vesafb-32": ("vga=0x342 nomodeset", ["-vga", "std"], None),
    "bochs-drm": ("", ["-vga", "std"], "bochs"),
    "efifb": ("nomodeset", ["-vga", "std", "-bios", OVMF], None),
}

# Characters typed into answers, as QEMU's key names.
KEY_NAMES = {" ": "spc", ",": "comma", ".": "dot", "-": "minus", "/": "slash",
             "@": "shift-2", "#": "shift-3", "'": "apostrophe"}


def key_name(character):
    if character.isascii() and character.isalnum():
        return character.lower() if character.islower() or character.isdigit() else "shift-" + character.lower()
    return KEY_NAMES[character]


class Machine:
    def __init__(self, kernel, initramfs, display, out):
        self.out = out
        self.serial_path = os.path.join(out, "serial.log")
        self.socket_path = os.path.join(out, "monitor.sock")
        command_line, options, _ = DISPLAYS[display]
        # Software emulation: this machine's /dev/kvm starts guests that hang.
        self.command = ["qemu-system-x86_64", "-accel", "tcg", "-m", "256", "-no-reboot",
                        "-kernel", kernel, "-initrd", initramfs,
                        "-append", f"console=ttyS0 loglevel=4 panic=-1 {command_line}".strip(),
                        "-display", "none", *options,
                        "-serial", f"file:{self.serial_path}",
                        "-monitor", f"unix:{self.socket_path},server,nowait"]
        self.process = None
        self.monitor = None

    def start(self):
        with open(os.path.join(self.out, "qemu.log"), "w") as log:
            self.process = subprocess.Popen(self.command, stdout=log, stderr=subprocess.STDOUT)
        for _ in range(100):
            if os.path.exists(self.socket_path):
                break
            time.sleep(0.1)
        self.monitor = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.monitor.connect(self.socket_path)
        self._until_prompt()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def _until_prompt(self):
        got = b""
        while not got.endswith(b"(qemu) "):
            chunk = self.monitor.recv(4096)
            if not chunk:
                raise RuntimeError("QEMU's monitor went away")
            got += chunk
        return got.decode("latin-1")

    def ask(self, command):
        """Runs one monitor command and returns what the monitor said."""
        self.monitor.sendall(command.encode() + b"\n")
        return self._until_prompt()

    def key(self, name):
        self.ask(f"sendkey {name}")
        time.sleep(0.08)

    def type_text(self, text):
        for character in text:
            self.key(key_name(character))

    def shoot(self, name):
        """A screendump as OUT/NAME.png."""
        ppm = os.path.join(self.out, name + ".ppm")
        self.ask(f"screendump {ppm}")
        for _ in range(50):
            if os.path.exists(ppm) and os.path.getsize(ppm) > 0:
                break
            time.sleep(0.05)
        time.sleep(0.1)  # the file is written whole before the next look
        subprocess.run(["convert", ppm, os.path.join(self.out, name + ".png")], check=True)
        os.remove(ppm)

    def serial(self):
        if not os.path.exists(self.serial_path):
            return ""
        with open(self.serial_path, "rb") as file:
            return file.read().decode("latin-1").replace("\r", "")

    def wait_for(self, pattern, timeout_s):
        """Waits until the serial line has a line matching PATTERN; returns the match."""
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            found = re.search(pattern, self.serial(), re.M)
            if found:
                return found
            if self.process.poll() is not None:
                raise RuntimeError(f"QEMU ended (see {self.out}/qemu.log)")
            time.sleep(0.1)
        raise TimeoutError(f"no {pattern!r} on the serial line in {timeout_s} s (see {self.serial_path})")


def kernel_version():
    """The newest kernel in /boot with its image readable."""
    versions = sorted(name[len("vmlinuz-"):] for name in os.listdir("/boot") if name.startswith("vmlinuz-"))
    if not versions:
        raise SystemExit("no kernel in /boot: install linux-image-amd64")
    return versions[-1]


def have(program):
    return shutil.which(program) is not None
