#!/usr/bin/env python3
"""Fails when a built program holds a private-network IPv4 address (10/8,
172.16/12, 192.168/16), as ASCII or as UTF-16 text (the form QStringLiteral
stores). A build configured without options must reach no private network, not
even through its built-in default base URL."""

import re
import sys

OCTET = rb"(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])"
PRIVATE = (rb"(?:10\." + OCTET + rb"|172\.(?:1[6-9]|2[0-9]|3[01])|192\.168)"
           rb"\." + OCTET + rb"\." + OCTET)
ASCII = re.compile(rb"(?<![0-9.])" + PRIVATE + rb"(?![0-9])")


def utf16(pattern):
    """The same pattern over UTF-16LE text: each ASCII byte followed by a zero."""
    return re.compile(re.sub(rb"(\\.|\[[^]]*\]|[0-9])", rb"(?:\1\\x00)", pattern))


WIDE = re.compile(rb"(?<![0-9.]\x00)" + utf16(PRIVATE).pattern + rb"(?![0-9]\x00)")


def main(paths):
    found = False
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        for kind, pattern in (("ASCII", ASCII), ("UTF-16", WIDE)):
            for match in pattern.finditer(data):
                text = match.group(0).replace(b"\x00", b"").decode("ascii")
                print("%s: private-network address %s (%s) at offset %d"
                      % (path, text, kind, match.start()))
                found = True
    if not found:
        print("no private-network address in: %s" % " ".join(paths))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
