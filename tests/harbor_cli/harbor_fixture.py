"""Runs QM Harbor's command-line mode against the server stand-in, each test in its own HOME.

QM_HARBOR_PROGRAM names the program and QM_SERVER_SCRIPT the stand-in; CTest sets both. For the
Windows build QM_HARBOR_EMULATOR names the Wine runner that starts QM Harbor.exe, whose per-user
folders then sit under the test's HOME through QM_USER_FOLDERS, and QM_TEST_CONSOLE the small
Windows program that runs it in a console of its own.
"""

import hashlib
import json
import os
import re
import select
import stat
import subprocess
import sys
import tempfile
import time
import unittest

if os.name == "posix":
    import pty
    import termios

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
PROGRAM = os.environ.get("QM_HARBOR_PROGRAM", "")
SERVER_SCRIPT = os.environ.get("QM_SERVER_SCRIPT", os.path.join(SOURCE_DIR, "tools", "server", "qm_server.py"))
EMULATOR = os.environ.get("QM_HARBOR_EMULATOR", "")
WINDOWS = bool(EMULATOR)
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def windows_path(path):
    """A path of this machine as a program under Wine names it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def program_path():
    """QM Harbor's own path as the program reports it."""
    return windows_path(os.path.realpath(PROGRAM)) if WINDOWS else os.path.realpath(PROGRAM)

TOKEN_PREFIX = "qmt_"
EMAIL = "ana@example.com"
PASSWORD = "correct horse battery"
UNREACHABLE_END = "Check the internet connection and try again."
USAGE = ("usage: --send-code EMAIL signup|reset | --set-password EMAIL CODE | --sign-in EMAIL (password on stdin) |\n"
         "       --sign-out | --account | --downloads | --install qm33|qm11 | --login-item [on|off]\n")
RUN_TIMEOUT = 90
ECHO_OFF_WAIT = 10

# Variables that would move QM Harbor's files, reach a display or route requests through a proxy.
SCRUBBED = ("QM_HARBOR_SERVER", "QM_HARBOR_ACCOUNT", "QM_HARBOR_STATE", "QM_UPDATES_FILE", "QM_SNAPSHOT_ONLINE",
            "QM_SNAPSHOT_MANIFEST", "DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy", "all_proxy",
            "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY")


class Run:
    """One finished run of QM Harbor."""

    def __init__(self, completed):
        self.code = completed.returncode
        self.raw_stdout = completed.stdout.replace(b"\r\n", b"\n") if WINDOWS else completed.stdout
        self.stdout = completed.stdout.decode("utf-8", "replace")
        self.stderr = completed.stderr.decode("utf-8", "replace")
        if WINDOWS:
            # A Windows program's text output ends its lines in CR LF.
            self.stdout = self.stdout.replace("\r\n", "\n")
            self.stderr = self.stderr.replace("\r\n", "\n")
        self.lines = self.stdout.splitlines()

    def __repr__(self):
        return "exit %d\n--- stdout\n%s--- stderr\n%s" % (self.code, self.stdout, self.stderr)


class StandIn:
    """One server stand-in process serving a scenario; stops by itself when idle."""

    def __init__(self, folder, scenario, idle_timeout=60):
        self.scenario_path = os.path.join(folder, "scenario.json")
        self.log_path = os.path.join(folder, "requests.jsonl")
        with open(self.scenario_path, "w", encoding="utf-8") as f:
            json.dump(scenario, f)
        self.process = subprocess.Popen(
            [sys.executable, SERVER_SCRIPT, "--scenario", self.scenario_path, "--log", self.log_path,
             "--idle-timeout", str(idle_timeout), "--max-requests", "200"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.fullmatch(r"PORT (\d+)\n", line)
        if not match:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the server stand-in did not start: %r %s" % (line, self.process.stderr.read()))
        self.port = int(match.group(1))
        self.url = "http://127.0.0.1:%d" % self.port

    def requests(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(timeout=20)
        finally:
            self.process.stdout.close()
            self.process.stderr.close()


class HarborCase(unittest.TestCase):
    """Fresh HOME and TMPDIR per test, XDG_* unset, no proxy, no display."""

    def setUp(self):
        if not PROGRAM or not os.path.isfile(PROGRAM):
            self.fail("QM Harbor is not built: QM_HARBOR_PROGRAM=%r" % PROGRAM)
        self.root = tempfile.mkdtemp(prefix="qm-harbor-cli-")
        self.home = os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.home, 0o700)
        if WINDOWS:
            # QM Harbor.exe keeps its temporary folder among the user's folders.
            self.tmp = os.path.join(self.home, "AppData", "Local", "Temp")
            os.makedirs(self.tmp, 0o700)
        else:
            os.mkdir(self.tmp, 0o700)
        self.server = None
        if os.environ.get("QM_KEEP_TEST_HOME") is None:
            self.addCleanup(self._remove_root)

    def _remove_root(self):
        import shutil
        shutil.rmtree(self.root, ignore_errors=True)

    # --- the stand-in

    def serve(self, scenario):
        folder = os.path.join(self.root, "server-%d" % (len(os.listdir(self.root))))
        os.mkdir(folder)
        self.server = StandIn(folder, scenario)
        self.addCleanup(self.server.stop)
        return self.server

    def requests(self, path=None):
        records = self.server.requests() if self.server else []
        return [r for r in records if path is None or r["path"] == path]

    # --- QM Harbor

    def environment(self, server_url=None, extra=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k not in SCRUBBED}
        env.update({"HOME": self.home, "TMPDIR": self.tmp, "TZ": "UTC", "LANG": "C.UTF-8",
                    "no_proxy": "*", "NO_PROXY": "*"})
        if WINDOWS:
            env["QM_USER_FOLDERS"] = windows_path(self.home)
        if server_url is None and self.server is not None:
            server_url = self.server.url
        if server_url is not None:
            env["QM_HARBOR_SERVER"] = server_url
        env.update(extra or {})
        return env

    def harbor(self, *args, stdin=b"", server_url=None, env=None):
        """Runs QM Harbor with args; stdin is bytes, or a file descriptor to hand over as it is."""
        io = {"stdin": stdin} if isinstance(stdin, int) else {"input": stdin}
        command = [EMULATOR, PROGRAM, *args] if WINDOWS else [PROGRAM, *args]
        completed = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.root,
                                   env=self.environment(server_url, env), timeout=RUN_TIMEOUT, **io)
        return Run(completed)

    def harbor_at_console(self, *args, typed):
        """Runs QM Harbor in a terminal (a Windows console there) and types a line into it once it
        reads; stdout is everything the terminal showed, the typing included when it was echoed."""
        if WINDOWS:
            return self._harbor_in_windows_console(args, typed)
        master, slave = pty.openpty()
        process = subprocess.Popen([PROGRAM, *args], stdin=slave, stdout=slave, stderr=slave, cwd=self.root,
                                   env=self.environment(), start_new_session=True)
        os.close(slave)
        # A terminal echoes what arrives while its echo is on, whoever reads it later: type once
        # the program has turned it off, or after a bounded wait when it never does.
        deadline = time.monotonic() + ECHO_OFF_WAIT
        while termios.tcgetattr(master)[3] & termios.ECHO and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        os.write(master, (typed + "\n").encode("utf-8"))
        shown = b""
        deadline = time.monotonic() + RUN_TIMEOUT
        while time.monotonic() < deadline:
            if not select.select([master], [], [], 0.1)[0]:
                continue
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the program has ended and closed the terminal
                break
            if not chunk:
                break
            shown += chunk
        code = process.wait(timeout=RUN_TIMEOUT)
        os.close(master)
        return Run(subprocess.CompletedProcess(args, code, shown.replace(b"\r\n", b"\n"), b""))

    def _harbor_in_windows_console(self, args, typed):
        console = os.environ.get("QM_TEST_CONSOLE", "")
        if not console or not os.environ.get("DISPLAY"):
            self.skipTest("needs the console helper and the Windows suite's display (Wine's console is a window)")
        command_line = " ".join('"%s"' % a for a in [windows_path(os.path.realpath(PROGRAM)), *args])
        completed = subprocess.run([EMULATOR, console, typed, command_line], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=self.root, timeout=RUN_TIMEOUT,
                                   env=self.environment(extra={"DISPLAY": os.environ["DISPLAY"]}))
        return Run(completed)

    # --- files QM Harbor writes

    @property
    def config_folder(self):
        return os.path.join(self.home, "AppData", "Roaming") if WINDOWS else os.path.join(self.home, ".config")

    @property
    def vst3_folder(self):
        return os.path.join(self.home, "Common Files", "VST3") if WINDOWS else os.path.join(self.home, ".vst3")

    @property
    def account_file(self):
        return os.path.join(self.config_folder, "Quillmere", "Harbor", "account.json")

    @property
    def settings_file(self):
        return os.path.join(self.config_folder, "Quillmere", "Harbor", "settings.json")

    def login_item(self):
        """The start-at-login command: the Run value on Windows, the Exec line of the desktop
        entry here; None when there is none."""
        if WINDOWS:
            query = subprocess.run([EMULATOR, "reg", "query", RUN_KEY, "/v", "QM Harbor"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
            self.last_query = query
            for line in query.stdout.decode("utf-8", "replace").splitlines():
                if line.strip().startswith("QM Harbor") and "REG_SZ" in line:
                    return line.split("REG_SZ", 1)[1].strip()
            return None
        if not os.path.isfile(self.autostart_file):
            return None
        with open(self.autostart_file, encoding="utf-8") as f:
            entry = f.read().splitlines()
        self.assertIn("[Desktop Entry]", entry)
        (exec_line,) = [line for line in entry if line.startswith("Exec=")]
        return exec_line[len("Exec="):]

    def assertOwnerOnly(self, path, mode):
        """Exactly mode here. Under Wine the file's access list becomes its Unix mode, and an entry
        for the user alone also opens the user's own group: there, no access for others."""
        actual = stat.S_IMODE(os.stat(path).st_mode)
        if WINDOWS:
            self.assertEqual(actual & 0o007, 0, "%s has mode %o" % (path, actual))
        else:
            self.assertEqual(actual, mode, path)

    @property
    def autostart_file(self):
        return os.path.join(self.home, ".config", "autostart", "QM Harbor.desktop")

    def write_account(self, email=EMAIL, token=TOKEN_PREFIX + "0123456789abcdef"):
        os.makedirs(os.path.dirname(self.account_file), exist_ok=True)
        with open(self.account_file, "w", encoding="utf-8") as f:
            json.dump({"email": email, "token": token}, f)

    def download_folders(self):
        return sorted(name for name in os.listdir(self.tmp) if name.startswith("qmharbor-"))

    def files_under(self, *folders):
        for folder in folders:
            for base, _, names in os.walk(folder):
                for name in names:
                    yield os.path.join(base, name)

    def assertNoFileHolds(self, secret, *folders):
        needle = secret.encode("utf-8")
        for path in self.files_under(*folders):
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                self.assertNotIn(needle, f.read(), "%s holds the secret" % path)

    def assertUsage(self, run):
        self.assertEqual((run.code, run.stdout), (2, USAGE), run)

    def wait_for_file(self, path, limit_seconds=20):
        """Polls for a file a detached process writes; bounded, so a fault ends the test."""
        deadline = time.monotonic() + limit_seconds
        while time.monotonic() < deadline:
            if os.path.exists(path):
                return True
            time.sleep(0.05)
        return os.path.exists(path)


def sha256_hex(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()
