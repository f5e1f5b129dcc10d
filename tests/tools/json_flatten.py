#!/usr/bin/env python3
"""Reads JSON from standard input strictly and prints every value in it as PATH=VALUE.

The input must be UTF-8 and one complete JSON document (with --lines: every line one
complete document, its paths starting with the line's index). Objects must not repeat a
key. PATH joins the keys and array indexes on the way to the value with '.'; VALUE is the
value as JSON (strings quoted, non-ASCII kept), {} or [] for an empty object or array.
Exits 1 with the reason when the input is not that.
"""
import json
import sys


def unique_keys(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("an object repeats a key")
    return dict(pairs)


def no_constant(name):
    raise ValueError("not JSON: " + name)


def parse(text):
    return json.loads(text, object_pairs_hook=unique_keys, parse_constant=no_constant)


def walk(path, value, out):
    if isinstance(value, dict) and value:
        for key, item in value.items():
            walk(path + [key], item, out)
    elif isinstance(value, list) and value:
        for index, item in enumerate(value):
            walk(path + [str(index)], item, out)
    else:
        out.append(".".join(path) + "=" + json.dumps(value, ensure_ascii=False))


def main():
    try:
        text = sys.stdin.buffer.read().decode("utf-8")
        out = []
        if "--lines" in sys.argv[1:]:
            if text and not text.endswith("\n"):
                raise ValueError("the last line is not ended")
            for index, line in enumerate(text.split("\n")[:-1]):
                walk([str(index)], parse(line), out)
        else:
            walk([], parse(text), out)
    except ValueError as e:  # JSONDecodeError and UnicodeDecodeError are ValueErrors
        print("json_flatten: " + str(e), file=sys.stderr)
        return 1
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
