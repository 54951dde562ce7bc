"""The Windows bundles give a host what the Linux bundles give it: identity, buses, layouts,
latency, parameters and value texts, and the same audio for the same input."""

import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

LINUX_OUT = os.environ.get("QM_LINUX_OUT", "")
WINDOWS_OUT = os.environ.get("QM_WINDOWS_OUT", "")
WINE = os.environ.get("QM_WINE", "")
PRODUCTS = ("QM-11", "QM-33")
# Where the two differ by nature: the host's identifier and old id hash the module's path, and a
# Windows module is entered through InitDll/ExitDll instead of ModuleEntry/ModuleExit.
PLATFORM_KEYS = (("description", "identifier"), ("description", "deprecatedUid"), ("module", "exports"))
TOLERANCE = 1e-4


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def linux_host(*args):
    return subprocess.run([os.path.join(LINUX_OUT, "bin", "qm-host"), *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, check=True)


def windows_host(*args):
    converted = [windows_path(a) if os.path.isabs(a) else a for a in args]
    return subprocess.run([WINE, os.path.join(WINDOWS_OUT, "bin", "qm-host.exe"), *converted], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, check=True)


def bundle(out, product):
    return os.path.join(out, "vst3", product + ".vst3")


def float_samples(path):
    """The samples of a 32-bit float WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    position = 12
    while position + 8 <= len(data):
        kind, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if kind == b"fmt ":
            tag, _, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            assert (tag, bits) in ((3, 32), (0xFFFE, 32)), "not 32-bit float: %s" % path
        if kind == b"data":
            return struct.unpack("<%df" % (size // 4), body)
        position += 8 + size + (size & 1)
    raise AssertionError("no samples in %s" % path)


class TargetCase(unittest.TestCase):
    def setUp(self):
        if not (LINUX_OUT and WINDOWS_OUT and WINE):
            self.fail("QM_LINUX_OUT, QM_WINDOWS_OUT and QM_WINE must name both builds and the Wine runner")
        self.root = tempfile.mkdtemp(prefix="qm-cross-target-")
        self.addCleanup(shutil.rmtree, self.root, True)


class Info(TargetCase):
    def test_both_targets_report_the_same_plug_in(self):
        for product in PRODUCTS:
            with self.subTest(product):
                linux = json.loads(linux_host("info", bundle(LINUX_OUT, product)).stdout)
                windows = json.loads(windows_host("info", bundle(WINDOWS_OUT, product)).stdout)
                for section, key in PLATFORM_KEYS:
                    linux[section].pop(key)
                    windows[section].pop(key)
                self.assertEqual(windows, linux)


class Render(TargetCase):
    def test_the_same_input_renders_to_the_same_output(self):
        drums = os.path.join(self.root, "drums.wav")
        linux_host("make-drums", drums, "--seconds", "4")
        for product in PRODUCTS:
            with self.subTest(product):
                on_linux = os.path.join(self.root, product + "-linux.wav")
                on_windows = os.path.join(self.root, product + "-windows.wav")
                linux_host("render", bundle(LINUX_OUT, product), drums, on_linux, "--block", "300")
                windows_host("render", bundle(WINDOWS_OUT, product), drums, on_windows, "--block", "300")
                a, b = float_samples(on_linux), float_samples(on_windows)
                self.assertEqual(len(a), len(b))
                largest = max(abs(x - y) for x, y in zip(a, b))
                print("%s: largest sample difference Linux vs Windows %.3g over %d samples" % (product, largest, len(a)))
                self.assertLessEqual(largest, TOLERANCE)


if __name__ == "__main__":
    unittest.main()
