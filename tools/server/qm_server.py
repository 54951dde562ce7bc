#!/usr/bin/env python3
"""Loopback stand-in for Quillmere's account and download server.

Binds 127.0.0.1 only, prints "PORT <n>" as its first stdout line, answers the account POSTs
under /v1/account/, the signed manifest and the downloads under /v1/downloads/, and stops by
itself when idle or after a bounded number of requests. A scenario file (JSON, see README.md)
chooses the replies; every request is logged as one JSON line, passwords only as SHA-256.

Python 3 standard library only.
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import random
import re
import secrets
import socket
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_KEY = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "keys", "manifest-test-key.pem"))

MANIFEST_PATH = "/v1/downloads/manifest.qmm"
DOWNLOADS_PREFIX = "/v1/downloads/"
ACCOUNT_PREFIX = "/v1/account/"
DEFAULT_TOKEN_PREFIX = "qmt_"
GENERATED_BLOCK = 65536

# DigestInfo prefix of SHA-256 for PKCS#1 v1.5 signatures.
SHA256_DIGEST_INFO = bytes.fromhex("3031300d060960864801650304020105000420")
RSA_ENCRYPTION_OID = bytes.fromhex("2a864886f70d010101")


# ---------------------------------------------------------------------------------------------
# Key handling and signing

class KeyFormatError(Exception):
    pass


def _der_read(data, pos):
    """Reads one DER element at pos; returns (tag, content start, content end)."""
    if pos + 2 > len(data):
        raise KeyFormatError("truncated DER")
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4 or pos + count > len(data):
            raise KeyFormatError("bad DER length")
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    if pos + length > len(data):
        raise KeyFormatError("DER element runs past its container")
    return tag, pos, pos + length


def _der_children(data, start, end):
    children = []
    pos = start
    while pos < end:
        tag, cstart, cend = _der_read(data, pos)
        children.append((tag, cstart, cend))
        pos = cend
    return children


def _rsa_private_key_from_pkcs1(der):
    tag, start, end = _der_read(der, 0)
    if tag != 0x30:
        raise KeyFormatError("RSAPrivateKey is not a SEQUENCE")
    fields = _der_children(der, start, end)
    if len(fields) < 9 or any(t != 0x02 for t, _, _ in fields[:9]):
        raise KeyFormatError("RSAPrivateKey needs nine INTEGERs")
    ints = [int.from_bytes(der[s:e], "big", signed=True) for _, s, e in fields[:9]]
    _, n, e, d, p, q, dp, dq, qinv = ints
    return {"n": n, "e": e, "d": d, "p": p, "q": q, "dp": dp, "dq": dq, "qinv": qinv}


def _rsa_private_key_from_pkcs8(der):
    tag, start, end = _der_read(der, 0)
    if tag != 0x30:
        raise KeyFormatError("PrivateKeyInfo is not a SEQUENCE")
    fields = _der_children(der, start, end)
    if len(fields) < 3 or fields[1][0] != 0x30 or fields[2][0] != 0x04:
        raise KeyFormatError("PrivateKeyInfo has an unexpected layout")
    _, astart, aend = fields[1]
    algorithm = _der_children(der, astart, aend)
    if not algorithm or algorithm[0][0] != 0x06 or der[algorithm[0][1]:algorithm[0][2]] != RSA_ENCRYPTION_OID:
        raise KeyFormatError("not an RSA key")
    _, ostart, oend = fields[2]
    return _rsa_private_key_from_pkcs1(der[ostart:oend])


def load_private_key(path):
    """Reads an RSA private key from a PEM file (PKCS#8 "PRIVATE KEY" or PKCS#1 "RSA PRIVATE KEY")."""
    with open(path, "r", encoding="ascii") as f:
        text = f.read()
    match = re.search(r"-----BEGIN (RSA )?PRIVATE KEY-----(.*?)-----END (RSA )?PRIVATE KEY-----", text, re.S)
    if not match:
        raise KeyFormatError("no PEM private key in " + path)
    der = base64.b64decode("".join(match.group(2).split()), validate=True)
    key = _rsa_private_key_from_pkcs1(der) if match.group(1) else _rsa_private_key_from_pkcs8(der)
    if key["n"].bit_length() < 2001:
        raise KeyFormatError("key too short")
    return key


def sign_pkcs1_sha256(key, message):
    """RSASSA-PKCS1-v1_5 with SHA-256; the signature is exactly as long as the modulus."""
    n = key["n"]
    k = (n.bit_length() + 7) // 8
    t = SHA256_DIGEST_INFO + hashlib.sha256(message).digest()
    em = b"\x00\x01" + b"\xff" * (k - len(t) - 3) + b"\x00" + t
    m = int.from_bytes(em, "big")
    # CRT keeps signing quick; checked against the public operation below.
    s1 = pow(m, key["dp"], key["p"])
    s2 = pow(m, key["dq"], key["q"])
    h = (key["qinv"] * (s1 - s2)) % key["p"]
    s = s2 + h * key["q"]
    if pow(s, key["e"], n) != m:
        s = pow(m, key["d"], n)
    return s.to_bytes(k, "big")


def manifest_text(key, payload_bytes, tamper=None):
    """The manifest's text form: "QMM1.<base64 payload>.<base64 signature>"."""
    signature = sign_pkcs1_sha256(key, b"QMM1\n" + payload_bytes)
    if tamper == "signature":
        signature = bytes([signature[0] ^ 0x01]) + signature[1:]
    elif tamper == "payload":
        payload_bytes = payload_bytes.replace(b"qm-manifest", b"qm-manifesT", 1)
        if b"qm-manifesT" not in payload_bytes:
            payload_bytes = payload_bytes + b" "
    elif tamper == "short-signature":
        signature = signature[1:]
    return "QMM1." + base64.b64encode(payload_bytes).decode("ascii") + "." + base64.b64encode(signature).decode("ascii")


# ---------------------------------------------------------------------------------------------
# Served files

class ServedFile:
    """One file under /v1/downloads/: generated, given as text or Base64, or read from disk."""

    def __init__(self, name, desc, base_dir):
        self.name = name
        self.path = None
        self.data = None
        self.generated = None
        if "path" in desc:
            path = desc["path"]
            self.path = path if os.path.isabs(path) else os.path.join(base_dir, path)
        elif "text" in desc or "base64" in desc:
            data = desc["text"].encode("utf-8") if "text" in desc else base64.b64decode(desc["base64"])
            pad_to = int(desc.get("pad_to", 0))
            if pad_to > len(data):
                # Padding sits after the content as one comment line, so a script still runs.
                filler = pad_to - len(data)
                data = data + (b"#" + b"x" * (filler - 2) + b"\n" if filler >= 2 else b"\n" * filler)
            self.data = data
        elif "size" in desc:
            self.generated = (int(desc["size"]), int(desc.get("seed", 1)))
        else:
            raise ValueError("file %r needs path, text, base64 or size" % name)
        self._size = None
        self._sha256 = None

    def chunks(self, chunk_size=1 << 20):
        if self.data is not None:
            for i in range(0, len(self.data), chunk_size):
                yield self.data[i:i + chunk_size]
        elif self.path is not None:
            with open(self.path, "rb") as f:
                while True:
                    block = f.read(chunk_size)
                    if not block:
                        return
                    yield block
        else:
            size, seed = self.generated
            base = random.Random(seed).randbytes(GENERATED_BLOCK)
            index = 0
            sent = 0
            while sent < size:
                # Each block carries its index, so the content is not periodic.
                block = index.to_bytes(8, "big") + base[8:]
                take = min(len(block), size - sent)
                yield block[:take]
                sent += take
                index += 1

    def size(self):
        if self._size is None:
            if self.data is not None:
                self._size = len(self.data)
            elif self.path is not None:
                self._size = os.path.getsize(self.path)
            else:
                self._size = self.generated[0]
        return self._size

    def sha256(self):
        if self._sha256 is None:
            digest = hashlib.sha256()
            for block in self.chunks():
                digest.update(block)
            self._sha256 = digest.hexdigest()
        return self._sha256


# ---------------------------------------------------------------------------------------------
# Scenario

def _hash_passwords(value):
    if isinstance(value, dict):
        out = {}
        for k, v in value.items():
            if k == "password" and isinstance(v, str):
                out[k] = hashlib.sha256(v.encode("utf-8")).hexdigest()
            else:
                out[k] = _hash_passwords(v)
        return out
    if isinstance(value, list):
        return [_hash_passwords(v) for v in value]
    return value


def valid_email(text):
    return re.fullmatch(r"[^@\s]+@[^@\s]+\.[^@\s]+", text or "") is not None


class Scenario:
    def __init__(self, data, base_dir, key_path):
        self.data = data
        self.base_dir = base_dir
        self.key_path = key_path
        self._key = None
        self.token_prefix = data.get("token_prefix", DEFAULT_TOKEN_PREFIX)
        self.accounts = {k.strip().lower(): v for k, v in data.get("accounts", {}).items()}
        self.code = str(data.get("code", "123456"))
        self.files = {name: ServedFile(name, desc, base_dir) for name, desc in data.get("files", {}).items()}
        self.routes = data.get("routes", {})
        self.route_hits = {}
        self.lock = threading.Lock()
        self._manifest = None

    def key(self):
        if self._key is None:
            self._key = load_private_key(self.key_path)
        return self._key

    def next_reply(self, path):
        """The scenario's reply for path, or None; a list is used item by item, its last repeating."""
        desc = self.routes.get(path)
        if desc is None:
            return None
        if isinstance(desc, list):
            if not desc:
                return None
            with self.lock:
                hit = self.route_hits.get(path, 0)
                self.route_hits[path] = hit + 1
            return desc[min(hit, len(desc) - 1)]
        return desc

    def manifest_entry(self, desc):
        entry = {}
        for key in ("version", "notes"):
            if key in desc:
                entry[key] = desc[key]
        if desc.get("no_win"):
            return entry
        if "win" in desc:
            entry["win"] = desc["win"]
            return entry
        name = desc.get("file", "")
        served = self.files.get(name)
        win = {"file": name}
        win["sha256"] = desc["sha256"] if "sha256" in desc else (served.sha256() if served else "")
        win["size"] = desc["size"] if "size" in desc else (served.size() if served else 0)
        entry["win"] = win
        return entry

    def manifest_payload(self):
        manifest = self.data.get("manifest")
        if manifest is None:
            return None
        if "payload" in manifest:
            return manifest["payload"]
        payload = {"type": manifest.get("type", "qm-manifest"),
                   "published": manifest.get("published", int(time.time()))}
        payload["products"] = {pid: self.manifest_entry(desc)
                               for pid, desc in manifest.get("products", {}).items()}
        for top in ("harbor", "installer"):
            if top in manifest:
                payload[top] = self.manifest_entry(manifest[top])
        return payload

    def manifest(self):
        """The manifest text, or None when the scenario publishes none."""
        with self.lock:
            if self._manifest is None:
                manifest = self.data.get("manifest")
                if manifest is None:
                    return None
                if "text" in manifest:
                    self._manifest = manifest["text"]
                else:
                    payload = json.dumps(self.manifest_payload(), ensure_ascii=False).encode("utf-8")
                    text = manifest_text(self.key(), payload, manifest.get("tamper"))
                    if manifest.get("wrap"):
                        # Line breaks inside the Base64 groups, as a mail client might add them.
                        head, body, signature = text.split(".")
                        width = int(manifest["wrap"])
                        body = "\n".join(body[i:i + width] for i in range(0, len(body), width))
                        text = ".".join((head, body, signature))
                    self._manifest = text + manifest.get("append", "")
            return self._manifest


# ---------------------------------------------------------------------------------------------
# Built-in account service, used for every account route the scenario does not fix

def builtin_account(scenario, op, body):
    body = body if isinstance(body, dict) else {}
    email = str(body.get("email", "")).strip()
    key = email.lower()

    def signed_in():
        return 200, {"email": key, "token": scenario.token_prefix + secrets.token_hex(16)}

    if op == "signin":
        if not valid_email(email):
            return 400, {"error": "bad_email"}
        if key in scenario.accounts and scenario.accounts[key] == body.get("password"):
            return signed_in()
        return 401, {"error": "bad_login"}
    if op == "login":
        if not valid_email(email) or body.get("purpose") not in ("signup", "reset"):
            return 400, {"error": "bad_email"}
        return 200, {"ok": True}
    if op == "verify":
        if not valid_email(email):
            return 400, {"error": "bad_email"}
        if str(body.get("code", "")) != scenario.code:
            return 400, {"error": "bad_code"}
        password = str(body.get("password", ""))
        if len(password) < 8:
            return 400, {"error": "weak_password"}
        scenario.accounts[key] = password
        return signed_in()
    if op == "logout":
        return 200, {"ok": True}
    return 404, {"error": "not_found"}


# ---------------------------------------------------------------------------------------------
# HTTP

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, port, scenario, log_path, idle_timeout, max_requests, port_file=None):
        super().__init__(("127.0.0.1", port), Handler)
        self.port_file = port_file
        self.scenario = scenario
        self.log_file = open(log_path, "a", encoding="utf-8") if log_path else None
        self.log_lock = threading.Lock()
        self.idle_timeout = idle_timeout
        self.max_requests = max_requests
        self.request_count = 0
        self.active = 0
        self.last_activity = time.monotonic()
        self.stop_reason = None

    def log_request_line(self, record):
        if self.log_file is None:
            return
        with self.log_lock:
            self.log_file.write(json.dumps(record, ensure_ascii=False) + "\n")
            self.log_file.flush()

    def begin(self):
        with self.log_lock:
            self.request_count += 1
            self.active += 1
            self.last_activity = time.monotonic()
            return self.request_count

    def end(self):
        with self.log_lock:
            self.active -= 1
            self.last_activity = time.monotonic()
            if self.request_count >= self.max_requests and self.stop_reason is None:
                self.stop_reason = "max-requests"

    def watchdog(self):
        while True:
            time.sleep(0.05)
            with self.log_lock:
                if self.stop_reason is None and self.active == 0 \
                        and time.monotonic() - self.last_activity >= self.idle_timeout:
                    self.stop_reason = "idle"
                if self.stop_reason is None and self.port_file and not os.path.exists(self.port_file):
                    self.stop_reason = "port-file-removed"
                reason = self.stop_reason
            if reason is not None:
                self.shutdown()
                return


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QMServerStandIn/1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_HEAD(self):
        self.handle_any("HEAD")

    def do_PUT(self):
        self.handle_any("PUT")

    def do_DELETE(self):
        self.handle_any("DELETE")

    def handle_any(self, method):
        number = self.server.begin()
        try:
            self.serve(method, number)
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            self.close_connection = True
            self.server.end()

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        try:
            length = int(length)
        except ValueError:
            return b""
        return self.rfile.read(max(0, min(length, 1 << 20)))

    def serve(self, method, number):
        scenario = self.server.scenario
        raw = self.read_body()
        path = urllib.parse.unquote(self.path.split("?", 1)[0])
        record = {"seq": number, "method": method, "path": self.path,
                  "headers": {k: v for k, v in self.headers.items()}}
        body = None
        if raw:
            try:
                body = json.loads(raw.decode("utf-8"))
                record["body"] = _hash_passwords(body)
            except (ValueError, UnicodeDecodeError):
                # A body that is not JSON may still carry a password: keep only its digest.
                record["body_sha256"] = hashlib.sha256(raw).hexdigest()

        reply = scenario.next_reply(path) or {}
        if "status" in reply and ("body" in reply or "text" in reply):
            # Fully fixed by the scenario: the built-in service is not asked (and keeps no state).
            status, content, content_type = 0, b"", "application/json"
        else:
            status, content, content_type = self.default_reply(method, path, body)
        if "status" in reply:
            status = int(reply["status"])
        if "body" in reply:
            content = json.dumps(reply["body"], ensure_ascii=False).encode("utf-8")
            content_type = "application/json"
        elif "text" in reply:
            content = reply["text"].encode("utf-8")
            content_type = reply.get("content_type", "text/html; charset=utf-8")
        record["status"] = status
        if reply.get("drop") == "before_reply":
            record["outcome"] = "dropped before reply"
        elif "drop_after" in reply:
            record["outcome"] = "dropped after %d bytes" % int(reply["drop_after"])
        self.server.log_request_line(record)

        if reply.get("delay"):
            time.sleep(float(reply["delay"]))
        if reply.get("drop") == "before_reply":
            self.drop()
            return
        self.send_reply(method, status, content, content_type, reply)

    def default_reply(self, method, path, body):
        """(status, content bytes or ServedFile, content type) without any scenario override."""
        scenario = self.server.scenario
        if path.startswith(ACCOUNT_PREFIX):
            if method != "POST":
                return 405, json.dumps({"error": "method_not_allowed"}).encode(), "application/json"
            status, reply = builtin_account(scenario, path[len(ACCOUNT_PREFIX):], body)
            return status, json.dumps(reply).encode("utf-8"), "application/json"
        if method not in ("GET", "HEAD"):
            return 405, json.dumps({"error": "method_not_allowed"}).encode(), "application/json"
        if path == MANIFEST_PATH:
            text = scenario.manifest()
            if text is None:
                return 404, json.dumps({"error": "not_found"}).encode(), "application/json"
            return 200, text.encode("utf-8"), "text/plain; charset=utf-8"
        if path.startswith(DOWNLOADS_PREFIX):
            served = scenario.files.get(path[len(DOWNLOADS_PREFIX):])
            if served is not None:
                return 200, served, "application/octet-stream"
        return 404, json.dumps({"error": "not_found"}).encode(), "application/json"

    def drop(self):
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.connection.close()

    def send_reply(self, method, status, content, content_type, reply):
        size = content.size() if isinstance(content, ServedFile) else len(content)
        chunked = bool(reply.get("chunked"))
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, str(value))
        self.end_headers()
        if method == "HEAD":
            return

        drop_after = int(reply["drop_after"]) if "drop_after" in reply else None
        chunk_size = max(1, int(reply.get("chunk_size", 1 << 20)))
        chunk_delay = float(reply.get("chunk_delay", 0))
        plain = not chunked and drop_after is None and not chunk_delay and "chunk_size" not in reply

        if plain and isinstance(content, ServedFile) and content.path is not None:
            self.wfile.flush()
            with open(content.path, "rb") as f:
                self.connection.sendfile(f)
            return

        blocks = content.chunks(chunk_size) if isinstance(content, ServedFile) else \
            (content[i:i + chunk_size] for i in range(0, len(content), chunk_size))
        sent = 0
        for block in blocks:
            if drop_after is not None and sent + len(block) > drop_after:
                block = block[:max(0, drop_after - sent)]
                self.write_block(block, chunked)
                self.wfile.flush()
                self.drop()
                return
            self.write_block(block, chunked)
            sent += len(block)
            if chunk_delay:
                self.wfile.flush()
                time.sleep(chunk_delay)
        if drop_after is not None:
            self.wfile.flush()
            self.drop()
            return
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def write_block(self, block, chunked):
        if not block:
            return
        if chunked:
            self.wfile.write(b"%x\r\n" % len(block) + block + b"\r\n")
        else:
            self.wfile.write(block)


def load_scenario(path, key_path):
    if path is None:
        return Scenario({}, os.getcwd(), key_path)
    with open(path, "r", encoding="utf-8") as f:
        data = json.load(f)
    if not isinstance(data, dict):
        raise ValueError("the scenario must be a JSON object")
    return Scenario(data, os.path.dirname(os.path.abspath(path)), key_path)


def write_port_file(path, port):
    """Whole or not at all: a reader polling for the file never sees half a number."""
    partial = path + ".part"
    with open(partial, "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(partial, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Loopback stand-in for the account and download server.")
    parser.add_argument("--scenario", help="scenario file (JSON); without it: built-in accounts, no manifest")
    parser.add_argument("--log", help="append one JSON line per request to this file")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default 0: a free one)")
    parser.add_argument("--port-file", help="also write the port to this file; removing the file stops the server")
    parser.add_argument("--key", default=DEFAULT_KEY, help="PEM private key that signs the manifest")
    parser.add_argument("--idle-timeout", type=float, default=30.0,
                        help="stop after this many seconds without a request (default 30)")
    parser.add_argument("--max-requests", type=int, default=500,
                        help="stop after answering this many requests (default 500)")
    parser.add_argument("--print-manifest", action="store_true",
                        help="print the scenario's manifest text and exit")
    args = parser.parse_args(argv)

    if args.idle_timeout <= 0 or args.max_requests <= 0:
        parser.error("--idle-timeout and --max-requests must be positive")

    scenario = load_scenario(args.scenario, args.key)
    if args.print_manifest:
        text = scenario.manifest()
        if text is None:
            print("the scenario publishes no manifest", file=sys.stderr)
            return 1
        print(text)
        return 0

    # Sign and digest before the port is announced, so the first request is answered at once.
    for served in scenario.files.values():
        served.sha256()
    scenario.manifest()

    server = Server(args.port, scenario, args.log, args.idle_timeout, args.max_requests, args.port_file)
    if args.port_file:
        write_port_file(args.port_file, server.server_address[1])
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=server.watchdog, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        server.stop_reason = "interrupted"
    server.server_close()
    print("STOP %s after %d requests" % (server.stop_reason, server.request_count), file=sys.stderr, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
