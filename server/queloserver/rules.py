"""What the server answers a client: the verify key and its time window, the channel of a
client, the staged rollout by a stable hash of uid and cid, the silence level of the stage in
force, the pull switch. Pure functions over a product's rules; no I/O."""
import datetime
import hashlib
import hmac

BUCKETS = 10000   # the rollout's resolution: a hundredth of a percent


def verify_key(pid, sv, t, key):
    """The client's verify key: MD5 of "pid=%s&sv=%s&t=%s&k=%s" in lower-case hexadecimal."""
    return hashlib.md5(("pid=%s&sv=%s&t=%s&k=%s" % (pid, sv, t, key)).encode("ascii")).hexdigest()


def parse_stamp(t):
    """A client's 14-digit local time stamp as a naive datetime, or None."""
    if len(t) != 14 or not t.isdigit():
        return None
    try:
        return datetime.datetime.strptime(t, "%Y%m%d%H%M%S")
    except ValueError:
        return None


def key_accepted(rules, pid, sv, t, n, now_local):
    """(True, "") or (False, why): n must be the verify key over pid, sv and t, and t must lie
    within the product's time window of the server's local time."""
    stamp = parse_stamp(t)
    if stamp is None:
        return False, "bad time stamp"
    window = datetime.timedelta(minutes=rules["time_window_minutes"])
    if abs(stamp - now_local) > window:
        return False, "time stamp outside the window"
    if not hmac.compare_digest(verify_key(pid, sv, t, rules["verify_key"]), n.lower()):
        return False, "wrong verify key"
    return True, ""


def bucket(uid, cid):
    """The client's place in 0..9999, from a hash of uid and cid alone: it does not change when
    the rollout grows, so a client that is in stays in."""
    digest = hashlib.sha256(("%d:%d" % (uid, cid)).encode("ascii")).digest()
    return int.from_bytes(digest[:8], "big") % BUCKETS


def in_rollout(uid, cid, percent):
    return bucket(uid, cid) < round(percent * BUCKETS / 100)


def channel_of(rules, cid):
    for name, ch in rules["channels"].items():
        if cid in ch.get("cids", []):
            return name
    return "stable"


def silence_for(channel, percent):
    """The silence level of the first stage whose upper percentage reaches the rollout."""
    stages = channel.get("stages") or []
    for st in stages:
        if percent <= st["upto"]:
            return st["silence"]
    return stages[-1]["silence"] if stages else 1


def version_key(v):
    """Unique versions compare as numbers when both are digits, else as texts."""
    return (0, int(v), "") if v.isdigit() else (1, 0, v)


def newer(candidate, current):
    a, b = version_key(candidate), version_key(current)
    if a[0] != b[0]:
        return False   # a number and a name do not compare: no offer
    return a > b


class Decision:
    """What check4update answers: offer is the release's unique version or ""; event names the
    counter it adds to."""

    def __init__(self, event, channel="", offer="", silence=0):
        self.event, self.channel, self.offer, self.silence = event, channel, offer, silence

    def __repr__(self):
        return "Decision(%s, %s, %s, s=%d)" % (self.event, self.channel, self.offer, self.silence)


def decide_check(rules, sv, uid, cid):
    """The answer to a check whose key has been accepted."""
    name = channel_of(rules, cid)
    ch = rules["channels"][name]
    releases = rules["releases"]
    current = ch.get("release", "")
    if not current:
        return Decision("no_release", name)
    candidates = []
    if not releases[current].get("pulled") and in_rollout(uid, cid, ch.get("rollout", 0)):
        candidates.append((current, silence_for(ch, ch.get("rollout", 0))))
    fallback = ch.get("fallback", "")
    if fallback and fallback != current and not releases[fallback].get("pulled"):
        # The release before the current one, for the clients the rollout does not reach yet.
        candidates.append((fallback, silence_for(ch, 100)))
    for univer, silence in candidates:
        if newer(univer, sv):
            return Decision("offer", name, univer, silence)
    if not newer(current, sv):
        return Decision("latest", name)
    return Decision("held", name)


def install_allowed(rules, tv):
    """check4install: only a published release that has not been pulled may be installed."""
    rel = rules["releases"].get(tv)
    return bool(rel) and not rel.get("pulled", False)
