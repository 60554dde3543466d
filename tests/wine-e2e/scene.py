"""One run of the Windows program against real servers, shared by the
end-to-end tests, the screenshots and the demo: a Wine desktop, a CA, nginx
serving the product, the transaction server naming nginx's address, and
stamped copies of haulmark.exe that keep their settings in folders of the
scene's own."""

import argparse
import os
import shutil
import time
from urllib.parse import quote

import purchase
import servers
from wine_desktop import Trace, WineDesktop, windows_path

PRODUCT_NAME = "Demo Product"


def tool_arguments(parser=None):
    """The command-line options naming the programs a scene needs."""
    parser = parser or argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="haulmark.exe")
    parser.add_argument("--demo-installer", required=True, help="demo-installer.exe")
    parser.add_argument("--foreground", required=True, help="foreground.exe, the front-window helper")
    parser.add_argument("--stamp", required=True, help="haulmark-stamp of a Linux build")
    parser.add_argument("--devserver", required=True, help="haulmark-devserver of a Linux build")
    parser.add_argument("--wine-run", required=True, help="cmake/wine-run")
    parser.add_argument("--artifacts", help="a folder for screenshots of failures")
    return parser


class Scene:
    def __init__(self, tools, root, name, display=None):
        self.tools = tools
        self.root = root
        self.desktop = WineDesktop(os.path.join(root, "wine"), name, tools.wine_run, tools.foreground, display)
        self.nginx = servers.Nginx(os.path.join(root, "nginx"))
        self.devserver = servers.DevServer(os.path.join(root, "devserver"))
        self.tinyproxy = servers.Tinyproxy(os.path.join(root, "tinyproxy"))
        self.files = os.path.join(root, "files")
        self.served = b""
        self.file_name = "Setup.exe"
        self.product_name = PRODUCT_NAME
        self.runs = 0
        self.process = None
        self.trace = None
        for folder in ("files", "local", "common", "certificate"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        self.cert, self.key = servers.make_certificate(os.path.join(root, "certificate"))

    def start_desktop(self):
        self.desktop.start()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.desktop.stop()
        for server in (self.devserver, self.nginx, self.tinyproxy):
            server.stop()

    # ------------------------------------------------------------ servers

    def serve_product(self, data, file_name="Setup.exe"):
        self.served, self.file_name = data, file_name
        with open(os.path.join(self.files, file_name), "wb") as out:
            out.write(data)

    def start_servers(self, bytes_per_second=0):
        self.nginx.start(self.files, self.cert, self.key, bytes_per_second)
        self.devserver.start(self.tools.devserver, purchase.scenario(self.nginx.url("/" + quote(self.file_name))),
                             self.cert, self.key)

    def product_gets(self):
        return [line for line in self.nginx.requests() if line.startswith("GET /%s " % quote(self.file_name))]

    # ------------------------------------------------------------ the program

    def launch(self, extra_environment=None):
        """Starts a freshly stamped copy of the program; its trace is self.trace."""
        self.runs += 1
        run = os.path.join(self.root, "run%d" % self.runs)
        os.makedirs(run)
        config = os.path.join(run, "purchase.xml")
        purchase.write_config(config, purchase.purchase_blocks(
            self.product_name, self.file_name, len(self.served), self.devserver.url("/webclient.aspx")))
        program = os.path.join(run, "haulmark.exe")
        purchase.stamped_copy(self.tools.stamp, self.tools.program, program, config)
        self.trace = Trace(os.path.join(run, "trace.txt"))
        environment = {
            "HAULMARK_UI_TRACE": windows_path(self.trace.path),
            "HAULMARK_LOCAL_APPDATA": windows_path(os.path.join(self.root, "local")),
            "HAULMARK_COMMON_APPDATA": windows_path(os.path.join(self.root, "common")),
            "CURL_CA_BUNDLE": windows_path(self.cert),
        }
        environment.update(extra_environment or {})
        # Started from the Downloads folder, as a buyer would after the browser
        # saved it there: without the Downloads known folder (Wine's shell is
        # older than 6.0.6000) the current folder is where the product goes.
        with open(os.path.join(run, "wine.log"), "wb") as log:
            self.process = self.desktop.start_program(program, extra_environment=environment,
                                                      cwd=self.desktop.downloads(), output=log)
        return self.process

    def await_line(self, wanted, timeout=90.0, after=0):
        return self.trace.wait_for(wanted, timeout, after, self.process)[1]

    def exit_status(self, timeout=60.0):
        try:
            return self.process.wait(timeout)
        except Exception:
            return None

    def product_path(self):
        """The product file the window names in "Download to:", as a Unix path."""
        for line in self.trace.lines():
            if line.startswith("Download to: "):
                shown = line[len("Download to: "):]
                if shown.endswith(" (read-only)"):
                    shown = shown[:-len(" (read-only)")]
                return self.desktop.unix_path(shown)
        return None

    def settings_text(self):
        """All the settings files the program wrote (its local and common folders), as one text."""
        texts = []
        for folder in ("local", "common"):
            for where, _, names in os.walk(os.path.join(self.root, folder)):
                for name in sorted(names):
                    with open(os.path.join(where, name), encoding="latin-1") as text:
                        texts.append(text.read())
        return "\n".join(texts)

    def installer_marker(self, timeout=60.0):
        """What the demo installer wrote in the downloads folder once it ran ("" when it did not)."""
        marker = os.path.join(self.desktop.downloads(), "demo-installer-ran.txt")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(marker):
                with open(marker, encoding="utf-8", errors="surrogateescape") as text:
                    written = text.read()
                if "payload-crc " in written and written.endswith("\n"):
                    return written
            time.sleep(0.2)
        return ""

    # ------------------------------------------------------------ the keyboard

    def press_in(self, controls, *keys, timeout=60.0):
        """Presses keys once Wine's front window holds the controls; False when it never did."""
        if self.desktop.front_window_holds(controls, timeout) is None:
            return False
        self.desktop.keys(*keys)
        return True

    def type_text(self, text):
        self.desktop.type(text)

    def screenshot(self, path):
        self.desktop.screenshot(path)

    def report(self):
        """What a failed test saw: the trace, the servers' logs."""
        parts = []
        if self.trace:
            parts.append("--- the window's trace (run %d)\n%s" % (self.runs, self.trace.text()))
        parts.append("--- nginx\n" + "\n".join("  | " + line for line in self.nginx.requests()))
        parts.append("--- transaction server\n" + "\n".join("  | " + line for line in self.devserver.requests()))
        if self.tinyproxy.port:
            parts.append("--- tinyproxy\n" + "\n".join("  | " + line for line in self.tinyproxy.log().splitlines()))
        return "\n".join(parts)


def remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)
