#!/usr/bin/env python3
"""Serves the browser build on 127.0.0.1 with the headers its threads need.

A page may use SharedArrayBuffer (the game's threads) only when it is cross-origin isolated, so
every answer carries Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy. Files are sent
gzip-compressed to browsers that accept it, as a web server in front of the game would.

With --report DIR, what a test page sends to /report/... (web/pre.js) is written into DIR:
shot/NAME and canvas/NAME as files, done and first-frame as text; the server prints a line for
each, so a test can follow it.
"""
import argparse
import gzip
import http.server
import os
import sys
import threading

COMPRESSED_TYPES = ('.wasm', '.js', '.data', '.html', '.scn', '.json')


class Handler(http.server.SimpleHTTPRequestHandler):
    report_dir = None
    gzip_cache = {}
    lock = threading.Lock()

    def end_headers(self):
        self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
        self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Cross-Origin-Resource-Policy', 'same-origin')
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, fmt, *args):
        pass

    def gzipped(self, path):
        stat = os.stat(path)
        key = (path, stat.st_mtime_ns, stat.st_size)
        with self.lock:
            if key not in self.gzip_cache:
                with open(path, 'rb') as f:
                    self.gzip_cache[key] = gzip.compress(f.read(), compresslevel=6)
            return self.gzip_cache[key]

    def do_GET(self):
        path = self.translate_path(self.path.split('?', 1)[0])
        accepts = 'gzip' in self.headers.get('Accept-Encoding', '')
        if accepts and os.path.isfile(path) and path.endswith(COMPRESSED_TYPES):
            body = self.gzipped(path)
            self.send_response(200)
            ctype = self.guess_type(path)
            if path.endswith('.wasm'):
                ctype = 'application/wasm'
            self.send_header('Content-Type', ctype)
            self.send_header('Content-Encoding', 'gzip')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()

    def do_POST(self):
        if not self.report_dir or not self.path.startswith('/report/'):
            self.send_error(404)
            return
        length = int(self.headers.get('Content-Length', 0))
        body = self.rfile.read(length)
        name = self.path[len('/report/'):]
        parts = [p for p in name.split('/') if p and p not in ('.', '..')]
        target = os.path.join(self.report_dir, *parts)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target + '.tmp', 'wb') as f:
            f.write(body)
        os.replace(target + '.tmp', target)
        print('report: ' + '/'.join(parts), flush=True)
        self.send_response(204)
        self.end_headers()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--root', required=True, help='folder served at /')
    ap.add_argument('--port', type=int, default=8080, help='0 picks a free port')
    ap.add_argument('--report', help='folder for what test pages send back')
    args = ap.parse_args()
    Handler.report_dir = args.report
    handler = lambda *a, **k: Handler(*a, directory=args.root, **k)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', args.port), handler)
    print('serving http://127.0.0.1:%d/' % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
