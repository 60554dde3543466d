#!/usr/bin/env python3
"""Reads haulmark.exe with pefile, a reader that is not ours, and checks what
the program's windows and haulmark-stamp rely on: the main window's template
(102) and the other dialogs' (133, 136, 1089), the strings 500-534, the banner (bitmap 5), the icon group (1), the
menu (132) and the manifest (1, UTF-8 as the ANSI code page), all in language
0x1009; no string block 1-31 (the per-copy configuration's) in any language; a
stripped 32-bit GUI program.

Usage: check_program_resources.py HAULMARK.EXE
"""
import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

LANG_CANADA = 0x1009
RT_BITMAP, RT_MENU, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_MANIFEST = 2, 4, 5, 6, 14, 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
WINDOWS_SETTINGS_2019 = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"

# The main window's controls: id -> (class, text, x, y, cx, cy) as the
# template gives them. The system compares class names without case, and a
# predefined class may also be written as its ordinal.
BUTTON, EDIT, STATIC = "BUTTON", "EDIT", "STATIC"
PREDEFINED = {0x80: BUTTON, 0x81: EDIT, 0x82: STATIC}
MAIN_CONTROLS = {
    1: (BUTTON, "&Start", 237, 153, 50, 14),
    2: (BUTTON, "&Cancel", 291, 153, 50, 14),
    -1: (STATIC, 5, 7, 7, 334, 38),
    1007: (STATIC, "Download:", 7, 52, 50, 8),
    1003: (STATIC, "", 60, 49, 281, 14),
    1008: (STATIC, "Size:", 7, 69, 50, 8),
    1004: (STATIC, "", 60, 67, 281, 12),
    1009: (STATIC, "Download to:", 7, 86, 50, 8),
    1005: (EDIT, "", 60, 84, 227, 13),
    1006: (BUTTON, "&Browse", 291, 83, 50, 14),
    1002: (STATIC, "Time remaining:", 7, 104, 334, 17),
    1001: ("MSCTLS_PROGRESS32", "", 7, 123, 334, 10),
    1010: (BUTTON, "Only download when my internet connection is idle.", 7, 138, 334, 10),
}

STRINGS = {
    500: "Haul Mark", 501: "Download:", 502: "Size:", 503: "Download to:", 504: "&Browse",
    505: "Time Remaining", 506: "&OK", 507: "&Cancel", 508: "Click 'Start' to start your download.",
    509: "**ERROR** -> Unable to initialize.", 510: "Pause Download",
    511: "Download complete. Click 'Install' to continue.",
    512: "**ERROR** -> Unable to change download directory.",
    513: "Are you sure you want to cancel?\n\nClick Yes to save your download progress and quit.\n"
         "Click No to continue the current download.\nClick Cancel to end the current download and quit.",
    514: "Cancel", 515: "Click 'Resume' to continue your download.", 516: "&Start", 517: "&Resume",
    518: "Downloading...", 519: "% Complete", 520: "&Install", 521: "&Pause", 522: "Resume Download",
    523: "Start Download", 524: "Install Download", 525: "Download Complete",
    526: "%s has been successfully been downloaded to %s.",
    527: "Only download when my internet connection is idle.",
    528: "Download cannot continue. Please contact customer support for assistance.",
    529: "**ERROR**-> There was a problem downloading the file. Please click Re-try to try again.",
    530: "Re&try",
    531: "There is not enough room on the target drive for the download.\n"
         "Please free up some room or chose another drive to continue.",
    532: "There is no longer enough room on the target drive to complete the download.\n"
         "Please free up some room or chose another drive to continue.",
    533: "Attention", 534: "Your download is not yet complete, are you sure you want to exit?",
}


def resources(pe):
    """{(type, name): {language: bytes}} of every item."""
    items = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            key = (kind.id if kind.id is not None else str(kind.name),
                   name.id if name.id is not None else str(name.name))
            for lang in name.directory.entries:
                entry = lang.data.struct
                items.setdefault(key, {})[lang.id] = pe.get_data(entry.OffsetToData, entry.Size)
    return items


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def align(self):
        self.at = (self.at + 3) & ~3

    def sz_or_ord(self):
        """A name, or the 16-bit ordinal after 0xFFFF."""
        first = self.take("H")
        if first == 0xFFFF:
            return self.take("H")
        chars = []
        while first:
            chars.append(chr(first))
            first = self.take("H")
        return "".join(chars)


def parse_dialogex(data):
    r = Reader(data)
    version, signature = r.take("HH")
    assert (version, signature) == (1, 0xFFFF), "not a DIALOGEX template"
    _help, _exstyle, style, count, x, y, cx, cy = r.take("IIIHhhhh")
    dialog = {"style": style, "size": (cx, cy), "menu": r.sz_or_ord(), "class": r.sz_or_ord(),
              "caption": r.sz_or_ord()}
    dialog["font_size"], _weight, _italic, _charset = r.take("HHBB")
    dialog["font"] = r.sz_or_ord()
    controls = {}
    for _ in range(count):
        r.align()
        _help, _exstyle, cstyle, cx_, cy_, w, h, cid = r.take("IIIhhhhi")
        kind, text = r.sz_or_ord(), r.sz_or_ord()
        extra = r.take("H")
        r.at += extra
        kind = PREDEFINED.get(kind, kind).upper() if isinstance(kind, str) else PREDEFINED.get(kind, kind)
        controls[cid] = (kind, text, cx_, cy_, w, h, cstyle)
    return dialog, controls


def string_block(data):
    """The 16 strings of a block, decoded."""
    strings, at = [], 0
    for _ in range(16):
        (length,) = struct.unpack_from("<H", data, at)
        at += 2
        strings.append(data[at:at + 2 * length].decode("utf-16-le"))
        at += 2 * length
    return strings


class ProgramResources(unittest.TestCase):
    program = None

    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(cls.program)
        cls.items = resources(cls.pe)

    def only_canadian(self, key):
        self.assertIn(key, self.items)
        self.assertEqual(list(self.items[key]), [LANG_CANADA], f"{key} in other languages")
        return self.items[key][LANG_CANADA]

    def test_main_window_template(self):
        dialog, controls = parse_dialogex(self.only_canadian((RT_DIALOG, 102)))
        self.assertEqual(dialog["class"], "KESTROVA_HM_APP")
        self.assertEqual((dialog["font"], dialog["font_size"]), ("MS Shell Dlg", 8))
        self.assertTrue(dialog["style"] & 0x00080000, "no system menu")  # WS_SYSMENU
        self.assertTrue(dialog["style"] & 0x00020000, "no minimise box")  # WS_MINIMIZEBOX
        self.assertEqual(set(controls), set(MAIN_CONTROLS))
        for cid, expected in MAIN_CONTROLS.items():
            with self.subTest(control=cid):
                self.assertEqual(controls[cid][:6], expected)
        self.assertEqual(controls[1][6] & 0xF, 1, "button 1 is not the default push button")
        self.assertEqual(controls[1010][6] & 0xF, 3, "1010 is not an automatic checkbox")
        self.assertEqual(controls[-1][6] & 0x1F, 0x0E, "the banner is not a bitmap picture")  # SS_BITMAP

    def test_strings_500_to_534_in_blocks_32_to_34_only(self):
        blocks = sorted(name for kind, name in self.items if kind == RT_STRING)
        self.assertEqual(blocks, [32, 33, 34])
        found = {}
        for block in blocks:
            for index, text in enumerate(string_block(self.only_canadian((RT_STRING, block)))):
                if text:
                    found[(block - 1) * 16 + index] = text
        self.assertEqual(found, STRINGS)

    def test_images_and_menu(self):
        banner = self.only_canadian((RT_BITMAP, 5))
        width, height = struct.unpack_from("<ii", banner, 4)  # the BITMAPINFOHEADER
        self.assertEqual((width, height), (500, 57))
        group = self.only_canadian((RT_GROUP_ICON, 1))
        self.assertGreaterEqual(struct.unpack_from("<H", group, 4)[0], 2, "the icon group lacks its sizes")
        self.only_canadian((RT_MENU, 132))

    def test_the_other_dialogs_are_built_in(self):
        for template in (133, 136, 1089):  # "Please wait ...", the error dialog, the proxy settings
            with self.subTest(template=template):
                self.only_canadian((RT_DIALOG, template))

    def test_manifest_makes_utf8_the_ansi_code_page(self):
        # The purchase's texts are UTF-8 and reach the system through "A" calls.
        manifests = sorted(name for kind, name in self.items if kind == RT_MANIFEST)
        self.assertEqual(manifests, [1], "the process's manifest is id 1, and the only one")
        root = ElementTree.fromstring(self.only_canadian((RT_MANIFEST, 1)))
        self.assertEqual((root.tag, root.get("manifestVersion")), (ASM_V1 + "assembly", "1.0"))
        pages = root.findall("./%sapplication/%swindowsSettings/%sactiveCodePage"
                             % (ASM_V1, ASM_V1, WINDOWS_SETTINGS_2019))
        self.assertEqual([page.text for page in pages], ["UTF-8"])

    def test_stripped_32_bit_gui_program(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, 0x14C)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, 2)  # the Windows GUI
        names = [s.Name.rstrip(b"\0").decode() for s in self.pe.sections]
        self.assertFalse([n for n in names if n.startswith(".debug") or n.startswith("/")], names)
        self.assertEqual(self.pe.FILE_HEADER.PointerToSymbolTable, 0)


if __name__ == "__main__":
    ProgramResources.program = sys.argv.pop(1)
    unittest.main(verbosity=2)
