"""QM Harbor's real window under a private X display (scripts/with-display.sh) with the tray-host
stand-in and the server stand-in, each test in its own HOME. Every wait is a bounded poll.

For the Windows build (QM_HARBOR_EMULATOR names the Wine runner) QM Harbor.exe runs in the Windows
suite's display; Wine gives its windows X windows of their own, marked with the process id, and
shows notification-area icons in its own tray window, which stands in for the tray host."""

import json
import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harbor_cli"))

import harbor_fixture  # noqa: E402
import xdisplay  # noqa: E402

TRAY_HOST = os.path.join(harbor_fixture.SOURCE_DIR, "tools", "trayhost", "tray_host.py")
DEMO_SCENARIO = os.path.join(harbor_fixture.SOURCE_DIR, "tools", "server", "scenarios", "demo.json")
SHOTS = os.environ.get("QM_WINDOW_SHOTS")
HINT_TITLE = "QM Harbor keeps running"
SIDEBAR = (0xF6, 0xF5, 0xF2)
WINDOWS = harbor_fixture.WINDOWS
WINE_TRAY_TITLE = "Wine System Tray"
WINE_TRAY_SLOT = 20  # Wine's tray lays its icons out left to right in square slots of this size
ACCENT = (0xE3, 0xA3, 0x44)


def poll(condition, limit_seconds=15.0, step=0.05):
    deadline = time.monotonic() + limit_seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def xdotool(*args):
    done = subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=20)
    return done.stdout.split()


class Copy:
    """One running QM Harbor process."""

    def __init__(self, case, args):
        self.case = case
        self.started = time.monotonic()
        command = [harbor_fixture.EMULATOR] if WINDOWS else []
        self.process = subprocess.Popen([*command, harbor_fixture.PROGRAM, *args], cwd=case.root, env=case.window_environment(),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        case.addCleanup(self.stop)

    @property
    def pid(self):
        return self.process.pid

    def windows(self, visible=True):
        return [int(w) for w in xdotool("search", *(["--onlyvisible"] if visible else []), "--pid", str(self.pid))]

    def main_window(self, visible=True):
        """The window titled "QM Harbor" (the icon's window has no title)."""
        for window in self.windows(visible):
            if xdotool("getwindowname", str(window)) == ["QM", "Harbor"]:
                return window
        return None

    def named_window(self, title):
        for window in self.windows():
            if " ".join(xdotool("getwindowname", str(window))) == title:
                return window
        return None

    def wait_exit(self, limit_seconds=15):
        try:
            return self.process.wait(timeout=limit_seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()


class WindowCase(harbor_fixture.HarborCase):
    def setUp(self):
        super().setUp()
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs a display: run through scripts/with-display.sh")
        self.display = xdisplay.Display()
        self.addCleanup(self.display.close)
        if WINDOWS:
            # The Run key belongs to the whole Wine prefix, not to this test's HOME: the value a
            # window start writes goes again once the copies have stopped.
            self.addCleanup(self.remove_run_value)
        else:
            self.start_tray_host()
        with open(DEMO_SCENARIO, encoding="utf-8") as f:
            self.serve(json.load(f))
        # A recording notify-send first on PATH: announcements are recorded, never shown.
        self.bin = os.path.join(self.root, "bin")
        self.notices = os.path.join(self.root, "notices.txt")
        os.mkdir(self.bin)
        stand_in = os.path.join(self.bin, "notify-send")
        with open(stand_in, "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\nprintf "%%s|" "$@" >> "%s"\necho >> "%s"\n' % (self.notices, self.notices))
        os.chmod(stand_in, 0o755)

    def remove_run_value(self):
        subprocess.run([harbor_fixture.EMULATOR, "reg", "delete", harbor_fixture.RUN_KEY, "/v", "QM Harbor", "/f"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=harbor_fixture.RUN_TIMEOUT)

    def start_tray_host(self):
        self.tray_log = os.path.join(self.root, "tray.jsonl")
        self.tray = subprocess.Popen([sys.executable, TRAY_HOST, "--log", self.tray_log], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self._stop_tray)
        ready = self.tray.stdout.readline()
        self.assertRegex(ready, r"^READY 0x[0-9a-f]+\n$", self.tray.stderr.read() if not ready else ready)

    def _stop_tray(self):
        self.tray.kill()
        self.tray.wait(timeout=10)
        self.tray.stdout.close()
        self.tray.stderr.close()

    def window_environment(self):
        env = self.environment()
        env["DISPLAY"] = os.environ["DISPLAY"]
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "")
        env.pop("XDG_RUNTIME_DIR", None)
        return env

    def start(self, *args):
        return Copy(self, args)

    def recorded_notices(self):
        if not os.path.exists(self.notices):
            return []
        with open(self.notices, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def docked(self, pid):
        """The tray host's records of the icons a copy docked (Linux)."""
        if not os.path.exists(self.tray_log):
            return []
        with open(self.tray_log, encoding="utf-8") as f:
            records = [json.loads(line) for line in f if line.strip()]
        return [r for r in records if r.get("event") == "docked" and r.get("pid") == pid]

    def is_mapped(self, window):
        info = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, timeout=10).stdout
        return "IsViewable" in info

    def geometry(self, window):
        info = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, text=True, timeout=10).stdout
        values = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])

    def window_pixels(self, window):
        return self.display.grab(*self.geometry(window))

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            xdisplay.write_png(self.display.grab(0, 0, 1920, 1200), os.path.join(SHOTS, name + ".png"))

    def wine_tray(self):
        """Wine's notification-area window, when it is shown (it shows while it holds an icon)."""
        for window in xdotool("search", "--onlyvisible", "--name", WINE_TRAY_TITLE):
            if self.is_mapped(int(window)):
                return int(window)
        return None

    def wine_tray_icons(self):
        """How many of Wine's tray slots draw QM Harbor's star (in its tint, badge or not)."""
        tray = self.wine_tray()
        if tray is None:
            return 0
        rows = self.window_pixels(tray)
        width = len(rows[0]) // 3
        return sum(1 for left in range(0, width - WINE_TRAY_SLOT + 1, WINE_TRAY_SLOT)
                   if any(xdisplay.pixel(rows, x, y) == ACCENT
                          for x in range(left, left + WINE_TRAY_SLOT) for y in range(len(rows))))

    def icon_shown(self, copy):
        """The copy's icon is in the notification area: docked by the tray host, or drawn in Wine's
        tray (which holds only QM Harbor's icons while these tests hold the display)."""
        if WINDOWS:
            return self.wine_tray_icons() >= 1
        return bool(self.docked(copy.pid))

    def click_icon(self, copy, button=1):
        if WINDOWS:
            x, y, _, _ = self.geometry(self.wine_tray())
            xdotool("mousemove", str(x + WINE_TRAY_SLOT // 2), str(y + WINE_TRAY_SLOT // 2), "click", str(button))
            return
        record = self.docked(copy.pid)[-1]
        strip_top = 1200 - (record["size"] + 8)
        x, y = record["x"] + record["size"] // 2, strip_top + record["y"] + record["size"] // 2
        xdotool("mousemove", str(x), str(y), "click", str(button))

    def close_window(self, window):
        self.display.request_close(window)
