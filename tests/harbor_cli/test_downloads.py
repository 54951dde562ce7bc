"""Listing the signed manifest and installing a plug-in through QM Harbor's command line."""

import base64
import datetime
import hashlib
import os
import re
import shutil
import time
import unittest
import urllib.request

from harbor_fixture import UNREACHABLE_END, WINDOWS, HarborCase, windows_path

PUBLISHED = 1766300000
MIB = 1 << 20
REFUSED = "The download list from the server does not check out; nothing will be installed."
DAMAGED = "The download is incomplete or damaged; nothing was installed. Try again."
OVERSIZED = "The download is not what the server listed; nothing was installed."
NO_DOWNLOAD = "There is no download for this plug-in yet."
UNREACHABLE = " " + UNREACHABLE_END
INSTALLER_FILE = "qm11/QM-11-1.0.2-setup.sh"
INSTALLER_PATH = "/v1/downloads/" + INSTALLER_FILE


def listing_scenario():
    return {
        "files": {
            "qm11/QM-11-1.0.2-setup": {"size": 300001, "seed": 11},
            "qm33/QM-33-1.0.3-setup": {"size": 4096, "seed": 33},
            "harbor/QM-Harbor-1.0.5-setup": {"size": 70000, "seed": 5},
            "extras/QM-Bundle-setup": {"size": 1, "seed": 9},
        },
        "manifest": {
            "published": PUBLISHED,
            "products": {
                "qm33": {"version": "1.0.3", "notes": "Smoother release.", "file": "qm33/QM-33-1.0.3-setup"},
                "qm11": {"version": "1.0.2", "notes": "First line.\nSecond line.", "file": "qm11/QM-11-1.0.2-setup"},
                "qm99": {"version": "2.0.0", "notes": "Announced, not downloadable."},
                "qm44": {"version": "0.9", "file": "qm44/missing", "sha256": "ab" * 31, "size": 10},
            },
            "harbor": {"version": "1.0.5", "file": "harbor/QM-Harbor-1.0.5-setup"},
            "installer": {"version": "3", "file": "extras/QM-Bundle-setup"},
        },
    }


class Downloads(HarborCase):
    def test_lists_complete_entries_in_id_order_and_the_publication_time(self):
        scenario = listing_scenario()
        server = self.serve(scenario)
        files = {}
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        for name in scenario["files"]:
            with opener.open(server.url + "/v1/downloads/" + name, timeout=20) as reply:
                files[name] = reply.read()
        entries = {"harbor": ("1.0.5", "harbor/QM-Harbor-1.0.5-setup"),
                   "installer": ("3", "extras/QM-Bundle-setup"),
                   "qm11": ("1.0.2", "qm11/QM-11-1.0.2-setup"),
                   "qm33": ("1.0.3", "qm33/QM-33-1.0.3-setup")}
        expected = ["%s  %s  %s  %d  %s" % (pid, version, name, len(files[name]), hashlib.sha256(files[name]).hexdigest())
                    for pid, (version, name) in sorted(entries.items())]

        run = self.harbor("--downloads", "ignored")
        self.assertEqual(run.code, 0, run)
        self.assertEqual(run.lines[:-1], expected)
        match = re.fullmatch(r"manifest of (\S+) checks out", run.lines[-1])
        self.assertIsNotNone(match, run)
        self.assertEqual(match.group(1), "2025-12-21T06:53:20.000Z")  # TZ=UTC for the run
        self.assertEqual(datetime.datetime.fromisoformat(match.group(1).replace("Z", "+00:00")).timestamp(), PUBLISHED)
        self.assertEqual([r["path"] for r in self.requests()][-1], "/v1/downloads/manifest.qmm")

        # Local time carries its offset from UTC (a POSIX zone two hours east of UTC).
        run = self.harbor("--downloads", env={"TZ": "XYZ-2"})
        self.assertEqual(run.lines[-1], "manifest of 2025-12-21T08:53:20.000+02:00 checks out", run)

    def test_a_publication_time_that_cannot_be_shown_is_left_out(self):
        # (published, last line): the first and last second shown, then times before 1970, past
        # the year 3000 (the last one Windows converts), and ones whose milliseconds overflow.
        cases = [
            (0, "manifest of 1970-01-01T00:00:00.000Z checks out"),
            (32535215999, "manifest of 3000-12-31T23:59:59.000Z checks out"),
            (-1, "manifest checks out"),
            (-86400, "manifest checks out"),
            (32535216000, "manifest checks out"),
            (9223372036854776, "manifest checks out"),
            (9000000000000000000, "manifest checks out"),
        ]
        for published, line in cases:
            with self.subTest(published=published):
                scenario = listing_scenario()
                scenario["manifest"]["published"] = published
                self.serve(scenario)
                run = self.harbor("--downloads")
                self.assertEqual((run.code, run.lines[-1]), (0, line), run)
                self.assertEqual(len(run.lines), 5, run)

    def test_a_digest_listed_in_upper_case_is_shown_in_lower_case(self):
        scenario = {"files": {"a": {"size": 10}}, "manifest": {"published": PUBLISHED, "products": {}}}
        digest = hashlib.sha256(b"x").hexdigest()
        scenario["manifest"]["products"]["qm11"] = {"version": "1.0.2", "file": "a", "sha256": digest.upper()}
        self.serve(scenario)
        run = self.harbor("--downloads")
        self.assertEqual(run.code, 0, run)
        self.assertEqual(run.lines[0], "qm11  1.0.2  a  10  " + digest)

    def test_failed_fetches_print_one_sentence_and_exit_1(self):
        good = listing_scenario()
        cases = [
            ("404", {"routes": {"/v1/downloads/manifest.qmm": {"status": 404}}}, "nothing published"),
            ("503", {"routes": {"/v1/downloads/manifest.qmm": {"status": 503, "text": "<html>later</html>"}}}, "nothing published"),
            ("no manifest at all", {}, "nothing published"),
            ("spoilt signature", dict(good, manifest=dict(good["manifest"], tamper="signature")), REFUSED),
            ("spoilt payload", dict(good, manifest=dict(good["manifest"], tamper="payload")), REFUSED),
            ("signature one byte short", dict(good, manifest=dict(good["manifest"], tamper="short-signature")), REFUSED),
            ("payload of another type", dict(good, manifest=dict(good["manifest"], type="qm-updates")), REFUSED),
            ("error page", {"routes": {"/v1/downloads/manifest.qmm": {"status": 500, "text": "<html>oops</html>"}}}, REFUSED),
            ("unsigned text", {"manifest": {"text": "QMM1.e30=.AAAA"}}, REFUSED),
            ("lower-case magic", {"manifest": {"text": "qmm1.e30=.AAAA"}}, REFUSED),
            ("four parts", {"manifest": {"text": "QMM1.e30=.AAAA.AAAA"}}, REFUSED),
            ("not text", {"manifest": {"text": "\u0000\u00ff" * 1000}}, REFUSED),
            ("line breaks inside the Base64", dict(good, manifest=dict(good["manifest"], wrap=76)), REFUSED),
        ]
        for name, scenario, line in cases:
            with self.subTest(name):
                self.serve(scenario)
                run = self.harbor("--downloads")
                self.assertEqual((run.code, run.lines), (1, [line]), run)

    def test_white_space_around_the_text_is_ignored(self):
        good = listing_scenario()
        for name, append in (("line break", "\n"), ("CR LF and blanks", " \r\n\t ")):
            with self.subTest(name):
                self.serve(dict(good, manifest=dict(good["manifest"], append=append)))
                run = self.harbor("--downloads")
                self.assertEqual(run.code, 0, run)
                self.assertRegex(run.lines[-1], r"^manifest of .* checks out$")

    def test_no_answer_reports_the_unreachable_sentence(self):
        self.serve({"routes": {"/v1/downloads/manifest.qmm": {"drop": "before_reply"}}})
        run = self.harbor("--downloads")
        self.assertEqual(run.code, 1, run)
        self.assertEqual(len(run.lines), 1, run)
        self.assertTrue(run.lines[0].endswith(UNREACHABLE_END), run)


class Install(HarborCase):
    def installer_scenario(self, **entry_overrides):
        """A 1 MiB installer that leaves a marker: a shell script padded with a comment line, or
        for Windows the test probe program, which writes the file QM_PROBE_MARKER names."""
        self.marker = os.path.join(self.root, "installer-started")
        if WINDOWS:
            with open(os.environ["QM_TEST_PROBE"], "rb") as f:
                installer = {"base64": base64.b64encode(f.read()).decode("ascii"), "pad_to": MIB}
        else:
            installer = {"text": "#!/bin/sh\necho started > '%s'\nexit 0\n" % self.marker, "pad_to": MIB}
        entry = {"version": "1.0.2", "notes": "Faster meters.", "file": INSTALLER_FILE}
        entry.update(entry_overrides)
        return {"files": {INSTALLER_FILE: installer},
                "manifest": {"published": PUBLISHED, "products": {"qm11": entry}}}

    def harbor(self, *args, **kwargs):
        if WINDOWS and hasattr(self, "marker"):
            kwargs["env"] = dict(kwargs.get("env") or {}, QM_PROBE_MARKER=windows_path(self.marker))
        return super().harbor(*args, **kwargs)

    def percentages(self, run):
        return [int(line[:-1]) for line in run.lines if re.fullmatch(r"\d+%", line)]

    def test_downloads_checks_and_starts_the_installer(self):
        self.serve(self.installer_scenario())
        run = self.harbor("--install", "qm11")
        self.assertEqual(run.code, 0, run)
        self.assertEqual(run.lines[-1], "The installer is open: follow its steps to install QM-11 1.0.2.")

        # Progress: the first chunk always prints, then a line per quarter grown, never past 90%.
        progress = self.percentages(run)
        self.assertEqual(run.lines[:-1], ["%d%%" % p for p in progress], run)
        self.assertGreaterEqual(len(progress), 3, run)
        self.assertLessEqual(progress[0], 25)
        self.assertTrue(all(b - a >= 24 for a, b in zip(progress, progress[1:])), progress)
        self.assertLessEqual(progress[-1], 90)
        self.assertGreater(progress[-1], 90 - 25)

        self.assertTrue(self.wait_for_file(self.marker), "the installer was not started")
        (folder,) = self.download_folders()
        self.assertRegex(folder, r"^qmharbor-[0-9a-f]{32}$")
        self.assertOwnerOnly(os.path.join(self.tmp, folder), 0o700)
        installer = os.path.join(self.tmp, folder, "QM-11-1.0.2-setup.sh")
        self.assertEqual(os.listdir(os.path.join(self.tmp, folder)), ["QM-11-1.0.2-setup.sh"])
        self.assertOwnerOnly(installer, 0o700)
        self.assertEqual(os.path.getsize(installer), MIB)
        self.assertEqual([r["path"] for r in self.requests()], ["/v1/downloads/manifest.qmm", INSTALLER_PATH])

    def test_an_installer_name_with_shell_characters_is_started_as_it_stands(self):
        listed = "qm11/QM-11 $(touch INJECTED) `touch INJECTED`;touch INJECTED.sh"
        scenario = self.installer_scenario(file=listed)
        scenario["files"] = {listed: scenario["files"][INSTALLER_FILE]}
        self.serve(scenario)
        run = self.harbor("--install", "qm11")
        self.assertEqual(run.code, 0, run)
        self.assertTrue(self.wait_for_file(self.marker), "the installer was not started")
        (folder,) = self.download_folders()
        self.assertEqual(os.listdir(os.path.join(self.tmp, folder)), [listed.rsplit("/", 1)[1]])
        injected = [path for path in self.files_under(self.root) if os.path.basename(path) == "INJECTED"]
        self.assertEqual(injected, [], "a shell read the installer's name")

    def test_names_that_read_as_other_places_are_saved_inside_the_download_folder(self):
        # (listed name, name on disk): "~" first names a home folder, a drive letter with ":" a
        # path on that drive, a device name a device; Windows drops trailing dots and blanks.
        ext = ".exe" if WINDOWS else ".sh"
        cases = [("qm11/~evil" + ext, "~evil" + ext), ("qm11/C:evil" + ext, "C_evil" + ext),
                 ("qm11/NUL" + ext, "_NUL" + ext), ("qm11/setup" + ext + " .", "setup" + ext)]
        for listed, saved in cases:
            for digest in ("listed", "wrong"):
                with self.subTest(listed=listed, digest=digest):
                    for folder in self.download_folders():
                        shutil.rmtree(os.path.join(self.tmp, folder))
                    scenario = self.installer_scenario(file=listed)
                    if digest == "wrong":
                        scenario["manifest"]["products"]["qm11"]["sha256"] = hashlib.sha256(b"other").hexdigest()
                    scenario["files"] = {listed: scenario["files"][INSTALLER_FILE]}
                    self.serve(scenario)
                    run = self.harbor("--install", "qm11")
                    if digest == "wrong":
                        self.assertEqual((run.code, run.lines[-1]), (1, DAMAGED), run)
                        self.assertEqual(self.download_folders(), [])
                        self.assertFalse(os.path.exists(self.marker), "a refused installer was started")
                    else:
                        self.assertEqual(run.code, 0, run)
                        self.assertTrue(self.wait_for_file(self.marker), "the installer was not started")
                        os.remove(self.marker)
                        (folder,) = self.download_folders()
                        folder = os.path.join(self.tmp, folder)
                        self.assertEqual(os.listdir(folder), [saved])
                        self.assertEqual(os.path.getsize(os.path.join(folder, saved)), MIB)
                    # Nothing was written beside the download folder, in HOME or the working folder.
                    strays = [path for path in self.files_under(self.root)
                              if ("evil" in os.path.basename(path) or "setup" + ext in os.path.basename(path))
                              and not os.path.basename(os.path.dirname(path)).startswith("qmharbor-")]
                    self.assertEqual(strays, [], "a download left its folder")
                    if WINDOWS and os.environ.get("WINEPREFIX"):
                        # "C:name" is relative to drive C:'s current folder, its root here.
                        self.assertFalse(os.path.exists(os.path.join(os.environ["WINEPREFIX"], "drive_c", "evil" + ext)))

    def test_a_download_that_fails_its_checks_is_removed_and_never_started(self):
        cases = [
            ("listed size larger", self.installer_scenario(size=MIB + 1), DAMAGED),
            ("listed size smaller", self.installer_scenario(size=MIB - 1), OVERSIZED),
            ("other digest", self.installer_scenario(sha256=hashlib.sha256(b"other").hexdigest()), DAMAGED),
            ("not found", dict(self.installer_scenario(), routes={INSTALLER_PATH: {"status": 404}}),
             "The download failed (HTTP 404)."),
            # A connection that breaks off reads as a short file, or as no answer when the break
            # arrives before the stream is handed over: both are refusals.
            ("connection dropped", dict(self.installer_scenario(), routes={INSTALLER_PATH: {"drop_after": 300000}}),
             (DAMAGED, UNREACHABLE)),
            ("cut short, chunked", dict(self.installer_scenario(),
                                        routes={INSTALLER_PATH: {"chunked": True, "chunk_size": 65536, "drop_after": 200000}}),
             (DAMAGED, UNREACHABLE)),
        ]
        for name, scenario, line in cases:
            with self.subTest(name):
                self.serve(scenario)
                run = self.harbor("--install", "qm11")
                self.assertEqual(run.code, 1, run)
                if isinstance(line, tuple):
                    self.assertTrue(run.lines[-1] == line[0] or run.lines[-1].endswith(line[1]), run)
                else:
                    self.assertEqual(run.lines[-1], line, run)
                self.assertTrue(all(re.fullmatch(r"\d+%", l) for l in run.lines[:-1]), run)
                self.assertEqual(self.download_folders(), [], "the download folder stays behind")
                self.assertIn(INSTALLER_PATH, [r["path"] for r in self.requests()])
        self.assertFalse(os.path.exists(self.marker), "a refused installer was started")

    def test_no_answer_to_the_download_reports_the_unreachable_sentence(self):
        self.serve(dict(self.installer_scenario(), routes={INSTALLER_PATH: {"drop": "before_reply"}}))
        run = self.harbor("--install", "qm11")
        self.assertEqual(run.code, 1, run)
        self.assertTrue(run.lines[-1].endswith(UNREACHABLE_END), run)
        self.assertEqual(self.download_folders(), [])
        self.assertFalse(os.path.exists(self.marker))

    def test_a_download_dripped_slowly_ends_once_it_stops_making_progress(self):
        # 64 bytes every 0.1 s would take the 1 MiB installer half an hour; a chunk that does not
        # come within the download's 20 s ends it. The bound leaves room for a slow start under Wine.
        self.serve(dict(self.installer_scenario(), routes={INSTALLER_PATH: {"chunk_size": 64, "chunk_delay": 0.1}}))
        started = time.monotonic()
        run = self.harbor("--install", "qm11")
        took = time.monotonic() - started
        self.assertEqual((run.code, run.lines[-1]), (1, DAMAGED), run)
        self.assertEqual(self.download_folders(), [])
        self.assertFalse(os.path.exists(self.marker), "a refused installer was started")
        self.assertLess(took, 70, "the download waited for the server, not for its time-out")

    def test_nothing_to_install_asks_for_no_download(self):
        scenario = self.installer_scenario()
        scenario["manifest"]["harbor"] = {"version": "1.0.9", "file": INSTALLER_FILE}
        cases = [("product without an entry", "qm33", NO_DOWNLOAD),
                 ("QM Harbor itself", "harbor", NO_DOWNLOAD),
                 ("ids match exactly", "QM11", NO_DOWNLOAD)]
        self.serve(scenario)
        for name, product, line in cases:
            with self.subTest(name):
                run = self.harbor("--install", product)
                self.assertEqual((run.code, run.lines), (1, [line]), run)
        self.assertNotIn(INSTALLER_PATH, [r["path"] for r in self.requests()])
        self.assertEqual(self.download_folders(), [])

    def test_nothing_published_installs_nothing(self):
        self.serve({})
        run = self.harbor("--install", "qm11")
        self.assertEqual((run.code, run.lines), (1, ["nothing published"]), run)


if __name__ == "__main__":
    unittest.main()
