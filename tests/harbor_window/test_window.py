"""QM Harbor's window, notification-area icon and single instance, as a user meets them."""

import os
import time
import unittest

from window_fixture import HINT_TITLE, SIDEBAR, WINDOWS, WindowCase, poll, xdotool
import xdisplay


class Window(WindowCase):
    def test_opens_on_the_plug_ins_page_and_docks_its_icon(self):
        copy = self.start()
        window = poll(copy.main_window)
        self.assertIsNotNone(window, "no window")
        self.assertTrue(poll(lambda: self.icon_shown(copy)), "the icon did not dock")
        x, y, w, h = self.geometry(window)
        self.assertEqual((w, h), (1120, 740))
        # Painted: the sidebar band, and the Plug-ins page below the header (not a blank window).
        self.assertTrue(poll(lambda: xdisplay.pixel(self.window_pixels(window), 100, 300) == SIDEBAR))
        self.shot("window-plug-ins")
        self.assertIsNone(copy.process.poll())
        # A first start without a settings file takes "open at login" as on and writes the entry.
        self.assertIn("--background", self.login_item() or "")

    @unittest.skipIf(WINDOWS, "on Windows the announcement is the icon's balloon, drawn by Wine's tray")
    def test_announces_a_new_version_once_as_a_desktop_notification(self):
        first = self.start("--background")
        expected = "--app-name=QM Harbor|--|QM Harbor 1.0.2 is available|Open QM Harbor to update.|"
        self.assertTrue(poll(lambda: self.recorded_notices()), "no notification")
        self.assertEqual(self.recorded_notices(), [expected])
        first.stop()
        again = self.start("--background")
        self.assertTrue(poll(lambda: len(self.requests("/v1/downloads/manifest.qmm")) == 2), "its start-up refresh")
        time.sleep(0.5)  # the fetch's completion, which would announce, follows the request
        self.assertEqual(self.recorded_notices(), [expected], "announced before, so not again")

    def test_background_start_shows_only_the_icon(self):
        copy = self.start("--background")
        self.assertTrue(poll(lambda: self.icon_shown(copy)), "the icon did not dock")
        time.sleep(0.5)  # long enough for a window that would wrongly appear
        self.assertIsNone(copy.main_window())
        self.assertIsNotNone(copy.main_window(visible=False), "the window exists, hidden")
        self.shot("window-background")


class CloseAndHandOver(WindowCase):
    def test_close_hint_hand_over_background_hand_over_and_quit_from_the_icon(self):
        first = self.start()
        window = poll(first.main_window)
        self.assertIsNotNone(window)
        self.assertTrue(poll(lambda: self.icon_shown(first)))

        # The first close shows the hint and keeps the window until the hint is answered.
        self.close_window(window)
        hint = poll(lambda: first.named_window(HINT_TITLE))
        self.assertIsNotNone(hint, "no hint")
        self.assertTrue(self.is_mapped(window))
        self.shot("window-close-hint")
        xdotool("windowfocus", str(hint))
        xdotool("key", "Return")
        self.assertTrue(poll(lambda: not self.is_mapped(window)), "hidden after the hint")

        # A plain second start hands over, ends with 0 and brings the window back.
        second = self.start()
        self.assertEqual(second.wait_exit(), 0, second.process.stderr.read())
        self.assertTrue(poll(lambda: self.is_mapped(window)), "brought forward")

        # Later closes hide at once.
        self.close_window(window)
        self.assertTrue(poll(lambda: not self.is_mapped(window)))
        self.assertIsNone(first.named_window(HINT_TITLE))

        # A second start with --background ends with 0 and leaves the window hidden.
        third = self.start("--background")
        self.assertEqual(third.wait_exit(), 0)
        time.sleep(0.5)
        self.assertFalse(self.is_mapped(window))
        if WINDOWS:
            self.assertEqual(self.wine_tray_icons(), 1, "the copies that handed over showed no icon")
        else:
            self.assertEqual(self.docked(second.pid) + self.docked(third.pid), [])

        self.quit_from_icon(first)

        # After a restart the stored flag still skips the hint.
        again = self.start()
        window = poll(again.main_window)
        self.assertIsNotNone(window)
        self.assertTrue(poll(lambda: self.icon_shown(again)), "started up to its icon")
        self.close_window(window)
        self.assertTrue(poll(lambda: not self.is_mapped(window)))
        self.assertIsNone(again.named_window(HINT_TITLE))
        self.quit_from_icon(again, button=3)  # a right click opens the same menu

    def quit_from_icon(self, copy, button=1):
        def open_menu():
            # Not the main window, nor the menu's shadow strips beside it.
            return [w for w in copy.windows() if w != copy.main_window() and min(self.geometry(w)[2:]) > 60]

        # An icon that has only just docked may not take the first click yet: try a few times.
        self.assertTrue(poll(lambda: self.icon_shown(copy)))
        menu = []
        for _ in range(5):
            self.click_icon(copy, button)
            menu = poll(open_menu, limit_seconds=2)
            if menu:
                break
        self.assertTrue(menu, "the icon's menu did not open")
        self.shot("window-icon-menu")
        x, y, w, h = self.geometry(menu[0])
        # The last item; the menu takes a click only once the pointer has rested on an item.
        xdotool("mousemove", str(x + w // 2), str(y + h - 16))
        time.sleep(0.4)
        xdotool("click", "1")
        self.assertEqual(copy.wait_exit(), 0, "quitting from the icon's menu")


class SingleInstance(WindowCase):
    def test_a_lock_left_by_a_killed_copy_does_not_stop_the_next_start(self):
        killed = self.start()
        self.assertIsNotNone(poll(killed.main_window))
        killed.process.kill()
        killed.process.wait(timeout=10)
        following = self.start()
        self.assertIsNotNone(poll(following.main_window), following.process.stderr.read1() if following.process.poll() else "")
        self.assertIsNone(following.process.poll())

    def test_two_copies_started_together_end_with_exactly_one_window(self):
        copies = [self.start(), self.start()]
        self.assertTrue(poll(lambda: any(c.process.poll() is not None for c in copies)), "one copy hands over")
        ended = [c for c in copies if c.process.poll() is not None]
        running = [c for c in copies if c.process.poll() is None]
        self.assertEqual((len(ended), len(running)), (1, 1))
        self.assertEqual(ended[0].process.returncode, 0)
        self.assertIsNotNone(poll(running[0].main_window))
        time.sleep(0.5)
        self.assertEqual(len([w for w in running[0].windows() if w == running[0].main_window()]), 1)


if __name__ == "__main__":
    unittest.main()
