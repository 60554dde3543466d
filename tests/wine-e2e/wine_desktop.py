"""A Wine prefix of its own on an X display, for driving a Windows program.

Every desktop has a fresh prefix (made by cmake/wine-run, removed at the end,
never ~/.wine) whose HOME, and so its Downloads folder, lies inside it; the
programs run in a Wine virtual desktop of 800x600, which gives their windows
title bars without a window manager. Keys are pressed with xdotool into that
desktop and reach the window Wine has in front; which window that is, a small
Windows helper (foreground.exe) tells.
"""

import os
import shutil
import subprocess
import time

DESKTOP_SIZE = (800, 600)
SCREEN = "1024x768x24"


def windows_path(unix_path):
    """The name a Windows program under Wine gives a Unix path: drive Z: is /."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def missing_tools():
    """The programs the desktop needs that this machine lacks."""
    return [tool for tool in ("Xvfb", "xdotool", "wine", "wineserver", "import", "convert")
            if shutil.which(tool) is None]


class XServer:
    """An Xvfb of its own; it picks a free display number and names it."""

    def __init__(self):
        self.process = None
        self.display = None

    def start(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        return self.display

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class WineDesktop:
    """A Wine prefix in ROOT/prefix with a virtual desktop named NAME.

    display: an X display to use; None starts an Xvfb of its own.
    """

    def __init__(self, root, name, wine_run, foreground_helper, display=None):
        self.root = root
        self.name = name
        self.wine_run = wine_run
        self.foreground_helper = foreground_helper
        self.prefix = os.path.join(root, "prefix")
        self.display = display
        self.xserver = None
        self.desktop_window = None

    # ------------------------------------------------------------ life

    def start(self):
        if not self.display:
            self.xserver = XServer()
            self.display = self.xserver.start()
        subprocess.run([self.wine_run, "--make-prefix", self.prefix], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        self._use_virtual_desktop()
        return self

    def stop(self):
        subprocess.run([self.wine_run, "--remove-prefix", self.prefix],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        if self.xserver:
            self.xserver.stop()

    def _use_virtual_desktop(self):
        # Every program of this prefix opens in the named desktop.
        registry = os.path.join(self.root, "desktop.reg")
        with open(registry, "w") as out:
            out.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n"
                      '"Desktop"="%s"\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n'
                      '"%s"="%dx%d"\n' % (self.name, self.name, *DESKTOP_SIZE))
        subprocess.run(["wine", "regedit", "/S", windows_path(registry)], env=self.environment(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    # ------------------------------------------------------------ paths and programs

    @property
    def home(self):
        return os.path.join(self.prefix, "home")

    def downloads(self):
        """The Windows user's Downloads folder (a link to HOME in a new prefix), as a Unix path."""
        user = os.environ.get("USER") or "root"
        return os.path.realpath(os.path.join(self.prefix, "wine", "drive_c", "users", user, "Downloads"))

    def unix_path(self, path):
        """The Unix file a Windows path of this prefix names (through its dosdevices links)."""
        drive, rest = path[:2], path[2:]
        if len(drive) != 2 or drive[1] != ":":
            raise ValueError("not a Windows path: " + path)
        device = os.path.join(self.prefix, "wine", "dosdevices", drive.lower())
        return os.path.realpath(device + rest.replace("\\", "/"))

    def environment(self, extra=None):
        """The environment of a Wine program of this prefix: no proxy, no ~/.wine."""
        env = {name: value for name, value in os.environ.items()
               if name.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")
               and not name.startswith("WINE")}
        env.update({
            "WINEPREFIX": os.path.join(self.prefix, "wine"),
            "WINEARCH": "win32",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "DISPLAY": self.display,
        })
        env.update(extra or {})
        return env

    def start_program(self, program, args=(), extra_environment=None, cwd=None, output=None):
        """Starts a Windows program in the desktop; the Popen's status is the program's."""
        return subprocess.Popen(["wine", program, *args], env=self.environment(extra_environment), cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=output or subprocess.DEVNULL,
                                stderr=subprocess.STDOUT if output else subprocess.DEVNULL)

    # ------------------------------------------------------------ the keyboard

    def front_window_holds(self, controls, timeout=30.0):
        """Waits until Wine's front window has all the control ids.

        Returns None when it never did, else {"title": its title, ID: the text of control ID...}."""
        result = subprocess.run(["wine", self.foreground_helper, str(int(timeout * 1000)), *map(str, controls)],
                                env=self.environment(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, encoding="utf-8", errors="surrogateescape", timeout=timeout + 60)
        if result.returncode != 0:
            return None
        lines = result.stdout.replace("\r\n", "\n").split("\n")
        found = {"title": lines[0]}
        for line in lines[1:]:
            if line:
                number, _, text = line.partition(" ")
                found[int(number)] = text
        return found

    def _desktop(self):
        if not self.desktop_window:
            found = subprocess.run(["xdotool", "search", "--sync", "--limit", "1", "--name",
                                    "^%s - Wine desktop$" % self.name],
                                   env=self.environment(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   text=True, timeout=60)
            self.desktop_window = found.stdout.split()[0] if found.stdout.split() else None
        return self.desktop_window

    def _xdotool(self, *args):
        window = self._desktop()
        if not window:
            raise RuntimeError("no Wine desktop window named %s on %s" % (self.name, self.display))
        # The keys go to the X focus (XTEST events; Wine ignores sent ones).
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.environment(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        subprocess.run(["xdotool", *args], env=self.environment(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def keys(self, *names):
        self._xdotool("key", "--delay", "120", *names)

    def type(self, text):
        self._xdotool("type", "--delay", "60", text)

    # ------------------------------------------------------------ pictures

    def screenshot(self, path):
        """The desktop window as a PNG (the screen's picture cut to the desktop)."""
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        whole = path + ".screen.png"
        subprocess.run(["import", "-display", self.display, "-window", "root", whole], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        x, y = self._desktop_position()
        subprocess.run(["convert", whole, "-crop", "%dx%d+%d+%d" % (*DESKTOP_SIZE, x, y), "+repage", path],
                       check=True, timeout=60)
        os.remove(whole)

    def _desktop_position(self):
        window = self._desktop()
        if not window:
            return 0, 0
        shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.environment(),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=30)
        values = dict(line.split("=", 1) for line in shown.stdout.split() if "=" in line)
        return int(values.get("X", 0)), int(values.get("Y", 0))


class Trace:
    """The lines the program writes to HAULMARK_UI_TRACE."""

    def __init__(self, path):
        self.path = path
        open(path, "w").close()

    def lines(self):
        try:
            with open(self.path, encoding="utf-8", errors="surrogateescape") as trace:
                return [line.rstrip("\r\n") for line in trace]
        except FileNotFoundError:
            return []

    def wait_for(self, wanted, timeout=60.0, after=0, process=None):
        """Waits for the line wanted (exact) or, with wanted ending in '*', a line starting so.

        Only lines from index after on count. Returns (index, line), or (None, None) when it
        did not come within timeout or the process ended without it."""
        deadline = time.monotonic() + timeout
        prefix = wanted[:-1] if wanted.endswith("*") else None
        while True:
            ended = process is not None and process.poll() is not None
            for index, line in enumerate(self.lines()[after:], start=after):
                if line == wanted or (prefix is not None and line.startswith(prefix)):
                    return index, line
            if ended or time.monotonic() > deadline:
                return None, None
            time.sleep(0.1)

    def text(self):
        return "\n".join("  | " + line for line in self.lines())
