"""The dashboard: an HTML page per product with the figures per release and day and plots drawn
on the server with matplotlib (Agg): checks, downloads and installs per day, the success rate,
the status codes of failures and the rollout's progress."""
import html
import io
import urllib.parse

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.ticker  # noqa: E402

from . import figures  # noqa: E402

PLOTS = ("activity", "success", "failures", "rollout")


def _reply(start_response, status, body, ctype):
    start_response(status, [("Content-Type", ctype), ("Content-Length", str(len(body))),
                            ("Cache-Control", "no-store")])
    return [body]


def serve(app, path, qs, start_response):
    params = dict(urllib.parse.parse_qsl(qs))
    products = sorted(app.products.rules)
    product = params.get("product") or (products[0] if products else "")
    if product not in app.products.rules:
        return _reply(start_response, "404 Not Found", b"unknown product\n", "text/plain; charset=utf-8")
    store = app.store()
    app.flush()
    if path in ("/dashboard", "/dashboard/"):
        return _reply(start_response, "200 OK", page(app, store, product).encode("utf-8"), "text/html; charset=utf-8")
    name = path[len("/dashboard/plot/"):] if path.startswith("/dashboard/plot/") else ""
    if name.endswith(".png") and name[:-4] in PLOTS:
        return _reply(start_response, "200 OK", plot(store, product, name[:-4]), "image/png")
    return _reply(start_response, "404 Not Found", b"not found\n", "text/plain; charset=utf-8")


def page(app, store, product):
    rules = app.products.rules[product]
    figs = figures.product_figures(store, product)
    e = html.escape
    q = urllib.parse.quote(product)
    out = ["<!DOCTYPE html><html><head><meta charset='utf-8'><title>Update server: %s</title>" % e(product),
           "<style>body{font-family:DejaVu Sans,sans-serif;margin:16px;color:#222}"
           "table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #bbb;padding:3px 7px;text-align:right;white-space:nowrap}"
           "th{background:#eef}td.l{text-align:left}.pulled{color:#b00;font-weight:bold}"
           "img{width:460px;margin:4px;border:1px solid #ddd}</style></head><body>",
           "<h1>Update server: %s</h1>" % e(product)]
    if len(app.products.rules) > 1:
        out.append("<p>Products: %s</p>" % " ".join("<a href='/dashboard?product=%s'>%s</a>"
                                                    % (urllib.parse.quote(p), e(p)) for p in sorted(app.products.rules)))
    out.append("<h2>Channels</h2><table><tr><th>channel</th><th>release</th><th>rollout</th><th>fallback</th>"
               "<th>cids</th></tr>")
    for name, ch in sorted(rules["channels"].items()):
        out.append("<tr><td class=l>%s</td><td>%s</td><td id='rollout-%s'>%s%%</td><td>%s</td><td>%s</td></tr>"
                   % (e(name), e(ch.get("release") or "-"), e(name), ch.get("rollout", 0),
                      e(ch.get("fallback") or "-"), e(",".join(map(str, ch.get("cids", []))) or "all others")))
    out.append("</table><h2>Releases</h2><table><tr><th>release</th><th>VerNo</th><th>published</th><th>state</th></tr>")
    for univer, rel in sorted(rules["releases"].items()):
        out.append("<tr><td>%s</td><td>%s</td><td>%s</td><td class='%s'>%s</td></tr>"
                   % (e(univer), e(rel.get("verno", "")), e(rel.get("published", "")),
                      "pulled" if rel.get("pulled") else "", "pulled" if rel.get("pulled") else "live"))
    out.append("</table><h2>Per release and day</h2><table id='figures'><tr><th>release</th><th>day</th>"
               "<th>checks</th><th>offers</th><th>latest</th><th>held back</th><th>refused key</th>"
               "<th>downloads</th><th>downloaded</th><th>install go</th><th>install stopped</th><th>installed</th><th>failed</th>"
               "<th>success</th><th>failure codes</th><th>unknown release</th></tr>")
    for r in figs.values():
        rate = "-" if r["success_rate"] is None else "%.1f%%" % r["success_rate"]
        codes = ", ".join("%d: %d" % kv for kv in sorted(r["failures"].items())) or "-"
        out.append("<tr><td>%s</td><td>%s</td>%s<td>%s</td><td class=l>%s</td><td>%d</td></tr>"
                   % (e(r["release"] or "-"), e(r["day"]),
                      "".join("<td>%d</td>" % r[k] for k in ("checks", "offers", "latest", "held", "denied",
                                                             "downloads", "downloaded", "install_go", "install_stopped",
                                                             "installed", "failed")),
                      rate, e(codes), r["flagged"]))
    out.append("</table><h2>Plots</h2><div>")
    for name in PLOTS:
        out.append("<img alt='%s' src='/dashboard/plot/%s.png?product=%s'>" % (name, name, q))
    out.append("</div></body></html>")
    return "\n".join(out)


def _by_day(figs, keys):
    days = sorted({r["day"] for r in figs.values()})
    sums = {k: [sum(r[k] for r in figs.values() if r["day"] == d) for d in days] for k in keys}
    return days, sums


def plot(store, product, name):
    figs = figures.product_figures(store, product)
    fig, ax = plt.subplots(figsize=(6.4, 3.6), dpi=80)
    if name == "activity":
        keys = ("checks", "offers", "downloads", "downloaded", "installed", "failed")
        days, sums = _by_day(figs, keys)
        width = 0.8 / len(keys)
        for i, k in enumerate(keys):
            ax.bar([x + (i - (len(keys) - 1) / 2) * width for x in range(len(days))], sums[k], width, label=k)
        ax.set_xticks(range(len(days)), days)
        ax.set_title("Checks, downloads and installs per day")
        ax.legend(fontsize=8)
    elif name == "success":
        releases = sorted({r["release"] for r in figs.values() if r["success_rate"] is not None})
        for rel in releases:
            pts = [(r["day"], r["success_rate"]) for r in figs.values() if r["release"] == rel and r["success_rate"] is not None]
            ax.plot([p[0] for p in pts], [p[1] for p in pts], marker="o", label=rel or "-")
        ax.set_ylim(0, 105)
        ax.set_ylabel("%")
        ax.set_title("Install success rate per release and day")
        if releases:
            ax.legend(fontsize=8)
    elif name == "failures":
        codes = {}
        for r in figs.values():
            for c, n in r["failures"].items():
                codes[c] = codes.get(c, 0) + n
        items = sorted(codes.items())
        ax.bar([str(c) for c, _ in items], [n for _, n in items], color="#c44")
        ax.yaxis.set_major_locator(matplotlib.ticker.MaxNLocator(integer=True))
        ax.set_title("Status codes of failed updates")
        ax.set_xlabel("status code")
    else:
        hist = figures.rollout_history(store, product)
        for ch in sorted({h[1] for h in hist}):
            pts = [h for h in hist if h[1] == ch]
            ax.step([p[0][5:16].replace("T", " ") for p in pts], [p[3] for p in pts], where="post", marker="o",
                    label="%s (%s)" % (ch, pts[-1][2]))
        ax.set_ylim(0, 105)
        ax.set_ylabel("% of clients")
        ax.set_title("Rollout progress")
        if hist:
            ax.legend(fontsize=8)
        ax.tick_params(axis="x", labelsize=7, rotation=20)
    fig.tight_layout()
    buf = io.BytesIO()
    fig.savefig(buf, format="png")
    plt.close(fig)
    return buf.getvalue()
