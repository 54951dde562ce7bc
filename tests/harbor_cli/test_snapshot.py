"""QM Harbor's --snapshot pictures: pages and sign-in modes drawn offline from fixtures."""

import json
import os
import struct
import unittest

from harbor_fixture import HarborCase

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFEST = os.path.join(HERE, "fixtures", "snapshot-manifest.json")
NOT_A_MANIFEST = os.path.join(HERE, "fixtures", "not-a-manifest.json")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == PNG_SIGNATURE, "%s is no PNG" % path
    return struct.unpack(">II", head[16:24])


class Snapshot(HarborCase):
    def install_bundle(self, name, version):
        resources = os.path.join(self.vst3_folder, name + ".vst3", "Contents", "Resources")
        os.makedirs(resources)
        with open(os.path.join(resources, "moduleinfo.json"), "w", encoding="utf-8") as f:
            json.dump({"Name": name, "Version": version}, f)

    def test_pages_and_sign_in_modes_from_a_manifest_fixture(self):
        self.install_bundle("QM-11", "1.0.1")
        self.install_bundle("QM-33", "1.0.1")
        updates = os.path.join(self.root, "updates.json")
        out_dir = os.environ.get("QM_SNAPSHOT_OUT") or self.root
        pages = ["plugins", "settings", "signin", "signin-signup", "signin-reset", "signin-code"]
        for page in pages:
            with self.subTest(page=page):
                name = os.path.join(out_dir, "harbor-%s.png" % page)
                run = self.harbor("--snapshot", name, page, server_url="http://127.0.0.1:9",
                                  env={"QM_SNAPSHOT_MANIFEST": MANIFEST, "QM_UPDATES_FILE": updates})
                self.assertEqual(run.code, 0, run)
                self.assertEqual(run.lines, ["update qm33 1.0.2  notes: Smoother release of the gain-reduction meter.",
                                             "update qm11 1.0.3",
                                             "update harbor 1.0.2  notes: New QM Harbor."], run)
                self.assertEqual(png_size(name), (2240, 1480))
        with open(updates, encoding="utf-8") as f:
            names = sorted(entry["name"] for entry in json.load(f)["products"].values())
        self.assertEqual(names, ["QM-11", "QM-33"])

    def test_a_relative_path_is_taken_from_the_working_folder_and_replaces_an_old_file(self):
        target = os.path.join(self.root, "plain.png")
        with open(target, "wb") as f:
            f.write(b"old")
        run = self.harbor("--snapshot", "plain.png")
        self.assertEqual((run.code, run.stdout), (0, ""), run)
        self.assertEqual(png_size(target), (2240, 1480))

    def test_a_fixture_that_is_no_manifest_prints_one_line_and_writes_no_picture(self):
        for fixture in (NOT_A_MANIFEST, os.path.join(self.root, "missing.json")):
            with self.subTest(fixture=fixture):
                target = os.path.join(self.root, "never.png")
                run = self.harbor("--snapshot", target, env={"QM_SNAPSHOT_MANIFEST": fixture})
                self.assertEqual((run.code, run.stdout), (1, "QM_SNAPSHOT_MANIFEST: not a manifest\n"), run)
                self.assertFalse(os.path.exists(target))

    def test_an_unwritable_target_fails_without_a_word(self):
        os.mkdir(os.path.join(self.root, "folder.png"))
        os.mkdir(os.path.join(self.root, "folder.png", "inside"))
        run = self.harbor("--snapshot", "folder.png")
        self.assertEqual((run.code, run.stdout), (1, ""), run)


if __name__ == "__main__":
    unittest.main()
