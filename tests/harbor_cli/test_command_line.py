"""Command-line rules of QM Harbor: usage, start at login, the server address and secrets."""

import json
import os
import unittest

from harbor_fixture import (EMAIL, UNREACHABLE_END, WINDOWS, HarborCase, program_path, sha256_hex)


class Usage(HarborCase):
    def test_wrong_commands_and_operand_counts_print_the_usage_without_reading_stdin(self):
        cases = [
            ["--sign-in"],
            ["--sign-in", EMAIL, "second operand"],
            ["--set-password", EMAIL],
            ["--set-password", EMAIL, "123456", "extra"],
            ["--send-code", EMAIL],
            ["--send-code", EMAIL, "signup", "extra"],
            ["--install"],
            ["--install", "qm11", "qm33"],
            ["--login-item", "on", "extra"],
            ["--snapshot"],
            ["--frobnicate"],
            ["--background", "--sign-in"],
        ]
        self.serve({})
        for args in cases:
            with self.subTest(args=args):
                read_end, write_end = os.pipe()
                try:
                    os.write(write_end, b"a password line\n")
                    run = self.harbor(*args, stdin=read_end)
                    self.assertUsage(run)
                    os.set_blocking(read_end, False)
                    self.assertEqual(os.read(read_end, 100), b"a password line\n", "standard input was read")
                finally:
                    os.close(read_end)
                    os.close(write_end)
        self.assertEqual(self.requests(), [])

    def test_background_is_removed_before_the_command_is_read(self):
        run = self.harbor("--background", "--account", "--background")
        self.assertEqual((run.code, run.stdout), (1, "not signed in\n"), run)


class LoginItem(HarborCase):
    def status_lines(self, on, installed):
        return ["open at login: %s, login item %s" % ("on" if on else "off", "installed" if installed else "not installed"),
                "app " + program_path()]

    def open_at_login_setting(self):
        with open(self.settings_file, encoding="utf-8") as f:
            return json.load(f)["openAtLogin"]

    def test_a_fresh_user_reports_the_default_without_touching_anything(self):
        run = self.harbor("--login-item")
        self.assertEqual((run.code, run.lines), (0, self.status_lines(True, False)), run)
        self.assertIsNone(self.login_item())

    def test_on_writes_the_autostart_entry_and_off_removes_it(self):
        run = self.harbor("--login-item", "on")
        self.assertEqual((run.code, run.lines), (0, self.status_lines(True, True)), run)
        command = self.login_item()
        self.assertEqual(command, '"%s" --background' % program_path(), getattr(self, "last_query", None))
        self.assertTrue(self.open_at_login_setting())

        # Anything but on and off changes nothing.
        run = self.harbor("--login-item", "maybe")
        self.assertEqual((run.code, run.lines), (0, self.status_lines(True, True)), run)

        run = self.harbor("--login-item", "off")
        self.assertEqual((run.code, run.lines), (0, self.status_lines(False, False)), run)
        self.assertIsNone(self.login_item())
        self.assertFalse(self.open_at_login_setting())

        run = self.harbor("--login-item", "off")
        self.assertEqual((run.code, run.lines), (0, self.status_lines(False, False)), run)

    @unittest.skipIf(WINDOWS, "the Windows entry is a registry value: no folder can stand in its way")
    def test_an_entry_that_cannot_be_written_is_reported(self):
        # A folder where the entry belongs, not empty, so nothing may simply replace it.
        os.makedirs(self.autostart_file)
        with open(os.path.join(self.autostart_file, "keep"), "w", encoding="utf-8") as f:
            f.write("user data\n")
        run = self.harbor("--login-item", "on")
        self.assertEqual((run.code, run.lines), (1, ["could not change the login item"]), run)
        self.assertTrue(os.path.isfile(os.path.join(self.autostart_file, "keep")))


class ServerAddress(HarborCase):
    def test_addresses_other_than_https_or_loopback_http_are_never_contacted(self):
        server = self.serve({"accounts": {EMAIL: "correct horse battery"}})
        port = server.port
        addresses = ["http://0.0.0.0:%d" % port, "ftp://127.0.0.1:%d" % port, "127.0.0.1:%d" % port, ""]
        commands = [(["--downloads"], b""), (["--install", "qm11"], b""),
                    (["--sign-in", EMAIL], b"correct horse battery\n"), (["--send-code", EMAIL, "signup"], b""),
                    (["--set-password", EMAIL, "123456"], b"correct horse battery\n")]
        for address in addresses:
            for args, stdin in commands:
                with self.subTest(address=address, command=args[0]):
                    run = self.harbor(*args, stdin=stdin, server_url=address)
                    self.assertEqual(run.code, 1, run)
                    self.assertEqual(len(run.lines), 1, run)
                    self.assertTrue(run.lines[0].endswith(UNREACHABLE_END), run)
        self.assertFalse(os.path.exists(self.account_file))
        self.assertEqual(self.requests(), [])

    def test_loopback_names_work_and_trailing_slashes_are_dropped(self):
        server = self.serve({})
        for address in ("http://localhost:%d//" % server.port, "http://127.0.0.1:%d/" % server.port):
            with self.subTest(address=address):
                run = self.harbor("--downloads", server_url=address)
                self.assertEqual((run.code, run.lines), (1, ["nothing published"]), run)
        self.assertEqual([r["path"] for r in self.requests()], ["/v1/downloads/manifest.qmm"] * 2)


class Secrets(HarborCase):
    def test_passwords_never_reach_the_output_or_any_file(self):
        old_password = "Old-Secret-7Ql4wd"
        new_password = "New-Secret-9Zr2kx"
        self.serve({"accounts": {EMAIL: old_password}, "code": "314159"})
        runs = [
            self.harbor("--sign-in", EMAIL, stdin=("wrong-%s\n" % old_password).encode()),
            self.harbor("--sign-in", EMAIL, stdin=(old_password + "\n").encode()),
            self.harbor("--set-password", EMAIL, "000000", stdin=(new_password + "\n").encode()),
            self.harbor("--set-password", EMAIL, "314159", stdin=(new_password + "\n").encode()),
            self.harbor("--account"),
            self.harbor("--sign-out"),
        ]
        self.assertEqual([run.code for run in runs], [1, 0, 1, 0, 0, 0], runs)
        for secret in (old_password, new_password):
            for run in runs:
                self.assertNotIn(secret, run.stdout + run.stderr)
            self.assertNoFileHolds(secret, self.home, self.tmp)
        logged = [r["body"]["password"] for r in self.requests() if "password" in r.get("body", {})]
        self.assertEqual(logged, [sha256_hex("wrong-" + old_password), sha256_hex(old_password),
                                  sha256_hex(new_password), sha256_hex(new_password)])


if __name__ == "__main__":
    unittest.main()
