"""Account commands of QM Harbor's command line against the server stand-in."""

import json
import os
import time
import unittest

from harbor_fixture import (EMAIL, PASSWORD, TOKEN_PREFIX, UNREACHABLE_END, HarborCase, sha256_hex)

WRONG_LOGIN = "Wrong e-mail or password. No account yet? Create one with the e-mail address of your purchase."
TOO_MANY_TRIES = "Too many wrong passwords. Wait 15 minutes, or set a new password."
BAD_EMAIL = "That does not look like an e-mail address."
WEAK_PASSWORD = "The password needs at least 8 characters."
DROP = {"drop": "before_reply"}


class AccountFileChecks(HarborCase):
    def assertAccountFile(self, email, token_prefix=TOKEN_PREFIX):
        self.assertTrue(os.path.isfile(self.account_file), "no account file")
        self.assertOwnerOnly(self.account_file, 0o600)
        with open(self.account_file, "rb") as f:
            raw = f.read()
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""), "every line ends in CR LF")
        account = json.loads(raw.decode("utf-8"))
        self.assertEqual(list(account), ["email", "token"])
        self.assertEqual(account["email"], email)
        self.assertTrue(account["token"].startswith(token_prefix))
        # The temporary file the write went through is gone.
        self.assertEqual(os.listdir(os.path.dirname(self.account_file)), ["account.json"])
        return account

    def assertUnreachable(self, run):
        self.assertEqual(run.code, 1, run)
        self.assertEqual(len(run.lines), 1, run)
        self.assertIn("Quillmere", run.lines[0])
        self.assertTrue(run.lines[0].endswith(" " + UNREACHABLE_END), run)


class SignIn(AccountFileChecks):
    def test_success_stores_the_token_owner_only_and_names_the_reply_email(self):
        token = TOKEN_PREFIX + "5f2b9c0e7d1a4b3c"
        self.serve({"routes": {"/v1/account/signin": {"status": 200, "body": {"email": "Ana@Example.com", "token": token}}}})
        run = self.harbor("--sign-in", "  Ana@Example.com ", stdin=(PASSWORD + "\r\n").encode())
        self.assertEqual((run.code, run.stdout), (0, "Signed in as Ana@Example.com.\n"), run)
        self.assertEqual(self.assertAccountFile("Ana@Example.com")["token"], token)

        (request,) = self.requests()
        self.assertEqual((request["method"], request["path"]), ("POST", "/v1/account/signin"))
        self.assertEqual(list(request["body"]), ["email", "password", "machine_name"])
        self.assertEqual(request["body"]["email"], "Ana@Example.com")
        self.assertEqual(request["body"]["password"], sha256_hex(PASSWORD), "the line break is not part of it")
        self.assertTrue(request["body"]["machine_name"].strip())
        self.assertIn("application/json", request["headers"].get("Content-Type", ""))
        self.assertIn("application/json", request["headers"].get("Accept", ""))

        account = self.harbor("--account")
        self.assertEqual((account.code, account.stdout), (0, "account Ana@Example.com\n"), account)

    def test_refusals_keep_the_previous_account_and_exit_1(self):
        # (case, reply, expected line, exact)
        cases = [
            ("bad_login", {"status": 401, "body": {"error": "bad_login"}}, WRONG_LOGIN, True),
            ("too_many_tries", {"status": 429, "body": {"error": "too_many_tries"}}, TOO_MANY_TRIES, True),
            ("bad_email", {"status": 400, "body": {"error": "bad_email"}}, BAD_EMAIL, True),
            ("weak_password", {"status": 400, "body": {"error": "weak_password"}}, WEAK_PASSWORD, True),
            ("error wins over status 200",
             {"status": 200, "body": {"error": "bad_login", "email": EMAIL, "token": TOKEN_PREFIX + "x1"}}, WRONG_LOGIN, True),
            ("other error code", {"status": 403, "body": {"error": "account_locked"}}, "Could not sign in (account_locked).", True),
            ("error page", {"status": 500, "text": "<html><body>Internal error</body></html>"}, "Could not sign in (HTTP 500).", True),
            ("200 without a token", {"status": 200, "body": {"email": EMAIL}}, "Could not sign in (HTTP 200).", True),
            ("token without the prefix", {"status": 200, "body": {"email": EMAIL, "token": "abcd0123456789"}}, "Could not sign in", False),
            ("e-mail not text", {"status": 200, "body": {"email": {"address": EMAIL}, "token": TOKEN_PREFIX + "x2"}},
             "Could not sign in", False),
            ("e-mail a number", {"status": 200, "body": {"email": 7, "token": TOKEN_PREFIX + "x3"}}, "Could not sign in", False),
            ("token not text", {"status": 200, "body": {"email": EMAIL, "token": [TOKEN_PREFIX + "x4"]}}, "Could not sign in", False),
        ]
        self.serve({"routes": {"/v1/account/signin": [reply for _, reply, _, _ in cases]}})
        previous = TOKEN_PREFIX + "previous0000"
        for name, _, expected, exact in cases:
            with self.subTest(name):
                self.write_account(token=previous)
                run = self.harbor("--sign-in", EMAIL, stdin=(PASSWORD + "\n").encode())
                self.assertEqual(run.code, 1, run)
                self.assertEqual(len(run.lines), 1, run)
                if exact:
                    self.assertEqual(run.lines[0], expected)
                else:
                    self.assertTrue(run.lines[0].startswith(expected), run)
                with open(self.account_file, encoding="utf-8") as f:
                    self.assertEqual(json.load(f)["token"], previous)
        self.assertEqual(len(self.requests("/v1/account/signin")), len(cases))

    def test_an_address_beyond_the_basic_plane_comes_back_byte_for_byte(self):
        address = "a\U0001F600b@x.y"
        self.serve({"accounts": {address: PASSWORD}})
        run = self.harbor("--sign-in", address, stdin=(PASSWORD + "\n").encode())
        self.assertEqual((run.code, run.raw_stdout), (0, ("Signed in as %s.\n" % address).encode("utf-8")), run)
        self.assertAccountFile(address)
        account = self.harbor("--account")
        self.assertEqual((account.code, account.raw_stdout), (0, ("account %s\n" % address).encode("utf-8")), account)

    def test_no_answer_reports_the_unreachable_sentence(self):
        self.serve({"routes": {"/v1/account/signin": DROP}})
        run = self.harbor("--sign-in", EMAIL, stdin=(PASSWORD + "\n").encode())
        self.assertUnreachable(run)
        self.assertFalse(os.path.exists(self.account_file))

    def test_a_reply_dripped_slowly_ends_at_the_time_out_as_no_answer(self):
        # 64 bytes every 0.1 s outpaces a plain low-speed limit, and the whole reply would take
        # over 90 s; the sign-in has 15 s. The bound leaves room for a slow start under Wine.
        reply = json.dumps({"email": EMAIL, "token": TOKEN_PREFIX + "slow"}) + " " * 60000
        self.serve({"routes": {"/v1/account/signin": {"status": 200, "text": reply, "content_type": "application/json",
                                                      "chunk_size": 64, "chunk_delay": 0.1}}})
        started = time.monotonic()
        run = self.harbor("--sign-in", EMAIL, stdin=(PASSWORD + "\n").encode())
        took = time.monotonic() - started
        self.assertUnreachable(run)
        self.assertFalse(os.path.exists(self.account_file))
        self.assertLess(took, 60, "the sign-in waited for the server, not for its time-out")

    def test_password_typed_at_a_console_is_not_shown_and_signs_in(self):
        self.serve({"accounts": {EMAIL: PASSWORD}})
        run = self.harbor_at_console("--sign-in", EMAIL, typed=PASSWORD)
        self.assertEqual(run.code, 0, run)
        self.assertIn("Signed in as %s." % EMAIL, run.lines, run)
        for word in PASSWORD.split():
            self.assertNotIn(word, run.stdout, "the typed password was shown")
        self.assertAccountFile(EMAIL)
        (request,) = self.requests()
        self.assertEqual(request["body"]["password"], sha256_hex(PASSWORD))

    def test_missing_password_line_is_sent_as_an_empty_password(self):
        self.serve({"accounts": {EMAIL: PASSWORD}})
        run = self.harbor("--sign-in", EMAIL, stdin=b"")
        self.assertEqual((run.code, run.lines), (1, [WRONG_LOGIN]), run)
        (request,) = self.requests()
        self.assertEqual(request["body"]["password"], sha256_hex(""))


class SendCode(AccountFileChecks):
    def test_each_status_gives_its_sentence(self):
        # (purpose, reply, exit code, line)
        cases = [
            ("signup", {"status": 200, "body": {"ok": True}}, 0, "A 6-digit code is on its way to ana.b@example.com."),
            ("reset", {"status": 200, "text": "sent"}, 0, "A 6-digit code is on its way to ana.b@example.com."),
            ("signup", {"status": 400, "body": {"error": "bad_email"}}, 1, BAD_EMAIL),
            ("reset", {"status": 429, "body": {}}, 1, "Too many codes asked for this address (5 an hour, 10 a day). Try again later."),
            ("signup", {"status": 503, "text": "<html>maintenance</html>"}, 1, "Accounts are not available yet."),
            ("reset", {"status": 500, "body": {"error": "mail_down"}}, 1, "Could not send the code (mail_down)."),
            ("signup", {"status": 502, "text": "<html>Bad gateway</html>"}, 1, "Could not send the code (HTTP 502)."),
        ]
        self.serve({"routes": {"/v1/account/login": [reply for _, reply, _, _ in cases]}})
        for index, (purpose, reply, code, line) in enumerate(cases):
            with self.subTest(purpose=purpose, status=reply["status"]):
                run = self.harbor("--send-code", " Ana.B@Example.COM ", purpose)
                self.assertEqual((run.code, run.lines), (code, [line]), run)
        requests = self.requests("/v1/account/login")
        self.assertEqual([r["body"] for r in requests],
                         [{"email": "Ana.B@Example.COM", "purpose": purpose} for purpose, _, _, _ in cases])
        self.assertTrue(all(list(r["body"]) == ["email", "purpose"] for r in requests))

    def test_no_answer_reports_the_unreachable_sentence(self):
        self.serve({"routes": {"/v1/account/login": DROP}})
        self.assertUnreachable(self.harbor("--send-code", EMAIL, "signup"))

    def test_an_unknown_purpose_word_prints_the_usage(self):
        self.serve({})
        for word in ("Signup", "RESET", "login", ""):
            with self.subTest(word=word):
                self.assertUsage(self.harbor("--send-code", EMAIL, word))
        self.assertEqual(self.requests(), [])


class SetPassword(AccountFileChecks):
    def test_a_right_code_sets_the_password_and_signs_in(self):
        self.serve({"code": "123456"})
        run = self.harbor("--set-password", EMAIL, " 123 456 ", stdin=b"new password 1\n")
        self.assertEqual((run.code, run.stdout), (0, "Signed in as %s.\n" % EMAIL), run)
        self.assertAccountFile(EMAIL)
        (request,) = self.requests()
        self.assertEqual(request["path"], "/v1/account/verify")
        self.assertEqual(list(request["body"]), ["email", "code", "password", "machine_name"])
        self.assertEqual(request["body"]["code"], "123456")
        self.assertEqual(request["body"]["password"], sha256_hex("new password 1"))

    def test_refusals_give_their_sentences_and_store_nothing(self):
        cases = [
            ("bad_code", {"status": 400, "body": {"error": "bad_code"}}, "That code is not right. Check the e-mail and try again."),
            ("code_expired", {"status": 410, "body": {"error": "code_expired"}}, "That code has expired. Ask for a new one."),
            ("weak_password", {"status": 400, "body": {"error": "weak_password"}}, WEAK_PASSWORD),
            ("error page", {"status": 500, "text": "<html>oops</html>"}, "Could not sign in (HTTP 500)."),
        ]
        self.serve({"routes": {"/v1/account/verify": [reply for _, reply, _ in cases]}})
        for name, _, line in cases:
            with self.subTest(name):
                run = self.harbor("--set-password", EMAIL, "654321", stdin=b"long enough password\n")
                self.assertEqual((run.code, run.lines), (1, [line]), run)
                self.assertFalse(os.path.exists(self.account_file))

    def test_a_short_password_is_refused_before_any_request(self):
        self.serve({})
        # Seven characters, also when UTF-8 needs more than eight bytes for them; and no line at all.
        for password in ("short12\n", "pässwö7\n", "sieben\u00e4\r\n", ""):
            with self.subTest(password=password):
                run = self.harbor("--set-password", EMAIL, "123456", stdin=password.encode("utf-8"))
                self.assertEqual((run.code, run.lines), (1, [WEAK_PASSWORD]), run)
        self.assertEqual(self.requests(), [])

    def test_no_answer_reports_the_unreachable_sentence(self):
        self.serve({"routes": {"/v1/account/verify": DROP}})
        self.assertUnreachable(self.harbor("--set-password", EMAIL, "123456", stdin=b"long enough password\n"))


class SignOut(AccountFileChecks):
    def test_signs_out_whatever_the_server_answers(self):
        cases = [("accepted", {"status": 200, "body": {"ok": True}}),
                 ("server error", {"status": 500, "text": "<html>down</html>"}),
                 ("no answer", DROP)]
        self.serve({"routes": {"/v1/account/logout": [reply for _, reply in cases]}})
        for index, (name, _) in enumerate(cases):
            with self.subTest(name):
                token = TOKEN_PREFIX + "token%04d" % index
                self.write_account(token=token)
                run = self.harbor("--sign-out", "ignored operand")
                self.assertEqual((run.code, run.stdout), (0, "Signed out.\n"), run)
                self.assertFalse(os.path.exists(self.account_file))
                self.assertEqual(self.requests("/v1/account/logout")[-1]["body"], {"token": token})

    def test_without_a_valid_token_nothing_is_sent_and_the_file_still_goes(self):
        self.serve({})
        for name, token in (("token without the prefix", "abcd0123456789"), ("empty token", ""), ("no file", None)):
            with self.subTest(name):
                if token is not None:
                    self.write_account(token=token)
                run = self.harbor("--sign-out")
                self.assertEqual((run.code, run.stdout), (0, "Signed out.\n"), run)
                self.assertFalse(os.path.exists(self.account_file))
        self.assertEqual(self.requests(), [])


class AccountCommand(AccountFileChecks):
    def test_reports_a_stored_account_without_asking_the_server(self):
        self.serve({})
        self.write_account(email="Ana@Example.com")
        run = self.harbor("--account", "ignored")
        self.assertEqual((run.code, run.stdout), (0, "account Ana@Example.com\n"), run)
        self.assertEqual(self.requests(), [])

    def test_anything_but_a_valid_account_file_reads_as_not_signed_in(self):
        cases = {
            "no file": None,
            "not JSON": b"{email: ana",
            "token without the prefix": json.dumps({"email": EMAIL, "token": "abcd0123"}).encode(),
            "empty token": json.dumps({"email": EMAIL, "token": ""}).encode(),
            "token not text": json.dumps({"email": EMAIL, "token": 12345}).encode(),
            "an array": b"[]",
            "deeply nested": b"[" * 100000 + b"]" * 100000,
        }
        for name, content in cases.items():
            with self.subTest(name):
                if os.path.exists(self.account_file):
                    os.remove(self.account_file)
                if content is not None:
                    os.makedirs(os.path.dirname(self.account_file), exist_ok=True)
                    with open(self.account_file, "wb") as f:
                        f.write(content)
                run = self.harbor("--account")
                self.assertEqual((run.code, run.stdout), (1, "not signed in\n"), run)

    def test_a_folder_in_place_of_the_account_file_reads_as_not_signed_in(self):
        os.makedirs(self.account_file)
        run = self.harbor("--account")
        self.assertEqual((run.code, run.stdout), (1, "not signed in\n"), run)


if __name__ == "__main__":
    unittest.main()
