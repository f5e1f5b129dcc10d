#!/usr/bin/env python3
"""Whole processes of ostrel against openssl on signed CRLs of 10k, 100k and 1M entries.

Each pair of commands runs in alternation (ostrel, openssl, ostrel, ...) RUNS times; the
medians of wall time (less the harness's own cost of a process, measured first) and of
peak RSS (from GNU time) are printed with their ratios. The CRLs come from crl_tool_benchmark --write-sample, and every answer is checked
before anything is timed.

    bench/whole_process.py BUILD_DIR [--runs N] [--sizes 10000,100000,1000000]

Rows:
  check           ostrel crl check --crl C.pem SERIAL  vs  openssl crl -noout -in C.pem
  check_ca        the same with --ca (the signature checked first)
  check_index     ostrel crl check --crl-index C.idx SERIAL  vs  the same openssl
  verify          ostrel verify --ca CA --crl C.pem LEAF  vs  openssl verify -crl_check
  stream_file     1,000,000 serials on standard input, answers to a file: serials per
                  second beyond the load (the time of a run with one serial taken off)
  stream_pipe     the same, answers to a pipe
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

RSS_FILE = os.path.join(tempfile.gettempdir(), "whole_process_rss_%d" % os.getpid())


def run(command, stdin=None, stdout=None):
    """Wall seconds and peak RSS (KiB) of one run of command (a list), checked to exit 0 or 1
    (openssl verify: 2 for a revoked certificate). The command runs under GNU time, whose
    own small process forks it: a child forked from this script would count the script's
    memory in its peak."""
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", RSS_FILE] + command,
                             stdin=stdin, stdout=stdout or subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, _ = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    with open(RSS_FILE) as rss:
        lines = rss.read().split()
    peak = int(lines[-1])
    if code not in (0, 1, 2) or (code == 2 and command[:2] != ["openssl", "verify"]) or \
            (code == 1 and command == ["true"]):
        sys.exit("failed (%d): %s" % (code, " ".join(command)))
    return wall, peak


def output(command, stdin_path=None):
    with open(stdin_path or os.devnull, "rb") as stdin:
        done = subprocess.run(command, stdin=stdin, capture_output=True)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


# The median wall time of starting and waiting for a process that does nothing under
# this harness (set in main), taken off every median so that the ratios compare the
# commands' own times.
OVERHEAD = 0.0


def pair(name, ours, theirs, runs):
    """Alternating runs of two commands; prints medians (less OVERHEAD) and ratios."""
    walls = ([], [])
    rss = ([], [])
    for _ in range(runs):
        for i, command in enumerate((ours, theirs)):
            w, r = run(command)
            walls[i].append(w)
            rss[i].append(r)
    mw = [max(statistics.median(w) - OVERHEAD, 1e-6) for w in walls]
    mr = [statistics.median(r) for r in rss]
    print("%-24s ostrel %8.1f ms %7.1f MB   openssl %8.1f ms %7.1f MB   wall %.3fx  rss %.3fx"
          % (name, mw[0] * 1e3, mr[0] / 1024, mw[1] * 1e3, mr[1] / 1024, mw[0] / mw[1],
             mr[0] / mr[1]), flush=True)


def stream(name, command, serials, one_serial, runs, to_pipe):
    """Serials per second beyond the load: runs with all serials and with one, alternating."""
    count = sum(1 for _ in open(serials, "rb"))
    full = []
    single = []
    with tempfile.TemporaryDirectory() as scratch:
        answers = os.path.join(scratch, "answers")
        for _ in range(runs):
            for path, times in ((serials, full), (one_serial, single)):
                with open(path, "rb") as stdin:
                    if to_pipe:
                        start = time.perf_counter()
                        producer = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE,
                                                    stderr=subprocess.DEVNULL)
                        consumer = subprocess.Popen(["cat"], stdin=producer.stdout,
                                                    stdout=subprocess.DEVNULL)
                        producer.stdout.close()
                        producer.wait()
                        consumer.wait()
                        times.append(time.perf_counter() - start)
                    else:
                        with open(answers, "wb") as out:
                            times.append(run(command, stdin=stdin, stdout=out)[0])
    beyond = statistics.median(full) - statistics.median(single)
    print("%-24s %d serials: %.1f ms, load alone %.1f ms: %.2f million per second beyond the load"
          % (name, count, statistics.median(full) * 1e3, statistics.median(single) * 1e3,
             count / beyond / 1e6 if beyond > 0 else float("inf")), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--sizes", default="10000,100000,1000000")
    args = parser.parse_args()
    global OVERHEAD
    OVERHEAD = statistics.median(run(["true"])[0] for _ in range(max(args.runs, 5) * 2))
    print("harness: %.1f ms per process, taken off every wall time below" % (OVERHEAD * 1e3))
    ostrel = os.path.join(args.build, "tools/ostrel/ostrel")
    generator = os.path.join(args.build, "bench/crl_tool_benchmark")
    with tempfile.TemporaryDirectory() as work:
        for size in (int(s) for s in args.sizes.split(",")):
            stem = os.path.join(work, "crl%d" % size)
            subprocess.run([generator, "--write-sample", str(size), stem], check=True)
            pem, ca, idx = stem + ".pem", stem + "-ca.pem", stem + ".idx"
            subprocess.run([ostrel, "crl", "index", "--ca", ca, "-o", idx, pem], check=True)
            queries = open(stem + "-serials.txt").read().split()
            listed, unlisted = queries[0], queries[1]
            # The answers first: a fast wrong answer must not pass.
            for extra in ([], ["--ca", ca]):
                for source in (["--crl", pem], ["--crl-index", idx]):
                    if extra and source[0] == "--crl-index":
                        continue
                    command = [ostrel, "crl", "check"] + extra + source
                    code, out, _ = output(command + [listed, unlisted])
                    if code != 1 or "revoked on" not in out.splitlines()[0] or \
                            not out.splitlines()[1].endswith("not listed"):
                        sys.exit("wrong answers from %s:\n%s" % (" ".join(command), out))
            if output(["openssl", "crl", "-noout", "-in", pem])[0] != 0:
                sys.exit("openssl does not read " + pem)
            print("== %d entries (%.1f MB PEM)" % (size, os.path.getsize(pem) / 1e6), flush=True)
            openssl = ["openssl", "crl", "-noout", "-in", pem]
            pair("check/%d" % size, [ostrel, "crl", "check", "--crl", pem, unlisted], openssl,
                 args.runs)
            pair("check_ca/%d" % size,
                 [ostrel, "crl", "check", "--ca", ca, "--crl", pem, unlisted], openssl, args.runs)
            pair("check_index/%d" % size, [ostrel, "crl", "check", "--crl-index", idx, unlisted],
                 openssl, args.runs)
            leaf = stem + "-leaf.pem"
            code, out, _ = output([ostrel, "verify", "--ca", ca, "--crl", pem, leaf])
            if code != 1 or "REVOKED" not in out:
                sys.exit("wrong verdict from ostrel verify:\n" + out)
            pair("verify/%d" % size, [ostrel, "verify", "--ca", ca, "--crl", pem, leaf],
                 ["openssl", "verify", "-crl_check", "-CAfile", ca, "-CRLfile", pem, leaf],
                 args.runs)
            if size == 1000000:
                serials = os.path.join(work, "million.txt")
                with open(serials, "w") as out:
                    for _ in range(1000000 // len(queries)):
                        out.write("\n".join(queries) + "\n")
                one = os.path.join(work, "one.txt")
                with open(one, "w") as out:
                    out.write(unlisted + "\n")
                command = [ostrel, "crl", "check", "--crl", pem]
                stream("stream_file/%d" % size, command, serials, one, args.runs, False)
                stream("stream_pipe/%d" % size, command, serials, one, args.runs, True)
                command = [ostrel, "crl", "check", "--crl-index", idx]
                stream("stream_index_file/%d" % size, command, serials, one, args.runs, False)


if __name__ == "__main__":
    main()
