"""A private desktop for end-to-end tests: an Xvfb display of its own (Xvfb picks a
free display number itself), a temporary home with its XDG folders, and helpers to run
programs there with bounded waits."""

import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

XVFB_READY_SECONDS = 30


class DesktopSession:
    def __init__(self, width=1600, height=1000):
        self.root = tempfile.mkdtemp(prefix="orvantide-e2e-")
        self.home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "runtime")
        for folder in (self.home, runtime):
            os.makedirs(folder, mode=0o700)
        self.diagnostics = os.path.join(self.root, "diagnostics")
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.display = ":" + self._read_display(read_end)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": runtime,
            "ORVANTIDE_DIAGNOSTICS_DIR": self.diagnostics,
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
        }

    def _read_display(self, read_end):
        deadline = time.monotonic() + XVFB_READY_SECONDS
        text = b""
        os.set_blocking(read_end, False)
        while not text.endswith(b"\n"):
            if time.monotonic() > deadline or self.xvfb.poll() is not None:
                os.close(read_end)
                self.close()
                raise RuntimeError("Xvfb did not start")
            try:
                chunk = os.read(read_end, 64)
                if not chunk:
                    break
                text += chunk
            except BlockingIOError:
                time.sleep(0.05)
        os.close(read_end)
        return text.decode().strip()

    def start(self, command, with_session_bus=True, extra_env=None):
        """Starts `command` on this desktop; its output lines arrive in `Program.lines`."""
        env = dict(self.env)
        env.update(extra_env or {})
        if with_session_bus:
            command = ["dbus-run-session", "--"] + command
        return Program(subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT))

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       check=True, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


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
