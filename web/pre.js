// The page's side of the game (web/main.cpp): the command line from the page's address, the
// data folder kept in IndexedDB, fetch() for remote settings, and, when the address asks for a
// report (a test), screenshots and results sent back to the server that served the page.
//
// Address parameters: script=URL (a scenario, fetched before the game starts), report=1,
// next=URL (opened once the script has finished and the data is saved: a reload),
// hold=SECONDS, hold-at=X,Y and hold-with=touch (after the script, the mouse or a finger held down
// there and moved in circles for that long, through the page's own input events, then the
// frame-stats lines are reported),
// and any other option of build/salon by its name (seed=3, scene=GirlHair, frame-stats=1).
(function () {
  if (typeof window === 'undefined') return;  // the game's worker threads load this file too
  const params = new URLSearchParams(window.location.search);
  const report = params.get('report') === '1';
  const args = [];
  // (No destructuring here or below: emscripten 3.1.6's minifier mangles it.)
  params.forEach((value, key) => {
    if (['script', 'report', 'next', 'hold', 'hold-at', 'hold-with'].indexOf(key) >= 0) return;
    args.push('--' + key);
    if (value !== '' && value !== '1') args.push(value);
  });
  if (params.get('script')) args.push('--script', '/script.scn');
  Module.arguments = args;

  const log = [];
  const keep = (line) => { log.push(line); if (log.length > 5000) log.shift(); };
  Module.print = (text) => { console.log(text); keep(text); };
  Module.printErr = (text) => { console.warn(text); keep(text); };

  // Every upload still on its way: the page reports "done" (and may then leave for the next
  // address, which cancels whatever is in flight) only after all of them have arrived.
  const inFlight = new Set();
  const track = (promise) => {
    inFlight.add(promise);
    return promise.finally(() => inFlight.delete(promise));
  };
  const send = (path, body) => {
    if (!report) return Promise.resolve();
    return track(fetch('/report/' + path, { method: 'POST', body: body }).catch(() => {}));
  };
  const uploaded = () => Promise.all(Array.from(inFlight));

  // Writing the data folder back: one transfer at a time, and one more after it when a frame
  // changed the folder while it ran.
  let syncing = false, again = false, syncs = 0;
  const idle = [];
  Module.salonSync = function () {
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, (err) => {
      syncing = false;
      syncs++;
      if (err) Module.printErr('salon: the data folder was not saved: ' + err);
      if (again) { again = false; Module.salonSync(); return; }
      while (idle.length) idle.shift()();
    });
  };
  const whenSaved = () => new Promise((resolve) => { if (!syncing) resolve(); else idle.push(resolve); });

  Module.salonFirstFrame = function () {
    const ms = performance.now();
    document.getElementById('status').style.display = 'none';
    Module.salonFirstFrameMs = ms;
    Module.print('salon: first frame ' + ms.toFixed(0) + ' ms after the page was opened');
    send('first-frame', String(ms));
  };

  Module.salonScreenshot = function (name, path) {
    const pixels = FS.readFile(path);
    send('shot/' + name, pixels);
    // What the page shows: the canvas, as Chromium draws it.
    // toBlob encodes later: the upload is tracked from now, not from when the blob is ready.
    track(new Promise((resolve) => {
      Module.canvas.toBlob((blob) => send('canvas/' + name, blob).then(resolve), 'image/png');
    }));
  };

  Module.salonScriptDone = function (code, message) {
    Module.salonResult = { code: code, message: message };
    whenSaved()
      .then(uploaded)
      .then(() => send('done', JSON.stringify({ code: code, message: message, syncs: syncs,
        firstFrameMs: Module.salonFirstFrameMs || null, log: log })))
      .then(() => {
        if (params.get('next')) window.location.replace(params.get('next'));
        else if (params.get('hold')) hold(Number(params.get('hold')));
      });
  };

  // Drags the mouse (or with hold-with=touch, a finger) in circles around hold-at for
  // `seconds`, one move each animation frame.
  function hold(seconds) {
    const at = (params.get('hold-at') || '270,480').split(',').map(Number);
    const canvas = Module.canvas;
    const touch = params.get('hold-with') === 'touch';
    const fire = (type, x, y) => {
      const r = canvas.getBoundingClientRect();
      const scale = r.width / canvas.width;
      const clientX = r.left + x * scale, clientY = r.top + y * scale;
      if (!touch) {
        canvas.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0,
          buttons: type === 'mouseup' ? 0 : 1, clientX: clientX, clientY: clientY }));
        return;
      }
      const kind = { mousedown: 'touchstart', mousemove: 'touchmove', mouseup: 'touchend' }[type];
      const t = new Touch({ identifier: 1, target: canvas, clientX: clientX, clientY: clientY,
        pageX: clientX, pageY: clientY, screenX: clientX, screenY: clientY });
      canvas.dispatchEvent(new TouchEvent(kind, { bubbles: true, cancelable: true,
        touches: kind === 'touchend' ? [] : [t], targetTouches: kind === 'touchend' ? [] : [t],
        changedTouches: [t] }));
    };
    fire('mousedown', at[0], at[1]);
    const start = performance.now();
    const step = () => {
      const t = (performance.now() - start) / 1000;
      if (t >= seconds) {
        // What the page showed while the tool was held, then the figures (last: a test stops
        // the browser once it has them).
        const stats = log.filter((l) => l.indexOf('frame-stats:') === 0);
        Module.canvas.toBlob((blob) => {
          fire('mouseup', at[0], at[1]);
          send('canvas/held.png', blob).then(() => send('measure', stats.join('\n') + '\n'));
        }, 'image/png');
        return;
      }
      fire('mousemove', at[0] + 60 * Math.cos(t * 4), at[1] + 60 * Math.sin(t * 4));
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }

  // Remote settings (services/remote_source_web.cpp): the worker that asks waits on `slot`,
  // seven 32-bit words: done, cancel, outcome, HTTP status, body, body size, error text.
  Module.salonFetch = function (urlPtr, slot, timeoutMs, limit) {
    const url = UTF8ToString(urlPtr);
    _free(urlPtr);
    const words = () => new Int32Array(wasmMemory.buffer);
    const at = slot >> 2;
    const ctl = new AbortController();
    let why = 0, finished = false;
    const timer = setTimeout(() => { why = 3; ctl.abort(); }, timeoutMs);
    const poll = setInterval(() => {
      if (Atomics.load(words(), at + 1)) { why = 5; ctl.abort(); }
    }, 10);
    const finish = (outcome, status, bytes, error) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      clearInterval(poll);
      let body = 0, text = 0;
      if (bytes) {
        body = _malloc(bytes.length + 1);
        new Uint8Array(wasmMemory.buffer).set(bytes, body);
      }
      if (error) {
        const n = lengthBytesUTF8(error) + 1;
        text = _malloc(n);
        stringToUTF8(error, text, n);
      }
      const w = words();
      w[at + 2] = outcome; w[at + 3] = status; w[at + 4] = body;
      w[at + 5] = bytes ? bytes.length : 0; w[at + 6] = text;
      Atomics.store(w, at, 1);
    };
    fetch(url, { signal: ctl.signal, redirect: 'follow', credentials: 'omit', cache: 'no-store' })
      .then((response) => {
        if (Number(response.headers.get('content-length') || 0) > limit) {
          why = 2; ctl.abort(); finish(2, response.status); return;
        }
        const reader = response.body.getReader();
        const chunks = [];
        let total = 0;
        const more = () => reader.read().then((part) => {
          if (part.done) {
            const all = new Uint8Array(total);
            let offset = 0;
            for (const c of chunks) { all.set(c, offset); offset += c.length; }
            finish(1, response.status, all);
            return;
          }
          total += part.value.length;
          if (total > limit) { why = 2; ctl.abort(); finish(2, response.status); return; }
          chunks.push(part.value);
          return more();
        });
        return more();
      })
      .catch((e) => finish(why || 4, 0, null, String((e && e.message) || e)));
  };

  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    // The progress store and the event log live in IndexedDB between visits.
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    addRunDependency('salon-data');
    FS.syncfs(true, (err) => {
      if (err) Module.printErr('salon: the saved data could not be read: ' + err);
      removeRunDependency('salon-data');
    });
    const script = params.get('script');
    if (script) {
      addRunDependency('salon-script');
      fetch(script, { cache: 'no-store' }).then((r) => r.text()).then((text) => {
        // ${ORIGIN} stands for the page's own address: a script may fetch from its server.
        FS.writeFile('/script.scn', text.split('${ORIGIN}').join(window.location.origin));
        removeRunDependency('salon-script');
      });
    }
  });
})();
