"""The native servers a Windows program under Wine talks to, all on loopback:
the transaction server (haulmark-devserver), nginx for the product (byte
ranges, a rate limit on demand) and tinyproxy with basic authentication.
HTTPS uses a certificate for "localhost" made here, which the program trusts
through CURL_CA_BUNDLE."""

import os
import socket
import subprocess
import time


def free_port():
    """A loopback port nobody listens on (at the moment of asking)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def make_certificate(folder):
    """A self-signed certificate for localhost (and 127.0.0.1), its own CA: (cert, key)."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                    "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return cert, key


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as lines:
            return [line.rstrip("\n") for line in lines if line.strip()]
    except FileNotFoundError:
        return []


class Server:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.process = None
        self.port = 0

    def _spawn(self, argv):
        with open(os.path.join(self.folder, "stdout.log"), "ab") as log:
            self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Nginx(Server):
    """Serves the files of root over HTTPS; bytes_per_second > 0 limits each response."""

    def start(self, root, cert, key, bytes_per_second=0):
        self.port = free_port()
        d = self.folder
        user = "user root;\n" if os.geteuid() == 0 else ""
        limit = "    limit_rate %d;\n" % bytes_per_second if bytes_per_second > 0 else ""
        with open(os.path.join(d, "nginx.conf"), "w") as conf:
            conf.write(
                "daemon off;\nmaster_process off;\nworker_processes 1;\n%spid %s/nginx.pid;\n"
                "error_log %s/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                "  log_format requests '$request_method $request_uri $http_range $status $body_bytes_sent';\n"
                "  access_log %s/access.log requests;\n"
                "  client_body_temp_path %s/body; proxy_temp_path %s/proxy; fastcgi_temp_path %s/fastcgi;\n"
                "  uwsgi_temp_path %s/uwsgi; scgi_temp_path %s/scgi;\n"
                "  default_type application/octet-stream;\n  sendfile on;\n"
                "  server {\n    listen 127.0.0.1:%d ssl;\n    ssl_certificate %s;\n    ssl_certificate_key %s;\n"
                "%s    root %s;\n  }\n}\n"
                % (user, d, d, d, d, d, d, d, d, self.port, cert, key, limit, root))
        self._spawn(["nginx", "-p", d, "-c", os.path.join(d, "nginx.conf")])
        if not wait_for_port(self.port, self.process):
            raise RuntimeError("nginx did not start: " + open(os.path.join(d, "error.log")).read())
        return self

    def url(self, path):
        return "https://localhost:%d%s" % (self.port, path)

    def requests(self):
        """One line a request: METHOD URI RANGE STATUS BYTES (RANGE is '-' when none)."""
        return read_lines(os.path.join(self.folder, "access.log"))


class Tinyproxy(Server):
    def start(self, user, password):
        self.port = free_port()
        lines = ["Port %d" % self.port, "Listen 127.0.0.1", "Timeout 30", "Allow 127.0.0.1", "MaxClients 20",
                 "LogLevel Info", 'LogFile "%s"' % os.path.join(self.folder, "tinyproxy.log"),
                 "BasicAuth %s %s" % (user, password)]
        if os.geteuid() == 0:
            lines += ["User root", "Group root"]
        with open(os.path.join(self.folder, "tinyproxy.conf"), "w") as conf:
            conf.write("\n".join(lines) + "\n")
        self._spawn(["tinyproxy", "-d", "-c", os.path.join(self.folder, "tinyproxy.conf")])
        if not wait_for_port(self.port, self.process):
            raise RuntimeError("tinyproxy did not start")
        return self

    def log(self):
        return "\n".join(read_lines(os.path.join(self.folder, "tinyproxy.log")))


class DevServer(Server):
    """The reference transaction server, answering a scenario over HTTPS."""

    def start(self, program, scenario_xml, cert, key):
        scenario = os.path.join(self.folder, "scenario.xml")
        ports = os.path.join(self.folder, "ports")
        with open(scenario, "w") as out:
            out.write(scenario_xml)
        self._spawn([program, "--scenario", scenario, "--https-port", "0", "--cert", cert, "--key", key,
                     "--log", os.path.join(self.folder, "requests.log"), "--port-file", ports])
        deadline = time.monotonic() + 10
        while not os.path.exists(ports):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("haulmark-devserver did not start: "
                                   + open(os.path.join(self.folder, "stdout.log")).read())
            time.sleep(0.05)
        for line in read_lines(ports):
            if line.startswith("https="):
                self.port = int(line[len("https="):])
        return self

    def url(self, path):
        return "https://localhost:%d%s" % (self.port, path)

    def requests(self):
        return read_lines(os.path.join(self.folder, "requests.log"))
