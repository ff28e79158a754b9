"""The server's configuration folder: "server.ini" (ports, workers, database, limits) and one
rules file per product in "products/<product>.json" (channels, rollout, stages, releases, the
verify key). The publisher's command line rewrites a rules file whole (write, then rename); the
application reads the files again when one of them changes."""
import configparser
import json
import os
import re
import tempfile

NAME_RE = re.compile(r"^[a-z0-9][a-z0-9_-]{0,31}$")          # product and channel names
RELEASE_RE = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]{0,31}$")  # a release's unique version
HOST_RE = re.compile(r"^[A-Za-z0-9.:\[\]/_-]{1,200}$")          # a download host (no "=", "|", blanks)

SERVER_DEFAULTS = {
    "port": "8480",            # nginx, the only port clients see
    "app_port": "8481",        # gunicorn, reached by nginx alone
    "workers": "4",
    "database": "",            # empty: sqlite:///<folder>/state.db
    "sqlite_synchronous": "NORMAL",
    "public_host": "",         # empty: 127.0.0.1:<port>; the download host named in cdnl=
    "rate": "20",              # requests per second per client address on the dynamic endpoints
    "burst": "40",
    "max_value": "256",        # the longest query value (characters) but detail
    "max_detail": "4096",      # the longest detail (characters, decoded)
    "counter_flush_seconds": "1.0",
    "dashboard_allow": "127.0.0.1",
}


class ConfigError(Exception):
    pass


class ServerConfig:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        path = os.path.join(self.folder, "server.ini")
        parser = configparser.ConfigParser(interpolation=None)
        if not parser.read(path, encoding="utf-8"):
            raise ConfigError("no configuration at %s (run: quelopub -C %s init)" % (path, folder))
        s = dict(SERVER_DEFAULTS)
        if parser.has_section("server"):
            s.update(parser["server"])
        try:
            self.port = int(s["port"])
            self.app_port = int(s["app_port"])
            self.workers = int(s["workers"])
            self.rate = int(s["rate"])
            self.burst = int(s["burst"])
            self.max_value = int(s["max_value"])
            self.max_detail = int(s["max_detail"])
            self.counter_flush_seconds = float(s["counter_flush_seconds"])
        except ValueError as e:
            raise ConfigError("server.ini: %s" % e)
        self.database = s["database"] or "sqlite:///" + os.path.join(self.folder, "state.db")
        self.sqlite_synchronous = s["sqlite_synchronous"].upper()
        self.public_host = s["public_host"] or "127.0.0.1:%d" % self.port
        self.dashboard_allow = [a.strip() for a in s["dashboard_allow"].split(",") if a.strip()]
        self.releases = os.path.join(self.folder, "releases")
        self.products_dir = os.path.join(self.folder, "products")
        self.run_dir = os.path.join(self.folder, "run")


def write_server_ini(folder, values):
    os.makedirs(folder, exist_ok=True)
    parser = configparser.ConfigParser(interpolation=None)
    parser["server"] = {k: str(v) for k, v in values.items()}
    path = os.path.join(folder, "server.ini")
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".server.ini.")
    with os.fdopen(fd, "w", encoding="utf-8") as f:   # mkstemp: mode 0600, the string may hold a password
        parser.write(f)
    os.replace(tmp, path)


def default_rules(product, verify_key):
    return {
        "product": product,
        "verify_key": verify_key,
        # Client time stamps are local time without a zone: the window spans the world's offsets.
        "time_window_minutes": 900,
        "download_hosts": [],            # empty: the server's public host + "/releases"
        "channels": {"stable": new_channel()},
        "releases": {},
    }


def new_channel():
    return {"cids": [], "release": "", "rollout": 0, "fallback": "",
            "stages": [{"upto": 10, "silence": 0}, {"upto": 100, "silence": 1}]}


def check_rules(rules):
    """Raises ConfigError when the rules cannot be used as they are."""
    def bad(text):
        raise ConfigError("rules of %r: %s" % (rules.get("product"), text))
    if not NAME_RE.match(str(rules.get("product", ""))):
        bad("the product name must be lower-case letters, digits, '-' or '_'")
    key = rules.get("verify_key", "")
    if not isinstance(key, str) or not key or not key.isascii() or not key.isprintable():
        bad("the verify key must be a printable ASCII text")
    if not isinstance(rules.get("time_window_minutes"), int) or rules["time_window_minutes"] < 0:
        bad("time_window_minutes must be a whole number >= 0")
    for h in rules.get("download_hosts", []):
        if not HOST_RE.match(h):
            bad("download host %r holds a character that a reply line cannot carry" % h)
    releases = rules.get("releases", {})
    for univer, rel in releases.items():
        if not RELEASE_RE.match(univer):
            bad("release %r: not a plain version name" % univer)
        if not isinstance(rel.get("pulled", False), bool):
            bad("release %s: pulled must be true or false" % univer)
    seen_cids = {}
    for name, ch in rules.get("channels", {}).items():
        if not NAME_RE.match(name):
            bad("channel %r: not a plain name" % name)
        for key_ in ("release", "fallback"):
            if ch.get(key_) and ch[key_] not in releases:
                bad("channel %s: %s %s is not published" % (name, key_, ch[key_]))
        r = ch.get("rollout", 0)
        if not isinstance(r, (int, float)) or not 0 <= r <= 100:
            bad("channel %s: the rollout must lie in 0..100" % name)
        for cid in ch.get("cids", []):
            if not isinstance(cid, int):
                bad("channel %s: cids are whole numbers" % name)
            if cid in seen_cids:
                bad("cid %d is in channels %s and %s" % (cid, seen_cids[cid], name))
            seen_cids[cid] = name
        last = -1
        for st in ch.get("stages", []):
            if not isinstance(st.get("upto"), (int, float)) or st.get("silence") not in (0, 1, 2) or st["upto"] <= last:
                bad("channel %s: stages are {upto: rising percentage, silence: 0, 1 or 2}" % name)
            last = st["upto"]
    if "stable" not in rules.get("channels", {}):
        bad("the channel 'stable' (the clients of no other channel) is missing")


def rules_path(products_dir, product):
    if not NAME_RE.match(product):
        raise ConfigError("%r is not a product name" % product)
    return os.path.join(products_dir, product + ".json")


def load_rules(path):
    try:
        with open(path, encoding="utf-8") as f:
            rules = json.load(f)
    except (OSError, ValueError) as e:
        raise ConfigError("%s: %s" % (path, e))
    if not isinstance(rules, dict):
        raise ConfigError("%s: not a rules object" % path)
    check_rules(rules)
    return rules


def save_rules(products_dir, rules):
    check_rules(rules)
    os.makedirs(products_dir, exist_ok=True)
    path = rules_path(products_dir, rules["product"])
    fd, tmp = tempfile.mkstemp(dir=products_dir, prefix=".%s." % rules["product"])   # 0600: holds the key
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(rules, f, indent=2, sort_keys=True)
        f.write("\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


class ProductRules:
    """Every product's rules, read again when a file in the folder changes (checked at most
    once a second). A file that does not load keeps its last good rules (and says so once)."""

    def __init__(self, products_dir, clock):
        self.dir = products_dir
        self.clock = clock
        self.rules = {}
        self.known_releases = {}   # unique version -> product
        self._stamp = None
        self._next_look = 0.0
        self.errors = []
        self.refresh(force=True)

    def _dir_stamp(self):
        try:
            names = sorted(n for n in os.listdir(self.dir) if n.endswith(".json") and not n.startswith("."))
        except OSError:
            return ()
        out = []
        for n in names:
            try:
                st = os.stat(os.path.join(self.dir, n))
                out.append((n, st.st_mtime_ns, st.st_size, st.st_ino))
            except OSError:
                pass
        return tuple(out)

    def refresh(self, force=False):
        now = self.clock()
        if not force and now < self._next_look:
            return
        self._next_look = now + 1.0
        stamp = self._dir_stamp()
        if stamp == self._stamp:
            return
        self._stamp = stamp
        rules, errors = {}, []
        for name, *_ in stamp:
            product = name[:-5]
            try:
                r = load_rules(os.path.join(self.dir, name))
                if r["product"] != product:
                    raise ConfigError("%s names the product %r" % (name, r["product"]))
                rules[product] = r
            except ConfigError as e:
                errors.append(str(e))
                if product in self.rules:
                    rules[product] = self.rules[product]
        self.rules = rules
        self.errors = errors
        self.known_releases = {u: p for p, r in rules.items() for u in r.get("releases", {})}

    def get(self, product):
        self.refresh()
        return self.rules.get(product)
