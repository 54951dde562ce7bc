"""A few X11 requests the window tests need, through ctypes on libX11 (standard library only):
window state and names, the close request a title bar's close button sends, and screen pictures
written as PNG files."""

import ctypes
import ctypes.util
import struct
import zlib

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XDefaultScreen.argtypes = [ctypes.c_void_p]
_x.XRootWindow.restype = ctypes.c_ulong
_x.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XInternAtom.restype = ctypes.c_ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x.XFlush.argtypes = [ctypes.c_void_p]
_x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XGetImage.restype = ctypes.c_void_p
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                         ctypes.c_ulong, ctypes.c_int]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XSetErrorHandler.argtypes = [ctypes.c_void_p]

CLIENT_MESSAGE = 33
Z_PIXMAP = 2


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


class Display:
    def __init__(self):
        self.dpy = _x.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("no X display")
        _x.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))
        self.root = _x.XRootWindow(self.dpy, _x.XDefaultScreen(self.dpy))

    def close(self):
        _x.XCloseDisplay(self.dpy)

    def atom(self, name):
        return _x.XInternAtom(self.dpy, name.encode(), 0)

    def request_close(self, window):
        """What the title bar's close button asks: WM_DELETE_WINDOW through WM_PROTOCOLS."""
        event = _ClientMessage()
        event.type = CLIENT_MESSAGE
        event.window = window
        event.message_type = self.atom("WM_PROTOCOLS")
        event.format = 32
        event.l[0] = self.atom("WM_DELETE_WINDOW")
        _x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        _x.XSync(self.dpy, 0)

    def grab(self, x, y, width, height):
        """The screen's pixels in a rectangle, as rows of (r, g, b) byte triples."""
        pointer = _x.XGetImage(self.dpy, self.root, x, y, width, height, 0xFFFFFFFF, Z_PIXMAP)
        if not pointer:
            raise RuntimeError("XGetImage failed")
        image = ctypes.cast(pointer, ctypes.POINTER(_XImage)).contents
        stride, size = image.bytes_per_line, image.bytes_per_line * height
        raw = ctypes.string_at(image.data, size)
        rows = []
        for row in range(height):
            line = raw[row * stride: row * stride + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(bytes(rgb))
        return rows


def pixel(rows, x, y):
    line = rows[y]
    return tuple(line[3 * x: 3 * x + 3])


def write_png(rows, path):
    height, width = len(rows), len(rows[0]) // 3

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
