#!/usr/bin/python3
"""Prints the text fields of a running program's window as a screen reader
reads them over AT-SPI: one line each, "NAME<TAB>TEXT" (line breaks in a text
as \\n), in the window's order. Waits up to SECONDS for the program to show
at least one field.

Usage: read_fields.py PROGRAM_NAME SECONDS
"""
import sys
import time

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPERTIES = "org.freedesktop.DBus.Properties"


def accessibility_bus():
    address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
    return dbus.bus.BusConnection(address)


def fields(bus, program):
    found = []

    def walk(name, path):
        node = bus.get_object(name, path, introspect=False)
        role = node.GetRoleName(dbus_interface=ACCESSIBLE)
        if role in ("text", "password text"):
            label = node.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES)
            text = node.GetText(0, -1, dbus_interface="org.a11y.atspi.Text")
            found.append((str(label), str(text)))
            return
        for child in node.GetChildren(dbus_interface=ACCESSIBLE):
            walk(*child)

    root = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", introspect=False)
    for name, path in root.GetChildren(dbus_interface=ACCESSIBLE):
        application = bus.get_object(name, path, introspect=False)
        if application.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES) == program:
            walk(name, path)
    return found


def main():
    program, seconds = sys.argv[1], float(sys.argv[2])
    bus = accessibility_bus()
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = fields(bus, program)
        except dbus.DBusException:
            found = []  # the program is still registering its window
        if found or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    for label, text in found:
        print(label + "\t" + text.replace("\n", "\\n"))
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
