"""Reads what a program's web page shows through the desktop's accessibility tree
(AT-SPI), the way a screen reader sees it: the page's texts and the state of its
controls. The caller's process must be on the test desktop's session bus (set
DBUS_SESSION_BUS_ADDRESS before the first call)."""

import time
import warnings

warnings.filterwarnings("ignore", category=ImportWarning)
import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 60


class Node:
    def __init__(self, role, name, text, checked, accessible):
        self.role, self.name, self.text, self.checked = role, name, text, checked
        self.accessible = accessible

    def activate(self):
        """Does the control's first action (a button's press, a box's click)."""
        return Atspi.Action.do_action(self.accessible, 0)

    def focus(self):
        """Gives the control the keyboard focus within its window."""
        return Atspi.Component.grab_focus(self.accessible)

    def __repr__(self):
        return f"{self.role}(name={self.name!r}, text={self.text!r}, checked={self.checked})"


def _walk(accessible, depth, out):
    if accessible is None or depth > MAX_DEPTH:
        return
    try:
        role = accessible.get_role_name()
        name = accessible.get_name() or ""
        states = accessible.get_state_set()
        text = ""
        if "Text" in (accessible.get_interfaces() or []):
            length = Atspi.Text.get_character_count(accessible)
            text = Atspi.Text.get_text(accessible, 0, length)
        out.append(Node(role, name, text.replace("\ufffc", "").strip(),
                        states.contains(Atspi.StateType.CHECKED), accessible))
        for index in range(accessible.get_child_count()):
            _walk(accessible.get_child_at_index(index), depth + 1, out)
    except gi.repository.GLib.Error:
        # The page changed under the walk; the next look sees it whole.
        return


def page_nodes(application):
    """Every node of the named application's windows, in document order."""
    desktop = Atspi.get_desktop(0)
    out = []
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == application:
            _walk(app, 0, out)
    return out


def find(nodes, role, name):
    """The first node of this role and name, or None."""
    return next((node for node in nodes if node.role == role and node.name == name), None)


def wait_for_page(application, ready, timeout):
    """The nodes once `ready(nodes)` holds, or None after `timeout` (the last nodes
    seen are in `wait_for_page.last`)."""
    deadline = time.monotonic() + timeout
    wait_for_page.last = []
    while time.monotonic() < deadline:
        nodes = page_nodes(application)
        wait_for_page.last = nodes
        if ready(nodes):
            return nodes
        time.sleep(0.2)
    return None
