#!/usr/bin/python3
"""Sends COUNT result and experience reports to an update server on loopback over keep-alive
connections and checks every answer; no request is sent twice (a failure is counted, not retried).
    report_flood.py --host 127.0.0.1:PORT --count 100000 --connections 16 --tag RUN [--max-seconds 300]
Each report carries a serial (n=) of the form <tag>-<number>, so the store can be counted exactly.
Prints "sent N ok N failed N seconds S rate R/s" and exits 0 when every report got 200."""
import argparse
import http.client
import multiprocessing
import sys
import time


def worker(args):
    host, port, tag, first, last, deadline, tv = args
    ok = failed = 0
    conn = http.client.HTTPConnection(host, port, timeout=30)
    for i in range(first, last):
        if time.time() > deadline:
            failed += last - i
            break
        if i % 2 == 0:
            path = ("/report?r=stable.%s&n=%s-%d&s=%d&sv=04000100&tv=%s&guid=%032x&uid=%d&um=1&scode=%d"
                    "&detail=CInstaller%%3A%%3A_doInstall%%20failed%%20%%26%%20code%%3D%d"
                    % (tv, tag, i, i % 4 == 0, tv, i, i, 0 if i % 4 == 0 else 300 + i % 7, i % 7))
        else:
            path = ("/ci/report?ci=2501&r=stable.%s&n=%s-%d&sv=04000100&tv=%s&uid=%d&um=1"
                    "&detail=%%7B%%22download%%22%%3A%d%%7D" % (tv, tag, i, tv, i, i % 5000))
        try:
            conn.request("GET", path)
            resp = conn.getresponse()
            resp.read()
            if resp.status == 200:
                ok += 1
            else:
                failed += 1
        except (OSError, http.client.HTTPException):
            failed += 1
            conn.close()
            conn = http.client.HTTPConnection(host, port, timeout=30)
    conn.close()
    return ok, failed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--count", type=int, default=100000)
    ap.add_argument("--connections", type=int, default=16)
    ap.add_argument("--tag", required=True)
    ap.add_argument("--tv", default="05010000")
    ap.add_argument("--max-seconds", type=float, default=300)
    a = ap.parse_args()
    host, port = a.host.rsplit(":", 1)
    start = time.time()
    deadline = start + a.max_seconds
    step = -(-a.count // a.connections)
    jobs = [(host, int(port), a.tag, k, min(k + step, a.count), deadline, a.tv) for k in range(0, a.count, step)]
    with multiprocessing.Pool(len(jobs)) as pool:
        results = pool.map(worker, jobs)
    secs = time.time() - start
    ok = sum(r[0] for r in results)
    failed = sum(r[1] for r in results)
    print("sent %d ok %d failed %d seconds %.1f rate %.0f/s" % (a.count, ok, failed, secs, a.count / secs))
    return 0 if ok == a.count else 1


if __name__ == "__main__":
    sys.exit(main())
