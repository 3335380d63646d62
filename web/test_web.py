#!/usr/bin/env python3
"""The browser test: the game in headless Chromium against the desktop game.

1. The desktop game (build/salon --headless) plays web/scenarios/first_visit.scn and then, on the
   same data folder, after_reload.scn: its screenshots are the reference.
2. Chromium opens build-web/salon.html with first_visit.scn; when the script has finished and the
   data folder is saved, the page opens itself again with after_reload.scn (a reload: the same
   browser, the same IndexedDB), which checks that the progress is still there.
3. Every screenshot comes back twice, as the game's own frame (the wasm rasteriser) and as the
   page's canvas (what Chromium shows); both must match the desktop's within a small tolerance.
4. A page fetches its remote settings from the server that served it (remote_fetch.scn): the
   setting they carry must take effect.
5. The rasteriser itself (web/raster_check.cpp), native SSE2 against wasm SIMD: fixed draws must
   write the same pixels, bit for bit.
6. Measurements: a third page plays dryer_hold.scn, then the page drags the held dryer in circles
   for a few seconds with real mouse events while the frame rate is printed; a plain page load
   gives the time to the first frame; the served files give the download size.
"""
import argparse
import gzip
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WEB = os.path.join(ROOT, 'build-web')
SCENARIOS = os.path.join(ROOT, 'web', 'scenarios')

# A pixel matches when no channel differs by more than CHANNEL_TOLERANCE from the desktop's pixel
# or from one of its eight neighbours; a picture matches when at most MAX_OFF of its pixels do
# not. The neighbours forgive an edge moved by a pixel: the browser's maths library rounds a
# little differently, and its SDL_ttf lays text out without HarfBuzz, a pixel apart here and
# there. A missing sprite, a wrong colour or a shifted layout does not pass.
CHANNEL_TOLERANCE = 24
MAX_OFF = 0.002


def read_png(path):
    """Decodes an 8-bit RGB or RGBA, non-interlaced PNG into (width, height, RGBA bytes)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('%s: not a PNG' % path)
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat.append(body)
        elif kind == b'IEND':
            break
    width, height, depth, color, _, _, interlace = header
    if depth != 8 or color not in (2, 6) or interlace:
        raise ValueError('%s: only 8-bit RGB(A) non-interlaced PNGs are read' % path)
    bpp = 4 if color == 6 else 3
    raw = zlib.decompress(b''.join(idat))
    stride = width * bpp
    out = bytearray(height * stride)
    prev = bytearray(stride)
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if ftype == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif ftype == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif ftype == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif ftype == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    if bpp == 3:
        rgba = bytearray(width * height * 4)
        rgba[0::4], rgba[1::4], rgba[2::4] = out[0::3], out[1::3], out[2::3]
        rgba[3::4] = b'\xff' * (width * height)
        out = rgba
    return width, height, bytes(out)


def compare(a_path, b_path):
    """Returns (fraction of pixels off, largest channel difference), or raises on a size change."""
    aw, ah, a = read_png(a_path)
    bw, bh, b = read_png(b_path)
    if (aw, ah) != (bw, bh):
        raise ValueError('%s is %dx%d, %s is %dx%d' % (a_path, aw, ah, b_path, bw, bh))
    off, worst = 0, 0

    def close(i, j):
        return (abs(a[i] - b[j]) <= CHANNEL_TOLERANCE and abs(a[i + 1] - b[j + 1]) <= CHANNEL_TOLERANCE
                and abs(a[i + 2] - b[j + 2]) <= CHANNEL_TOLERANCE)

    # Colour only: the canvas keeps no alpha of its own.
    for i in range(0, len(a), 4):
        d = max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
        if d > worst:
            worst = d
        if d <= CHANNEL_TOLERANCE:
            continue
        x, y = (i // 4) % aw, (i // 4) // aw
        if not any(close(i, ((y + dy) * aw + x + dx) * 4)
                   for dy in (-1, 0, 1) for dx in (-1, 0, 1)
                   if 0 <= x + dx < aw and 0 <= y + dy < ah):
            off += 1
    return off / (aw * ah), worst


def check_raster():
    """The rasteriser's fixed draws, native SSE2 against wasm SIMD: every pixel the same."""
    native = subprocess.run([os.path.join(ROOT, 'build', 'salon_raster_check')],
                            capture_output=True, text=True, check=True).stdout
    wasm = subprocess.run(['node', '--no-experimental-fetch',
                           os.path.join(WEB, 'salon_raster_check.js')],
                          capture_output=True, text=True, check=True,
                          env=dict(os.environ, NODE_PATH='/usr/share/nodejs')).stdout
    lines = native.splitlines()
    differ = [a for a, b in zip(lines, wasm.splitlines()) if a != b]
    if len(lines) != len(wasm.splitlines()) or differ or not lines:
        print('test-web: the rasteriser under wasm SIMD differs from SSE2 in %d of %d draws' %
              (max(len(differ), 1), len(lines)))
        return ['the rasteriser under wasm SIMD draws other pixels than SSE2 (%s)' %
                (differ[0] if differ else 'output lengths differ')]
    print('test-web: the rasteriser under wasm SIMD draws the %d test draws exactly as SSE2' %
          len(lines))
    return []


def run_native(out_dir):
    data = os.path.join(out_dir, 'data')
    for script in ('first_visit.scn', 'after_reload.scn'):
        # Every frame drawn (--frame-stats), as the page draws every frame: a photo in the album
        # is decoded on a worker thread while the frames go by, and a frame that is not drawn
        # takes so little time that the album could still show it loading.
        r = subprocess.run([os.path.join(ROOT, 'build', 'salon'), '--headless', '--frame-stats',
                            '--data-dir', data, '--script', os.path.join(SCENARIOS, script)],
                           cwd=out_dir,
                           env=dict(os.environ, SDL_AUDIODRIVER='dummy', SDL_VIDEODRIVER='dummy'),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            sys.exit('test-web: the desktop game fails %s:\n%s' % (script, r.stderr[-2000:]))


class Server:
    def __init__(self, report_dir):
        self.proc = subprocess.Popen([sys.executable, os.path.join(ROOT, 'web', 'serve.py'),
                                      '--root', WEB, '--port', '0', '--report', report_dir],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith('serving '):
            sys.exit('test-web: the server did not start')
        self.url = line.split()[1]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def chromium(profile, url, log):
    return subprocess.Popen(
        ['chromium', '--headless=new', '--no-sandbox', '--no-first-run', '--disable-gpu',
         '--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--mute-audio',
         '--autoplay-policy=no-user-gesture-required', '--disable-background-timer-throttling',
         '--disable-renderer-backgrounding', '--window-size=540,960', '--user-data-dir=' + profile,
         '--enable-logging=stderr', '--v=0', url],
        stdout=log, stderr=log)


def wait_for(path, seconds, browser):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path):
            return True
        if browser.poll() is not None:
            return False
        time.sleep(0.2)
    return False


def page_url(server, script, **params):
    q = {'script': 'scenarios/' + script, 'report': '1'}
    q.update(params)
    return server.url + 'salon.html?' + urllib.parse.urlencode(q)


def gzip_size(path):
    with open(path, 'rb') as f:
        return len(gzip.compress(f.read(), compresslevel=6))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--out', help='folder for the pictures and logs (default: a temporary one)')
    ap.add_argument('--hold-seconds', type=float, default=6)
    ap.add_argument('--no-measure', action='store_true')
    args = ap.parse_args()
    out = args.out or tempfile.mkdtemp(prefix='salon-test-web-')
    shutil.rmtree(out, ignore_errors=True)
    native, report, profile = (os.path.join(out, d) for d in ('native', 'browser', 'profile'))
    for d in (native, report, profile):
        os.makedirs(d)
    # The page fetches its scripts from the served folder.
    served = os.path.join(WEB, 'scenarios')
    shutil.rmtree(served, ignore_errors=True)
    shutil.copytree(SCENARIOS, served)

    failures = check_raster()
    print('test-web: the desktop game plays the scenarios')
    run_native(native)

    server = Server(report)
    try:
        log_path = os.path.join(out, 'chromium.log')
        with open(log_path, 'w') as log:
            second = page_url(server, 'after_reload.scn')
            first = page_url(server, 'first_visit.scn', next=second)
            print('test-web: Chromium plays first_visit.scn, reloads, plays after_reload.scn')
            browser = chromium(profile, first, log)
            try:
                ok = wait_for(os.path.join(report, 'done'), 240, browser)
                first_done = json.load(open(os.path.join(report, 'done'))) if ok else None
                if first_done:
                    os.rename(os.path.join(report, 'done'), os.path.join(report, 'done-first'))
                ok = ok and wait_for(os.path.join(report, 'done'), 240, browser)
                second_done = json.load(open(os.path.join(report, 'done'))) if ok else None
            finally:
                browser.terminate()
                browser.wait()
            # Remote settings through the browser's fetch() (browser only: the address is the
            # page's own server).
            print('test-web: Chromium plays remote_fetch.scn')
            if second_done:
                os.rename(os.path.join(report, 'done'), os.path.join(report, 'done-second'))
            browser = chromium(os.path.join(out, 'profile-fetch'),
                               page_url(server, 'remote_fetch.scn'), log)
            try:
                ok = wait_for(os.path.join(report, 'done'), 240, browser)
                fetch_done = json.load(open(os.path.join(report, 'done'))) if ok else None
            finally:
                browser.terminate()
                browser.wait()
        for name, done in (('first_visit.scn', first_done), ('after_reload.scn', second_done),
                           ('remote_fetch.scn', fetch_done)):
            if not done:
                failures.append('%s: the page did not finish (see %s)' % (name, log_path))
            elif done['code'] != 0:
                failures.append('%s in Chromium: %s' % (name, done['message']))
            if done:
                with open(os.path.join(out, name + '.log'), 'w') as f:
                    f.write('\n'.join(done['log']) + '\n')

        for name in sorted(os.listdir(native)):
            if not name.endswith('.png'):
                continue
            for kind in ('shot', 'canvas'):
                got = os.path.join(report, kind, name)
                if not os.path.exists(got):
                    failures.append('%s: no %s from Chromium' % (name, kind))
                    continue
                try:
                    frac, worst = compare(os.path.join(native, name), got)
                except ValueError as e:
                    failures.append(str(e))
                    continue
                verdict = 'ok' if frac <= MAX_OFF else 'DIFFERS'
                print('test-web: %-16s %-6s %.3f%% of pixels off (largest difference %d): %s' %
                      (name, kind, frac * 100, worst, verdict))
                if frac > MAX_OFF:
                    failures.append('%s (%s) differs from the desktop in %.2f%% of its pixels' %
                                    (name, kind, frac * 100))

        if not args.no_measure:
            measure(server, out, args.hold_seconds)
    finally:
        server.stop()

    sizes = {n: gzip_size(os.path.join(WEB, n)) for n in
             ('salon.html', 'salon.js', 'salon.worker.js', 'salon.wasm', 'salon.data')}
    print('test-web: download %.1f MB compressed (%s)' % (
        sum(sizes.values()) / 1e6, ', '.join('%s %.2f MB' % (k, v / 1e6) for k, v in sizes.items())))
    # The browser profiles are large and of no use afterwards; the pictures and logs stay.
    for d in os.listdir(out):
        if d.startswith('profile'):
            shutil.rmtree(os.path.join(out, d), ignore_errors=True)
    print('test-web: pictures and logs in %s' % out)
    if failures:
        print('test-web: FAILED\n  ' + '\n  '.join(failures))
        return 1
    print('test-web: passed')
    return 0


def measure(server, out, hold_seconds):
    """Frame rate with the dryer held and dragged, and the time to the first frame."""
    report = os.path.join(out, 'measure')
    os.makedirs(report, exist_ok=True)
    server_report = os.path.join(out, 'browser')
    profile = os.path.join(out, 'profile-measure')
    with open(os.path.join(out, 'chromium-measure.log'), 'w') as log:
        url = page_url(server, 'dryer_hold.scn', **{'frame-stats': '1', 'hold': str(hold_seconds),
                                                   'hold-at': '350,560'})
        browser = chromium(profile, url, log)
        try:
            wait_for(os.path.join(server_report, 'measure'), 120 + hold_seconds, browser)
        finally:
            browser.terminate()
            browser.wait()
        path = os.path.join(server_report, 'measure')
        if os.path.exists(path):
            lines = [l for l in open(path).read().splitlines() if l.startswith('frame-stats:')]
            for l in lines:
                print('test-web: dryer held: ' + l)
        else:
            print('test-web: no frame rate measured')
        # The first frame of a plain visit (play mode, the splash).
        first = os.path.join(server_report, 'first-frame')
        if os.path.exists(first):
            os.remove(first)
        browser = chromium(os.path.join(out, 'profile-first'), server.url + 'salon.html?report=1',
                           log)
        try:
            if wait_for(first, 60, browser):
                print('test-web: first frame %.0f ms after the page was opened' %
                      float(open(first).read()))
        finally:
            browser.terminate()
            browser.wait()


if __name__ == '__main__':
    sys.exit(main())
