"""Checks of the server stand-in itself: signing, logging, scripted replies and stopping."""

import base64
import hashlib
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import qm_server  # noqa: E402

SERVER = os.path.join(HERE, "qm_server.py")
KEYS = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "keys"))
PUBLIC_KEY = os.path.join(KEYS, "manifest-test-key.pub.pem")


def public_modulus(path):
    """n and e from a PEM SubjectPublicKeyInfo, read with the same DER walker the server uses."""
    with open(path, "r", encoding="ascii") as f:
        body = re.search(r"-----BEGIN PUBLIC KEY-----(.*?)-----END PUBLIC KEY-----", f.read(), re.S).group(1)
    der = base64.b64decode("".join(body.split()))
    _, start, end = qm_server._der_read(der, 0)
    _, bit_start, bit_end = qm_server._der_children(der, start, end)[1]
    key = der[bit_start + 1:bit_end]
    _, kstart, kend = qm_server._der_read(key, 0)
    (_, ns, ne), (_, es, ee) = qm_server._der_children(key, kstart, kend)
    return int.from_bytes(key[ns:ne], "big"), int.from_bytes(key[es:ee], "big")


def verifies(text, n, e):
    parts = text.strip().split(".")
    if len(parts) != 3 or parts[0] != "QMM1":
        return False
    payload = base64.b64decode(parts[1])
    signature = base64.b64decode(parts[2])
    k = (n.bit_length() + 7) // 8
    if len(signature) != k:
        return False
    em = pow(int.from_bytes(signature, "big"), e, n).to_bytes(k, "big")
    digest = hashlib.sha256(b"QMM1\n" + payload).digest()
    expected = b"\x00\x01" + b"\xff" * (k - 54) + b"\x00" + qm_server.SHA256_DIGEST_INFO + digest
    return em == expected


class RunningServer:
    """One stand-in process with its scenario and log in a temporary folder."""

    def __init__(self, scenario, *extra):
        self.folder = tempfile.TemporaryDirectory()
        self.scenario_path = os.path.join(self.folder.name, "scenario.json")
        self.log_path = os.path.join(self.folder.name, "requests.jsonl")
        with open(self.scenario_path, "w", encoding="utf-8") as f:
            json.dump(scenario, f)
        self.process = subprocess.Popen(
            [sys.executable, SERVER, "--scenario", self.scenario_path, "--log", self.log_path,
             "--idle-timeout", "20", *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.fullmatch(r"PORT (\d+)\n", line)
        if not match:
            self.process.kill()
            raise AssertionError("no PORT line: %r %s" % (line, self.process.stderr.read()))
        self.port = int(match.group(1))

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def log(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=20)
        self.process.stdout.close()
        self.process.stderr.close()
        self.folder.cleanup()


class ServerCase(unittest.TestCase):
    def start(self, scenario, *extra):
        server = RunningServer(scenario, *extra)
        self.addCleanup(server.close)
        return server


class ManifestSigning(ServerCase):
    SCENARIO = {
        "files": {"qm11/QM-11-setup": {"size": 200000, "seed": 7},
                  "harbor.sh": {"text": "#!/bin/sh\nexit 0\n", "pad_to": 5000}},
        "manifest": {"published": 1766300000,
                     "products": {"qm11": {"version": "1.0.2", "notes": "Fixes.", "file": "qm11/QM-11-setup"},
                                  "qm33": {"version": "1.0.4", "no_win": True}},
                     "harbor": {"version": "1.0.5", "file": "harbor.sh", "size": 4999}},
    }

    def test_manifest_verifies_with_the_public_test_key_and_lists_the_served_files(self):
        server = self.start(self.SCENARIO)
        status, text = server.request("GET", "/v1/downloads/manifest.qmm")
        self.assertEqual(status, 200)
        n, e = public_modulus(PUBLIC_KEY)
        self.assertTrue(verifies(text.decode("ascii"), n, e))

        payload = json.loads(base64.b64decode(text.decode("ascii").split(".")[1]))
        self.assertEqual(payload["type"], "qm-manifest")
        self.assertEqual(payload["published"], 1766300000)
        self.assertNotIn("win", payload["products"]["qm33"])
        win = payload["products"]["qm11"]["win"]
        status, served = server.request("GET", "/v1/downloads/qm11/QM-11-setup")
        self.assertEqual(status, 200)
        self.assertEqual(win, {"file": "qm11/QM-11-setup", "size": len(served),
                               "sha256": hashlib.sha256(served).hexdigest()})
        # A listed size given in the scenario wins over the computed one.
        self.assertEqual(payload["harbor"]["win"]["size"], 4999)
        _, script = server.request("GET", "/v1/downloads/harbor.sh")
        self.assertEqual(len(script), 5000)
        self.assertTrue(script.startswith(b"#!/bin/sh\nexit 0\n") and script.endswith(b"\n"))

    def test_tampered_manifests_do_not_verify(self):
        n, e = public_modulus(PUBLIC_KEY)
        key = qm_server.load_private_key(os.path.join(KEYS, "manifest-test-key.pem"))
        payload = b'{"type": "qm-manifest", "products": {}}'
        self.assertTrue(verifies(qm_server.manifest_text(key, payload), n, e))
        for tamper in ("signature", "payload", "short-signature"):
            with self.subTest(tamper=tamper):
                self.assertFalse(verifies(qm_server.manifest_text(key, payload, tamper), n, e))


class HostileKeys(unittest.TestCase):
    def test_malformed_keys_are_refused_with_a_clear_error(self):
        with open(os.path.join(KEYS, "manifest-test-key.pem"), encoding="ascii") as f:
            good = base64.b64decode("".join(f.read().split("-----")[2].split()))
        cases = {
            "empty DER": b"",
            "truncated": good[:40],
            "not a sequence": b"\x04" + good[1:],
            "length past the end": good[:1] + b"\x84\x7f\xff\xff\xff" + good[4:],
            "not RSA": good.replace(qm_server.RSA_ENCRYPTION_OID, bytes.fromhex("2a8648ce3d0201"), 1),
        }
        for name, der in cases.items():
            with self.subTest(name), tempfile.NamedTemporaryFile("w", suffix=".pem", delete=False) as f:
                f.write("-----BEGIN PRIVATE KEY-----\n%s\n-----END PRIVATE KEY-----\n"
                        % base64.b64encode(der).decode("ascii"))
            try:
                with self.assertRaises((qm_server.KeyFormatError, ValueError)):
                    qm_server.load_private_key(f.name)
            finally:
                os.unlink(f.name)


class RequestLog(ServerCase):
    def test_passwords_are_logged_only_as_their_digest(self):
        server = self.start({"accounts": {"ana@example.com": "correct horse battery"}})
        body = json.dumps({"email": "ana@example.com", "password": "correct horse battery",
                           "machine_name": "desk"}).encode()
        status, reply = server.request("POST", "/v1/account/signin", body, {"Content-Type": "application/json"})
        self.assertEqual(status, 200)
        self.assertTrue(json.loads(reply)["token"].startswith("qmt_"))

        record = server.log()[0]
        self.assertEqual((record["method"], record["path"], record["status"]), ("POST", "/v1/account/signin", 200))
        self.assertEqual(list(record["body"]), ["email", "password", "machine_name"])
        self.assertEqual(record["body"]["password"], hashlib.sha256(b"correct horse battery").hexdigest())
        self.assertEqual(record["headers"]["Content-Type"], "application/json")
        with open(server.log_path, encoding="utf-8") as f:
            self.assertNotIn("correct horse", f.read())

    def test_hostile_requests_get_an_answer_and_leave_the_server_running(self):
        server = self.start({"accounts": {"ana@example.com": "correct horse battery"}})
        cases = [
            ("not JSON", "POST", "/v1/account/signin", b"password=correct horse battery", 400),
            ("not UTF-8", "POST", "/v1/account/signin", b"\xff\xfe{", 400),
            ("JSON array", "POST", "/v1/account/login", b"[1, 2]", 400),
            ("password not text", "POST", "/v1/account/signin", b'{"email": "ana@example.com", "password": 5}', 401),
            ("unknown account path", "POST", "/v1/account/../../etc/passwd", b"{}", 404),
            ("GET of an account path", "GET", "/v1/account/signin", None, 405),
            ("unknown download", "GET", "/v1/downloads/../scenario.json", None, 404),
        ]
        for name, method, path, body, expected in cases:
            with self.subTest(name):
                status, _ = server.request(method, path, body)
                self.assertEqual(status, expected)
        with open(server.log_path, encoding="utf-8") as f:
            self.assertNotIn("correct horse", f.read())
        self.assertEqual(server.request("GET", "/v1/downloads/manifest.qmm")[0], 404)


class ScriptedReplies(ServerCase):
    def test_route_lists_are_used_in_turn_and_the_last_repeats(self):
        server = self.start({"routes": {"/v1/account/login": [
            {"status": 429, "body": {"error": "too_many"}}, {"status": 503, "text": "<html>down</html>"}]}})
        body = b'{"email": "ana@example.com", "purpose": "signup"}'
        answers = [server.request("POST", "/v1/account/login", body) for _ in range(3)]
        self.assertEqual(answers, [(429, b'{"error": "too_many"}'), (503, b"<html>down</html>"),
                                   (503, b"<html>down</html>")])

    def test_download_replies_can_be_chunked_cut_short_or_refused(self):
        server = self.start({"files": {"f": {"size": 300000}},
                             "routes": {"/v1/downloads/f": [{"chunked": True, "chunk_size": 7000},
                                                            {"drop_after": 1000},
                                                            {"status": 404}]}})
        status, whole = server.request("GET", "/v1/downloads/f")
        self.assertEqual((status, len(whole)), (200, 300000))
        with self.assertRaises(http.client.IncompleteRead) as cut:
            server.request("GET", "/v1/downloads/f")
        self.assertEqual(cut.exception.partial, whole[:1000])
        self.assertEqual(server.request("GET", "/v1/downloads/f")[0], 404)
        self.assertEqual([r.get("outcome") for r in server.log()], [None, "dropped after 1000 bytes", None])

    def test_a_dropped_request_gets_no_answer(self):
        server = self.start({"routes": {"/v1/account/logout": {"drop": "before_reply"}}})
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            server.request("POST", "/v1/account/logout", b'{"token": "qmt_x"}')


class Stopping(ServerCase):
    def test_stops_after_the_request_limit(self):
        server = self.start({}, "--max-requests", "2")
        server.request("GET", "/v1/downloads/manifest.qmm")
        server.request("GET", "/v1/downloads/manifest.qmm")
        self.assertEqual(server.process.wait(timeout=20), 0)
        self.assertIn("STOP max-requests after 2 requests", server.process.stderr.read())

    def test_stops_when_idle(self):
        server = self.start({}, "--idle-timeout", "0.3")
        self.assertEqual(server.process.wait(timeout=20), 0)
        self.assertIn("STOP idle after 0 requests", server.process.stderr.read())

    def test_port_file_names_the_port_and_removing_it_stops_the_server(self):
        # For a caller that cannot read the stand-in's output (a Windows program under Wine).
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        port_file = os.path.join(folder.name, "port")
        server = self.start({}, "--port-file", port_file)
        with open(port_file, encoding="ascii") as f:
            self.assertEqual(f.read(), "%d\n" % server.port)
        self.assertEqual(server.request("GET", "/v1/downloads/manifest.qmm")[0], 404)
        self.assertEqual(os.listdir(folder.name), ["port"], "written whole under another name first")
        os.remove(port_file)
        self.assertEqual(server.process.wait(timeout=20), 0)
        self.assertIn("STOP port-file-removed after 1 requests", server.process.stderr.read())


if __name__ == "__main__":
    unittest.main()
