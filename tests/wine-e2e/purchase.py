"""A purchase's configuration, stamped into a copy of the Windows program with
the native haulmark-stamp, and the blocks haulmark-stamp dump reads back."""

import shutil
import subprocess
import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import escape

DOWNLOAD_ID = "5d0c1a2e-7b3f-4e8a-9c6d-2f1e0a9b8c7d"
OFFER_ID = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"
PRODUCT_KEY = "0DE30001"

IDR_PRODUCT_NAME = 1
IDR_PRODUCT_LICENSE_ID = 6
IDR_DOWNLOAD_SIZE = 9
IDR_PRODUCT_FILE_NAME = 11
IDR_HOSTNAME = 22
IDR_PAYLOAD_CRC = 30


def purchase_blocks(product_name, file_name, size, transaction_url):
    return {
        IDR_PRODUCT_NAME: product_name,
        3: "DEMO-0000-0001",
        IDR_PRODUCT_LICENSE_ID: PRODUCT_KEY,
        7: '<License holder="Demo Buyer" />',
        8: "Q" * 714 + "==",
        IDR_DOWNLOAD_SIZE: str(size),
        IDR_PRODUCT_FILE_NAME: file_name,
        13: " ",
        16: "6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21",
        17: OFFER_ID,
        21: DOWNLOAD_ID,
        IDR_HOSTNAME: transaction_url,
        26: "help@demo-retail.example",
        27: "+1 555 0100",
        28: "Demo Retail",
    }


def scenario(location_url):
    return ('<Scenario><Download Id="%s"><Location URL="%s"/></Download></Scenario>'
            % (DOWNLOAD_ID, escape(location_url, {'"': "&quot;"})))


def write_config(path, blocks):
    # The stamped texts are UTF-8, as a seller's purchase file is.
    with open(path, "w", encoding="utf-8") as out:
        out.write("<ResourceData>\n")
        for block, value in sorted(blocks.items()):
            out.write('  <Resource ID="%d">%s</Resource>\n' % (block, escape(value)))
        out.write("</ResourceData>\n")


def stamped_copy(stamp_tool, program, copy, config):
    """Copies program to copy and writes the configuration file config into it."""
    shutil.copyfile(program, copy)
    result = subprocess.run([stamp_tool, "write", copy, config], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError("haulmark-stamp write failed: " + result.stderr)


def dump_blocks(stamp_tool, program):
    """The configuration blocks of a stamped program, by id ({} when it holds none or is none)."""
    result = subprocess.run([stamp_tool, "dump", program], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=120)
    if result.returncode != 0:
        raise RuntimeError("haulmark-stamp dump failed: " + result.stderr.decode(errors="replace"))
    root = ElementTree.fromstring(result.stdout)
    return {int(item.get("ID")): "".join(item.itertext()) for item in root.iter("Resource")}
