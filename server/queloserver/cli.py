"""quelopub: the publisher's command line. Every change goes to the rules file of its product
(rewritten whole), to the change log in the database and to "changes.log" in the server
folder, each line with its time (UTC)."""
import argparse
import contextlib
import fcntl
import hashlib
import os
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ET

from . import config, figures
from .store import Store, now_utc, redact


class Fail(Exception):
    pass


@contextlib.contextmanager
def rules_lock(cfg):
    os.makedirs(cfg.products_dir, exist_ok=True)
    with open(os.path.join(cfg.products_dir, ".lock"), "w") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        yield


def load(cfg, product):
    path = config.rules_path(cfg.products_dir, product)
    if not os.path.exists(path):
        raise Fail("no product %s (add it with: quelopub product %s --verify-key-file FILE)" % (product, product))
    return config.load_rules(path)


def record(cfg, store, product, action, detail):
    at = store.log_change(product, action, detail)
    with open(os.path.join(cfg.folder, "changes.log"), "a", encoding="utf-8") as f:
        f.write("%s %s %s %s\n" % (at, product, action, detail))
    print("%s %s %s %s" % (at, product, action, detail))


def md5_of(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def read_release(folder):
    """(univer, verno, files) of a release folder; refuses one whose packages do not match."""
    path = os.path.join(folder, "updateV2.xml")
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        raise Fail("%s: %s" % (path, e))
    versions = root.findall("Version") if root.tag == "Product" else []
    if len(versions) != 1:
        raise Fail("%s: one Version element expected under Product" % path)
    v = versions[0]
    univer, verno = v.get("UniVer", ""), v.get("VerNo", "")
    if not config.RELEASE_RE.match(univer):
        raise Fail("%s: UniVer %r is not a plain version name" % (path, univer))
    for el in v.findall("Pack") + v.findall("Patch"):
        url = el.get("FileUrl", "").lstrip("/")
        full = os.path.normpath(os.path.join(folder, url))
        if not url or ".." in url.split("/") or not os.path.isfile(full):
            raise Fail("%s: the package %r is not in the release folder" % (path, url))
        if md5_of(full) != el.get("PackMD5", ""):
            raise Fail("%s: the MD5 of %s differs from its PackMD5" % (path, url))
    for base, dirs, files in os.walk(folder):
        for n in dirs + files:
            if os.path.islink(os.path.join(base, n)):
                raise Fail("%s is a link; a release folder holds plain files only" % os.path.join(base, n))
    return univer, verno


def cmd_init(args):
    path = os.path.join(args.C, "server.ini")
    if os.path.exists(path) and not args.force:
        raise Fail("%s exists (--force rewrites it)" % path)
    values = dict(config.SERVER_DEFAULTS)
    for k in ("port", "app_port", "workers", "database", "rate", "burst", "public_host", "sqlite_synchronous",
              "counter_flush_seconds"):
        v = getattr(args, k)
        if v is not None:
            values[k] = v
    config.write_server_ini(args.C, values)
    cfg = config.ServerConfig(args.C)
    os.makedirs(cfg.releases, exist_ok=True)
    os.makedirs(cfg.products_dir, exist_ok=True)
    store = Store(cfg.database, cfg.sqlite_synchronous)
    store.create_schema()
    record(cfg, store, "-", "init", "port=%d database=%s" % (cfg.port, redact(cfg.database)))


def cmd_product(args, cfg, store):
    with open(args.verify_key_file, encoding="ascii") as f:
        key = f.read().strip()
    with rules_lock(cfg):
        path = config.rules_path(cfg.products_dir, args.product)
        rules = config.load_rules(path) if os.path.exists(path) else config.default_rules(args.product, key)
        changed = []
        if rules["verify_key"] != key:
            rules["verify_key"] = key
            changed.append("verify key replaced")
        if args.download_host is not None:
            rules["download_hosts"] = args.download_host
            changed.append("download_hosts=%s" % "|".join(args.download_host))
        if args.time_window_minutes is not None:
            rules["time_window_minutes"] = args.time_window_minutes
            changed.append("time_window_minutes=%d" % args.time_window_minutes)
        new = not os.path.exists(path)
        config.save_rules(cfg.products_dir, rules)
    # the key itself is never written to a log
    record(cfg, store, args.product, "product", "added" if new else (" ".join(changed) or "unchanged"))


def cmd_channel(args, cfg, store):
    cids = [int(c) for c in args.cids.split(",") if c.strip()] if args.cids else []
    with rules_lock(cfg):
        rules = load(cfg, args.product)
        ch = rules["channels"].setdefault(args.channel, config.new_channel())
        ch["cids"] = cids
        config.save_rules(cfg.products_dir, rules)
    record(cfg, store, args.product, "channel", "channel=%s cids=%s" % (args.channel, ",".join(map(str, cids))))


def cmd_stages(args, cfg, store):
    stages = []
    for s in args.stages:
        upto, _, silence = s.partition("=")
        try:
            stages.append({"upto": float(upto) if "." in upto else int(upto), "silence": int(silence)})
        except ValueError:
            raise Fail("a stage is <up to percent>=<silence 0..2>, not %r" % s)
    with rules_lock(cfg):
        rules = load(cfg, args.product)
        channel(rules, args.channel)["stages"] = stages
        config.save_rules(cfg.products_dir, rules)
    record(cfg, store, args.product, "stages", "channel=%s %s" % (args.channel, " ".join(args.stages)))


def channel(rules, name):
    if name not in rules["channels"]:
        raise Fail("no channel %s in %s" % (name, rules["product"]))
    return rules["channels"][name]


def percent(text):
    try:
        p = float(text)
    except ValueError:
        raise Fail("a percentage is a number in 0..100")
    if not 0 <= p <= 100:
        raise Fail("a percentage is a number in 0..100")
    return int(p) if p == int(p) else p


def cmd_publish(args, cfg, store):
    folder = os.path.abspath(args.folder)
    univer, verno = read_release(folder)
    rollout = percent(args.rollout)
    with rules_lock(cfg):
        rules = load(cfg, args.product)
        ch = channel(rules, args.channel)
        if univer in rules["releases"]:
            raise Fail("%s %s is published already" % (args.product, univer))
        dest_parent = os.path.join(cfg.releases, args.product)
        os.makedirs(dest_parent, exist_ok=True)
        dest = os.path.join(dest_parent, univer)
        if os.path.exists(dest):
            raise Fail("%s exists but is not in the rules; move it away first" % dest)
        tmp = tempfile.mkdtemp(dir=dest_parent, prefix=".publish-")
        try:
            shutil.copytree(folder, os.path.join(tmp, univer), symlinks=True)
            for base, dirs, files in os.walk(os.path.join(tmp, univer)):
                os.chmod(base, 0o755)
                for n in files:
                    os.chmod(os.path.join(base, n), 0o644)
            os.rename(os.path.join(tmp, univer), dest)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        previous = ch.get("release", "")
        if previous and ch.get("rollout", 0) >= 100 and not rules["releases"][previous].get("pulled"):
            ch["fallback"] = previous
        rules["releases"][univer] = {"verno": verno, "published": now_utc().strftime("%Y-%m-%dT%H:%M:%SZ"),
                                     "pulled": False}
        ch["release"] = univer
        ch["rollout"] = rollout
        config.save_rules(cfg.products_dir, rules)
    record(cfg, store, args.product, "publish", "channel=%s release=%s verno=%s percent=%s fallback=%s"
           % (args.channel, univer, verno, rollout, ch.get("fallback") or "-"))


def cmd_rollout(args, cfg, store):
    p = percent(args.percent)
    with rules_lock(cfg):
        rules = load(cfg, args.product)
        ch = channel(rules, args.channel)
        if not ch.get("release"):
            raise Fail("channel %s has no release yet" % args.channel)
        before = ch.get("rollout", 0)
        ch["rollout"] = p
        config.save_rules(cfg.products_dir, rules)
    record(cfg, store, args.product, "rollout", "channel=%s release=%s percent=%s before=%s"
           % (args.channel, ch["release"], p, before))


def cmd_pull(args, cfg, store, pulled):
    with rules_lock(cfg):
        rules = load(cfg, args.product)
        if args.release not in rules["releases"]:
            raise Fail("%s has no release %s" % (args.product, args.release))
        rules["releases"][args.release]["pulled"] = pulled
        config.save_rules(cfg.products_dir, rules)
    record(cfg, store, args.product, "pull" if pulled else "restore", "release=%s" % args.release)


def cmd_figures(args, cfg, store):
    products = [args.product] if args.product else sorted(n[:-5] for n in os.listdir(cfg.products_dir)
                                                          if n.endswith(".json") and not n.startswith("."))
    for p in products:
        rules = load(cfg, p)
        print("product %s" % p)
        for name, ch in sorted(rules["channels"].items()):
            print("  channel %s: release %s at %s%%%s" % (name, ch.get("release") or "-", ch.get("rollout", 0),
                                                         ", fallback %s" % ch["fallback"] if ch.get("fallback") else ""))
        for univer, rel in sorted(rules["releases"].items()):
            print("  release %s (%s)%s" % (univer, rel.get("verno", ""), " PULLED" if rel.get("pulled") else ""))
        print(figures.format_table(figures.product_figures(store, p)))
    print("reports for unknown releases, all products: %d" % store.flagged_count())


def cmd_log(args, cfg, store):
    for at, product, action, detail in store.changes(args.product):
        print("%s %s %s %s" % (at, product, action, detail))


def main(argv=None):
    ap = argparse.ArgumentParser(prog="quelopub", description="The publisher's command line of the update server.")
    ap.add_argument("-C", required=True, metavar="FOLDER", help="the server folder")
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("init", help="make a server folder")
    for k in ("port", "app_port", "workers", "database", "rate", "burst", "public_host", "sqlite_synchronous",
              "counter_flush_seconds"):
        p.add_argument("--" + k.replace("_", "-"), dest=k)
    p.add_argument("--force", action="store_true")
    p = sub.add_parser("product", help="add a product or change its key, download hosts or time window")
    p.add_argument("product")
    p.add_argument("--verify-key-file", required=True, help="a file holding the verify key string")
    p.add_argument("--download-host", action="append", help="a download host (repeat for several)")
    p.add_argument("--time-window-minutes", type=int)
    p = sub.add_parser("channel", help="add a channel or set its cids")
    p.add_argument("product"); p.add_argument("channel"); p.add_argument("--cids", default="")
    p = sub.add_parser("stages", help="the silence level per rollout stage: 10=0 50=1 100=2")
    p.add_argument("product"); p.add_argument("channel"); p.add_argument("stages", nargs="+")
    p = sub.add_parser("publish", help="publish a release folder as the channel's current release")
    p.add_argument("folder"); p.add_argument("--product", required=True)
    p.add_argument("--channel", default="stable"); p.add_argument("--rollout", default="0")
    p = sub.add_parser("rollout", help="set the rollout percentage of a channel's current release")
    p.add_argument("product"); p.add_argument("channel"); p.add_argument("percent")
    for name in ("pull", "restore"):
        p = sub.add_parser(name, help="%s a release" % name)
        p.add_argument("product"); p.add_argument("release")
    p = sub.add_parser("figures", help="the figures per release and day")
    p.add_argument("product", nargs="?")
    p = sub.add_parser("log", help="the change log")
    p.add_argument("product", nargs="?")
    args = ap.parse_args(argv)
    try:
        if args.cmd == "init":
            cmd_init(args)
            return 0
        cfg = config.ServerConfig(args.C)
        store = Store(cfg.database, cfg.sqlite_synchronous)
        store.create_schema()
        if args.cmd in ("pull", "restore"):
            cmd_pull(args, cfg, store, args.cmd == "pull")
        else:
            globals()["cmd_" + args.cmd](args, cfg, store)
        return 0
    except (Fail, config.ConfigError, OSError) as e:
        print("quelopub: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
