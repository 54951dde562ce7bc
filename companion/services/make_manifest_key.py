#!/usr/bin/env python3
"""Turns the RSA public key that manifests are checked with into a C++ source that holds its
modulus as two XOR tables, so the modulus never stands in the binary as it is.

usage: make_manifest_key.py KEY.pem OUT.cpp [--compare OTHER.pem]
With --compare it prints "same" when OTHER.pem has the same modulus, else "different"."""

import base64
import hashlib
import sys


def read_der(pem_text):
    lines = pem_text.strip().splitlines()
    begin = next((i for i, l in enumerate(lines) if l.startswith("-----BEGIN ")), None)
    end = next((i for i, l in enumerate(lines) if l.startswith("-----END ")), None)
    if begin is None or end is None or end <= begin:
        raise ValueError("not a PEM file")
    kind = lines[begin][len("-----BEGIN "):].rstrip("-").strip()
    return kind, base64.b64decode("".join(lines[begin + 1:end]), validate=True)


def read_tlv(data, pos):
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4:
            raise ValueError("bad DER length")
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    if pos + length > len(data):
        raise ValueError("truncated DER")
    return tag, data[pos:pos + length], pos + length


def rsa_numbers(der):
    """(n, e) from an RSAPublicKey SEQUENCE { n, e }."""
    tag, body, _ = read_tlv(der, 0)
    if tag != 0x30:
        raise ValueError("RSA key is not a SEQUENCE")
    tag, n, pos = read_tlv(body, 0)
    tag2, e, _ = read_tlv(body, pos)
    if tag != 0x02 or tag2 != 0x02:
        raise ValueError("RSA key numbers are not INTEGERs")
    return int.from_bytes(n, "big"), int.from_bytes(e, "big")


RSA_OID = bytes.fromhex("2a864886f70d010101")


def load_modulus(path):
    with open(path, "r", encoding="ascii") as f:
        kind, der = read_der(f.read())
    if kind == "RSA PUBLIC KEY":
        n, e = rsa_numbers(der)
    elif kind == "PUBLIC KEY":
        tag, spki, _ = read_tlv(der, 0)
        tag, algorithm, pos = read_tlv(spki, 0)
        oid_tag, oid, _ = read_tlv(algorithm, 0)
        if oid_tag != 0x06 or oid != RSA_OID:
            raise ValueError("not an RSA public key")
        tag, bits, _ = read_tlv(spki, pos)
        if tag != 0x03 or not bits or bits[0] != 0:
            raise ValueError("bad key BIT STRING")
        n, e = rsa_numbers(bits[1:])
    else:
        raise ValueError("expected a PUBLIC KEY or RSA PUBLIC KEY PEM, found " + kind)
    if e != 65537:
        raise ValueError("the public exponent must be 65537")
    if n.bit_length() <= 2000:
        raise ValueError("the modulus must be longer than 2000 bits")
    return n


def main(argv):
    if len(argv) == 4 and argv[2] == "--compare":
        print("same" if load_modulus(argv[1]) == load_modulus(argv[3]) else "different")
        return 0
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    n = load_modulus(argv[1])
    modulus = n.to_bytes((n.bit_length() + 7) // 8, "big")

    # The pad is derived from the modulus so that the same key always gives the same source.
    pad = b""
    counter = 0
    while len(pad) < len(modulus):
        pad += hashlib.sha256(b"qmh-manifest-key-pad" + counter.to_bytes(4, "big") + modulus).digest()
        counter += 1
    pad = pad[:len(modulus)]
    masked = bytes(a ^ b for a, b in zip(modulus, pad))

    def table(name, data):
        rows = [", ".join("0x%02x" % b for b in data[i:i + 16]) for i in range(0, len(data), 16)]
        return "const unsigned char %s[] = {\n    %s\n};\n" % (name, ",\n    ".join(rows))

    source = (
        "// Generated at configure time from the manifest public key; do not edit.\n"
        "#include \"companion/services/ManifestKeyTables.h\"\n\n"
        "namespace qmh::keytables\n{\n"
        + table("masked", masked) + "\n" + table("pad", pad) + "\n"
        "const int length = %d;\n} // namespace qmh::keytables\n" % len(modulus))

    try:
        with open(argv[2], "r", encoding="ascii") as f:
            if f.read() == source:
                return 0
    except OSError:
        pass
    with open(argv[2], "w", encoding="ascii") as f:
        f.write(source)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (OSError, ValueError) as error:
        print("make_manifest_key.py: %s" % error, file=sys.stderr)
        sys.exit(1)
