#!/usr/bin/python3
"""check_needed.py against fixtures whose needed libraries are known: each
fixture needs one stub library that carries the named soname.

    check_needed_test.py CHECKER [--also-allow PREFIX]... SONAME=FIXTURE...
"""
import subprocess
import sys

# soname the fixture needs -> whether the checker passes it.
CASES = {
    "libcurl.so.4": False,
    "libssl.so.3": False,
    "libcrypto.so.3": False,
    "libtinyxml.so.2.6.2": False,
    "libdeflate.so.0": False,
    "libz.so.1": False,
    "libunknown.so.1": False,
    "libwx_baseu-3.2.so.0": False,
    "libwx_gtk3u_core-3.2.so.0": False,
    "libgtk-3.so.0": True,
}


def main():
    checker, rest = sys.argv[1], sys.argv[2:]
    options = []
    while rest and rest[0] == "--also-allow":
        options += rest[:2]
        rest = rest[2:]
    fixtures = dict(argument.split("=", 1) for argument in rest)
    failures = []
    if set(fixtures) != set(CASES):
        failures.append(f"fixtures {sorted(fixtures)} differ from the cases {sorted(CASES)}")
    for soname, passes in CASES.items():
        if soname not in fixtures:
            continue
        run = subprocess.run([sys.executable, checker, *options, fixtures[soname]],
                             capture_output=True, text=True)
        print(run.stdout, end="")
        if (run.returncode == 0) != passes:
            failures.append(f"{soname}: exit {run.returncode}, expected {'pass' if passes else 'failure'}")
        if soname not in run.stdout:
            failures.append(f"{soname}: not named in the report")
        verdict = "allowed" if passes else "FORBIDDEN"
        if f"{verdict} {soname}" not in run.stdout:
            failures.append(f"{soname}: not reported as {verdict}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
