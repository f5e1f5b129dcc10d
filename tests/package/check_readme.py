"""Runs the README's examples, so that none can rot.

Every example of the tool's commands is run from the repository's root with the built
tool first on PATH (TZ=UTC, LC_ALL=C.UTF-8, as the README's outputs were made):

- a session line "$ COMMAND" (continued on the next line after a trailing "|" or "\\")
  must print exactly the lines shown after it, and exit with the status a following
  "(exit status N...)" line names (0 when there is none);
- a line of a ```sh block that runs ostrel (its first word, or after a "|") must exit 0.

The fetch examples reach the names their certificates give through a proxy: the test
server (tests/tools/fetch_server.py, on 127.0.0.1 and a port of its own) serving
examples/fetch/ by file name, named by http_proxy for every command (the environment's
other proxy variables are removed), with XDG_CACHE_HOME and TMPDIR fresh folders, removed
at the end, as the server is stopped. The connect example's server is `openssl s_server`
on 127.0.0.1 with examples/connect/'s sample, on the port TLS_PORT names.

A line that says "changes the system" (installing packages) is left out. Every ```cpp
block is compiled against the library (and, when it includes OstrelSDK/Pki, the PKI
library) and run in the repository's root; it must exit 0. The README must also say
where the build puts the tool, and how to put it on PATH, before its first example.

Usage: check_readme.py README TOOL_DIR INCLUDE_DIR LIBRARY_DIR CXX WORK_DIR [CXX_FLAGS
       [PKI_INCLUDE_DIR PKI_LIBRARY_DIR]]
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SYSTEM_MARK = "changes the system"
EXIT_LINE = re.compile(r"^\(exit status (\d+)\b")


def blocks(text):
    """(language, first line number, lines) of every fenced block."""
    found, language, start, lines = [], None, 0, None
    for number, line in enumerate(text.splitlines(), 1):
        fence = re.match(r"^```(\S*)\s*$", line)
        if fence and lines is None:
            language, start, lines = fence.group(1), number + 1, []
        elif fence:
            found.append((language, start, lines))
            lines = None
        elif lines is not None:
            lines.append(line)
    return found


def runs_tool(command):
    """Whether the shell command runs ostrel: as its first word or after a pipe."""
    for part in re.split(r"\|", command):
        try:
            words = shlex.split(part, comments=True)
        except ValueError:
            words = part.split()
        if words and os.path.basename(words[0]) == "ostrel":
            return True
    return False


def examples(text):
    """(line number, command, expected output lines or None, expected status)."""
    found = []
    for language, start, lines in blocks(text):
        if language not in ("", "sh", "console"):
            continue
        i = 0
        while i < len(lines):
            line = lines[i]
            number = start + i
            i += 1
            session = line.startswith("$ ")
            command = line[2:] if session else line
            while command.rstrip().endswith(("|", "\\")) and i < len(lines):
                command += "\n" + lines[i]
                i += 1
            if not session:
                if language == "sh" and runs_tool(command) and SYSTEM_MARK not in command:
                    found.append((number, command, None, 0))
                continue
            output, status = [], 0
            while i < len(lines) and not lines[i].startswith("$ "):
                exit_line = EXIT_LINE.match(lines[i])
                if exit_line:
                    status = int(exit_line.group(1))
                elif lines[i] or (i + 1 < len(lines) and not lines[i + 1].startswith("$ ")):
                    output.append(lines[i])
                i += 1
            while output and not output[-1]:
                output.pop()
            if SYSTEM_MARK not in command:
                found.append((number, command, output, status))
    return found


def run_examples(text, root, env, problems):
    """Runs the examples of text; returns how many ran."""
    ran = 0
    for number, command, output, status in examples(text):
        result = subprocess.run(["bash", "-c", command], cwd=root, env=env,
                                capture_output=True, text=True)
        ran += 1
        got = result.stdout.rstrip("\n").split("\n") if result.stdout.strip() else []
        if result.returncode != status:
            problems.append("README.md:%d: exit status %d, not %d: %s\n%s%s" % (
                number, result.returncode, status, command, result.stdout, result.stderr))
        elif output is not None and got != output:
            problems.append("README.md:%d: %s\nREADME shows:\n  %s\nthe tool prints:\n  %s" % (
                number, command, "\n  ".join(output), "\n  ".join(got)))
    return ran


def main():
    readme, tool_dir, include_dir, library_dir, cxx, work = sys.argv[1:7]
    flags = shlex.split(sys.argv[7]) if len(sys.argv) > 7 else []
    # The PKI library's headers and folder, for examples that include <OstrelSDK/Pki.h>.
    pki = sys.argv[8:10] if len(sys.argv) > 9 else None
    root = os.path.dirname(os.path.abspath(readme))
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    problems = []

    first = min((m.start() for m in re.finditer(r"^\$ ostrel |^ostrel ", text, re.M)),
                default=len(text))
    before = text[:first]
    if "build/default/tools/ostrel/ostrel" not in before or "PATH" not in before:
        problems.append("the README does not say where the built tool is and how to put it "
                        "on PATH before its first example")

    env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8",
               PATH=os.path.abspath(tool_dir) + os.pathsep + os.environ.get("PATH", ""))
    # The fetch examples' server, as their proxy, and their cache.
    for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                 "no_proxy", "NO_PROXY"):
        env.pop(name, None)
    server = subprocess.Popen(
        [sys.executable, os.path.join(root, "tests", "tools", "fetch_server.py"), "--dir",
         os.path.join(root, "examples", "fetch")],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    first = server.stdout.readline().split()
    if len(first) != 2 or first[0] != "port":
        server.kill()
        server.wait()
        sys.exit("the fetch examples' test server did not start")
    env["http_proxy"] = "http://127.0.0.1:" + first[1]
    # The connect example's server, on 127.0.0.1 and a port of its own ($TLS_PORT).
    sample = os.path.join(root, "examples", "connect")
    tls = subprocess.Popen(
        ["openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
         os.path.join(sample, "server.pem"), "-key", os.path.join(sample, "server.key"),
         "-cert_chain", os.path.join(sample, "intermediate.pem"), "-status_file",
         os.path.join(sample, "server.ocsp")],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    for line in tls.stdout:
        if line.startswith("ACCEPT "):
            env["TLS_PORT"] = line.strip().rsplit(":", 1)[1]
            break
    if "TLS_PORT" not in env:
        tls.kill()
        tls.wait()
        server.kill()
        server.wait()
        sys.exit("the connect example's openssl s_server did not start")
    scratch = tempfile.mkdtemp(prefix="readme-fetch-")
    env["XDG_CACHE_HOME"] = os.path.join(scratch, "cache")
    env["TMPDIR"] = os.path.join(scratch, "tmp")
    os.mkdir(env["TMPDIR"])
    try:
        ran = run_examples(text, root, env, problems)
    finally:
        server.stdin.close()
        server.wait()
        tls.terminate()
        tls.wait()
        shutil.rmtree(scratch, ignore_errors=True)

    os.makedirs(work, exist_ok=True)
    compiled = 0
    for language, start, lines in blocks(text):
        if language != "cpp":
            continue
        source = os.path.join(work, "readme_%d.cc" % start)
        program = os.path.join(work, "readme_%d" % start)
        with open(source, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        includes, libraries = ["-I", include_dir], []
        if any("OstrelSDK/Pki" in line for line in lines):
            if pki is None:
                problems.append("README.md:%d: a PKI example, but no PKI library given" % start)
                continue
            includes += ["-I", pki[0]]
            libraries += ["-L", pki[1], "-lOstrelPki", "-Wl,-rpath," + os.path.abspath(pki[1])]
        command = ([cxx, "-std=c++17", "-Wall", "-Werror"] + flags + includes + [source] +
                   libraries + ["-L", library_dir, "-lCommonDll9",
                                "-Wl,-rpath," + os.path.abspath(library_dir), "-o", program])
        build = subprocess.run(command, capture_output=True, text=True)
        compiled += 1
        if build.returncode != 0:
            problems.append("README.md:%d: the C++ example does not compile:\n%s" % (
                start, build.stderr))
            continue
        run = subprocess.run([program], cwd=root, capture_output=True, text=True)
        if run.returncode != 0:
            problems.append("README.md:%d: the C++ example exits %d:\n%s%s" % (
                start, run.returncode, run.stdout, run.stderr))

    for problem in problems:
        print("FAIL: " + problem)
    print("README examples: %d commands run, %d C++ examples compiled, %d problem(s)" % (
        ran, compiled, len(problems)))
    if ran == 0 or compiled == 0:
        print("FAIL: no example found")
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
