#!/usr/bin/python3
"""Checks that outputs written with -U are the plain outputs converted.

    utf8_check.py PLAIN CONVERTED [PLAIN CONVERTED ...]

Each pair is two files, or two directories (their files are paired by name).
A converted file must decode as strict UTF-8 and equal its plain file read as
Windows-1252, with the five bytes that code page leaves unassigned (0x81,
0x8D, 0x8F, 0x90, 0x9D) taken as the C1 controls of the same number. A
converted directory must hold exactly the converted names of the plain one.
Exit status 0 when every pair holds, 1 otherwise (each fault printed).
"""

import os
import sys

UNASSIGNED = (0x81, 0x8D, 0x8F, 0x90, 0x9D)


def palm_text(data):
    """The characters of Palm bytes."""
    return "".join(chr(b) if b in UNASSIGNED else bytes([b]).decode("cp1252") for b in data)


def check_file(plain, converted, problems):
    with open(plain, "rb") as handle:
        plain_bytes = handle.read()
    with open(converted, "rb") as handle:
        converted_bytes = handle.read()
    try:
        text = converted_bytes.decode("utf-8")
    except UnicodeDecodeError as error:
        problems.append("%s is not UTF-8: %s" % (converted, error))
        return
    expected = palm_text(plain_bytes)
    if text != expected:
        at = next((i for i, (a, b) in enumerate(zip(text, expected)) if a != b), min(len(text), len(expected)))
        problems.append("%s differs from %s converted at character %d: %r, expected %r"
                        % (converted, plain, at, text[at:at + 20], expected[at:at + 20]))


def check_directory(plain, converted, problems):
    plain_names = sorted(os.listdir(os.fsencode(plain)))
    converted_names = sorted(os.listdir(os.fsencode(converted)))
    for name in converted_names:
        try:
            name.decode("utf-8")
        except UnicodeDecodeError as error:
            problems.append("file name %r in %s is not UTF-8: %s" % (name, converted, error))
    wanted = {palm_text(name).encode("utf-8"): name for name in plain_names}
    if sorted(wanted) != converted_names:
        problems.append("%s holds %r, expected %r" % (converted, converted_names, sorted(wanted)))
    for name in sorted(set(wanted) & set(converted_names)):
        check_file(os.path.join(os.fsencode(plain), wanted[name]), os.path.join(os.fsencode(converted), name),
                   problems)


def main():
    pairs = sys.argv[1:]
    if not pairs or len(pairs) % 2:
        print("usage: utf8_check.py PLAIN CONVERTED [PLAIN CONVERTED ...]", file=sys.stderr)
        return 1
    problems = []
    for plain, converted in zip(pairs[0::2], pairs[1::2]):
        if os.path.isdir(plain):
            check_directory(plain, converted, problems)
        else:
            check_file(plain, converted, problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
