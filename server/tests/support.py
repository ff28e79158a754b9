"""Helpers of the server's tests and load test: a small release folder, a free loopback port, a
server folder started with nginx and gunicorn and stopped again by its process ids."""
import hashlib
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.dirname(HERE)
QUELOPUB = os.path.join(SERVER, "quelopub")
RUN = os.path.join(SERVER, "run.sh")
KEY = "Tq3Nv8Lx1Rb6Zc9Wd2Fh5Jk7Mp0Sy4Ug8Ea1Io3Pl6Qz9Xr2"   # a test key, 48 characters


def start_postgres(folder):
    """The connection string of a PostgreSQL server started in folder (postgres.sh)."""
    for attempt in range(3):
        r = subprocess.run(["bash", os.path.join(SERVER, "postgres.sh"), "start", folder, str(free_port())],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        if r.returncode == 0:
            return r.stdout.strip()
        if "in use" not in r.stderr or attempt == 2:
            raise AssertionError("PostgreSQL did not start: " + r.stderr)


def stop_postgres(folder):
    subprocess.run(["bash", os.path.join(SERVER, "postgres.sh"), "stop", folder], timeout=120)


def make_release(folder, univer, verno, payload=b"cabinet bytes\n"):
    os.makedirs(os.path.join(folder, "packs"), exist_ok=True)
    with open(os.path.join(folder, "packs", "a.cab"), "wb") as f:
        f.write(payload)
    md5 = hashlib.md5(payload).hexdigest()
    with open(os.path.join(folder, "updateV2.xml"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<Product Title="Quelo" Product="Quelo">'
                '<Version VerNo="%s" UniVer="%s" Dir="%s"><Pack Name="a.cab" FileUrl="packs/a.cab" FileVer="1" '
                'FileMD5="%s" PackMD5="%s"/></Version></Product>\n' % (verno, univer, verno, md5, md5))
    with open(os.path.join(folder, "updateV2.xml.sig"), "wb") as f:
        f.write(b"signature bytes")
    return folder


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def quelopub(folder, *args, check=True):
    r = subprocess.run(["/usr/bin/python3", QUELOPUB, "-C", folder] + list(args), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
    if check and r.returncode != 0:
        raise AssertionError("quelopub %s failed: %s" % (" ".join(args), r.stderr))
    return r


def verify_key(pid, sv, t, key=KEY):
    return hashlib.md5(("pid=%s&sv=%s&t=%s&k=%s" % (pid, sv, t, key)).encode()).hexdigest()


def stamp(offset_seconds=0):
    return time.strftime("%Y%m%d%H%M%S", time.localtime(time.time() + offset_seconds))


def setup_folder(folder, key=KEY, **init):
    if not os.path.exists(os.path.join(folder, "server.ini")):
        args = ["init"]
        for k, v in init.items():
            args += ["--" + k.replace("_", "-"), str(v)]
        quelopub(folder, *args)
    with open(os.path.join(folder, "key.txt"), "w") as f:
        f.write(key)
    quelopub(folder, "product", "quelo", "--verify-key-file", os.path.join(folder, "key.txt"))


class LiveServer:
    """nginx + gunicorn of a server folder, on free loopback ports."""

    def __init__(self, folder):
        self.folder = folder
        self.host = None

    def start(self):
        import configparser
        ini = os.path.join(self.folder, "server.ini")
        for attempt in range(3):
            r = subprocess.run(["bash", RUN, "start", self.folder], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, timeout=60)
            if r.returncode == 0:
                break
            if "in use" not in r.stdout or attempt == 2:
                raise AssertionError("run.sh start: " + r.stdout)
            # another program took a port between our choice and the bind: two new ones
            c = configparser.ConfigParser(interpolation=None)
            c.read(ini)
            c["server"]["port"], c["server"]["app_port"] = str(free_port()), str(free_port())
            with open(ini, "w") as f:
                c.write(f)
        c = configparser.ConfigParser(interpolation=None)
        c.read(ini)
        self.host = "127.0.0.1:%s" % c["server"]["port"]
        return self

    def stop(self):
        subprocess.run(["bash", RUN, "stop", self.folder], timeout=60)

    def get(self, path, headers=None):
        """(status, body bytes) of a GET; no redirects, no retries."""
        req = urllib.request.Request("http://%s%s" % (self.host, path), headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=20) as resp:
                return resp.status, resp.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()
