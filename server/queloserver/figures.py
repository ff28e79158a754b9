"""The figures of a product per release and day, as the dashboard and the command line show
them: checks (and what they were answered), package downloads (requests from the first byte),
install checks, completed downloads and installs from the result reports (900 and any other
success), the failures, the success rate (installs of installs and failures) and the status
codes of the failures."""
import collections

DOWNLOAD_DONE = 900   # the status of a result report sent after a download, before the install
CHECK_EVENTS = ("check_offer", "check_latest", "check_held", "check_no_release")


def product_figures(store, product):
    """{(release, day): row} sorted by release and day; a row is a dict of counts."""
    rows = collections.OrderedDict()

    def row(release, day):
        key = (release, day)
        if key not in rows:
            rows[key] = {"release": release, "day": day, "checks": 0, "offers": 0, "latest": 0, "held": 0,
                         "denied": 0, "downloads": 0, "downloaded": 0, "install_go": 0, "install_stopped": 0, "installed": 0,
                         "failed": 0, "failures": collections.Counter(), "flagged": 0, "experience": 0}
        return rows[key]

    for day, release, event, count in store.counter_rows(product):
        r = row(release, day)
        count = int(count)
        if event in CHECK_EVENTS:
            r["checks"] += count
        if event == "check_offer":
            r["offers"] += count
        elif event == "check_latest":
            r["latest"] += count
        elif event == "check_held":
            r["held"] += count
        elif event == "denied":
            r["denied"] += count
        elif event == "download":
            r["downloads"] += count
        elif event == "install_go":
            r["install_go"] += count
        elif event == "install_stopped":
            r["install_stopped"] += count
    for day, tv, success, scode, count in store.result_rows(product):
        r = row(tv, day)
        if int(success) and int(scode) == DOWNLOAD_DONE:
            r["downloaded"] += int(count)
        elif int(success):
            r["installed"] += int(count)
        else:
            r["failed"] += int(count)
            r["failures"][int(scode)] += int(count)
    for day, tv, ci, routine, count, _avg in store.experience_rows(product):
        row(tv, day)["experience"] += int(count)
    flagged = store.query("SELECT day, tv, COUNT(*) FROM result_reports WHERE product = ? AND release_known = 0 "
                          "GROUP BY day, tv", (product,))
    for day, tv, count in flagged:
        row(tv, day)["flagged"] += int(count)
    for r in rows.values():
        done = r["installed"] + r["failed"]
        r["success_rate"] = (100.0 * r["installed"] / done) if done else None
    return collections.OrderedDict(sorted(rows.items()))


def rollout_history(store, product):
    """[(time, channel, release, percent)] from the change log."""
    out = []
    for at, _p, action, detail in store.changes(product):
        if action in ("rollout", "publish"):
            fields = dict(part.split("=", 1) for part in detail.split() if "=" in part)
            if "percent" in fields:
                out.append((at, fields.get("channel", ""), fields.get("release", ""), float(fields["percent"])))
    return out


def format_table(figs):
    head = ("release", "day", "checks", "offers", "latest", "held", "denied", "downloads", "dl.done", "inst.go",
            "inst.stop", "installed", "failed", "success", "failure codes")
    lines = [head]
    for r in figs.values():
        rate = "-" if r["success_rate"] is None else "%.0f%%" % r["success_rate"]
        codes = ",".join("%d:%d" % kv for kv in sorted(r["failures"].items())) or "-"
        lines.append((r["release"] or "-", r["day"], r["checks"], r["offers"], r["latest"], r["held"], r["denied"],
                      r["downloads"], r["downloaded"], r["install_go"], r["install_stopped"], r["installed"], r["failed"], rate,
                      codes + (" (%d unknown release)" % r["flagged"] if r["flagged"] else "")))
    widths = [max(len(str(line[i])) for line in lines) for i in range(len(head) - 1)]
    return "\n".join("  ".join(str(v).ljust(w) for v, w in zip(line, widths)) + "  " + str(line[-1])
                     for line in lines)
