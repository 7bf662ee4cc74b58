#!/usr/bin/env python3
"""Compares one case of the Wine table: the Linux run and the Windows run.

    same_run.py LINUX_CASE WINDOWS_CASE WINDOWS_DIR NAMES [LINUX_DIR]

Each case folder holds status, stdout, stderr and data/ (the databases and
every file the run wrote). The exit status and every file must be the same,
byte for byte. Console text may end its lines in CR LF on Windows, and names
the directory as it was given there (WINDOWS_DIR, e.g. data\\), so the
Windows console is compared with CR LF made LF and WINDOWS_DIR made data/.
NAMES is how the Linux build's file names are encoded: 1252 (Palm bytes, which
Wine shows as UTF-8 names) or utf8. LINUX_DIR (default data/) is how the
Linux run named the directory; its console is compared with LINUX_DIR made
data/. Prints each difference; exits 1 if any.
"""
import os
import sys


def windows_1252_name(raw):
    # The five bytes Windows-1252 leaves undefined map to the same code point.
    return "".join(
        bytes([b]).decode("cp1252") if b >= 0x80 and b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else chr(b)
        for b in raw)


def tree(root, names):
    files = {}
    for folder, _, entries in os.walk(os.fsencode(root)):
        for entry in entries:
            path = os.path.join(folder, entry)
            relative = os.path.relpath(path, os.fsencode(root))
            key = windows_1252_name(relative) if names == "1252" else relative.decode("utf-8", "surrogateescape")
            with open(path, "rb") as f:
                files[key] = f.read()
    return files


def main():
    linux, windows, windows_dir, names = sys.argv[1:5]
    linux_dir = sys.argv[5] if len(sys.argv) > 5 else "data/"
    problems = []

    def read(case, name):
        with open(os.path.join(case, name), "rb") as f:
            return f.read()

    if read(linux, "status").strip() != read(windows, "status").strip():
        problems.append("exit status: Linux %s, Windows %s" % (read(linux, "status").strip().decode(),
                                                                read(windows, "status").strip().decode()))
    for stream in ("stdout", "stderr"):
        theirs = read(windows, stream).replace(b"\r\n", b"\n").replace(windows_dir.encode(), b"data/")
        ours = read(linux, stream).replace(linux_dir.encode(), b"data/")
        if ours != theirs:
            problems.append("%s differs:\n--- Linux\n%s\n--- Windows\n%s" % (
                stream, ours.decode("latin-1"), theirs.decode("latin-1")))
    expected = tree(os.path.join(linux, "data"), names)
    made = tree(os.path.join(windows, "data"), "utf8")
    for name in sorted(set(expected) | set(made)):
        if name not in made:
            problems.append("file missing on Windows: %s" % name)
        elif name not in expected:
            problems.append("file only on Windows: %s" % name)
        elif expected[name] != made[name]:
            problems.append("file differs: %s (%d bytes on Linux, %d on Windows)" % (
                name, len(expected[name]), len(made[name])))
    for problem in problems:
        print("    " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
