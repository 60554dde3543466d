#!/usr/bin/python3
"""Runs a native program for a Windows test under Wine.

  native_child.py --lease-port PORT --status FILE [--out FILE] [--err FILE] -- PROGRAM [ARGS...]

Wine starts a Unix program for a Windows one but gives it no process handle,
so this helper stands in for one. It first connects to the Windows test on
the loopback port PORT and holds that connection as a lease: when the test
closes its end (it ends the child, or it ends itself however it ends) the
program gets TERM, then KILL if it has not ended within three seconds; when
the test is gone already, the program never starts. The program reads
/dev/null; its output is appended to --out (discarded without it), its
errors go to --err or with the output. Once the program has ended, its exit
status (or -1 when a signal ended it) is written to --status through a
rename, so that a reader never sees half a number.
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import threading

GRACE_SECONDS = 3


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out")
    parser.add_argument("--err")
    parser.add_argument("--lease-port", type=int, required=True)
    parser.add_argument("--status", required=True)
    parser.add_argument("argv", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()
    if arguments.argv[:1] == ["--"]:
        arguments.argv = arguments.argv[1:]
    if not arguments.argv:
        parser.error("no program given")
    return arguments


def start(arguments):
    output = open(arguments.out, "ab") if arguments.out else subprocess.DEVNULL
    errors = open(arguments.err, "wb") if arguments.err else subprocess.STDOUT
    try:
        return subprocess.Popen(arguments.argv, stdin=subprocess.DEVNULL, stdout=output, stderr=errors)
    except OSError as error:
        print("native_child: cannot start %s: %s" % (arguments.argv[0], error), file=sys.stderr)
        return None


def end_when_released(lease, child):
    """Waits for the Windows side to let go, then ends the child."""
    try:
        while lease.recv(4096):
            pass
    except OSError:
        pass
    if child.poll() is None:
        child.send_signal(signal.SIGTERM)
        try:
            child.wait(GRACE_SECONDS)
        except subprocess.TimeoutExpired:
            child.kill()


def write_status(path, status):
    partial = path + ".partial"
    with open(partial, "w") as out:
        out.write("%d\n" % status)
    os.replace(partial, path)


def main():
    arguments = parse_arguments()
    lease = socket.create_connection(("127.0.0.1", arguments.lease_port))
    child = start(arguments)
    if child is None:
        write_status(arguments.status, 127)
        return
    threading.Thread(target=end_when_released, args=(lease, child), daemon=True).start()
    code = child.wait()
    write_status(arguments.status, code if code >= 0 else -1)


if __name__ == "__main__":
    main()
