#!/usr/bin/env python3
"""quelorelease: turns two version folders of the client into a release folder.

    quelorelease.py --old <installed version folder> --new <new version folder>
                    --out <release folder> --verno <VerNo> --univer <UniVer>
                    [--dir <folder name>] [--note <text file>] [--quelodiff <quelodiff.exe>]
                    [--wine <wine program>] [--no-patch] [--title T] [--product P]
                    [--domain D] [--file-ver N] [--cab-limit <bytes>] [--cross-file]
                    [--sign-key <secret key file>] [--signed-at YYYYMMDDhhmmss]
    quelorelease.py keygen --out <secret key file>

The release folder can be served as it stands by the test update server or any web server
whose document root it is:

    updateV2.xml        the version description file (one Version, its Pack list, one Patch)
    VersionNote.txt     the release note (UTF-8), named by VersionNote
    packs/*.cab         the full packages: the new version folder in Microsoft Cabinet files
    patch/*.pkt         the diff package from the old folder to the new one (quelodiff make)
    release.txt         what was built: every package with its size and MD5 (and SHA-256)
    updateV2.xml.sig    with --sign-key: the Ed25519 signature of updateV2.xml's exact bytes

Signing (for an updater built with the publisher's key, QUELO_PUBLISHER_KEY): `keygen` writes
a new secret key (the 32-byte seed in hexadecimal, file mode 0600; an existing file is never
overwritten) and prints its public key, the value of the build setting. `--sign-key` signs the
release: every Pack and Patch gets PackSHA256 (the package's SHA-256), the root Signed (the
signing time, UTC, or --signed-at), and updateV2.xml.sig the signature as 128 lower-case
hexadecimal characters and a line end. Signing uses Debian's python3-nacl, which lives in
/usr/bin/python3: run from another interpreter, the builder starts itself again there.

Every package carries the verification list "updateverify.xml" of the new version, which the
builder writes (replacing one the new folder may hold) with the MD5 of every file.

Exit codes: 0 success, 1 bad arguments, 2 the build failed (the message says why).
"""
import argparse
import datetime
import hashlib
import os
import re
import stat
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import quoteattr

VERIFY_NAME = "updateverify.xml"
VERSION_FILE = "updateV2.xml"
SIGNATURE_FILE = VERSION_FILE + ".sig"
SYSTEM_PYTHON = "/usr/bin/python3"
NOTE_FILE = "VersionNote.txt"


class BuildError(Exception):
    """A failure of the build, with the text shown to the user."""


class Progress:
    """One progress line on a terminal; plain lines otherwise."""

    def __init__(self, total, stream=sys.stderr):
        self.total = total
        self.step = 0
        self.stream = stream
        self.tty = stream.isatty()

    def next(self, text):
        self.step += 1
        line = "[%d/%d] %s" % (self.step, self.total, text)
        if self.tty:
            self.stream.write("\r\033[K" + line)
        else:
            self.stream.write(line + "\n")
        self.stream.flush()

    def done(self):
        if self.tty:
            self.stream.write("\n")
            self.stream.flush()


def _nacl_signing():
    """nacl.signing, from this interpreter or, failing that, by running again under Debian's."""
    try:
        import nacl.signing
        return nacl.signing
    except ImportError:
        if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON) \
                and not os.environ.get("QUELORELEASE_REEXEC"):
            os.environ["QUELORELEASE_REEXEC"] = "1"
            sys.stdout.flush()
            sys.stderr.flush()
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(__file__)] + sys.argv[1:])
        raise BuildError("signing needs python3-nacl (Debian's package, used through %s)" % SYSTEM_PYTHON)


def keygen(out):
    """Writes a new secret key to out (mode 0600, never over an existing file); returns the public key."""
    signing = _nacl_signing()
    key = signing.SigningKey.generate()
    try:
        fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    except OSError as e:
        raise BuildError("cannot create the key file %s: %s" % (out, e.strerror))
    with os.fdopen(fd, "w") as f:
        f.write(bytes(key).hex() + "\n")
    return bytes(key.verify_key).hex()


def load_signing_key(path):
    """The signing key of a secret key file; refuses a file others may read."""
    signing = _nacl_signing()
    try:
        mode = os.stat(path).st_mode
        with open(path, "r", encoding="ascii") as f:
            text = f.read().strip()
    except (OSError, UnicodeDecodeError) as e:
        raise BuildError("the key file %s cannot be read: %s" % (path, e))
    if mode & (stat.S_IRWXG | stat.S_IRWXO):
        raise BuildError("the key file %s may be read by others (mode %o); make it 0600" % (path, mode & 0o777))
    if not re.fullmatch(r"[0-9a-f]{64}", text):
        raise BuildError("the key file %s does not hold a secret key (64 lower-case hexadecimal characters)" % path)
    return signing.SigningKey(bytes.fromhex(text))


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def md5_of(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def version_files(folder):
    """Relative paths (with "/") of every file below folder, sorted; links are not followed."""
    out = []
    for base, dirs, files in os.walk(folder, followlinks=False):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(base, name)
            if os.path.islink(full):
                raise BuildError("%s is a link; a version folder holds plain files only" % full)
            out.append(os.path.relpath(full, folder).replace(os.sep, "/"))
    return out


def verify_list_text(folder, univer, dirname, today):
    """The verification list of the version in folder (its own entry excluded)."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>', '<Verify DataVer="1">',
             '  <Summary ProductName="Quelo" ProductVersion=%s VersionPath=%s VerifyRange="1" '
             'VerifyMethod="MD5" LastUpdate=%s/>' % (quoteattr(univer), quoteattr(dirname), quoteattr(today)),
             '  <FileList>']
    for rel in version_files(folder):
        # The updater's MD5 of an empty file is an empty text, which no list entry can match:
        # empty files are left out of the list.
        if rel.lower() == VERIFY_NAME or os.path.getsize(os.path.join(folder, rel)) == 0:
            continue
        sub, _, name = rel.rpartition("/")
        path = "%VERSION%" + ("\\" + sub.replace("/", "\\") if sub else "")
        lines.append('    <Item FileName=%s Path=%s MD5="%s"/>'
                     % (quoteattr(name), quoteattr(path), md5_of(os.path.join(folder, rel))))
    lines += ['  </FileList>', '</Verify>', '']
    return "\n".join(lines)


def run(cmd, what, cwd=None):
    try:
        r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except OSError as e:
        raise BuildError("%s: cannot run %s: %s" % (what, cmd[0], e))
    if r.returncode != 0:
        out = r.stdout.decode("utf-8", "replace").strip()
        raise BuildError("%s failed (exit code %d)%s" % (what, r.returncode, (": " + out) if out else ""))


def make_cabinets(folder, files, target_dir, stem, limit):
    """Cabinets of the files, each up to about limit bytes of input; returns their names."""
    groups, current, size = [], [], 0
    for rel in files:
        n = os.path.getsize(os.path.join(folder, rel))
        if current and size + n > limit:
            groups.append(current)
            current, size = [], 0
        current.append(rel)
        size += n
    if current:
        groups.append(current)
    names = []
    for i, group in enumerate(groups):
        name = "%s.cab" % stem if len(groups) == 1 else "%s_%d.cab" % (stem, i + 1)
        run(["gcab", "-c", "-z", os.path.join(target_dir, name)] + group, "gcab (%s)" % name, cwd=folder)
        names.append(name)
    return names


def windows_path(path):
    """How Wine's Z: drive names a host path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_patch(args, old, new, target):
    cmd = [args.quelodiff, "make", old, new, target]
    if args.quelodiff.lower().endswith(".exe"):
        cmd = [args.wine, args.quelodiff, "make", windows_path(old), windows_path(new), windows_path(target)]
    if args.cross_file:
        cmd.append("--cross-file")
    run(cmd, "quelodiff make")
    if not os.path.isfile(target):
        raise BuildError("quelodiff make wrote no package %s" % target)


def pack_line(tag, name, url, file_ver, pack_md5, file_md5=None, pack_sha256=None):
    attrs = "Name=%s FileUrl=%s FileVer=\"%d\"" % (quoteattr(name), quoteattr(url), file_ver)
    if file_md5 is not None:
        attrs += " FileMD5=\"%s\"" % file_md5
    attrs += " PackMD5=\"%s\"" % pack_md5
    if pack_sha256 is not None:
        attrs += " PackSHA256=\"%s\"" % pack_sha256
    return "      <%s %s/>" % (tag, attrs)


def build(args):
    for label, folder in (("--old", args.old), ("--new", args.new)):
        if not os.path.isdir(folder):
            raise BuildError("%s %s is not a folder" % (label, folder))
    if os.path.abspath(args.old) == os.path.abspath(args.new):
        raise BuildError("--old and --new name the same folder")
    if not args.no_patch and not args.quelodiff:
        raise BuildError("a diff package needs --quelodiff (or give --no-patch)")
    dirname = args.dir or args.verno
    for value, label in ((args.verno, "--verno"), (args.univer, "--univer"), (dirname, "--dir")):
        if not value or any(c in value for c in '<>&"\\/:|?*') or value in (".", ".."):
            raise BuildError("%s %r is not a plain name" % (label, value))
    if os.path.exists(args.out) and os.listdir(args.out):
        raise BuildError("the release folder %s is not empty" % args.out)
    signer = load_signing_key(args.sign_key) if args.sign_key else None
    signed_at = None
    if signer:
        signed_at = args.signed_at or datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%d%H%M%S")
        if not re.fullmatch(r"[0-9]{14}", signed_at):
            raise BuildError("--signed-at %r is not YYYYMMDDhhmmss" % signed_at)

    progress = Progress(5 if not args.no_patch else 4)
    os.makedirs(os.path.join(args.out, "packs"), exist_ok=True)
    work = tempfile.mkdtemp(prefix="quelorelease-")
    try:
        progress.next("staging the new version with its verification list")
        staged = os.path.join(work, dirname)
        shutil.copytree(args.new, staged, symlinks=True)
        for rel in version_files(staged):
            if rel.lower() == VERIFY_NAME:
                os.remove(os.path.join(staged, rel))
        today = datetime.date.today().strftime("%Y-%m-%d")
        with open(os.path.join(staged, VERIFY_NAME), "w", encoding="utf-8", newline="\n") as f:
            f.write(verify_list_text(staged, args.univer, dirname, today))

        progress.next("making the cabinet packages")
        files = version_files(staged)
        stem = "quelo_%s" % args.univer
        cabs = make_cabinets(staged, files, os.path.join(args.out, "packs"), stem, args.cab_limit)

        patch = None
        if not args.no_patch:
            progress.next("making the diff package")
            os.makedirs(os.path.join(args.out, "patch"), exist_ok=True)
            patch = "quelo_%s_to_%s.pkt" % (args.from_univer or "base", args.univer)
            make_patch(args, args.old, staged, os.path.join(args.out, "patch", patch))

        progress.next("writing the release note")
        note = ""
        if args.note:
            try:
                with open(args.note, "rb") as f:
                    raw = f.read()
                raw.decode("utf-8")
            except (OSError, UnicodeDecodeError) as e:
                raise BuildError("the release note %s cannot be used: %s" % (args.note, e))
        else:
            raw = ("Quelo %s\n" % args.verno).encode("utf-8")
        with open(os.path.join(args.out, NOTE_FILE), "wb") as f:
            f.write(raw)
        note = NOTE_FILE

        progress.next("writing %s" % VERSION_FILE)
        lines = ['<?xml version="1.0" encoding="utf-8"?>',
                 '<Product Title=%s Product=%s%s>' % (quoteattr(args.title), quoteattr(args.product),
                                                      ' Signed="%s"' % signed_at if signer else ""),
                 '  <Version Domain=%s VerNo=%s UniVer=%s Dir=%s VersionNote=%s>'
                 % (quoteattr(args.domain), quoteattr(args.verno), quoteattr(args.univer),
                    quoteattr(dirname), quoteattr(note))]
        listing = []
        for name in cabs:
            path = os.path.join(args.out, "packs", name)
            digest = md5_of(path)
            sha = sha256_of(path) if signer else None
            lines.append(pack_line("Pack", name, "packs/" + name, args.file_ver, digest, digest, sha))
            listing.append("packs/%s %d %s%s" % (name, os.path.getsize(path), digest, " " + sha if sha else ""))
        if patch:
            path = os.path.join(args.out, "patch", patch)
            digest = md5_of(path)
            sha = sha256_of(path) if signer else None
            lines.append(pack_line("Patch", patch, "patch/" + patch, args.file_ver, digest, None, sha))
            listing.append("patch/%s %d %s%s" % (patch, os.path.getsize(path), digest, " " + sha if sha else ""))
        lines += ['  </Version>', '</Product>', '']
        text = "\n".join(lines).encode("utf-8")
        with open(os.path.join(args.out, VERSION_FILE), "wb") as f:
            f.write(text)
        if signer:
            with open(os.path.join(args.out, SIGNATURE_FILE), "w", encoding="ascii", newline="\n") as f:
                f.write(signer.sign(text).signature.hex() + "\n")
            listing.append("%s signed %s by %s" % (SIGNATURE_FILE, signed_at, bytes(signer.verify_key).hex()))
        with open(os.path.join(args.out, "release.txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write("version %s (%s) into folder %s, %d files\n" % (args.verno, args.univer, dirname, len(files)))
            f.write("\n".join(listing) + "\n")
        progress.done()
        return listing
    finally:
        shutil.rmtree(work, ignore_errors=True)


def parse_args(argv):
    p = argparse.ArgumentParser(prog="quelorelease", description="Builds a release folder from two version folders.")
    p.add_argument("--old", required=True, help="the installed version folder the diff package starts from")
    p.add_argument("--new", required=True, help="the new version folder")
    p.add_argument("--out", required=True, help="the release folder to write (new or empty)")
    p.add_argument("--verno", required=True, help="VerNo, e.g. 5.1.0.0")
    p.add_argument("--univer", required=True, help="UniVer, the unique version, e.g. 05010000")
    p.add_argument("--from-univer", default="", help="the old version's unique version (for the diff package name)")
    p.add_argument("--dir", default="", help="the version folder name (default: VerNo)")
    p.add_argument("--note", default="", help="a UTF-8 text file with the release note")
    p.add_argument("--quelodiff", default="", help="the diff writer (quelodiff.exe runs under --wine)")
    p.add_argument("--wine", default="wine")
    p.add_argument("--no-patch", action="store_true", help="full packages only")
    p.add_argument("--cross-file", action="store_true",
                   help="let the diff package start new files from other old files (block type 5): "
                        "only for an installed base whose updater applies that type")
    p.add_argument("--title", default="Quelo update")
    p.add_argument("--product", default="Quelo")
    p.add_argument("--domain", default="quelo")
    p.add_argument("--file-ver", type=int, default=1, help="FileVer of every package")
    p.add_argument("--cab-limit", type=int, default=64 << 20, help="bytes of input per cabinet")
    p.add_argument("--sign-key", default="", help="sign the release with this secret key file (see keygen)")
    p.add_argument("--signed-at", default="", help="the signing time YYYYMMDDhhmmss (default: now, UTC)")
    return p.parse_args(argv)


def keygen_main(argv):
    p = argparse.ArgumentParser(prog="quelorelease keygen",
                                description="Writes a new secret signing key and prints its public key.")
    p.add_argument("--out", required=True, help="the secret key file to create (mode 0600)")
    try:
        args = p.parse_args(argv)
    except SystemExit as e:
        return 0 if e.code == 0 else 1
    try:
        public = keygen(args.out)
    except BuildError as e:
        print("quelorelease: %s" % e, file=sys.stderr)
        return 2
    print(public)
    return 0


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["keygen"]:
        return keygen_main(argv[1:])
    try:
        args = parse_args(argv)
    except SystemExit as e:
        return 0 if e.code == 0 else 1
    # gcab runs in the staged folder: a relative release folder would be looked up there.
    args.out = os.path.abspath(args.out)
    if args.cab_limit < 1:
        print("quelorelease: --cab-limit must be positive", file=sys.stderr)
        return 1
    try:
        listing = build(args)
    except BuildError as e:
        print("\nquelorelease: %s" % e, file=sys.stderr)
        if os.path.isdir(args.out) and _only_ours(args.out):
            shutil.rmtree(args.out, ignore_errors=True)
        return 2
    print("quelorelease: release %s written to %s" % (args.univer, args.out))
    for line in listing:
        print("  " + line)
    return 0


def _only_ours(folder):
    """True when a failed build's folder holds nothing but what the builder writes."""
    ours = {"packs", "patch", NOTE_FILE, VERSION_FILE, SIGNATURE_FILE, "release.txt"}
    return set(os.listdir(folder)) <= ours


if __name__ == "__main__":
    sys.exit(main())
