#!/usr/bin/env python3
"""Runs a command with DISPLAY naming an X server of its own (Xvfb on a free
display number), stopped afterwards; the command's exit status is ours.
Without Xvfb the command is not run: the run is reported as skipped.

Usage: with_xvfb.py COMMAND [ARGS...]
"""
import os
import shutil
import subprocess
import sys


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        stop(server)
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number


def stop(server):
    if server.poll() is None:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def main():
    if shutil.which("Xvfb") is None:
        print("[  SKIPPED ] no Xvfb on this machine (scripts/install-deps installs it)")
        return 0
    server, display = start_xvfb()
    try:
        return subprocess.call(sys.argv[1:], env=dict(os.environ, DISPLAY=display))
    finally:
        stop(server)


if __name__ == "__main__":
    sys.exit(main())
