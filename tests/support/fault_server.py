#!/usr/bin/python3
"""A small HTTP server that makes, on demand, the faults real servers do not.

Files of --root are served under /files/NAME, with byte ranges
("Range: bytes=S-"), Accept-Ranges and Last-Modified. The query string picks
the fault; several may be combined:

  cut=N        close the connection after N body bytes of every GET
  cutonce=N    the same, for the first GET of this URL only
  reset=N      reset the connection (RST) after N body bytes of every GET
  stall=N      send N body bytes of the first GET, then nothing until the
               client gives up
  noranges=1   no Accept-Ranges; a Range header is ignored (always 200)
  ignorerange=1  Accept-Ranges is sent, but a Range header is ignored
  headlen=L    HEAD announces Content-Length L whatever the file's size
  nolength=1   no Content-Length; the body ends when the connection closes
  mtime=T      Last-Modified is T (seconds since 1970) instead of the file's
  nomtime=1    no Last-Modified
  padheaders=N one more header of N bytes
  status=C     every request is answered with status C and a short page
  getstatus=C  HEAD succeeds, GET is answered with status C
  rangestatus=C      every GET with a Range header is answered with status C
  rangestatusonce=C  the same, for the first such GET of this URL only
  retryafter=S       status pages carry "Retry-After: S"
  slowfrom=A&slowto=B  body bytes from offset A up to offset B are sent at
               about 2 MB/s, in every GET

/virtual/NAME?size=N serves a file of N bytes that is never stored: byte i is
virtual_byte(i) below (a pattern of VIRTUAL_PERIOD bytes), with a fixed
Last-Modified, so that files of many GiB cost no disk.

Requests in absolute form (as a client sends them to a proxy) are served
the same way; CONNECT is refused with 403. Each request is appended to --log as "METHOD TARGET RANGE
PROXY-AUTHORIZATION" ("-" for a header not sent; blanks in it become "_"). The chosen port is written to --port-file when listening.
"""

import argparse
import email.utils
import os
import socket
import socketserver
import struct
import threading
import time
import urllib.parse

VIRTUAL_PERIOD = 1048573  # a prime: chunk boundaries never line up with it
VIRTUAL_MTIME = 1700000000
SLOW_RATE = 2 * 1024 * 1024
_virtual_pattern = None


def virtual_byte(i):
    return (((i % VIRTUAL_PERIOD) * 2654435761) & 0xFFFFFFFF) >> 24


def virtual_pattern():
    """Two periods of the pattern, so that any period-long slice is one piece."""
    global _virtual_pattern
    with LOCK:
        if _virtual_pattern is None:
            period = bytes(virtual_byte(i) for i in range(VIRTUAL_PERIOD))
            _virtual_pattern = memoryview(period + period)
    return _virtual_pattern


class StoredBody:
    def __init__(self, data):
        self.data = data

    def __len__(self):
        return len(self.data)

    def pieces(self, start, end):
        yield memoryview(self.data)[start:end]


class VirtualBody:
    def __init__(self, size):
        self.size = size

    def __len__(self):
        return self.size

    def pieces(self, start, end):
        pattern = virtual_pattern()
        while start < end:
            offset = start % VIRTUAL_PERIOD
            count = min(end - start, VIRTUAL_PERIOD)
            yield pattern[offset:offset + count]
            start += count


FIRST_GET_SEEN = set()
LOCK = threading.Lock()


def first_time(key):
    with LOCK:
        if key in FIRST_GET_SEEN:
            return False
        FIRST_GET_SEEN.add(key)
        return True


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        request_line = self.rfile.readline(65536).decode("latin-1").strip()
        if not request_line:
            return
        headers = {}
        while True:
            line = self.rfile.readline(65536).decode("latin-1")
            if line in ("\r\n", "\n", ""):
                break
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        method, target, _ = (request_line.split(" ") + ["", ""])[:3]
        range_header = headers.get("range", "-")
        proxy_auth = headers.get("proxy-authorization", "-").replace(" ", "_")
        with LOCK:
            with open(self.server.log_path, "a") as log:
                log.write(f"{method} {target} {range_header} {proxy_auth}\n")
        self.answer(method, target, range_header)

    def send_status_page(self, code, retry_after=None):
        body = f"<html><body>{code}</body></html>".encode()
        extra = f"Retry-After: {retry_after}\r\n" if retry_after is not None else ""
        self.wfile.write(
            f"HTTP/1.1 {code} Status\r\nContent-Type: text/html\r\n{extra}"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode() + body)

    def answer(self, method, target, range_header):
        if method == "CONNECT":
            return self.send_status_page(403)  # tunnels are refused, as by a strict proxy
        url = urllib.parse.urlsplit(target)
        query = dict(urllib.parse.parse_qsl(url.query))
        retry_after = query.get("retryafter")
        if "status" in query:
            return self.send_status_page(int(query["status"]), retry_after)
        if method == "GET" and "getstatus" in query:
            return self.send_status_page(int(query["getstatus"]), retry_after)
        ranged = method == "GET" and range_header != "-"
        if ranged and "rangestatus" in query:
            return self.send_status_page(int(query["rangestatus"]), retry_after)
        if ranged and "rangestatusonce" in query and first_time("range " + target):
            return self.send_status_page(int(query["rangestatusonce"]), retry_after)
        if url.path.startswith("/virtual/") and query.get("size", "").isdigit():
            data = VirtualBody(int(query["size"]))
            mtime = int(query.get("mtime", VIRTUAL_MTIME))
        else:
            name = url.path[len("/files/"):] if url.path.startswith("/files/") else ""
            path = os.path.join(self.server.root, name)
            if not name or "/" in name or not os.path.isfile(path):
                return self.send_status_page(404)
            with open(path, "rb") as f:
                data = StoredBody(f.read())
            mtime = int(query.get("mtime", os.path.getmtime(path)))
        ranges = "noranges" not in query

        start = 0
        if ranges and "ignorerange" not in query and range_header.startswith("bytes=") and range_header.endswith("-"):
            start = int(range_header[len("bytes="):-1])
        status = "206 Partial Content" if start else "200 OK"
        if start > len(data):
            return self.send_status_page(416)
        body_length = len(data) - start

        head = [f"HTTP/1.1 {status}", "Content-Type: application/octet-stream", "Connection: close"]
        if "nomtime" not in query:
            head.append("Last-Modified: " + email.utils.formatdate(mtime, usegmt=True))
        if "padheaders" in query:
            head.append("X-Pad: " + "p" * int(query["padheaders"]))
        if ranges:
            head.append("Accept-Ranges: bytes")
        if start:
            head.append(f"Content-Range: bytes {start}-{len(data) - 1}/{len(data)}")
        if method == "HEAD" and "headlen" in query:
            head.append(f"Content-Length: {query['headlen']}")
        elif "nolength" not in query:
            head.append(f"Content-Length: {body_length}")
        self.wfile.write(("\r\n".join(head) + "\r\n\r\n").encode())
        if method == "HEAD":
            return

        limit, fault = None, None
        if "cut" in query:
            limit, fault = int(query["cut"]), "close"
        elif "cutonce" in query and first_time(target):
            limit, fault = int(query["cutonce"]), "close"
        elif "reset" in query:
            limit, fault = int(query["reset"]), "reset"
        elif "stall" in query and first_time(target):
            limit, fault = int(query["stall"]), "stall"
        end = len(data) if limit is None else min(len(data), start + limit)
        self.send_body(data, start, end, query)
        if limit is None:
            return
        self.wfile.flush()
        if fault == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif fault == "stall":
            self.connection.settimeout(120)
            try:
                while self.connection.recv(4096):
                    pass
            except OSError:
                pass


    def send_body(self, data, start, end, query):
        slow_from = int(query.get("slowfrom", -1))
        slow_to = int(query.get("slowto", -1))
        position = start
        for piece in data.pieces(start, end):
            # The slow stretch goes out in small steps at SLOW_RATE.
            while len(piece):
                if slow_from <= position < slow_to:
                    count = min(len(piece), slow_to - position, 65536)
                    time.sleep(count / SLOW_RATE)
                elif position < slow_from:
                    count = min(len(piece), slow_from - position)
                else:
                    count = len(piece)
                self.wfile.write(piece[:count])
                piece = piece[count:]
                position += count


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    server.root = args.root
    server.log_path = args.log
    open(args.log, "a").close()
    with open(args.port_file + ".tmp", "w") as f:
        f.write(f"{server.server_address[1]}\n")
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
