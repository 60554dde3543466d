#!/usr/bin/python3
"""The demo of the Windows program under Wine (scripts/demo windows).

A Wine prefix of its own, the transaction server and nginx on loopback with a
certificate made here, the demo installer as the product and a copy of
haulmark.exe stamped with the purchase. The window opens on $DISPLAY when it
is set, else on an Xvfb of its own. When standard input is not a terminal the
run is unattended: the keyboard presses Start and then Install, as the tests
do. The demo's folder (--root) keeps the window's trace and the servers'
logs; the Wine prefix is removed at the end.
"""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from scene import Scene, tool_arguments  # noqa: E402
from wine_desktop import missing_tools  # noqa: E402

MAIN_WINDOW = (1, 1005, 1006)


def say(text):
    print("demo: " + text, flush=True)


def unattended(scene):
    # The buttons by their access keys (Alt+S, Alt+I), wherever the focus is.
    for line, key in (("Button: Start", "alt+s"), ("Button: Install", "alt+i")):
        if not scene.await_line(line, timeout=300):
            return False
        say("the window shows %s; pressing %s" % (line[len("Button: "):], "Alt+" + key[-1].upper()))
        if not scene.press_in(MAIN_WINDOW, key):
            return False
    return True


def main():
    parser = tool_arguments()
    parser.add_argument("--root", required=True, help="the demo's folder (emptied first)")
    tools = parser.parse_args()
    missing = [tool for tool in missing_tools() if tool != "Xvfb" or not os.environ.get("DISPLAY")]
    if missing:
        say("this machine lacks %s (scripts/install-deps installs them)" % ", ".join(missing))
        return 1
    shutil.rmtree(tools.root, ignore_errors=True)
    os.makedirs(tools.root)
    started = time.monotonic()
    scene = Scene(tools, tools.root, "HaulmarkDemo", os.environ.get("DISPLAY"))
    try:
        scene.start_desktop()
        say("Wine prefix and desktop ready on display %s" % scene.desktop.display)
        with open(tools.demo_installer, "rb") as installer:
            scene.serve_product(installer.read(), "Haulmark Demo Setup.exe")
        scene.start_servers()
        scene.launch()
        attended = sys.stdin.isatty()
        if attended:
            say("press Start (Enter) in the window; when it says Install, press it.")
        elif not unattended(scene):
            say("the window did not come to the installer's launch")
        status = scene.exit_status(timeout=None if attended else 120)
        ran = scene.installer_marker(timeout=60 if status == 0 else 1)
        print(scene.trace.text())
        if status == 0 and ran:
            say("the demo installer ran:")
            print("".join("  " + line + "\n" for line in ran.splitlines()), end="")
            say("done in %.0f s; the trace and the servers' logs are in %s" % (time.monotonic() - started, tools.root))
            return 0
        say("the download did not reach the installer (exit status %s)" % status)
        print(scene.report())
        return 1
    finally:
        scene.stop()


if __name__ == "__main__":
    sys.exit(main())
