"""Checks the manual page ostrel(1) against the tool it documents.

- man -l renders the page without a single warning (groff's warnings all on), at two
  widths, and the rendering has the usual sections;
- every option that `ostrel --help` and each command's and subcommand's `--help` name
  appears in the page (the help texts are parsed, whatever their layout: the tool's own,
  or a generated one with "Subcommands:" and "-h,--help" columns);
- every command has a section of its own with an example of it, and every exit status
  that the help names is explained.

Usage: check_manual_page.py TOOL PAGE
"""

import os
import re
import subprocess
import sys

# An option as help texts and the page write it: -x or --long-name, not part of a word
# (so "non-empty" and "-1001" are not options).
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)*)")
# Commands that the tool's help lists: an indented word at the start of a line in a
# "Commands:" or "Subcommands:" section.
SECTION = re.compile(r"^(Sub)?[Cc]ommands:\s*$")
COMMAND = re.compile(r"^ {1,4}([a-z][a-z0-9-]*)\b")

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def run(args, env=None):
    proc = subprocess.run(args, capture_output=True, env=env, timeout=60)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode(
        "utf-8", "replace")


def help_text(tool, words):
    status, out, err = run([tool] + words + ["--help"])
    if status != 0:
        fail("'ostrel %s --help' exits %d: %s" % (" ".join(words), status, err.strip()))
    return out


def listed_commands(text):
    """The command names that a help text lists in its (Sub)commands section."""
    names = []
    in_section = False
    for line in text.splitlines():
        if SECTION.match(line.strip()):
            in_section = True
            continue
        if in_section:
            if not line.strip():
                continue
            if not line.startswith(" "):
                in_section = False
                continue
            match = COMMAND.match(line)
            if match:
                names.append(match.group(1))
    return names


def page_text(path):
    """The page's source with roff escapes undone, so options read as typed."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", text)
    text = text.replace("\\-", "-").replace("\\%", "").replace("\\&", "").replace("\\e", "\\")
    return text


def page_sections(source):
    """Subsection title -> its text, for the .SS sections of the page."""
    sections = {}
    title = None
    for line in source.splitlines():
        if line.startswith(".SS "):
            title = line[4:].strip().strip('"')
            sections[title] = ""
        elif line.startswith(".SH "):
            title = None
        elif title is not None:
            sections[title] += line + "\n"
    return sections


def synopsis_commands(source):
    """The command words of each synopsis line: .SY "ostrel crl check" -> crl check."""
    commands = []
    for match in re.finditer(r'^\.SY "?ostrel ([a-z0-9 -]+?)"?$', source, re.M):
        commands.append(match.group(1).split())
    return commands


def check_rendering(page):
    env = dict(os.environ, MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
    for width in ("80", "60"):
        env["MANWIDTH"] = width
        status, out, err = run(["man", "--warnings=all", "-l", page], env=env)
        if status != 0 or err.strip():
            fail("man -l at width %s: exit %d, warnings:\n%s" % (width, status, err))
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS",
                        "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
            if not re.search(r"^%s$" % heading, out, re.M):
                fail("the rendered page (width %s) has no %s section" % (width, heading))


def main():
    tool, page = sys.argv[1], sys.argv[2]
    check_rendering(page)
    source = page_text(page)
    page_options = set(OPTION.findall(source))
    sections = page_sections(source)

    # Every command the help lists or the page's synopsis names, and their subcommands.
    top = help_text(tool, [])
    helps = {(): top}
    queue = [[name] for name in listed_commands(top)]
    queue += synopsis_commands(source)
    while queue:
        words = queue.pop(0)
        for depth in range(1, len(words) + 1):
            key = tuple(words[:depth])
            if key in helps:
                continue
            helps[key] = help_text(tool, list(key))
            # A command's own help lists its subcommands; a tool that answers every
            # --help with its one summary lists nothing new.
            if helps[key] != helps[key[:-1]] and len(key) < 3:
                queue += [list(key) + [name] for name in listed_commands(helps[key])]

    commands = sorted(key for key in helps if key)
    print("help texts read: ostrel --help, " +
          ", ".join("ostrel %s --help" % " ".join(key) for key in commands))

    named = {}
    for key, text in helps.items():
        for option in OPTION.findall(text):
            named.setdefault(option, set()).add(" ".join(("ostrel",) + key))
    for option in sorted(named):
        if option not in page_options:
            fail("%s (named by %s --help) is not in the manual page" %
                 (option, ", ".join(sorted(named[option]))))
    print("options named by the help texts: " + " ".join(sorted(named)))
    extra = sorted(page_options - set(named))
    if extra:
        print("in the page but named by no help text: " + " ".join(extra))

    # A section with an example for every command and subcommand. A section title's
    # words may list alternatives: "hex encode|decode ..." is the section of "hex",
    # "hex encode" and "hex decode".
    wanted = set(commands) | {tuple(words) for words in synopsis_commands(source)}
    for words in sorted(wanted):
        name = " ".join(words)
        body = ""
        for title, text in sections.items():
            title_words = [word.split("|") for word in title.split()]
            if len(title_words) >= len(words) and all(
                    word in alternatives for word, alternatives in zip(words, title_words)):
                body += text
        if not body:
            fail("no section for the command '%s'" % name)
        elif not re.search(r"^\$ .*\bostrel %s(\s|$)" % re.escape(name), body, re.M):
            fail("the section of '%s' has no example ($ ostrel %s ...)" % (name, name))

    # Exit statuses: each one the help mentions, and 0, 1 and 2, is explained.
    statuses = set(re.findall(r"\b([0-9])\b(?= (?:success|a negative|an error|usage))",
                              top))
    exit_section = source.split(".SH EXIT STATUS", 1)[-1].split(".SH ", 1)[0]
    for status in sorted(statuses | {"0", "1", "2"}):
        if not re.search(r"^\.B %s$" % status, exit_section, re.M):
            fail("exit status %s is not explained in EXIT STATUS" % status)

    if failures:
        print("%d problem(s) with the manual page" % len(failures))
        return 1
    print("manual page ok: %d options, %d commands" % (len(named), len(commands)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
