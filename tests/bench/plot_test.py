"""bench/plot on a made-up benchmark output: both forms of ratio table, colour codes and
Google Benchmark's own table around them, rows without a ratio, notes in brackets, and
a new row and implementation that the script has never seen. Checks the parsed bars exactly, that
the SVG chart is well-formed and names every row and ratio, and that its date and CPU
come from the output's context.

Usage: plot_test.py PLOT WORK_DIR
"""

import os
import subprocess
import sys
import xml.etree.ElementTree as ET

OUTPUT = """\
\x1b[0;32mhex_encode/lib/65536/real_time   \x1b[0;33m  2700 ns  2700 ns  \x1b[0;36m 259000\x1b[m 24.3G/s
hex_encode/openssl/65536/real_time      52000 ns 52000 ns    13000 1.2G/s

workload size                          lib MB/s  others MB/s and lib/other
hex_encode 65536                        24282.7  memcpy 1421.3 (17.08x) openssl 1246.7 (19.48x)
brand_new 1M                              100.0  zlib 50.0 (2.00x)
base64_decode_lined 16777216             2102.5  memcpy 5794.3 (0.36x) openssl 314.6 (6.68x)

workload size                       time per op (unit), and speed relative to openssl
load 100000                        (ms) map 50 (1.27x) [500 ns/entry] openssl 64 [640 ns/entry] sorted 17 (3.67x)
load_without_reserve 100000        (ms) sorted 12 [116 ns/entry]
find_repeated 100000               (ns) buffered 50 sorted 176
find_miss 1000000                  (ns) map 175 (11.01x) openssl 1922 radix 90 (21.36x)
"""

EXPECTED = [
    ("hex_encode", "65536", "lib", "memcpy", 17.08),
    ("hex_encode", "65536", "lib", "openssl", 19.48),
    ("brand_new", "1M", "lib", "zlib", 2.0),
    ("base64_decode_lined", "16777216", "lib", "memcpy", 0.36),
    ("base64_decode_lined", "16777216", "lib", "openssl", 6.68),
    ("load", "100000", "map", "openssl", 1.27),
    ("load", "100000", "sorted", "openssl", 3.67),
    ("find_miss", "1000000", "map", "openssl", 11.01),
    ("find_miss", "1000000", "radix", "openssl", 21.36),
]


def main():
    plot, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    source = os.path.join(work, "sample_benchmark.txt")
    with open(source, "w", encoding="utf-8") as f:
        f.write(OUTPUT)

    printed = subprocess.run([plot, "--print", source], capture_output=True, text=True,
                             check=True).stdout
    bars = []
    for line in printed.splitlines():
        name, workload, size, subject, peer, ratio = line.split("\t")
        assert name == "sample_benchmark", line
        bars.append((workload, size, subject, peer, float(ratio)))
    if bars != EXPECTED:
        print("parsed:\n  %s\nexpected:\n  %s" % ("\n  ".join(map(str, bars)),
                                                 "\n  ".join(map(str, EXPECTED))))
        return 1

    charts = os.path.join(work, "charts")
    result = subprocess.run([plot, "-o", charts, "--date", "2026-01-02", source],
                            capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stdout, result.stderr)
        return 1
    if "no ratio: load_without_reserve 100000, find_repeated 100000" not in result.stdout:
        print("the row without a ratio is not reported:", result.stdout)
        return 1
    svg = os.path.join(charts, "sample_benchmark.svg")
    tree = ET.parse(svg)  # well-formed XML
    text = " ".join(t for t in tree.getroot().itertext())
    wanted = ["hex_encode 65536", "brand_new 1M", "find_miss 1000000", "19.48×", "21.36×",
              "library vs openssl", "radix vs openssl", "2026-01-02"]
    missing = [w for w in wanted if w not in text]
    if missing or "find_repeated" in text:
        print("chart text lacks %s (or shows the row without ratio): %s" % (missing, text))
        return 1

    # A second run gives the same file, so regenerated charts only change with the numbers.
    with open(svg, "rb") as f:
        first = f.read()
    subprocess.run([plot, "-o", charts, "--date", "2026-01-02", source], check=True,
                   capture_output=True)
    with open(svg, "rb") as f:
        if f.read() != first:
            print("the chart differs between two runs on the same output")
            return 1

    empty = os.path.join(work, "empty_benchmark.txt")
    with open(empty, "w", encoding="utf-8") as f:
        f.write("no table here\n")
    if subprocess.run([plot, "-o", charts, empty], capture_output=True).returncode == 0:
        print("an output without a ratio table is not refused")
        return 1
    # The date and CPU come from the output's own context, not from the file's time or
    # the machine that draws the chart.
    dated = os.path.join(work, "dated_benchmark.txt")
    context_cases = [
        ("CPU: Example CPU 9000, 64 CPUs\n2025-03-04T05:06:07+00:00\nRunning x\n"
         "Run on (15 X 2596.13 MHz CPU s)\n", ["2025-03-04", "Example CPU 9000, 64 CPUs"]),
        ("2024-11-30T23:59:59-05:00\nRun on (15 X 2596.13 MHz CPU s)\n",
         ["2024-11-30", "15 X 2596.13 MHz CPU s"]),
    ]
    for header, shown in context_cases:
        with open(dated, "w", encoding="utf-8") as f:
            f.write(header + OUTPUT)
        os.utime(dated, (86400 * 365, 86400 * 365))  # 1971, which must not show
        result = subprocess.run([plot, "-o", charts, dated], capture_output=True, text=True)
        if result.returncode != 0:
            print(result.stdout, result.stderr)
            return 1
        tree = ET.parse(os.path.join(charts, "dated_benchmark.svg"))
        text = " ".join(t for t in tree.getroot().itertext())
        if any(w not in text for w in shown) or "1971" in text:
            print("the chart does not show %s from the output's context: %s" % (shown, text))
            return 1
    # Without a date line and without --date there is no date to show: refused.
    undated = subprocess.run([plot, "-o", charts, source], capture_output=True, text=True)
    if undated.returncode == 0 or "no date line" not in undated.stderr:
        print("an output without a date line is not refused:", undated.stdout, undated.stderr)
        return 1

    print("bench/plot ok: %d bars" % len(bars))
    return 0


if __name__ == "__main__":
    sys.exit(main())
