#!/usr/bin/env python3
"""The HTTP (or, with --tls, HTTPS) server of the fetcher's tests, on 127.0.0.1 only.

Listens on an ephemeral port and prints "port N" on its first line of output. Serves, by
path:
  /body             the --body file (empty without one), with cache fields (ETag, Last-Modified, Cache-Control,
                    Expires, Date, Content-Type); 304 for a matching If-None-Match or an
                    If-Modified-Since not before Last-Modified
  /body-unsized     the --body file without Content-Length, the connection closed after it
  /status/N         status N with a short body
  /always304        304 whatever was asked
  /chain/N          a redirect to /chain/N-1; /chain/0 serves /body
  /loop             a redirect to itself
  /to?u=URL         a redirect to URL (Location taken as it is)
  /slow             headers with a Content-Length, then no body for 10 s
  /silent           no answer at all for 10 s
  /endless          a body without Content-Length that never ends (until the client leaves)
  /endless-chunked  the same, chunked
  /endless-404      the same, as the body of a 404
  /short-length     Content-Length 16, then far more bytes than that
  /long-length      Content-Length 4096, 10 bytes, then the connection closed
  /huge-length      Content-Length 1 GiB, and a few bytes
  /many-headers     200 header lines of 1000 bytes
  /folded           a Cache-Control field folded over two lines (obsolete line folding)
  /garbage          a line that is no HTTP response
  /files/NAME       the file NAME of the --dir folder, read at each request, with an ETag
                    made of its bytes, its Last-Modified and a Content-Type from its suffix
                    (.crl, .pem, .p7c, .cer, .html); 304 for a matching If-None-Match; a
                    query ?max-age=N adds Cache-Control: max-age=N, ?delay=S answers after S
                    seconds; 404 for a missing file
  http://...        a proxy's request (absolute form): "via proxy" and the URL; with --dir,
                    the file of the folder named by the last part of its path, as /files/NAME
Every request but the control ones is logged; /_log answers the log, one request a line
("path<TAB>If-None-Match<TAB>If-Modified-Since<TAB>User-Agent"), /_reset empties it.
"""

import argparse
import email.utils
import hashlib
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse

ETAG = '"v1"'
LAST_MODIFIED = "Sun, 06 Nov 1994 08:49:37 GMT"
LAST_MODIFIED_EPOCH = 784111777
EXPIRES = "Thu, 01 Jan 2037 00:00:00 GMT"
DATE = "Wed, 21 Oct 2015 07:28:00 GMT"

log = []
log_lock = threading.Lock()
body = b""
files_dir = None
CONTENT_TYPES = {".crl": "application/pkix-crl", ".pem": "application/x-pem-file",
                 ".p7c": "application/pkcs7-mime", ".cer": "application/pkix-cert",
                 ".html": "text/html"}


def http_time(text):
    try:
        import email.utils
        return int(email.utils.parsedate_to_datetime(text).timestamp())
    except (TypeError, ValueError, IndexError):
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_plain(self, status, text, headers=()):
        data = text.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def stream(self, chunked, status=200):
        self.send_response(status)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        piece = b"\x30" * 65536
        deadline = time.monotonic() + 60
        try:
            while time.monotonic() < deadline:
                if chunked:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                else:
                    self.wfile.write(piece)
        except OSError:
            pass

    def wait(self, seconds):
        time.sleep(seconds)
        self.close_connection = True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/_log":
            with log_lock:
                text = "".join(line + "\n" for line in log)
            return self.send_plain(200, text)
        if url.path == "/_reset":
            with log_lock:
                log.clear()
            return self.send_plain(200, "")
        with log_lock:
            log.append("\t".join([self.path, self.headers.get("If-None-Match", ""),
                                  self.headers.get("If-Modified-Since", ""),
                                  self.headers.get("User-Agent", "")]))
        if self.path.startswith("http://"):
            if files_dir is not None:
                return self.serve_file(os.path.basename(url.path), urllib.parse.parse_qs(url.query))
            return self.send_plain(200, "via proxy " + self.path)
        path = url.path
        if path.startswith("/files/") and files_dir is not None:
            return self.serve_file(path[len("/files/"):], urllib.parse.parse_qs(url.query))
        if path == "/body":
            return self.serve_body()
        if path == "/body-unsized":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True
            return None
        if path.startswith("/status/"):
            return self.send_plain(int(path[len("/status/"):]), "status body")
        if path == "/always304":
            self.send_response(304)
            self.send_header("ETag", ETAG)
            self.end_headers()
            return None
        if path.startswith("/chain/"):
            left = int(path[len("/chain/"):])
            if left == 0:
                return self.serve_body()
            return self.send_plain(302, "", [("Location", "/chain/%d" % (left - 1))])
        if path == "/loop":
            return self.send_plain(302, "", [("Location", "/loop")])
        if path == "/to":
            target = urllib.parse.parse_qs(url.query)["u"][0]
            return self.send_plain(302, "moved", [("Location", target)])
        if path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            return self.wait(10)
        if path == "/silent":
            return self.wait(10)
        if path == "/endless":
            return self.stream(False)
        if path == "/endless-chunked":
            return self.stream(True)
        if path == "/endless-404":
            return self.stream(False, 404)
        if path == "/short-length":
            self.send_response(200)
            self.send_header("Content-Length", "16")
            self.end_headers()
            try:
                self.wfile.write(b"A" * 16 + b"B" * (1 << 20))
            except OSError:
                pass
            self.close_connection = True
            return None
        if path == "/long-length":
            self.send_response(200)
            self.send_header("Content-Length", "4096")
            self.end_headers()
            self.wfile.write(b"C" * 10)
            self.close_connection = True
            return None
        if path == "/huge-length":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            try:
                self.wfile.write(b"D" * 100)
            except OSError:
                pass
            self.close_connection = True
            return None
        if path == "/many-headers":
            self.send_response(200)
            for i in range(200):
                self.send_header("X-Filler-%d" % i, "f" * 1000)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if path == "/folded":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nCache-Control: max-age=600,\r\n no-store\r\n"
                             b"Content-Length: 2\r\n\r\nok")
            return None
        if path == "/garbage":
            self.wfile.write(b"NOT HTTP AT ALL\r\n\r\n")
            self.close_connection = True
            return None
        return self.send_plain(404, "no such path")

    def serve_file(self, name, query):
        full = os.path.join(files_dir, os.path.basename(name))
        try:
            with open(full, "rb") as f:
                data = f.read()
            modified = os.stat(full).st_mtime
        except OSError:
            return self.send_plain(404, "no such file")
        if "delay" in query:
            time.sleep(float(query["delay"][0]))
        etag = '"%s"' % hashlib.sha256(data).hexdigest()[:16]
        fields = [("ETag", etag), ("Last-Modified", email.utils.formatdate(modified, usegmt=True)),
                  ("Content-Type", CONTENT_TYPES.get(os.path.splitext(name)[1],
                                                     "application/octet-stream"))]
        if "max-age" in query:
            fields.append(("Cache-Control", "max-age=" + query["max-age"][0]))
        match = self.headers.get("If-None-Match")
        if match is not None and etag in [part.strip() for part in match.split(",")]:
            self.send_response(304)
            for field, value in fields:
                self.send_header(field, value)
            self.end_headers()
            return None
        self.send_response(200)
        for field, value in fields:
            self.send_header(field, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        return None

    def serve_body(self):
        fields = [("ETag", ETAG), ("Last-Modified", LAST_MODIFIED),
                  ("Cache-Control", "no-cache, max-age=600"), ("Expires", EXPIRES),
                  ("Content-Type", "application/pkix-crl")]
        match = self.headers.get("If-None-Match")
        since = self.headers.get("If-Modified-Since")
        not_modified = False
        if match is not None:
            not_modified = ETAG in [part.strip() for part in match.split(",")]
        elif since is not None:
            when = http_time(since)
            not_modified = when is not None and when >= LAST_MODIFIED_EPOCH
        if not_modified:
            self.send_response(304)
            for name, value in fields:
                self.send_header(name, value)
            self.end_headers()
            return None
        self.send_response(200)
        for name, value in fields:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        return None

    def date_time_string(self, timestamp=None):
        return DATE


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gave up (a timeout, a size limit) is expected


def main():
    global body, files_dir
    parser = argparse.ArgumentParser()
    parser.add_argument("--body")
    parser.add_argument("--dir")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    if args.body:
        with open(args.body, "rb") as f:
            body = f.read()
    files_dir = args.dir
    server = Server(("127.0.0.1", 0), Handler)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("port %d\n" % server.server_address[1])
    sys.stdout.flush()
    # Ends with the test that started it: when its standard input closes.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
