#!/usr/bin/env python3
"""Whole processes of ostrel verify --fetch on a leaf whose CRL has 1,000,000 entries
(by default), served by the test server on 127.0.0.1 (tests/tools/fetch_server.py).

Every answer is checked first (the leaf is listed: REVOKED, from the CRL fetched, from the
cache, and from the index; a run from the cache makes no request). Then, in alternation,
RUNS times each, with the medians of wall time (less the harness's own cost of a
process) and their ratios:

  cached    verify --fetch with the CRL in the cache   vs  verify --crl-index on its index
  uncached  verify --fetch with an empty cache         vs  the download alone (curl) plus
                                                           crl index on what it downloaded

    bench/fetch_process.py BUILD_DIR [--runs N] [--entries 1000000]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_process  # noqa: E402  (its timed runs and the harness's cost)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def wall(command):
    return max(whole_process.run(command)[0] - whole_process.OVERHEAD, 1e-6)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--entries", type=int, default=1000000)
    args = parser.parse_args()
    whole_process.OVERHEAD = statistics.median(
        whole_process.run(["true"])[0] for _ in range(max(args.runs, 5) * 2))
    print("harness: %.1f ms per process, taken off every wall time below"
          % (whole_process.OVERHEAD * 1e3))
    ostrel = os.path.join(os.path.abspath(args.build), "tools/ostrel/ostrel")
    generator = os.path.join(os.path.abspath(args.build), "bench/crl_tool_benchmark")
    for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        os.environ.pop(name, None)
    with tempfile.TemporaryDirectory() as work:
        stem = os.path.join(work, "crl")
        subprocess.run([generator, "--write-sample", str(args.entries), stem], check=True)
        ca, key = stem + "-ca.pem", stem + "-ca.key"
        listed = open(stem + "-serials.txt").read().split()[0]
        www = os.path.join(work, "www")
        os.mkdir(www)
        shutil.copy(stem + ".der", os.path.join(www, "crl.der"))
        server = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tests/tools/fetch_server.py"), "--dir", www],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = server.stdout.readline().split()[1]
            origin = "http://127.0.0.1:" + port
            url = origin + "/files/crl.der"
            # A leaf the CRL lists, whose distribution point is the server's.
            leaf = os.path.join(work, "leaf.pem")
            extensions = os.path.join(work, "leaf.cnf")
            with open(extensions, "w") as f:
                f.write("basicConstraints=critical,CA:FALSE\n"
                        "keyUsage=critical,digitalSignature\n"
                        "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n"
                        "crlDistributionPoints=URI:%s\n" % url)
            subprocess.run(["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                            os.path.join(work, "leaf.key"), "-subj", "/CN=fetched", "-out",
                            os.path.join(work, "leaf.csr")], check=True, capture_output=True)
            subprocess.run(["openssl", "x509", "-req", "-in", os.path.join(work, "leaf.csr"),
                            "-CA", ca, "-CAkey", key, "-set_serial", "0x" + listed, "-days", "365",
                            "-extfile", extensions, "-out", leaf], check=True, capture_output=True)
            idx = stem + ".idx"
            subprocess.run([ostrel, "crl", "index", "--ca", ca, "-o", idx, stem + ".der"],
                           check=True)
            cache = os.path.join(work, "cache")
            fetch = [ostrel, "verify", "--fetch", "--fetch-allow", "127.0.0.0/8", "--cache-dir",
                     cache, "--ca", ca, leaf]
            indexed = [ostrel, "verify", "--ca", ca, "--crl-index", idx, leaf]
            clear = [ostrel, "cache", "clear", "--cache-dir", cache]

            # The answers first: a fast wrong answer must not pass.
            def requests():
                with urllib.request.urlopen(origin + "/_log") as answer:
                    return [line for line in answer.read().decode().split("\n") if line]

            urllib.request.urlopen(origin + "/_reset").read()
            for command, made in ((fetch, 1), (fetch, 0), (indexed, 0)):
                code, out, err = whole_process.output(command)
                if code != 1 or "REVOKED" not in out:
                    sys.exit("wrong verdict from %s:\n%s%s" % (" ".join(command), out, err))
                if len(requests()) != made:
                    sys.exit("%s made %d requests, not %d" % (" ".join(command),
                                                             len(requests()), made))
                urllib.request.urlopen(origin + "/_reset").read()
            print("== %d entries (%.1f MB DER)" % (args.entries,
                                                   os.path.getsize(stem + ".der") / 1e6))

            cached, index_times = [], []
            for _ in range(args.runs):
                cached.append(wall(fetch))
                index_times.append(wall(indexed))
            a, b = statistics.median(cached), statistics.median(index_times)
            print("cached    verify --fetch %8.1f ms   verify --crl-index %8.1f ms   %.3fx"
                  % (a * 1e3, b * 1e3, a / b), flush=True)

            downloaded = os.path.join(work, "downloaded.der")
            fresh, download, index_made = [], [], []
            for _ in range(args.runs):
                subprocess.run(clear, check=True, capture_output=True)
                fresh.append(wall(fetch))
                download.append(wall(["curl", "--noproxy", "*", "-s", "-o", downloaded, url]))
                index_made.append(wall([ostrel, "crl", "index", "--ca", ca, "-o",
                                        os.path.join(work, "made.idx"), downloaded]))
            f, d, i = (statistics.median(x) for x in (fresh, download, index_made))
            print("uncached  verify --fetch %8.1f ms   download %8.1f ms + crl index %8.1f ms "
                  "= %8.1f ms   %.3fx" % (f * 1e3, d * 1e3, i * 1e3, (d + i) * 1e3, f / (d + i)),
                  flush=True)
        finally:
            server.stdin.close()
            server.wait()


if __name__ == "__main__":
    main()
