#!/usr/bin/python3
"""haulmark.exe end to end under Wine, driven by keyboard like a buyer.

  test_program.py --program haulmark.exe --demo-installer demo-installer.exe
                  --foreground foreground.exe --stamp haulmark-stamp
                  --devserver haulmark-devserver --wine-run cmake/wine-run
                  [--artifacts DIR] [--shots DIR] [unittest arguments...]

Each test has a Wine prefix, an X display and servers of its own. With
--shots the tests also leave pictures of the window for the documentation.
Exit status 77 (a skip for CTest) when Xvfb, xdotool, Wine or ImageMagick is
missing.
"""

import os
import random
import re
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import purchase  # noqa: E402
from scene import PRODUCT_NAME, Scene, remove_tree, tool_arguments  # noqa: E402
from servers import free_port  # noqa: E402
from wine_desktop import missing_tools, windows_path  # noqa: E402

# Controls that tell the windows apart (the one in front takes the keys).
MAIN_WINDOW = (1, 1005, 1006)
ERROR_DIALOG = (1, 1015, 1122)
PROXY_DIALOG = (1113, 1002, 1007)
YES_NO_QUESTION = (6, 7)
STATUS_LINE = 1002
PRODUCT_LABEL = 1003

COMPLETE = "Status: Download complete. Click 'Install' to continue."
THREE_WAY_QUESTION = ("Question: Cancel: Are you sure you want to cancel? /  / Click Yes to save your download "
                      "progress and quit. / Click No to continue the current download. / Click Cancel to end the "
                      "current download and quit.")
NO_CONNECTION = "Error: Unable to connect to the internet. Please check your connection and try again."

TOOLS = None
SHOTS = None


def crc_text(data):
    return str(zlib.crc32(data) & 0xFFFFFFFF)


class WindowsProgram(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="haulmark-wine-e2e-")
        self.addCleanup(remove_tree, self.root)
        # Nothing the test starts writes into the real home folder.
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        environment = mock.patch.dict(os.environ, {
            "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "XDG_CACHE_HOME": os.path.join(home, ".cache")})
        environment.start()
        self.addCleanup(environment.stop)
        self.scene = Scene(TOOLS, self.root, "e2e" + self._testMethodName.split("_")[1])
        self.addCleanup(self.scene.stop)
        self.addCleanup(self.report_if_failed)  # runs first, while the scene is still there
        self.scene.start_desktop()

    def run(self, result=None):
        # The failures before this test, to tell in its cleanup whether it failed.
        self.result = result
        self.problems_before = len(result.failures) + len(result.errors) if result else 0
        return super().run(result)

    def expect(self, found, what):
        if not found:
            self.fail(what)

    def report_if_failed(self):
        """After a failure: what the window and the servers showed, and a picture of the screen."""
        if not self.result or len(self.result.failures) + len(self.result.errors) == self.problems_before:
            return
        print("\nWhat else %s saw:\n%s" % (self._testMethodName, self.scene.report()))
        if TOOLS.artifacts:
            try:
                self.scene.screenshot(os.path.join(TOOLS.artifacts, self._testMethodName + ".png"))
            except Exception as error:  # the picture is a help, not the finding
                print("no screenshot: %s" % error)

    def await_line(self, line, timeout=90.0):
        found = self.scene.await_line(line, timeout)
        self.expect(found, "the window never showed %r" % line)
        return found

    def press(self, controls, *keys):
        self.expect(self.scene.press_in(controls, *keys), "no window with controls %s came to the front" % (controls,))

    def shot(self, name):
        if SHOTS:
            # The trace is written as a control changes; it repaints a moment later.
            time.sleep(1.0)
            self.scene.screenshot(os.path.join(SHOTS, name))

    def await_some_progress(self):
        """Waits for a "Progress: N" line with N between 1 and 99."""
        after = 0
        while True:
            index, line = self.scene.trace.wait_for("Progress: *", 90.0, after, self.scene.process)
            self.expect(line, "the window never showed progress")
            if 0 < int(line.split()[1]) < 100:
                return
            after = index + 1

    def leave_with_yes(self):
        """Cancel, then Yes to the exit question: the download is kept for the next run."""
        self.press(MAIN_WINDOW, "Escape")
        self.await_line(THREE_WAY_QUESTION)
        self.press(YES_NO_QUESTION, "y")
        self.await_line("Closed: Cancel")
        self.assertEqual(self.scene.exit_status(), 1)

    # ---- the main path

    def test_install_whole_download_is_stamped_and_install_starts_the_product(self):
        with open(TOOLS.demo_installer, "rb") as installer:
            served = installer.read()
        self.scene.serve_product(served)
        self.scene.start_servers()
        self.scene.launch()
        self.await_line("Shown: main window")
        self.await_line("Download: " + PRODUCT_NAME)
        self.await_line("Button: Start")
        product = self.scene.product_path()
        self.assertEqual(os.path.dirname(product), self.scene.desktop.downloads())
        self.assertEqual(os.path.basename(product), "Setup.exe")

        self.press(MAIN_WINDOW, "alt+s")
        self.await_line(COMPLETE)
        self.await_line("Button: Install")
        self.shot("windows-main-window-complete.png")
        # The screen says what the trace says.
        shown = self.scene.desktop.front_window_holds(MAIN_WINDOW + (STATUS_LINE,))
        self.expect(shown, "the main window is not in front")
        self.assertEqual((shown[1], shown[STATUS_LINE]), ("&Install", COMPLETE[len("Status: "):]))

        blocks = purchase.dump_blocks(TOOLS.stamp, product)
        self.assertEqual(blocks.get(purchase.IDR_PRODUCT_NAME), PRODUCT_NAME)
        self.assertEqual(blocks.get(purchase.IDR_PRODUCT_LICENSE_ID), purchase.PRODUCT_KEY)
        self.assertEqual(blocks.get(purchase.IDR_PAYLOAD_CRC), crc_text(served))

        # Enter, as a buyer presses it: the state button has the focus again.
        self.press(MAIN_WINDOW, "Return")
        self.await_line("Closed: OK")
        self.assertEqual(self.scene.exit_status(), 0)
        ran = self.scene.installer_marker()
        self.expect(ran, "the demo installer left no demo-installer-ran.txt in %s" % self.scene.desktop.downloads())
        # Started in the downloads folder, reading the blocks it was stamped with.
        self.assertIn(" in %s\n" % windows_path(self.scene.desktop.downloads()), ran)
        self.assertIn("product %s\n" % PRODUCT_NAME, ran)
        self.assertIn("payload-crc %s\n" % crc_text(served), ran)

    # ---- texts beyond ASCII

    def test_unicode_product_and_file_names_show_and_save_as_stamped(self):
        # A seller's purchase is UTF-8; the names hold letters of no single
        # ANSI code page (Latin é, Greek Ω).
        name, file_name = "Café Ωmega Setup", "Café Ωmega Setup.exe"
        with open(TOOLS.demo_installer, "rb") as installer:
            served = installer.read()
        self.scene.product_name = name
        self.scene.serve_product(served, file_name)
        self.scene.start_servers()
        self.scene.launch()
        self.await_line("Download: " + name)
        self.await_line("Button: Start")
        # What the window holds, read back as UTF-16.
        shown = self.scene.desktop.front_window_holds(MAIN_WINDOW + (PRODUCT_LABEL,))
        self.expect(shown, "the main window is not in front")
        self.assertEqual(shown[PRODUCT_LABEL], name)
        self.shot("windows-main-window-unicode.png")

        self.press(MAIN_WINDOW, "alt+s")
        self.await_line(COMPLETE)
        self.await_line("Button: Install")
        downloads = self.scene.desktop.downloads()
        self.assertIn(file_name, os.listdir(downloads))
        product = self.scene.product_path()
        self.assertEqual(product, os.path.join(downloads, file_name))
        blocks = purchase.dump_blocks(TOOLS.stamp, product)
        self.assertEqual(blocks.get(purchase.IDR_PRODUCT_NAME), name)
        self.assertEqual(blocks.get(purchase.IDR_PAYLOAD_CRC), crc_text(served))

        # Install starts the product under its name.
        self.press(MAIN_WINDOW, "Return")
        self.await_line("Closed: OK")
        self.assertEqual(self.scene.exit_status(), 0)
        self.expect(self.scene.installer_marker(), "the product named %r was not started" % file_name)

    # ---- leaving and resuming

    def start_slow_download(self, seed):
        """Starts downloading 3 MB served over about 8 seconds; returns the bytes once some have come."""
        # Not a Windows program: nothing is stamped into it, so the finished
        # file must equal the served one byte for byte.
        served = random.Random(seed).randbytes(3 * 1024 * 1024)
        self.scene.serve_product(served, "Setup.zip")
        self.scene.start_servers(bytes_per_second=len(served) // 8)
        self.scene.launch()
        self.await_line("Button: Start")
        self.press(MAIN_WINDOW, "alt+s")
        self.await_line("Button: Pause")
        self.await_some_progress()
        return served

    def test_resume_after_leaving_with_yes_asks_for_the_rest_only(self):
        served = self.start_slow_download(7)
        self.shot("windows-main-window-downloading.png")
        self.leave_with_yes()
        self.expect_next_run_fetches_only_the_rest(served)
        self.leave_with_yes()

    def expect_next_run_fetches_only_the_rest(self, served):
        """A new run resumes the download a first one left, with one Range request for the rest."""
        product = self.scene.product_path()
        self.assertFalse(os.path.exists(product), "the product is not finished yet")

        self.scene.launch()
        self.await_line("Status: Click 'Resume' to continue your download.")
        self.await_line("Button: Resume")
        self.press(MAIN_WINDOW, "alt+r")
        self.await_line(COMPLETE)
        self.await_line("Button: Install")

        gets = self.scene.product_gets()
        self.assertEqual(len(gets), 2, gets)
        self.assertTrue(gets[0].startswith("GET /Setup.zip - "), gets[0])
        first_sent = int(gets[0].split()[4])
        self.assertLess(first_sent, len(served), "the first run was cut short")
        ranged = gets[1].split()
        self.assertEqual(ranged[3], "206", gets[1])
        self.assertTrue(ranged[2].startswith("bytes="), gets[1])
        resumed_at = int(ranged[2][len("bytes="):].split("-")[0])
        self.assertGreater(resumed_at, 0)
        self.assertLessEqual(resumed_at, first_sent, "nothing that was not received is skipped")
        self.assertEqual(int(ranged[4]), len(served) - resumed_at, "the second GET sent only the rest")
        with open(product, "rb") as finished:
            self.assertTrue(finished.read() == served, "the finished file is not the served one")

    def end_session_while_downloading(self, with_exit_question_open):
        """Ends Wine's session while a download runs: the program leaves and keeps the download."""
        served = self.start_slow_download(11)
        if with_exit_question_open:
            self.press(MAIN_WINDOW, "Escape")
            self.await_line(THREE_WAY_QUESTION)
        asked = sum(line.startswith("Question:") for line in self.scene.trace.lines())
        # Wine's end of the session: WM_QUERYENDSESSION then WM_ENDSESSION to
        # every top-level window, then the end of the processes still there.
        ended = subprocess.run(["wine", "wineboot", "--end-session"], env=self.scene.desktop.environment(),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        self.assertEqual(ended.returncode, 0)
        self.assertIsNotNone(self.scene.exit_status(), "the program outlived the session")
        # It left as on SIGTERM: nothing more asked, the window closed as Cancel.
        self.assertIn("Closed: Cancel", self.scene.trace.lines())
        self.assertEqual(sum(line.startswith("Question:") for line in self.scene.trace.lines()), asked)
        settings = self.scene.settings_text()
        self.assertIn('Status="InProgress"', settings)
        kept = re.search(r'Tmp="([^"]+)"', settings)
        self.expect(kept, "the settings name no partial file: %s" % settings)
        partial = self.scene.desktop.unix_path(kept.group(1))
        self.assertTrue(os.path.isfile(partial) and os.path.getsize(partial) > 0, "the partial file is gone")
        self.expect_next_run_fetches_only_the_rest(served)
        self.leave_with_yes()

    def test_session_end_while_downloading_keeps_the_download_for_the_next_run(self):
        self.end_session_while_downloading(with_exit_question_open=False)

    def test_session_end_with_the_exit_question_open_keeps_the_download_too(self):
        # Nobody is left to answer: the question goes as No would, never as
        # its Cancel, which throws the download away.
        self.end_session_while_downloading(with_exit_question_open=True)

    # ---- a proxy after the connection error

    def test_proxy_entered_after_the_connection_error_carries_the_download(self):
        with open(TOOLS.demo_installer, "rb") as installer:
            served = installer.read()
        self.scene.serve_product(served)
        self.scene.start_servers()
        self.scene.tinyproxy.start("buyer", "s3cret")
        # The buyer's environment names a proxy that refuses every connection.
        dead = "http://127.0.0.1:%d" % free_port()
        self.scene.launch({"https_proxy": dead, "HTTPS_PROXY": dead, "http_proxy": dead})
        self.await_line("Button: Start")
        self.press(MAIN_WINDOW, "alt+s")
        self.await_line("Caption: Attention")
        self.await_line(NO_CONNECTION)
        self.expect(self.scene.desktop.front_window_holds(ERROR_DIALOG) is not None, "the error dialog is not in front")
        self.shot("windows-error-dialog.png")
        # OK and the proxy box are the dialog's only stops: Tab reaches the box.
        self.press(ERROR_DIALOG, "Tab", "space", "Return")
        self.await_line("Proxy settings: Please check your internet connection and click Re-try.*")
        self.await_line("Proxy: off")
        # "Use Proxy" has the focus: tick it, then host, port, user, password.
        self.press(PROXY_DIALOG, "space", "Tab")
        for text, key in (("127.0.0.1", "Tab"), (str(self.scene.tinyproxy.port), "Tab"), ("buyer", "Tab"),
                          ("s3cret", None)):
            self.scene.type_text(text)
            if key:
                self.scene.desktop.keys(key)
        self.shot("windows-proxy-dialog.png")
        self.scene.desktop.keys("Return")
        self.await_line(COMPLETE)
        self.await_line("Button: Install")

        log = self.scene.tinyproxy.log()
        self.assertIn("CONNECT localhost:%d" % self.scene.devserver.port, log)
        self.assertIn("CONNECT localhost:%d" % self.scene.nginx.port, log)
        blocks = purchase.dump_blocks(TOOLS.stamp, self.scene.product_path())
        self.assertEqual(blocks.get(purchase.IDR_PAYLOAD_CRC), crc_text(served))
        # The proxy is kept for later runs, its password not in the clear.
        stored = self.scene.settings_text()
        self.assertIn(str(self.scene.tinyproxy.port), stored)
        self.assertNotIn("s3cret", stored)
        self.leave_with_yes()


def main():
    global TOOLS, SHOTS
    parser = tool_arguments()
    parser.add_argument("--shots", help="a folder for the documentation's pictures")
    TOOLS, rest = parser.parse_known_args()
    SHOTS = TOOLS.shots
    missing = missing_tools()
    if missing:
        print("skipped: this machine lacks %s" % ", ".join(missing))
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
