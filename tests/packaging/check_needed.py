#!/usr/bin/python3
"""Fails when a program needs a shared library outside the set that every
Linux desktop it runs on provides.

    check_needed.py [--also-allow PREFIX]... FILE...

libcurl, OpenSSL, TinyXML, libdeflate, zlib and wxWidgets are linked into
the program (HAULMARK_STATIC_DEPS), so none of them may be needed.
"""
import argparse
import re
import sys

from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile

# The C library family and the compiler's runtime: present wherever the
# program can run at all.
C_LIBRARY = [r"libc\.so\.", r"libm\.so\.", r"libpthread\.so\.", r"libdl\.so\.", r"librt\.so\.",
             r"ld-linux[-\w.]*\.so\.", r"libstdc\+\+\.so\.", r"libgcc_s\.so\."]
# GTK 3 and what it stands on, which the front end's static wxWidgets links:
# installed with any GTK desktop. zlib is not here although GTK brings it:
# the program carries its own.
GTK_STACK = [r"libgtk-3\.so\.", r"libgdk-3\.so\.", r"libglib-2\.0\.so\.", r"libgobject-2\.0\.so\.",
             r"libgio-2\.0\.so\.", r"libgmodule-2\.0\.so\.", r"libgthread-2\.0\.so\.",
             r"libpango-1\.0\.so\.", r"libpangocairo-1\.0\.so\.", r"libpangoft2-1\.0\.so\.",
             r"libcairo\.so\.", r"libcairo-gobject\.so\.", r"libgdk_pixbuf-2\.0\.so\.",
             r"libatk-1\.0\.so\.", r"libharfbuzz\.so\.", r"libfontconfig\.so\.", r"libfreetype\.so\.",
             r"libX11\.so\.", r"libXxf86vm\.so\.", r"libSM\.so\.", r"libICE\.so\.", r"libexpat\.so\.",
             r"libpng16\.so\.", r"libjpeg\.so\.", r"libtiff\.so\."]
# Linked statically: needing one of these means the static link failed.
STATIC = [r"libcurl", r"libssl\.", r"libcrypto\.", r"libtinyxml", r"libdeflate\.", r"libz\.", r"libwx_"]


def needed_of(path):
    with open(path, "rb") as stream:
        elf = ELFFile(stream)
        return [tag.needed for section in elf.iter_sections() if isinstance(section, DynamicSection)
                for tag in section.iter_tags() if tag.entry.d_tag == "DT_NEEDED"]


def matches(name, patterns):
    return any(re.match(pattern, name) for pattern in patterns)


def check(path, also_allowed):
    """Prints each needed library with its verdict; True when all are allowed."""
    allowed = C_LIBRARY + GTK_STACK + [re.escape(prefix) for prefix in also_allowed]
    ok = True
    for name in needed_of(path):
        if matches(name, STATIC):
            print(f"{path}: FORBIDDEN {name}: must be linked statically")
            ok = False
        elif matches(name, allowed):
            print(f"{path}: allowed {name}")
        else:
            print(f"{path}: FORBIDDEN {name}: not in the allowed set")
            ok = False
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--also-allow", action="append", default=[], metavar="PREFIX",
                        help="a further library name prefix to allow (sanitizer runtimes)")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    results = [check(path, args.also_allow) for path in args.files]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
