#!/usr/bin/python3
"""Drives the running desk over AT-SPI as a screen reader would: every control is found by its
role and accessible name, and worked only through the accessibility interfaces.

  desk_atspi.py --pid PID --visitor NAME

Checks that the visits page's controls are reachable by name and that no focusable control shown
on it, in the report dialog, in the editor's pickers or on the settings and configuration pages
lacks a name; then adds a visit, types the
visitor's name through the editable-text interface and saves it with "Update". Exits 0 when all of
that held; otherwise prints what failed and the texts of any window left open. The caller checks
on the visit service that the visit was saved.
"""

import argparse
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

TEXT_ROLES = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)
BUTTON_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON)
DATE_ROLES = (pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_DATE_EDITOR, pyatspi.ROLE_COMBO_BOX)

# The visits page as a receptionist meets it: (what, roles, accessible name).
PERIOD_BAR = [
    ("the period's first day", DATE_ROLES, "From"),
    ("the period's last day", DATE_ROLES, "Last day of the period"),
    ("the last day's clear button", BUTTON_ROLES, "Empty the last day"),
    ("the add button", BUTTON_ROLES, "Add"),
    ("the delete button", BUTTON_ROLES, "Delete"),
    ("the refresh button", BUTTON_ROLES, "Reload the visits"),
    ("the report button", BUTTON_ROLES, "Visit Report"),
    ("the visit grid", (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE), "Visits"),
    ("the search box", TEXT_ROLES, "Search"),
    ("the check-out button", BUTTON_ROLES, "Check out"),
    ("the visitor pass button", BUTTON_ROLES, "Pass"),
    ("the on-site button", BUTTON_ROLES, "On site"),
]
EDITOR = [
    ("the company field", TEXT_ROLES, "Company"),
    ("the visitor's name field", TEXT_ROLES, "Name"),
    ("the D.N.I. field", TEXT_ROLES, "D.N.I."),
    ("the description field", TEXT_ROLES, "Description"),
    ("the person visited field", TEXT_ROLES, "Visit to"),
    ("the visit card field", TEXT_ROLES, "Visit Card"),
    ("the first day of the visit", DATE_ROLES, "Date In"),
    ("the start time", DATE_ROLES, "Time In"),
    ("the last day of the visit", DATE_ROLES, "Date Out"),
    ("the end time", DATE_ROLES, "Time Out"),
    ("the company search button", BUTTON_ROLES, "Choose the company"),
    ("the visitor search by name", BUTTON_ROLES, "Choose the visitor by name"),
    ("the visitor search by D.N.I.", BUTTON_ROLES, "Choose the visitor by D.N.I."),
    ("the person visited search", BUTTON_ROLES, "Choose the person visited"),
    ("the visit card search", BUTTON_ROLES, "Choose a free visit card"),
    ("the visit card's unbind button", BUTTON_ROLES, "Unbind the visit card"),
    ("the update button", BUTTON_ROLES, "Update"),
    ("the undo button", BUTTON_ROLES, "Undo"),
]

# Children of these are parts of one control (cells, headers, a spin box's inner edit).
COMPOSITE_ROLES = (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_SPIN_BUTTON,
                   pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE)


STARTED = time.monotonic()


def say(text):
    print(f"[{time.monotonic() - STARTED:5.1f} s] {text}", flush=True)


class Failure(Exception):
    pass


def wait_for(what, probe, timeout):
    """Polls probe() until it returns something true; a Failure naming `what` after `timeout` s."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as e:  # the tree changes while it is read: try again
            last_error = e
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"{what}: not within {timeout} s{detail}")
        time.sleep(0.1)


def states(acc):
    return acc.getState()


def has(acc, state):
    return states(acc).contains(state)


def children(acc):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield child


def walk(acc, into_composites=False):
    """Every descendant of acc, depth first, acc included."""
    yield acc
    if not into_composites and acc.getRole() in COMPOSITE_ROLES:
        return
    for child in children(acc):
        yield from walk(child, into_composites)


def describe(acc):
    try:
        return f"{acc.getRoleName()} \"{acc.name}\""
    except Exception:
        return "(gone)"


def path_of(acc):
    parts = []
    node = acc
    while node is not None and node.getRole() != pyatspi.ROLE_APPLICATION:
        parts.append(describe(node))
        node = node.parent
    return " < ".join(parts)


def role_names(roles):
    return " or ".join(str(r).lower().replace("role_", "").replace("_", " ") for r in roles)


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        try:
            if app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def main_window(app):
    # The desk's window: the frame that holds the visits page's "Add" button.
    for w in children(app):
        if w.getRole() == pyatspi.ROLE_FRAME and has(w, pyatspi.STATE_SHOWING) and find_control(w, BUTTON_ROLES, "Add"):
            return w
    return None


def find_control(root, roles, name):
    for acc in walk(root):
        if acc.name == name and acc.getRole() in roles and has(acc, pyatspi.STATE_SHOWING):
            return acc
    return None


def dialogs_of(app, frame):
    """The desk's windows shown other than `frame` (message boxes, pickers), with their labels shown."""
    found = []
    for w in children(app):
        if w == frame or not has(w, pyatspi.STATE_SHOWING):
            continue
        texts = [a.name for a in walk(w)
                 if a.getRole() == pyatspi.ROLE_LABEL and a.name and has(a, pyatspi.STATE_SHOWING)]
        found.append(f"{describe(w)}: {' | '.join(texts)}")
    return found


_a11y_bus = None


def a11y_bus():
    """This session's own connection to the accessibility bus, for calls sent without a reply."""
    global _a11y_bus
    if _a11y_bus is None:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        _a11y_bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
    return _a11y_bus


def press(acc, what, opens_modal=False):
    """Runs acc's press action. Qt presses a tool button inside the call, so one that opens a
    modal dialog would answer only when the dialog closes: that press is sent without waiting for
    a reply, and the caller waits for the dialog instead."""
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for i, n in enumerate(names):
        if n.lower() not in ("press", "click"):
            continue
        if opens_modal:
            message = Gio.DBusMessage.new_method_call(acc.app.bus_name, acc.path, "org.a11y.atspi.Action", "DoAction")
            message.set_body(GLib.Variant("(i)", (i,)))
            message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
            a11y_bus().send_message(message, Gio.DBusSendMessageFlags.NONE)
            a11y_bus().flush_sync(None)
            return
        try:
            done = action.doAction(i)
        except GLib.GError as e:
            raise Failure(f"{what}: its \"{n}\" action failed: {e}")
        if not done:
            raise Failure(f"{what}: its \"{n}\" action was refused")
        return
    raise Failure(f"{what}: no press action among {names}")


def unnamed_focusable(frame):
    missing = []
    for acc in walk(frame):
        st = states(acc)
        if not (st.contains(pyatspi.STATE_FOCUSABLE) and st.contains(pyatspi.STATE_SHOWING)):
            continue
        if not (acc.name or "").strip():
            inside = [describe(c) for c in children(acc)][:4]
            missing.append(path_of(acc) + (f" (holding {', '.join(inside)})" if inside else ""))
    return missing


def other_window(app, frame):
    for w in children(app):
        if w != frame and has(w, pyatspi.STATE_SHOWING):
            return w
    return None


def check_dialog(app, frame, opener, opener_name, timeout):
    """Opens a dialog with `opener`, checks that its focusable controls are named and leaves it
    with its "Cancel" button. Returns the problems found, as lines."""
    press(opener, f"\"{opener_name}\"", opens_modal=True)
    dialog = wait_for(f"the window that \"{opener_name}\" opens", lambda: other_window(app, frame), timeout)
    title = describe(dialog)
    problems = [f"in {title} opened by \"{opener_name}\": {line}" for line in unnamed_focusable(dialog)]
    cancel = wait_for(f"\"Cancel\" in {title}", lambda: find_control(dialog, BUTTON_ROLES, "Cancel"), timeout)
    press(cancel, f"\"Cancel\" of {title}")
    wait_for(f"{title} to close after \"Cancel\"", lambda: other_window(app, frame) is None, timeout)
    say(f"{title} opened by \"{opener_name}\" and left with \"Cancel\"")
    return problems


def run(pid, visitor, timeout):
    app = wait_for(f"the desk (pid {pid}) on the accessibility bus", lambda: find_app(pid), timeout)
    frame = wait_for("the desk's window (a frame) on its visits page (the \"Add\" button shown after the login)",
                     lambda: main_window(app), timeout)
    say(f"found the desk's window {describe(frame)}")
    add = find_control(frame, BUTTON_ROLES, "Add")

    controls = {}
    shown = {}
    for acc in walk(frame):
        if acc.name and has(acc, pyatspi.STATE_SHOWING):
            shown.setdefault(acc.name, []).append(acc)
    missing = []
    for what, roles, name in PERIOD_BAR + EDITOR:
        acc = next((a for a in shown.get(name, []) if a.getRole() in roles), None)
        if acc is None:
            missing.append(f"{what}: a {role_names(roles)} named \"{name}\"")
        else:
            controls[name] = acc
    if missing:
        raise Failure("not reachable by role and name on the visits page:\n  " + "\n  ".join(missing))
    say(f"found {len(controls)} controls of the visits page by role and name")

    unnamed = unnamed_focusable(frame)
    if unnamed:
        raise Failure("focusable controls shown without an accessible name:\n  " + "\n  ".join(unnamed))
    say("every focusable control shown has an accessible name")

    grid = controls["Visits"].queryTable()
    rows_before = wait_for("the demo visits in the grid", lambda: grid.nRows or None, timeout)
    say(f"the grid shows {rows_before} visits")

    press(add, "\"Add\"")
    name_field = controls["Name"]
    wait_for(f"the added visit in the grid ({rows_before + 1} rows) and loaded in the editor",
             lambda: grid.nRows == rows_before + 1 and has(name_field, pyatspi.STATE_SENSITIVE)
             and name_field.queryText().getText(0, -1) == "", timeout)
    say("\"Add\" added a visit and loaded it in the editor")

    # The report dialog and the editor's pickers, each opened and left as a receptionist would.
    problems = []
    for opener in ("Visit Report", "Choose the company", "Choose the visitor by name", "Choose the person visited",
                   "Choose a free visit card"):
        problems += check_dialog(app, frame, controls[opener], opener, timeout)
    if problems:
        raise Failure("focusable controls shown without an accessible name:\n  " + "\n  ".join(problems))
    if not has(controls["Visits"], pyatspi.STATE_SENSITIVE):
        raise Failure("leaving the pickers with \"Cancel\" put the visit in the edited state")

    name_field.queryEditableText().setTextContents(visitor)
    wait_for(f"the name field to read \"{visitor}\"",
             lambda: name_field.queryText().getText(0, -1) == visitor, timeout)
    # An edit disables the grid until "Update" or "Undo".
    wait_for("the edited state (the grid disabled while the visit is edited)",
             lambda: not has(controls["Visits"], pyatspi.STATE_SENSITIVE), timeout)

    press(controls["Update"], "\"Update\"")
    wait_for("the end of the edit after \"Update\" (the grid enabled again)",
             lambda: has(controls["Visits"], pyatspi.STATE_SENSITIVE), timeout)
    others = dialogs_of(app, frame)
    if others:
        raise Failure("a window opened after \"Update\":\n  " + "\n  ".join(others))
    name_column = next((c for c in range(grid.nColumns)
                        if grid.getColumnHeader(c) is not None and grid.getColumnHeader(c).name == "Name"), None)
    if name_column is None:
        raise Failure("the grid has no column headed \"Name\"")
    shown_name = grid.getAccessibleAt(rows_before, name_column).name
    if shown_name != visitor:
        raise Failure(f"after \"Update\" the added visit's row reads \"{shown_name}\" as its name, not \"{visitor}\"")
    say("\"Update\" saved the edit, and the grid's row reads the new name")

    # The other pages, reached through the bottom bar as a receptionist reaches them.
    for button, roles, landmark in (("Settings", (pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE), "User Groups"),
                                    ("Configuration", BUTTON_ROLES, "Try Biostar2 local API Login ")):
        opener = wait_for(f"the bottom bar's \"{button}\" button", lambda: find_control(frame, BUTTON_ROLES, button),
                          timeout)
        press(opener, f"\"{button}\"")
        wait_for(f"the page that \"{button}\" shows (a {role_names(roles)} named \"{landmark}\")",
                 lambda: find_control(frame, roles, landmark), timeout)
        unnamed = unnamed_focusable(frame)
        if unnamed:
            raise Failure(f"focusable controls shown without an accessible name on the page that \"{button}\" shows:\n  "
                          + "\n  ".join(unnamed))
        say(f"every focusable control shown on the page that \"{button}\" shows has an accessible name")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--visitor", required=True)
    parser.add_argument("--timeout", type=float, default=15.0)
    args = parser.parse_args()
    try:
        run(args.pid, args.visitor, args.timeout)
    except (Failure, GLib.GError) as e:
        print(f"FAILED: {e}", file=sys.stderr)
        try:
            app = find_app(args.pid)
            if app is not None:
                for line in dialogs_of(app, None):
                    print(f"  window shown: {line}", file=sys.stderr)
        except Exception:
            pass
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
