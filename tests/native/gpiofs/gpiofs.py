"""A stand-in for the kernel's sysfs GPIO directory, as a FUSE file system.

It behaves like /sys/class/gpio: writing N to "export" creates gpioN/ at
once (EBUSY if it exists), "unexport" removes it, gpioN/direction takes
"in", "out", "low" and "high", gpioN/value reads "0\\n"/"1\\n" and refuses
writes (EPERM) while the pin is an input. The test drives input levels
with set_level(), or scripts what successive reads of a value file answer
(a device talking on a shared line) with script_reads(); every operation
from the program is logged in order.
"""

import errno
import os
import stat
import subprocess
import sys
import threading
import time

try:
    import fusepy as fuse
except ImportError:
    try:
        import fuse
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        import fusepy as fuse


class Pin:
    def __init__(self, level):
        self.direction = "in"
        self.value = level


class GpioFS(fuse.Operations):
    def __init__(self):
        self.mutex = threading.Lock()
        self.pins = {}
        self.levels = {}  # external level of each pin, applied while it is an input
        self.log = []  # (time, operation, pin, text)
        self.read_script = {}  # pin -> levels its value file answers to successive reads, ahead of its level
        self.changed = threading.Condition(self.mutex)

    # ---- test side
    def set_level(self, n, level):
        with self.mutex:
            self.levels[n] = level
            pin = self.pins.get(n)
            if pin and pin.direction == "in":
                pin.value = level

    def reset(self):
        """Forgets every pin, level, scripted read and logged operation."""
        with self.mutex:
            self.pins.clear()
            self.levels.clear()
            self.read_script.clear()
            self.log.clear()

    def script_reads(self, n, levels):
        with self.mutex:
            self.read_script[n] = list(levels)

    def value(self, n):
        with self.mutex:
            pin = self.pins.get(n)
            return None if pin is None else pin.value

    def operations(self):
        with self.mutex:
            return [entry[1:] for entry in self.log]

    def wait_for(self, entry, timeout=10):
        deadline = time.monotonic() + timeout
        with self.mutex:
            while tuple(entry) not in [e[1:] for e in self.log]:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no %r in %r" % (entry, self.log))
                self.changed.wait(left)

    def _record(self, op, n, text):
        self.log.append((time.monotonic(), op, n, text))
        self.changed.notify_all()

    # ---- file system side
    def _parse(self, path):
        parts = [p for p in path.split("/") if p]
        if not parts:
            return ("root", None, None)
        if len(parts) == 1 and parts[0] in ("export", "unexport"):
            return ("control", parts[0], None)
        if parts[0].startswith("gpio") and parts[0][4:].isdigit():
            n = int(parts[0][4:])
            if n not in self.pins:
                raise fuse.FuseOSError(errno.ENOENT)
            if len(parts) == 1:
                return ("pindir", n, None)
            if len(parts) == 2 and parts[1] in ("direction", "value"):
                return ("pinfile", n, parts[1])
        raise fuse.FuseOSError(errno.ENOENT)

    def _content(self, kind, n, name):
        if kind != "pinfile":
            return b""
        pin = self.pins[n]
        if name == "value" and self.read_script.get(n):
            return b"%d\n" % self.read_script[n].pop(0)
        return (pin.direction if name == "direction" else str(pin.value)).encode() + b"\n"

    def getattr(self, path, fh=None):
        with self.mutex:
            kind, n, name = self._parse(path)
            now = time.time()
            if kind in ("root", "pindir"):
                return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, st_ctime=now, st_mtime=now, st_atime=now)
            mode = 0o200 if kind == "control" else 0o644
            return dict(st_mode=stat.S_IFREG | mode, st_nlink=1, st_size=4096, st_ctime=now, st_mtime=now,
                        st_atime=now)

    def readdir(self, path, fh):
        with self.mutex:
            kind, n, _ = self._parse(path)
            if kind == "root":
                return [".", "..", "export", "unexport"] + ["gpio%d" % p for p in sorted(self.pins)]
            return [".", "..", "direction", "value"]

    def open(self, path, flags):
        with self.mutex:
            self._parse(path)
        return 0

    def truncate(self, path, length, fh=None):
        return 0

    def read(self, path, size, offset, fh):
        with self.mutex:
            kind, n, name = self._parse(path)
            data = self._content(kind, n, name)
            return data[offset:offset + size]

    def write(self, path, data, offset, fh):
        text = data.decode("latin-1").strip()
        with self.mutex:
            kind, n, name = self._parse(path)
            if kind == "control":
                if not text.isdigit():
                    raise fuse.FuseOSError(errno.EINVAL)
                pin = int(text)
                self._record(n, pin, "")
                if n == "export":
                    if pin in self.pins:
                        raise fuse.FuseOSError(errno.EBUSY)
                    self.pins[pin] = Pin(self.levels.get(pin, 0))
                else:
                    if pin not in self.pins:
                        raise fuse.FuseOSError(errno.EINVAL)
                    del self.pins[pin]
                return len(data)
            if kind != "pinfile":
                raise fuse.FuseOSError(errno.EISDIR)
            self._record(name, n, text)
            pin = self.pins[n]
            if name == "direction":
                if text == "in":
                    pin.direction, pin.value = "in", self.levels.get(n, 0)
                elif text in ("out", "low", "high"):
                    pin.direction, pin.value = "out", 1 if text == "high" else 0
                else:
                    raise fuse.FuseOSError(errno.EINVAL)
            else:
                if pin.direction == "in":
                    raise fuse.FuseOSError(errno.EPERM)
                if text not in ("0", "1"):
                    raise fuse.FuseOSError(errno.EINVAL)
                pin.value = int(text)
            return len(data)


def serve(mountpoint):
    """Mounts a new GpioFS at mountpoint on a daemon thread; returns it once mounted."""
    fs = GpioFS()
    thread = threading.Thread(target=lambda: fuse.FUSE(fs, mountpoint, foreground=True, nothreads=False,
                                                        allow_other=True, direct_io=True),
                              daemon=True)
    thread.start()
    deadline = time.monotonic() + 10
    while not os.path.exists(os.path.join(mountpoint, "export")):
        if time.monotonic() > deadline or not thread.is_alive():
            raise RuntimeError("GPIO stand-in did not mount at %s" % mountpoint)
        time.sleep(0.02)
    return fs


GPIO = "/sys/class/gpio"
NAMESPACE_ENV = "KAVORO_GPIO_NAMESPACE"


def in_private_mounts():
    return os.environ.get(NAMESPACE_ENV) == "1"


def mount_over_sys():
    """Inside the private mount namespace: a tmpfs over /sys/class with a new
    GpioFS at /sys/class/gpio, seen only by this process and its children."""
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/sys/class"], check=True)
    os.makedirs(GPIO)
    return serve(GPIO)


def rerun_in_private_mounts(script, network=False):
    """Runs script again under `unshare -m`, where mount_over_sys() may
    mount, and with network also in a network namespace of its own with
    loopback up (for fixed ports); returns its exit status."""
    env = dict(os.environ, **{NAMESPACE_ENV: "1"})
    command = [sys.executable, os.path.abspath(script)] + sys.argv[1:]
    unshare = ["unshare", "-m", "--propagation", "private"]
    if network:
        unshare.append("-n")
        command = ["sh", "-c", 'ip link set lo up && exec "$0" "$@"'] + command
    try:
        return subprocess.call(unshare + command, env=env)
    except OSError as e:
        print("cannot enter a mount namespace: %s" % e)
        return 1
