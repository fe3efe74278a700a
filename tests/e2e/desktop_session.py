"""A private desktop for end-to-end tests: an Xvfb display of its own (Xvfb picks a
free display number itself), a session bus of its own, a temporary home with its XDG
folders, and helpers to run programs there with bounded waits."""

import ctypes
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

READY_SECONDS = 30


class DesktopSession:
    def __init__(self, width=1600, height=1000):
        self.root = tempfile.mkdtemp(prefix="orvantide-e2e-")
        self.homes = 0
        self.bus = None
        self._make_home()
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.display = ":" + self._read_line(read_end, self.xvfb, "Xvfb")
        read_end, write_end = os.pipe()
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display,
                 "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime})
        os.close(write_end)
        self.bus_address = self._read_line(read_end, self.bus, "dbus-daemon")
        self._set_env()

    def _make_home(self):
        self.homes += 1
        base = os.path.join(self.root, f"user-{self.homes}")
        self.home = os.path.join(base, "home")
        self.runtime = os.path.join(base, "runtime")
        for folder in (self.home, self.runtime):
            os.makedirs(folder, mode=0o700)
        self.diagnostics = os.path.join(base, "diagnostics")

    def _set_env(self):
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": self.runtime,
            "ORVANTIDE_DIAGNOSTICS_DIR": self.diagnostics,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "LANG": "C.UTF-8",
        }
        # A sanitizer build's options (suppressions, halting) reach the program under test.
        self.env.update({name: value for name, value in os.environ.items() if name.endswith("SAN_OPTIONS")})

    def fresh_home(self):
        """A new user's home, runtime and diagnostics folders on the same display and bus."""
        self._make_home()
        self._set_env()

    def _read_line(self, read_end, process, name):
        """The first line a starting server writes to `read_end`, waited for with a
        time-out."""
        deadline = time.monotonic() + READY_SECONDS
        text = b""
        os.set_blocking(read_end, False)
        while not text.endswith(b"\n"):
            if time.monotonic() > deadline or process.poll() is not None:
                os.close(read_end)
                self.close()
                raise RuntimeError(name + " did not start")
            try:
                chunk = os.read(read_end, 64)
                if not chunk:
                    break
                text += chunk
            except BlockingIOError:
                time.sleep(0.05)
        os.close(read_end)
        return text.decode().strip()

    def start(self, command, extra_env=None, cwd=None):
        """Starts `command` on this desktop; its output lines arrive in `Program.output`."""
        env = dict(self.env)
        env.update(extra_env or {})
        return Program(subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=cwd))

    def find_windows(self, title, timeout):
        """The ids of the top-level windows named exactly `title`, waiting up to
        `timeout` for at least one."""
        deadline = time.monotonic() + timeout
        while True:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                                   env=self.env, capture_output=True, text=True, timeout=30)
            ids = [int(line) for line in found.stdout.split()]
            if ids or time.monotonic() > deadline:
                return ids
            time.sleep(0.1)

    def close_window(self, window_id):
        """Asks the window to close as its close button does (WM_DELETE_WINDOW)."""
        send_delete_window(self.display, window_id)

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       check=True, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def screenshot_when_drawn(self, path, timeout, least_colours=16):
        """A screenshot once the screen shows more than a plain surface (at least
        `least_colours` distinct colours: text, borders) and has stopped changing (two
        shots alike), waiting up to `timeout`. Returns whether it got there."""
        deadline = time.monotonic() + timeout
        previous = None
        while True:
            self.screenshot(path)
            described = subprocess.run(["identify", "-format", "%k %#", path], capture_output=True,
                                       text=True, timeout=60)
            colours, signature = (described.stdout.split() + ["0", ""])[:2]
            if int(colours) >= least_colours and signature == previous:
                return True
            if time.monotonic() > deadline:
                return False
            previous = signature
            time.sleep(0.3)

    def stop_display(self):
        """Ends the X server, as the end of a desktop session does."""
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()

    def close(self):
        for server in (self.bus, self.xvfb):
            if server and server.poll() is None:
                server.terminate()
                try:
                    server.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    server.kill()
                    server.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wait_until(condition, timeout):
    """Whether `condition` came to hold within `timeout`, asked every 0.1 s."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window_id):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open " + display_name)
    event = _Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window_id
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class Program:
    """A started program; every wait takes a time-out."""

    def __init__(self, process):
        self.process = process
        self.output = []
        self._lines = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            self.output.append(line)
            self._lines.put(line)
        self.process.stdout.close()
        self._lines.put(None)

    def wait_for_line(self, predicate, timeout):
        """The first new line for which `predicate` holds, or None after `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            try:
                line = self._lines.get(timeout=remaining)
            except queue.Empty:
                return None
            if line is None:
                return None
            if predicate(line):
                return line

    def wait(self, timeout):
        """The exit code; the program is killed when it outlives `timeout`."""
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            code = None
        self._reader.join(timeout=10)
        return code

    def text(self):
        return "\n".join(self.output)
