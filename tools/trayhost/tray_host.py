#!/usr/bin/env python3
"""A small notification-area host for X11 displays without a desktop, for tests and run.sh.

Owns the _NET_SYSTEM_TRAY_S<screen> selection, announces itself to the root window, answers
SYSTEM_TRAY_REQUEST_DOCK by reparenting the icon window into a visible strip at the bottom left
of the screen and mapping it, and logs every docked and undocked window as one JSON line
(window id, process id, position in the strip). The first stdout line is "READY <strip id>".

Python 3 standard library only (ctypes on libX11).

    python3 tools/trayhost/tray_host.py [--log FILE] [--icon-size 36] [--slots 8]
"""

import argparse
import ctypes
import ctypes.util
import json
import sys

CURRENT_TIME = 0
CLIENT_MESSAGE = 33
DESTROY_NOTIFY = 17
REPARENT_NOTIFY = 21
STRUCTURE_NOTIFY_MASK = 1 << 17
EXPOSURE_MASK = 1 << 15
CW_BACK_PIXEL = 1 << 1
CW_OVERRIDE_REDIRECT = 1 << 9
INPUT_OUTPUT = 1
XA_CARDINAL = 6
PROP_MODE_REPLACE = 0
SYSTEM_TRAY_REQUEST_DOCK = 0
XEMBED_EMBEDDED_NOTIFY = 0

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XAnyWindowEvent(ctypes.Structure):
    # The common start of DestroyNotify and ReparentNotify: the listening window, then the subject.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", Window), ("window", Window), ("parent", Window)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent), ("xwindow", XAnyWindowEvent),
                ("pad", ctypes.c_long * 24)]


class XSetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


def load_xlib():
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    x = ctypes.CDLL(name)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x.XRootWindow.restype = Window
    x.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
    for f in ("XDisplayWidth", "XDisplayHeight"):
        getattr(x, f).argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XInternAtom.restype = Atom
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XCreateWindow.restype = Window
    x.XCreateWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p, ctypes.c_ulong,
                                ctypes.POINTER(XSetWindowAttributes)]
    x.XStoreName.argtypes = [ctypes.c_void_p, Window, ctypes.c_char_p]
    x.XMapRaised.argtypes = [ctypes.c_void_p, Window]
    x.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
    x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, Atom, Window, ctypes.c_ulong]
    x.XGetSelectionOwner.restype = Window
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, Atom]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, Window, Atom, Atom, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_void_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XReparentWindow.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int]
    x.XResizeWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_uint, ctypes.c_uint]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                     Atom, ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    return x


class TrayHost:
    def __init__(self, log_path, icon_size, slots):
        self.x = load_xlib()
        self.log_file = open(log_path, "a", encoding="utf-8") if log_path else None
        self.icon_size = icon_size
        self.slots = [None] * slots
        self.taken = {}
        self.dpy = self.x.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("tray_host: cannot open the display")
        # A vanished icon window must not end the host: log X errors and carry on.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))
        self.error_handler = handler_type(self.on_x_error)
        self.x.XSetErrorHandler(self.error_handler)

        self.screen = self.x.XDefaultScreen(self.dpy)
        self.root = self.x.XRootWindow(self.dpy, self.screen)
        atom = lambda name: self.x.XInternAtom(self.dpy, name.encode(), 0)
        self.selection = atom("_NET_SYSTEM_TRAY_S%d" % self.screen)
        self.opcode = atom("_NET_SYSTEM_TRAY_OPCODE")
        self.manager = atom("MANAGER")
        self.xembed = atom("_XEMBED")
        self.pid_atom = atom("_NET_WM_PID")
        self.orientation = atom("_NET_SYSTEM_TRAY_ORIENTATION")
        self.strip = self.make_strip()

    def make_strip(self):
        width = self.icon_size * len(self.slots) + 8
        height = self.icon_size + 8
        attributes = XSetWindowAttributes()
        attributes.background_pixel = 0x3a3b40
        attributes.override_redirect = 1
        y = self.x.XDisplayHeight(self.dpy, self.screen) - height
        strip = self.x.XCreateWindow(self.dpy, self.root, 0, y, width, height, 0, 0, INPUT_OUTPUT, None,
                                     CW_BACK_PIXEL | CW_OVERRIDE_REDIRECT, ctypes.byref(attributes))
        self.x.XStoreName(self.dpy, strip, b"tray host")
        self.x.XSelectInput(self.dpy, strip, STRUCTURE_NOTIFY_MASK | EXPOSURE_MASK)
        horizontal = ctypes.c_long(0)
        self.x.XChangeProperty(self.dpy, strip, self.orientation, XA_CARDINAL, 32, PROP_MODE_REPLACE,
                               ctypes.byref(horizontal), 1)
        self.x.XMapRaised(self.dpy, strip)
        return strip

    def on_x_error(self, _display, error):
        self.log({"event": "x-error", "code": error.contents.error_code,
                  "request": error.contents.request_code, "resource": hex(error.contents.resourceid)})
        return 0

    def log(self, record):
        line = json.dumps(record)
        print(line, flush=True)
        if self.log_file:
            self.log_file.write(line + "\n")
            self.log_file.flush()

    def take_selection(self):
        self.x.XSetSelectionOwner(self.dpy, self.selection, self.strip, CURRENT_TIME)
        if self.x.XGetSelectionOwner(self.dpy, self.selection) != self.strip:
            sys.exit("tray_host: another program owns the notification area")
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = self.root
        event.xclient.message_type = self.manager
        event.xclient.format = 32
        event.xclient.l[:] = [CURRENT_TIME, self.selection, self.strip, 0, 0]
        self.x.XSendEvent(self.dpy, self.root, 0, STRUCTURE_NOTIFY_MASK, ctypes.byref(event))
        self.x.XSync(self.dpy, 0)
        print("READY %s" % hex(self.strip), flush=True)

    def window_pid(self, window):
        actual_type, actual_format = Atom(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self.x.XGetWindowProperty(self.dpy, window, self.pid_atom, 0, 1, 0, XA_CARDINAL,
                                           ctypes.byref(actual_type), ctypes.byref(actual_format),
                                           ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        pid = None
        if status == 0 and data.value:
            if count.value == 1 and actual_format.value == 32:
                pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0]
            self.x.XFree(data)
        return pid

    def dock(self, window, why="request"):
        again = window in self.slots
        if not again and None not in self.slots:
            self.log({"event": "full", "window": hex(window)})
            return
        slot = self.slots.index(window) if again else self.slots.index(None)
        self.slots[slot] = window
        x, y = 4 + slot * self.icon_size, 4
        self.x.XSelectInput(self.dpy, window, STRUCTURE_NOTIFY_MASK)
        self.x.XReparentWindow(self.dpy, window, self.strip, x, y)
        self.x.XResizeWindow(self.dpy, window, self.icon_size, self.icon_size)
        self.x.XMapRaised(self.dpy, window)
        notify = XEvent()
        notify.xclient.type = CLIENT_MESSAGE
        notify.xclient.window = window
        notify.xclient.message_type = self.xembed
        notify.xclient.format = 32
        notify.xclient.l[:] = [CURRENT_TIME, XEMBED_EMBEDDED_NOTIFY, 0, self.strip, 0]
        self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(notify))
        self.x.XSync(self.dpy, 0)
        self.log({"event": "docked", "window": hex(window), "pid": self.window_pid(window), "slot": slot,
                  "x": x, "y": y, "size": self.icon_size, "again": again, "why": why})

    def take_back(self, window):
        # An icon that maps itself before the dock request is served gets framed by the window
        # manager, which then reparents it away from the strip: fetch it back a few times.
        if window not in self.slots:
            return
        self.taken[window] = self.taken.get(window, 0) + 1
        if self.taken[window] <= 5:
            self.dock(window, "taken back")
        else:
            self.undock(window, "taken away")

    def undock(self, window, why):
        if window in self.slots:
            slot = self.slots.index(window)
            self.slots[slot] = None
            self.log({"event": "undocked", "window": hex(window), "slot": slot, "why": why})

    def run(self):
        self.take_selection()
        event = XEvent()
        while True:
            self.x.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == CLIENT_MESSAGE and event.xclient.message_type == self.opcode:
                if event.xclient.l[1] == SYSTEM_TRAY_REQUEST_DOCK:
                    self.dock(event.xclient.l[2] & 0xFFFFFFFF)
            elif event.type == DESTROY_NOTIFY:
                self.undock(event.xwindow.window, "destroyed")
            elif event.type == REPARENT_NOTIFY and event.xwindow.parent != self.strip:
                self.take_back(event.xwindow.window)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", help="append one JSON line per docked or undocked window")
    parser.add_argument("--icon-size", type=int, default=36)
    parser.add_argument("--slots", type=int, default=8)
    arguments = parser.parse_args()
    TrayHost(arguments.log, arguments.icon_size, arguments.slots).run()


if __name__ == "__main__":
    main()
