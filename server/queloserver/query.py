"""Strict reading of a client's query string: every pair "key=value", keys of a few lower-case
letters and never twice, values percent-decoded as UTF-8 and not longer than the limits. The
detail of a report comes last and may hold "&" and "=" when a client did not encode it: all
that follows "detail=" is the detail."""
import re
import urllib.parse

KEY_RE = re.compile(r"^[a-z]{1,16}$")
INT_RE = re.compile(r"^-?[0-9]{1,19}$")
TEXT_RE = re.compile(r"^[A-Za-z0-9._:-]*$")   # ids, versions, time stamps, machine ids


class BadQuery(Exception):
    """A query that is not answered: the text says why (sent to the client as it is)."""


def parse(qs, max_value, max_detail):
    detail = None
    head = qs
    if qs.startswith("detail="):
        head, detail = "", qs[len("detail="):]
    elif "&detail=" in qs:
        head, detail = qs.split("&detail=", 1)
    out = {}
    pairs = [p for p in head.split("&")] if head else []
    for p in pairs:
        if "=" not in p:
            raise BadQuery("malformed query: %r has no '='" % p[:40])
        k, v = p.split("=", 1)
        if not KEY_RE.match(k):
            raise BadQuery("malformed query: bad key %r" % k[:40])
        if k in out:
            raise BadQuery("malformed query: %s given twice" % k)
        out[k] = _decode(k, v, max_value)
    if detail is not None:
        out["detail"] = _decode("detail", detail, max_detail)
    return out


def _decode(key, raw, limit):
    if len(raw) > 12 * limit:   # cheap bound before decoding: one character is at most 12 escaped bytes
        raise BadQuery("value of %s too long" % key)
    try:
        value = urllib.parse.unquote_plus(raw, encoding="utf-8", errors="strict") if key != "detail" \
            else urllib.parse.unquote(raw, encoding="utf-8", errors="strict")
    except UnicodeDecodeError:
        raise BadQuery("value of %s is not UTF-8" % key)
    if len(value) > limit:
        raise BadQuery("value of %s too long (%d characters, at most %d)" % (key, len(value), limit))
    if "\x00" in value:
        raise BadQuery("value of %s holds a zero character" % key)
    return value


def need(q, keys):
    missing = [k for k in keys if k not in q]
    if missing:
        raise BadQuery("malformed query: %s missing" % ", ".join(missing))


def integer(q, key, default=0, lo=-(1 << 63), hi=(1 << 63) - 1):
    v = q.get(key)
    if v is None or v == "":
        return default
    if not INT_RE.match(v) or not lo <= int(v) <= hi:
        raise BadQuery("malformed query: %s must be a whole number" % key)
    return int(v)


def text(q, key, default=""):
    v = q.get(key, default)
    if not TEXT_RE.match(v):
        raise BadQuery("malformed query: %s holds characters outside letters, digits and . _ : -" % key)
    return v
