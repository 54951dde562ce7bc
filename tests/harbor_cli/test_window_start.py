"""Starts of QM Harbor's window where no display can be reached. (Every other test of this
folder runs the command-line mode without a display.)"""

import os
import unittest

from harbor_fixture import HarborCase, WINDOWS


def display_answers(number):
    """Whether an X server of this machine listens as display :number (socket file or abstract)."""
    name = "/tmp/.X11-unix/X%d" % number
    if os.path.exists(name):
        return True
    try:
        with open("/proc/net/unix", encoding="utf-8", errors="replace") as f:
            return any(line.rstrip().endswith(name) for line in f)
    except OSError:
        return False


def unused_display():
    number = 7000
    while display_answers(number):
        number += 1
    return ":%d" % number


@unittest.skipIf(WINDOWS, "a Windows program's window does not depend on an X display")
class NoDisplay(HarborCase):
    def test_a_window_start_without_a_display_says_so_and_fails_leaving_nothing(self):
        cases = [("an unreachable display", [], {"DISPLAY": unused_display()}),
                 ("in the background", ["--background"], {"DISPLAY": unused_display()})]
        # Without DISPLAY the framework tries ":0", which may be a real screen on this machine.
        if not display_answers(0):
            cases.append(("DISPLAY unset", [], {}))
        for name, args, extra in cases:
            with self.subTest(name):
                run = self.harbor(*args, env=extra)
                self.assertGreater(run.code, 0, run)
                self.assertIn("display", run.stderr.lower(), run)
                self.assertEqual(run.stdout, "", run)
                # Nothing of a window start was begun: no login item, no instance lock.
                self.assertIsNone(self.login_item(), run)
                self.assertEqual(list(self.files_under(os.path.join(self.home, ".config"))), [], run)


if __name__ == "__main__":
    unittest.main()
