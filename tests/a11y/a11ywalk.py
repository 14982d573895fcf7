#!/usr/bin/python3
"""Walks the accessible tree of the tour program (a11y_tour) at each of its stops.

Usage: a11ywalk.py TOUR_PROGRAM

Runs the program on the X display and session bus it is given, with Qt's accessibility bridge on.
At each stop ("stop <name>" on its output) the walker reads the program's windows from the
accessibility bus: at "main_*" stops the main window, else every other window that shows. A push
button, tab, menu item, check box or radio button without a name (or with one of mere symbols), any
such action and anything focusable that shows neither role nor name is a fault. The figures close
the output; the exit code is 1 on a fault.
"""
import os
import subprocess
import sys
import time

import pyatspi

CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON: "push button",
    pyatspi.ROLE_TOGGLE_BUTTON: "toggle button",
    pyatspi.ROLE_PAGE_TAB: "page tab",
    pyatspi.ROLE_MENU_ITEM: "menu item",
    pyatspi.ROLE_CHECK_BOX: "check box",
    pyatspi.ROLE_RADIO_BUTTON: "radio button",
}
# Roles of plain containers: such an object without name and children shows a screen reader nothing.
BLANK_ROLES = {pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER, pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_REDUNDANT_OBJECT}
# Every focusable widget offers moving the focus to it; that is no action of the control itself.
FOCUS_ACTIONS = {"SetFocus", "setFocus"}
# A scroll bar is told apart by its orientation, not by a name.
UNNAMED_ROLES = {pyatspi.ROLE_SCROLL_BAR}
APPEAR_LIMIT_S = 30


def wait_for(condition, limit_s, what):
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.05)
    sys.exit(f"a11y walk: {what} within {limit_s} s")


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            return app
    return None


def says_something(text):
    """A name of mere symbols ("…", "✎") tells a screen reader's user as little as none."""
    return any(c.isalnum() for c in text)


def actions_of(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def describe(node, path):
    return f"{node.getRoleName()} in {' / '.join(path) or '(window)'}"


class Figures:
    def __init__(self):
        self.checked = 0
        self.unnamed = []
        self.blank = []

    def walk(self, node, path):
        if node is None:
            return
        state = node.getState()
        if not state.contains(pyatspi.STATE_SHOWING):
            return
        name = node.name or ""
        role = node.getRole()
        actions = [a for a in actions_of(node) if a not in FOCUS_ACTIONS]
        if role in CONTROL_ROLES or (actions and role not in UNNAMED_ROLES):
            self.checked += 1
            if not says_something(name):
                self.unnamed.append(f"{describe(node, path)} \"{name}\"")
            elif not all(says_something(a) for a in actions):
                self.unnamed.append(f"an action of {describe(node, path)} \"{name}\"")
        if role in BLANK_ROLES and not name.strip() and node.childCount == 0:
            self.blank.append(describe(node, path))
            # Something the keyboard reaches that tells a screen reader nothing: a control of
            # its own without its accessibility interface.
            if state.contains(pyatspi.STATE_FOCUSABLE):
                self.unnamed.append(f"focusable {describe(node, path)}")
        here = path + [name] if name else path
        for child in node:
            self.walk(child, here)


def windows_at(app, stop):
    main = stop.startswith("main")
    app.clearCache()  # read the windows as they are now, not as last seen
    shown = []
    for window in app:
        if window is None or not window.getState().contains(pyatspi.STATE_SHOWING):
            continue
        if (window.getRole() == pyatspi.ROLE_FRAME) == main:
            shown.append(window)
    return shown


def main():
    tour = sys.argv[1]
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    proc = subprocess.Popen([tour, "--gtest_brief=1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            env=env, text=True, bufsize=1)
    app_name = os.path.basename(tour)
    total = Figures()
    stops = 0
    for line in proc.stdout:
        if not line.startswith("stop "):
            sys.stdout.write(line)
            continue
        stop = line.split(None, 1)[1].strip()
        app = wait_for(lambda: find_app(app_name), APPEAR_LIMIT_S, f"{app_name} did not appear on the bus")
        windows = wait_for(lambda: windows_at(app, stop), APPEAR_LIMIT_S, f"no window at the stop {stop}")
        figures = Figures()
        for window in windows:
            figures.walk(window, [])
        print(f"{stop}: {figures.checked} controls checked, {len(figures.unnamed)} unnamed, "
              f"{len(figures.blank)} blank", flush=True)
        for fault in figures.unnamed:
            print(f"  unnamed: {fault}", flush=True)
        for blank in figures.blank:
            print(f"  blank: {blank}", flush=True)
        total.checked += figures.checked
        total.unnamed += figures.unnamed
        total.blank += figures.blank
        stops += 1
        proc.stdin.write("next\n")
        proc.stdin.flush()
    code = proc.wait()
    print(f"a11y walk: {stops} stops, {total.checked} controls checked, {len(total.unnamed)} unnamed, "
          f"{len(total.blank)} blank (no role, no name)")
    if code != 0:
        sys.exit(f"a11y walk: the tour ended with {code}")
    if stops == 0:
        sys.exit("a11y walk: the tour made no stop")
    if total.unnamed:
        sys.exit("a11y walk: controls without a name")


if __name__ == "__main__":
    main()
