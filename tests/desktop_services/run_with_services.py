#!/usr/bin/python3
"""Runs a test program inside a private session bus with a notification server and an
unlocked keyring. Run it under dbus-run-session. A service that can't be started is
named to the program in ORVANTIDE_TEST_NO_NOTIFICATION_SERVER / ORVANTIDE_TEST_NO_KEYRING,
so its tests skip with that reason."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

NOTIFICATIONS = "org.freedesktop.Notifications"
SECRETS = "org.freedesktop.secrets"


def name_owned(name):
    out = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", "string:" + name],
        capture_output=True, text=True)
    return "boolean true" in out.stdout


def wait_for_name(name, process, limit=30.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if name_owned(name):
            return None
        if process is not None and process.poll() is not None:
            return "exited with %s" % process.returncode
        time.sleep(0.05)
    return "did not own %s within %ss" % (name, limit)


def start_notification_server(env):
    try:
        import dbusmock  # noqa: F401
    except ImportError:
        return None, "python3-dbusmock is not installed"
    server = subprocess.Popen(
        [sys.executable, "-m", "dbusmock", "--session", "--template", "notification_daemon",
         "-p", '{"capabilities": "actions body body-markup"}'],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failure = wait_for_name(NOTIFICATIONS, server)
    if failure:
        server.kill()
        return None, "the notification server " + failure
    return server, None


def start_keyring(env, home):
    daemon = shutil.which("gnome-keyring-daemon")
    if not daemon:
        return None, "gnome-keyring-daemon is not installed"
    keyring_env = dict(env, XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=os.path.join(home, "run"))
    os.makedirs(keyring_env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    started = subprocess.run([daemon, "--unlock", "--components=secrets", "--daemonize"], input=b"pw",
                             env=keyring_env, capture_output=True)
    if started.returncode != 0:
        return None, "gnome-keyring-daemon failed: " + started.stderr.decode(errors="replace").strip()
    failure = wait_for_name(SECRETS, None)
    if failure:
        return None, "the keyring " + failure
    return keyring_env, None


def main():
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("run under dbus-run-session", file=sys.stderr)
        return 2
    home = tempfile.mkdtemp(prefix="ov-services-")
    env = dict(os.environ, HOME=home)
    server, no_server = start_notification_server(env)
    keyring_env, no_keyring = start_keyring(env, home)
    test_env = dict(keyring_env or env)
    if no_server:
        test_env["ORVANTIDE_TEST_NO_NOTIFICATION_SERVER"] = no_server
    if no_keyring:
        test_env["ORVANTIDE_TEST_NO_KEYRING"] = no_keyring
    try:
        return subprocess.run(sys.argv[1:], env=test_env).returncode
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
