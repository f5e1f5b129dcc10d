#!/usr/bin/env python3
"""Whole processes of ostrel against openssl on signed CRLs of 10k, 100k and 1M entries.

Each pair of commands runs in alternation (ostrel, openssl, ostrel, ...) RUNS times; the
medians of wall time (less the harness's own cost of a process, measured first) and of
peak RSS (from GNU time) are printed with their ratios. The CRLs come from crl_tool_benchmark --write-sample, and every answer is checked
before anything is timed.

Beside each row, the physical limit of the work it does, measured in the same run, and
how many times that limit the row takes: the read of the file through the page cache
(in this process, from a file read once before), and for a row that checks the
signature the SHA-256 of the signed bytes at the rate `openssl speed -evp sha256`
gives, whichever is longer (they can run side by side). The empty process start (the
harness's cost of a process that does nothing) is printed first and taken off every
wall time.

    bench/whole_process.py BUILD_DIR [--runs N] [--sizes 10000,100000,1000000] [--rows A,B]

Rows:
  check_der       ostrel crl check --crl C.der SERIAL  vs  openssl crl -inform DER -noout
  check_ca_der    the same with --ca (the signature checked)
  check           ostrel crl check --crl C.pem SERIAL  vs  openssl crl -noout -in C.pem
  check_ca        the same with --ca (the signature checked)
  check_index     ostrel crl check --crl-index C.idx SERIAL  vs  the same openssl
  verify          ostrel verify --ca CA --crl C.pem LEAF  vs  openssl verify -crl_check
  verify_crl      the same ostrel verify  vs  openssl crl -noout -in C.pem
  stream_file     1,000,000 serials on standard input, answers to a file: serials per
                  second beyond the load (the time of a run with one serial taken off)
  stream_pipe     the same, answers to a pipe
  stream_index_file  the same from an index, to a file
(--rows NAME,... times only the rows named; the answers are checked whatever is timed.)
"""

import argparse
import hashlib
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


def read_seconds(path, runs):
    """The median time of reading the file at path through the page cache, in this
    process: the physical limit of anything that reads all of it."""
    buffer = bytearray(1 << 18)
    times = []
    for _ in range(max(runs, 5) * 2 + 1):
        start = time.perf_counter()
        fd = os.open(path, os.O_RDONLY)
        try:
            while os.readv(fd, [buffer]):
                pass
        finally:
            os.close(fd)
        times.append(time.perf_counter() - start)
    return statistics.median(times[1:])  # the first brings the file into the cache


def sha256_rate():
    """SHA-256 bytes per second as `openssl speed -evp sha256` measures it on 16 KiB blocks."""
    done = subprocess.run(["openssl", "speed", "-evp", "sha256", "-bytes", "16384", "-seconds",
                           "1", "-mr"], capture_output=True, text=True, check=True)
    for line in done.stdout.splitlines():
        if line.startswith("+F:"):
            return float(line.split(":")[3])
    sys.exit("no rate from openssl speed:\n" + done.stdout)


def signed_size(der_path):
    """The size of the signed part (the TBSCertList item, header included) of a DER CRL."""
    with open(der_path, "rb") as crl:
        head = crl.read(16)

    def header(at):  # (header size, content length) of the item at at
        first = head[at + 1]
        if first < 0x80:
            return 2, first
        octets = first & 0x7F
        return 2 + octets, int.from_bytes(head[at + 2:at + 2 + octets], "big")

    outer, _ = header(0)
    tbs_header, tbs_length = header(outer)
    return tbs_header + tbs_length


ROWS = None  # the rows to time (--rows); None: all


def timed(name):
    return ROWS is None or name.split("/")[0] in ROWS


def limit_text(limit, wall):
    if limit is None:
        return ""
    return "   limit %6.1f ms  %5.1fx" % (limit * 1e3, wall / limit)


def pair(name, ours, theirs, runs, limit=None):
    """Alternating runs of two commands; prints medians (less OVERHEAD), ratios, and the
    row's limit (seconds) with how many times it the row takes."""
    if not timed(name):
        return
    walls = ([], [])
    rss = ([], [])
    for _ in range(runs):
        for i, command in enumerate((ours, theirs)):
            w, r = run(command)
            walls[i].append(w)
            rss[i].append(r)
    mw = [max(statistics.median(w) - OVERHEAD, 1e-6) for w in walls]
    mr = [statistics.median(r) for r in rss]
    print("%-24s ostrel %8.1f ms %7.1f MB   openssl %8.1f ms %7.1f MB   wall %.3fx  rss %.3fx%s"
          % (name, mw[0] * 1e3, mr[0] / 1024, mw[1] * 1e3, mr[1] / 1024, mw[0] / mw[1],
             mr[0] / mr[1], limit_text(limit, mw[0])), flush=True)


def normal(serial):
    """A serial as the answers name it (upper-case hex as given here): no leading zero bytes."""
    while len(serial) > 2 and serial.startswith(b"00"):
        serial = serial[2:]
    return serial


def stream(name, command, serials, one_serial, runs, to_pipe):
    """Serials per second beyond the load: runs with all serials and with one, alternating."""
    if not timed(name):
        return
    queries = open(serials, "rb").read().split(b"\n")[:-1]
    count = len(queries)
    full = []
    single = []
    with tempfile.TemporaryDirectory() as scratch:
        answers = os.path.join(scratch, "answers")
        # One answer per serial, in order, before anything is timed; their digest is
        # printed, so that builds can be compared.
        with open(serials, "rb") as stdin, open(answers, "wb") as out:
            subprocess.run(command, stdin=stdin, stdout=out, stderr=subprocess.DEVNULL)
        lines = open(answers, "rb").read().split(b"\n")[:-1]
        if len(lines) != count or any(not line.startswith(normal(query) + b": ")
                                      for line, query in zip(lines, queries)):
            sys.exit("wrong answers from %s" % " ".join(command))
        digest = hashlib.sha256(b"\n".join(lines)).hexdigest()[:16]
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
          "   answers sha256 %s"
          % (name, count, statistics.median(full) * 1e3, statistics.median(single) * 1e3,
             count / beyond / 1e6 if beyond > 0 else float("inf"), digest), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--rows", default="")
    args = parser.parse_args()
    global OVERHEAD, ROWS
    if args.rows:
        ROWS = set(args.rows.split(","))
    OVERHEAD = statistics.median(run(["true"])[0] for _ in range(max(args.runs, 5) * 2))
    print("empty process start: %.1f ms per process (the harness's cost), taken off every "
          "wall time below" % (OVERHEAD * 1e3))
    sha256 = sha256_rate()
    print("SHA-256: %.2f GB/s (openssl speed -evp sha256, 16 KiB blocks)" % (sha256 / 1e9))
    ostrel = os.path.join(args.build, "tools/ostrel/ostrel")
    generator = os.path.join(args.build, "bench/crl_tool_benchmark")
    with tempfile.TemporaryDirectory() as work:
        for size in (int(s) for s in args.sizes.split(",")):
            stem = os.path.join(work, "crl%d" % size)
            subprocess.run([generator, "--write-sample", str(size), stem], check=True)
            pem, der = stem + ".pem", stem + ".der"
            ca, idx = stem + "-ca.pem", stem + ".idx"
            subprocess.run([ostrel, "crl", "index", "--ca", ca, "-o", idx, pem], check=True)
            queries = open(stem + "-serials.txt").read().split()
            listed, unlisted = queries[0], queries[1]
            # The answers first: a fast wrong answer must not pass.
            for extra in ([], ["--ca", ca]):
                for source in (["--crl", pem], ["--crl", der], ["--crl-index", idx]):
                    if extra and source[0] == "--crl-index":
                        continue
                    command = [ostrel, "crl", "check"] + extra + source
                    code, out, _ = output(command + [listed, unlisted])
                    if code != 1 or "revoked on" not in out.splitlines()[0] or \
                            not out.splitlines()[1].endswith("not listed"):
                        sys.exit("wrong answers from %s:\n%s" % (" ".join(command), out))
            if output(["openssl", "crl", "-noout", "-in", pem])[0] != 0 or \
                    output(["openssl", "crl", "-inform", "DER", "-noout", "-in", der])[0] != 0:
                sys.exit("openssl does not read " + pem + " or " + der)
            read_der = read_seconds(der, args.runs)
            read_pem = read_seconds(pem, args.runs)
            hash_tbs = signed_size(der) / sha256
            print("== %d entries (%.1f MB PEM, %.1f MB DER): page-cache read %.2f ms PEM, "
                  "%.2f ms DER; SHA-256 of the signed bytes %.2f ms"
                  % (size, os.path.getsize(pem) / 1e6, os.path.getsize(der) / 1e6,
                     read_pem * 1e3, read_der * 1e3, hash_tbs * 1e3), flush=True)
            openssl_der = ["openssl", "crl", "-inform", "DER", "-noout", "-in", der]
            pair("check_der/%d" % size, [ostrel, "crl", "check", "--crl", der, unlisted],
                 openssl_der, args.runs, read_der)
            pair("check_ca_der/%d" % size,
                 [ostrel, "crl", "check", "--ca", ca, "--crl", der, unlisted], openssl_der,
                 args.runs, max(read_der, hash_tbs))
            openssl = ["openssl", "crl", "-noout", "-in", pem]
            pair("check/%d" % size, [ostrel, "crl", "check", "--crl", pem, unlisted], openssl,
                 args.runs, read_pem)
            pair("check_ca/%d" % size,
                 [ostrel, "crl", "check", "--ca", ca, "--crl", pem, unlisted], openssl, args.runs,
                 max(read_pem, hash_tbs))
            pair("check_index/%d" % size, [ostrel, "crl", "check", "--crl-index", idx, unlisted],
                 openssl, args.runs)
            leaf = stem + "-leaf.pem"
            code, out, _ = output([ostrel, "verify", "--ca", ca, "--crl", pem, leaf])
            if code != 1 or "REVOKED" not in out:
                sys.exit("wrong verdict from ostrel verify:\n" + out)
            verify = [ostrel, "verify", "--ca", ca, "--crl", pem, leaf]
            pair("verify/%d" % size, verify,
                 ["openssl", "verify", "-crl_check", "-CAfile", ca, "-CRLfile", pem, leaf],
                 args.runs, max(read_pem, hash_tbs))
            pair("verify_crl/%d" % size, verify, openssl, args.runs, max(read_pem, hash_tbs))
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
