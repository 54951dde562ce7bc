#!/usr/bin/env python3
"""Measures QM Harbor's window under a private display (run through scripts/bench-harbor-window.sh):
the time from starting the program to its first mapped and first painted window, the CPU it uses
while idle with the window shown and hidden, and the memory of a running copy with its window open.

The idle CPU has a baseline measured over the same seconds beside it: the framework's floor, an
empty window with a notification-area icon (qm-window-floor), shown and hidden the same way, and
the same with only the window or only the icon, which shows what one more window peer costs. The
ratio to it is what QM Harbor adds; wake-ups (context switches of all threads) a second are counted
too, as they do not depend on the machine's load.

Every run starts in a fresh HOME against the server stand-in, with the tray-host stand-in present.
Prints one line per figure; with --json FILE also writes them as JSON."""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "harbor_window"))
import xdisplay  # noqa: E402

SIDEBAR = (0xF6, 0xF5, 0xF2)
TICKS = os.sysconf("SC_CLK_TCK")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()


def geometry(window):
    info = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, text=True).stdout
    v = {k: int(n) for k, n in re.findall(r"(Absolute upper-left [XY]|Width|Height|Map State: IsViewable)?:\s+(-?\d+)", info) if k}
    return v["Absolute upper-left X"], v["Absolute upper-left Y"], v["Width"], v["Height"], "IsViewable" in info


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def wake_ups(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                total += sum(int(n) for n in re.findall(r"ctxt_switches:\s+(\d+)", f.read()))
        except FileNotFoundError:
            pass
    return total


def usage(pid):
    return cpu_seconds(pid), wake_ups(pid)


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


class Session:
    def __init__(self, program, server_url, title="QM Harbor", arguments=()):
        self.title = title.split() if title else None
        self.root = tempfile.mkdtemp(prefix="qm-harbor-bench-")
        home, tmp = os.path.join(self.root, "home"), os.path.join(self.root, "tmp")
        os.makedirs(home)
        os.makedirs(tmp)
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "notify-send"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(bin_dir, "notify-send"), 0o755)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and not k.lower().endswith("_proxy")}
        env.update({"HOME": home, "TMPDIR": tmp, "QM_HARBOR_SERVER": server_url, "PATH": bin_dir + ":" + env["PATH"]})
        self.started = time.monotonic()
        self.process = subprocess.Popen([program, *arguments], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def window(self):
        if not self.title:
            return -1  # a program with no window of its own
        for w in xdotool("search", "--onlyvisible", "--pid", str(self.process.pid)):
            if xdotool("getwindowname", w) == self.title:
                return int(w)
        return None

    def stop(self):
        self.process.kill()
        self.process.wait()


def wait_for(condition, limit=20.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.002)
    raise RuntimeError("timed out")


def first_window_times(program, url, display):
    session = Session(program, url)
    try:
        window = wait_for(session.window)
        mapped = time.monotonic() - session.started
        x, y, w, h, _ = geometry(window)

        def painted():
            rows = display.grab(x + 100, y + 300, 1, 1)
            return xdisplay.pixel(rows, 0, 0) == SIDEBAR

        wait_for(painted)
        return mapped, time.monotonic() - session.started
    finally:
        session.stop()


def hide_harbor(display, session, window):
    # The first close brings up a hint; answering it hides the window.
    display.request_close(window)
    hint = wait_for(lambda: [w for w in xdotool("search", "--onlyvisible", "--name", "QM Harbor keeps running")])
    xdotool("windowfocus", hint[0])
    xdotool("key", "Return")
    wait_for(lambda: not geometry(window)[4])


def hide_floor(display, session, window):
    display.request_close(window)
    wait_for(lambda: not geometry(window)[4])


def idle_figures(sessions, display, seconds):
    """Each session is (name, Session, hide); all sit idle over the same seconds, shown, then hidden.
    Returns {name: {"shown": (cpu share, wake-ups/s), "hidden": ...}} and each one's memory."""

    def measure():
        before = {name: usage(s.process.pid) for name, s, _ in sessions}
        time.sleep(seconds)
        after = {name: usage(s.process.pid) for name, s, _ in sessions}
        return {name: ((after[name][0] - before[name][0]) / seconds, (after[name][1] - before[name][1]) / seconds)
                for name in after}

    windows = {name: wait_for(s.window) for name, s, _ in sessions}
    time.sleep(3.0)  # the start-up refresh and first paints are over
    rss = {name: rss_kib(s.process.pid) for name, s, _ in sessions}
    shown = measure()
    for name, session, hide in sessions:
        if hide:
            hide(display, session, windows[name])
    time.sleep(1.0)
    hidden = measure()
    return {name: {"shown": shown[name], "hidden": hidden[name]} for name in shown}, rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("floor", help="the framework-floor program (qm-window-floor)")
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--idle-seconds", type=float, default=20.0)
    parser.add_argument("--json")
    args = parser.parse_args()

    with open(os.path.join(ROOT, "tools", "server", "scenarios", "demo.json")) as f:
        scenario = json.load(f)
    work = tempfile.mkdtemp(prefix="qm-harbor-bench-server-")
    scenario_file = os.path.join(work, "scenario.json")
    with open(scenario_file, "w") as f:
        json.dump(scenario, f)
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "server", "qm_server.py"), "--scenario",
                               scenario_file, "--idle-timeout", "600", "--max-requests", "1000"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    url = "http://127.0.0.1:%s" % server.stdout.readline().split()[1]
    tray = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "trayhost", "tray_host.py")],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    tray.stdout.readline()
    display = xdisplay.Display()
    try:
        times = [first_window_times(args.program, url, display) for _ in range(args.starts)]
        mapped = sorted(t[0] * 1000 for t in times)
        painted = sorted(t[1] * 1000 for t in times)
        sessions = [("harbor", Session(args.program, url), hide_harbor),
                    ("floor", Session(args.floor, url, "Window floor"), hide_floor),
                    ("floor_window_only", Session(args.floor, url, "Window floor", ["--no-icon"]), hide_floor),
                    ("floor_icon_only", Session(args.floor, url, None, ["--no-window"]), None)]
        try:
            idle, rss = idle_figures(sessions, display, args.idle_seconds)
        finally:
            for _, session, _ in sessions:
                session.stop()
    finally:
        tray.kill()
        server.kill()
    figures = {
        "starts": args.starts,
        "start_to_mapped_ms_median": mapped[len(mapped) // 2],
        "start_to_first_paint_ms_median": painted[len(painted) // 2],
        "start_to_first_paint_ms_max": painted[-1],
        "rss_mib_window_open": rss["harbor"] / 1024.0,
    }
    for name, states in idle.items():
        for state, (cpu, wakes) in states.items():
            figures["idle_cpu_percent_%s_%s" % (state, name)] = cpu * 100
            figures["idle_wake_ups_per_s_%s_%s" % (state, name)] = wakes
    for state in ("shown", "hidden"):
        floor = idle["floor"][state]
        harbor = idle["harbor"][state]
        figures["idle_cpu_ratio_%s" % state] = harbor[0] / floor[0] if floor[0] > 0 else float("inf")
        figures["idle_wake_up_ratio_%s" % state] = harbor[1] / floor[1] if floor[1] > 0 else float("inf")
    print("start to mapped window:       median %6.0f ms over %d starts" % (figures["start_to_mapped_ms_median"], args.starts))
    print("start to first painted window: median %6.0f ms, slowest %6.0f ms" % (figures["start_to_first_paint_ms_median"],
                                                                             figures["start_to_first_paint_ms_max"]))
    print("idle over %.0f s, side by side (%% of one core, wake-ups a second):" % args.idle_seconds)
    for state in ("shown", "hidden"):
        line = "  window %-6s" % state
        for name in ("harbor", "floor", "floor_window_only", "floor_icon_only"):
            cpu, wakes = idle[name][state]
            line += "  %s %5.2f %% %5.0f/s" % (name, cpu * 100, wakes)
        print(line)
        print("    QM Harbor / floor: CPU %.2fx, wake-ups %.2fx" % (figures["idle_cpu_ratio_%s" % state],
                                                                  figures["idle_wake_up_ratio_%s" % state]))
    print("resident memory with the window open: %.1f MiB" % figures["rss_mib_window_open"])
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=2)


if __name__ == "__main__":
    main()
