#!/usr/bin/env python3
"""Tests of quelorelease: the release folder read back the way the updater reads it.

QUELODIFF (the built quelodiff.exe) and a WINEPREFIX in the environment enable the diff
package cases; without them those cases are skipped with a message.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(HERE), "quelorelease.py")
QUELODIFF = os.environ.get("QUELODIFF", "")
WINE = os.environ.get("WINE", "wine")


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def tree(folder):
    """Relative path -> bytes of every file below folder."""
    out = {}
    for base, _, files in os.walk(folder):
        for name in files:
            full = os.path.join(base, name)
            with open(full, "rb") as f:
                out[os.path.relpath(full, folder).replace(os.sep, "/")] = f.read()
    return out


SYSTEM_PYTHON = "/usr/bin/python3"


def ed25519_verifies(public_hex, message, signature_hex):
    """Checks a signature with Debian's python3-nacl, independent of the interpreter running the tests."""
    code = ("import sys, nacl.signing, nacl.exceptions\n"
            "k = nacl.signing.VerifyKey(bytes.fromhex(sys.argv[1]))\n"
            "try:\n    k.verify(open(sys.argv[2], 'rb').read(), bytes.fromhex(sys.argv[3])); print('ok')\n"
            "except nacl.exceptions.BadSignatureError:\n    print('bad')\n")
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(message)
    try:
        r = subprocess.run([SYSTEM_PYTHON, "-c", code, public_hex, f.name, signature_hex],
                           stdout=subprocess.PIPE, check=True)
    finally:
        os.unlink(f.name)
    return r.stdout.strip() == b"ok"


def have_diff():
    return bool(QUELODIFF) and os.path.isfile(QUELODIFF) and shutil.which(WINE) and os.environ.get("WINEPREFIX")


class ReleaseBuilderTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="relbuild-test-")
        self.old = os.path.join(self.work, "4.0")
        self.new = os.path.join(self.work, "5.1")
        base = bytes(range(256)) * 64
        write(os.path.join(self.old, "Quelo4.exe"), b"MZ old launcher" + base)
        write(os.path.join(self.old, "res", "skin.dat"), base)
        write(os.path.join(self.old, "gone.txt"), b"dropped in 5.1")
        write(os.path.join(self.new, "Quelo4.exe"), b"MZ new launcher" + base + b"tail")
        write(os.path.join(self.new, "res", "skin.dat"), base[:-7] + b"changed")
        write(os.path.join(self.new, "res", "deep", "new.bin"), os.urandom(3000))
        write(os.path.join(self.new, "empty.txt"), b"")
        # A stale list in the new folder must be replaced by the builder's own.
        write(os.path.join(self.new, "updateverify.xml"), b"<Verify DataVer='1'/>")
        self.out = os.path.join(self.work, "release")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def build(self, *extra, patch=False):
        args = [sys.executable, TOOL, "--old", self.old, "--new", self.new, "--out", self.out,
                "--verno", "5.1.0.0", "--univer", "05010000", "--dir", "5.1", "--from-univer", "04000100"]
        if patch:
            args += ["--quelodiff", QUELODIFF, "--wine", WINE]
        else:
            args += ["--no-patch"]
        return subprocess.run(args + list(extra), stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def version_file(self):
        root = ET.parse(os.path.join(self.out, "updateV2.xml")).getroot()
        self.assertEqual(root.tag, "Product")
        versions = root.findall("Version")
        self.assertEqual(len(versions), 1)
        return root, versions[0]

    def extract_cabs(self, version, target):
        os.makedirs(target)
        for pack in version.findall("Pack"):
            subprocess.run(["gcab", "-x", "-C", target, os.path.join(self.out, pack.get("FileUrl"))], check=True)

    def test_full_packages_rebuild_the_new_folder_with_a_matching_verification_list(self):
        r = self.build()
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        root, version = self.version_file()
        self.assertEqual((version.get("VerNo"), version.get("UniVer"), version.get("Dir")), ("5.1.0.0", "05010000", "5.1"))
        packs = version.findall("Pack")
        self.assertEqual(len(packs), 1)
        for pack in packs:
            path = os.path.join(self.out, pack.get("FileUrl"))
            self.assertEqual(pack.get("PackMD5"), md5(path))
            self.assertEqual(pack.get("Name"), os.path.basename(path))
            self.assertEqual(pack.get("PackMD5"), pack.get("PackMD5").lower())
        self.assertIsNone(version.find("Patch"))
        with open(os.path.join(self.out, version.get("VersionNote")), "rb") as f:
            self.assertIn(b"5.1.0.0", f.read())

        got = os.path.join(self.work, "extracted")
        self.extract_cabs(version, got)
        files = tree(got)
        expected = tree(self.new)
        del expected["updateverify.xml"]
        listed = files.pop("updateverify.xml")
        self.assertEqual(files, expected)

        verify = ET.fromstring(listed)
        self.assertEqual(verify.get("DataVer"), "1")
        summary = verify.find("Summary")
        self.assertEqual(summary.get("ProductName"), "Quelo")
        self.assertEqual(summary.get("ProductVersion"), version.get("UniVer"))
        self.assertEqual(summary.get("VersionPath"), version.get("Dir"))
        self.assertEqual((summary.get("VerifyRange"), summary.get("VerifyMethod")), ("1", "MD5"))
        items = {}
        for item in verify.find("FileList").findall("Item"):
            self.assertTrue(item.get("Path").startswith("%VERSION%"))
            sub = item.get("Path")[len("%VERSION%"):].lstrip("\\").replace("\\", "/")
            items[(sub + "/" if sub else "") + item.get("FileName")] = item.get("MD5")
        # Empty files cannot be verified by MD5 (the updater's MD5 of one is empty): not listed.
        self.assertEqual(items, {k: hashlib.md5(v).hexdigest() for k, v in expected.items() if v})
        self.assertNotIn("empty.txt", items)

        with open(os.path.join(self.out, "release.txt")) as f:
            listing = f.read()
        self.assertIn("%s %d %s" % (packs[0].get("FileUrl"), os.path.getsize(os.path.join(self.out, packs[0].get("FileUrl"))),
                                    packs[0].get("PackMD5")), listing)

    def keygen(self, name="publisher.key"):
        path = os.path.join(self.work, name)
        r = subprocess.run([sys.executable, TOOL, "keygen", "--out", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return path, r

    def test_keygen_writes_a_private_seed_prints_its_public_key_and_never_overwrites(self):
        path, r = self.keygen()
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        public = r.stdout.decode().strip()
        self.assertRegex(public, r"^[0-9a-f]{64}$")
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        with open(path) as f:
            seed = f.read()
        self.assertRegex(seed, r"^[0-9a-f]{64}\n$")
        self.assertNotIn(public, seed)
        _, again = self.keygen()
        self.assertEqual(again.returncode, 2)
        with open(path) as f:
            self.assertEqual(f.read(), seed, "an existing key stays as it was")
        _, other = self.keygen("other.key")
        self.assertNotEqual(other.stdout.decode().strip(), public)

    def test_a_signed_release_carries_digests_its_signing_time_and_a_signature_over_the_exact_bytes(self):
        key, k = self.keygen()
        public = k.stdout.decode().strip()
        r = self.build("--sign-key", key, "--signed-at", "20270104093000", "--cab-limit", "4096")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        root, version = self.version_file()
        self.assertEqual(root.get("Signed"), "20270104093000")
        packs = version.findall("Pack")
        self.assertGreater(len(packs), 1)
        for pack in packs:
            with open(os.path.join(self.out, pack.get("FileUrl")), "rb") as f:
                self.assertEqual(pack.get("PackSHA256"), hashlib.sha256(f.read()).hexdigest())
        with open(os.path.join(self.out, "updateV2.xml"), "rb") as f:
            text = f.read()
        with open(os.path.join(self.out, "updateV2.xml.sig"), "rb") as f:
            sig = f.read()
        self.assertRegex(sig.decode(), r"^[0-9a-f]{128}\n$")
        self.assertTrue(ed25519_verifies(public, text, sig.decode().strip()))
        # One byte more or less, and it no longer verifies.
        self.assertFalse(ed25519_verifies(public, text + b" ", sig.decode().strip()))
        with open(os.path.join(self.out, "release.txt")) as f:
            self.assertIn("updateV2.xml.sig signed 20270104093000 by " + public, f.read())

    def test_an_unsigned_release_has_no_signature_and_none_of_the_new_attributes(self):
        r = self.build()
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        root, version = self.version_file()
        self.assertIsNone(root.get("Signed"))
        self.assertTrue(all(p.get("PackSHA256") is None for p in version.findall("Pack")))
        self.assertFalse(os.path.exists(os.path.join(self.out, "updateV2.xml.sig")))

    def test_a_key_file_others_may_read_or_a_bad_key_or_time_is_refused_without_a_release(self):
        key, _ = self.keygen()
        os.chmod(key, 0o644)
        bad = os.path.join(self.work, "bad.key")
        with open(bad, "w") as f:
            f.write("not a key\n")
        os.chmod(bad, 0o600)
        good, _ = self.keygen("good.key")
        for extra, says in (((("--sign-key", key)), "may be read by others"),
                            ((("--sign-key", bad)), "does not hold a secret key"),
                            ((("--sign-key", os.path.join(self.work, "missing.key"))), "cannot be read"),
                            ((("--sign-key", good, "--signed-at", "2027-01-04")), "is not YYYYMMDDhhmmss")):
            r = self.build(*extra)
            self.assertEqual(r.returncode, 2, extra)
            self.assertIn(says, r.stderr.decode(), extra)
            self.assertFalse(os.path.exists(os.path.join(self.out, "updateV2.xml")), extra)

    def test_a_small_cabinet_limit_spreads_the_version_over_several_packs(self):
        r = self.build("--cab-limit", "4096")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        _, version = self.version_file()
        packs = version.findall("Pack")
        self.assertGreater(len(packs), 1)
        self.assertEqual(len({p.get("Name") for p in packs}), len(packs))
        got = os.path.join(self.work, "extracted")
        self.extract_cabs(version, got)
        self.assertEqual(set(tree(got)), set(tree(self.new)))

    def test_errors_have_exit_codes_and_say_why(self):
        cases = [
            (["--old", "/nonexistent/q"], 2, "is not a folder"),
            (["--dir", "a\\b"], 2, "not a plain name"),
            (["--univer", ""], 2, "not a plain name"),
            (["--file-ver", "x"], 1, ""),
        ]
        for extra, code, text in cases:
            with self.subTest(extra=extra):
                shutil.rmtree(self.out, ignore_errors=True)
                r = self.build(*extra)
                self.assertEqual(r.returncode, code, r.stderr.decode())
                self.assertIn(text, r.stderr.decode())
                self.assertFalse(os.path.exists(os.path.join(self.out, "updateV2.xml")))

    def test_a_release_folder_in_use_is_refused_and_left_alone(self):
        write(os.path.join(self.out, "keep.txt"), b"mine")
        r = self.build()
        self.assertEqual(r.returncode, 2)
        self.assertIn("not empty", r.stderr.decode())
        self.assertEqual(tree(self.out), {"keep.txt": b"mine"})

    def test_a_failing_diff_writer_fails_the_build_without_a_release(self):
        r = subprocess.run([sys.executable, TOOL, "--old", self.old, "--new", self.new, "--out", self.out,
                            "--verno", "5.1", "--univer", "05010000", "--quelodiff", "/bin/false"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 2)
        self.assertIn("quelodiff make failed", r.stderr.decode())
        self.assertFalse(os.path.exists(self.out))

    def test_cross_file_deltas_are_asked_of_the_diff_writer_only_with_the_option(self):
        # A stand-in writer that records its arguments and writes a package.
        writer = os.path.join(self.work, "fakediff")
        log = os.path.join(self.work, "args.txt")
        with open(writer, "w") as f:
            f.write('#!/bin/sh\necho "$@" > "%s"\necho pkt > "$4"\n' % log)
        os.chmod(writer, 0o755)
        for extra, expected in (((), False), (("--cross-file",), True)):
            shutil.rmtree(self.out, ignore_errors=True)
            r = subprocess.run([sys.executable, TOOL, "--old", self.old, "--new", self.new, "--out", self.out,
                                "--verno", "5.1", "--univer", "05010000", "--quelodiff", writer] + list(extra),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            with open(log) as f:
                args = f.read().split()
            self.assertEqual(args[0], "make")
            self.assertEqual("--cross-file" in args, expected, args)

    def test_the_diff_package_turns_the_old_folder_into_the_packed_new_one(self):
        if not have_diff():
            self.skipTest("QUELODIFF and WINEPREFIX are not set")
        r = self.build(patch=True)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        _, version = self.version_file()
        patch = version.find("Patch")
        self.assertIsNotNone(patch)
        # The Patch follows the last Pack, where the reader looks for it.
        self.assertEqual(list(version)[-1].tag, "Patch")
        package = os.path.join(self.out, patch.get("FileUrl"))
        self.assertEqual(patch.get("PackMD5"), md5(package))
        self.assertIsNone(patch.get("FileMD5"))

        applied = os.path.join(self.work, "applied")
        z = lambda p: "Z:" + os.path.abspath(p).replace("/", "\\")
        a = subprocess.run([WINE, QUELODIFF, "apply", z(self.old), z(package), z(applied)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.assertEqual(a.returncode, 0, a.stdout.decode("utf-8", "replace"))
        extracted = os.path.join(self.work, "extracted")
        self.extract_cabs(version, extracted)
        self.assertEqual(tree(applied), tree(extracted))


if __name__ == "__main__":
    unittest.main(verbosity=2)
