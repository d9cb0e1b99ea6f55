// The browser page: a thin host over the core compiled to WebAssembly (brimtock.js). It
// owns the loop (60 frames a second from the clock), turns keys and pads into the seven
// controls, draws each frame on the canvas, keeps states and key bindings in the
// browser's storage, and hands a player's ROM archive to the core through the module's
// in-memory file system: nothing is sent anywhere.
'use strict';

(() => {
  const kFrameMs = 1000 / 60;
  // After the tab was hidden or the machine stalled, the game goes on from where it was
  // rather than running a burst of frames to catch up with the clock.
  const kMostBehindMs = 4 * kFrameMs;
  // ROM sets are a few tens of kilobytes; anything far larger is not one.
  const kLargestArchive = 16 << 20;
  const kStorage = { keys: 'brimtock.keys', scale: 'brimtock.scale' };

  // The core's controls, in its order, and the stop request; the window's keys by default.
  // A key is a KeyboardEvent.code, the key's place on the keyboard, so 1 is 1 with Shift
  // held or under any layout.
  const kActions = [
    { name: 'ctrl', label: 'Ctrl', keys: ['ControlLeft', 'ControlRight'] },
    { name: 'left', label: 'Left', keys: ['ArrowLeft'] },
    { name: 'up', label: 'Up', keys: ['ArrowUp'] },
    { name: 'right', label: 'Right', keys: ['ArrowRight'] },
    { name: 'down', label: 'Down', keys: ['ArrowDown'] },
    { name: 'one', label: '1', keys: ['Digit1'] },
    { name: 'three', label: '3', keys: ['Digit3'] },
    { name: 'stop', label: 'Stop', keys: ['Escape'] },
  ];
  const kStopAction = 7;
  // The page's own keys, which no control can take.
  const kPageKeys = {
    KeyP: 'Pause', Pause: 'Pause', KeyK: 'Frame Advance', F5: 'Save State', F7: 'Load State',
  };
  // The standard gamepad layout: its buttons and the control each holds, as the libretro
  // core maps a RetroPad (A and B fire, Start is 1, Select is 3).
  const kPadButtons = [[14, 1], [12, 2], [15, 3], [13, 4], [0, 0], [1, 0], [9, 5], [8, 6]];
  const kStickDeadZone = 0.5;
  const kGames = ['', 'dravella', 'quenmoor'];

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context = canvas.getContext('2d');

  let core = null;       // the module
  let page = 0;          // the core's page object
  let picture = null;    // ImageData the size of the canvas
  let paused = false;
  let stopped = false;
  let lastTime = null;
  let behindMs = 0;
  let bindings = loadBindings();
  let rebinding = -1;    // the action waiting for its new key
  const keyHeld = new Array(kActions.length).fill(false);
  const controlShown = new Array(7).fill(false);  // what the core was last told
  let openedPath = '';   // the archive of the running game in the module's file system
  let archiveCount = 0;

  function say(text) { $('message').textContent = text; }

  function showBox(title, text) {
    $('box-title').textContent = title;
    $('box-text').textContent = text;
    if (!$('box').open) $('box').showModal();
  }

  function seedFromClock() { return Math.floor(Date.now() % 4294967296); }

  // ---- storage of the bindings and the scale: read back as untrusted text ----

  function defaultBindings() { return kActions.map((a) => a.keys.slice()); }

  function isKeyCode(code) { return typeof code === 'string' && /^[A-Za-z0-9]{1,32}$/.test(code); }

  function loadBindings() {
    const result = defaultBindings();
    let stored = null;
    try { stored = JSON.parse(localStorage.getItem(kStorage.keys) || 'null'); } catch (e) { stored = null; }
    if (stored === null || typeof stored !== 'object') return result;
    kActions.forEach((action, i) => {
      const keys = stored[action.name];
      if (Array.isArray(keys) && keys.length > 0 && keys.length <= 4 &&
          keys.every((k) => isKeyCode(k) && !(k in kPageKeys))) {
        result[i] = keys.slice();
      }
    });
    return result;
  }

  function storeBindings() {
    const stored = {};
    kActions.forEach((action, i) => { stored[action.name] = bindings[i]; });
    try { localStorage.setItem(kStorage.keys, JSON.stringify(stored)); } catch (e) { /* storage off */ }
  }

  function actionOf(code) { return bindings.findIndex((keys) => keys.includes(code)); }

  function applyScale(scale) {
    canvas.style.width = `${canvas.width * scale}px`;
    canvas.style.height = `${canvas.height * scale}px`;
    $('scale').value = String(scale);
  }

  function loadScale() {
    const stored = Number(localStorage.getItem(kStorage.scale));
    return Number.isInteger(stored) && stored >= 1 && stored <= 4 ? stored : 2;
  }

  // ---- the core ----

  function draw() {
    const pixels = core._bt_pixels(page);
    picture.data.set(core.HEAPU8.subarray(pixels, pixels + picture.data.length));
    context.putImageData(picture, 0, 0);
  }

  // The controls as keys and pads hold them now; the core hears only the changes.
  function updateControls() {
    const held = keyHeld.slice(0, 7);
    for (const pad of navigator.getGamepads ? navigator.getGamepads() : []) {
      if (!pad || !pad.connected) continue;
      for (const [button, control] of kPadButtons) {
        if (pad.buttons[button] && pad.buttons[button].pressed) held[control] = true;
      }
      if (pad.axes.length >= 2) {
        if (pad.axes[0] < -kStickDeadZone) held[1] = true;
        if (pad.axes[0] > kStickDeadZone) held[3] = true;
        if (pad.axes[1] < -kStickDeadZone) held[2] = true;
        if (pad.axes[1] > kStickDeadZone) held[4] = true;
      }
    }
    held.forEach((down, control) => {
      if (down === controlShown[control]) return;
      controlShown[control] = down;
      core._bt_control(page, control, down ? 1 : 0);
    });
  }

  function releaseAll() {
    keyHeld.fill(false);
    if (core) updateControls();
  }

  function runFrame() {
    updateControls();
    return core._bt_frame(page) === 1;
  }

  function frameLoop(now) {
    requestAnimationFrame(frameLoop);
    if (lastTime === null || paused || stopped || !core._bt_game(page)) {
      lastTime = now;
      behindMs = 0;
      return;
    }
    behindMs = Math.min(behindMs + (now - lastTime), kMostBehindMs);
    lastTime = now;
    let ran = false;
    while (behindMs >= kFrameMs) {
      behindMs -= kFrameMs;
      if (!runFrame()) break;
      ran = true;
    }
    if (ran) draw();
  }

  function text() { return core.UTF8ToString(core._bt_text(page)); }

  // Opens the archive's bytes as the running set; on a failure the game that ran goes on.
  function openArchive(bytes, name, seed) {
    const path = `/sets/${++archiveCount}.zip`;
    core.FS.writeFile(path, bytes);
    const ok = core.ccall('bt_open', 'number', ['number', 'string', 'string', 'number'],
                          [page, path, name, seed]) === 1;
    if (!ok) {
      core.FS.unlink(path);
      say(text());
      return false;
    }
    if (openedPath) core.FS.unlink(openedPath);
    openedPath = path;
    stopped = false;
    releaseAllControls();
    say(`${name}: ${kGames[core._bt_game(page)] === 'quenmoor' ? 'Quenmoor' : 'Dravella'} running`);
    draw();
    return true;
  }

  // A board start hands the game a clean controller; keys still down count again from
  // their next press.
  function releaseAllControls() {
    keyHeld.fill(false);
    controlShown.fill(false);
  }

  async function openFile(file) {
    if (!file) return;
    if (file.size > kLargestArchive) {
      say(`${file.name} cannot be used: it is far larger than any ROM set`);
      return;
    }
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      say(`${file.name} cannot be used: it could not be read`);
      return;
    }
    openArchive(bytes, file.name, seedFromClock());
  }

  async function openDemo(game) {
    const name = `${game}.zip`;
    try {
      const response = await fetch(name);
      if (!response.ok) throw new Error(String(response.status));
      openArchive(new Uint8Array(await response.arrayBuffer()), name, seedFromClock());
    } catch (e) {
      say(`The ${game} demo set could not be fetched`);
    }
  }

  function setPaused(on) {
    paused = on;
    $('pause').textContent = on ? 'Resume' : 'Pause';
  }

  function advanceFrame() {
    if (!paused || stopped || !core._bt_game(page)) return;
    if (runFrame()) draw();
  }

  function reset() {
    if (!core._bt_game(page)) return;
    stopped = false;
    setPaused(false);
    core._bt_reset(page, seedFromClock());
    draw();
  }

  function stop() {
    if (!core._bt_game(page) || stopped) return;
    stopped = true;
    showBox('Dravella', core.UTF8ToString(core._bt_stop(page)));
  }

  // ---- states, in IndexedDB, one for each game ----

  function stateStore(mode) {
    return new Promise((resolve, reject) => {
      const request = indexedDB.open('brimtock', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('states');
      request.onsuccess = () => resolve(request.result.transaction('states', mode).objectStore('states'));
      request.onerror = () => reject(request.error);
    });
  }

  function done(request) {
    return new Promise((resolve, reject) => {
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }

  async function saveState() {
    const game = kGames[core._bt_game(page)];
    if (!game) return;
    const size = core._bt_save_state(page);
    const at = core._bt_bytes(page, -1);
    const bytes = core.HEAPU8.slice(at, at + size);
    try {
      await done((await stateStore('readwrite')).put(bytes, game));
      say('State saved');
    } catch (e) {
      say('The state could not be saved: the browser refused to store it');
    }
  }

  async function loadState() {
    const game = kGames[core._bt_game(page)];
    if (!game) return;
    let bytes;
    try {
      bytes = await done((await stateStore('readonly')).get(game));
    } catch (e) {
      say('The saved state could not be read from the browser\'s storage');
      return;
    }
    if (!(bytes instanceof Uint8Array)) {
      say('There is no saved state of this game');
      return;
    }
    core.HEAPU8.set(bytes, core._bt_bytes(page, bytes.length));
    if (core._bt_load_state(page) !== 1) {
      say(`The saved state cannot be loaded: ${text()}`);
      return;
    }
    stopped = false;
    draw();
    say('State loaded');
  }

  // ---- keys ----

  function keyName(code) { return code.replace(/^Key/, '').replace(/^Digit/, '').replace(/^Arrow/, ''); }

  function showBindings() {
    const table = $('controls-table');
    table.textContent = '';
    kActions.forEach((action, i) => {
      const row = table.insertRow();
      row.insertCell().textContent = action.label;
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = rebinding === i ? 'press a key...' : bindings[i].map(keyName).join(', ');
      button.addEventListener('click', () => { rebinding = rebinding === i ? -1 : i; showBindings(); });
      row.insertCell().appendChild(button);
    });
  }

  function rebind(code) {
    const action = rebinding;
    if (code in kPageKeys) {
      $('controls-note').textContent = `${keyName(code)} is the page's key for ${kPageKeys[code]}`;
      return;
    }
    // A key drives one action: it leaves the one that had it.
    bindings.forEach((keys, i) => {
      if (i !== action && keys.includes(code) && keys.length > 1) bindings[i] = keys.filter((k) => k !== code);
    });
    const other = actionOf(code);
    if (other >= 0 && other !== action) {
      $('controls-note').textContent = `${keyName(code)} is the only key of ${kActions[other].label}`;
      return;
    }
    bindings[action] = [code];
    rebinding = -1;
    $('controls-note').textContent = '';
    storeBindings();
    showBindings();
  }

  function onKey(event, down) {
    if (rebinding >= 0) {
      if (down) rebind(event.code);
      event.preventDefault();
      return;
    }
    if ($('box').open || $('controls').open) return;
    const action = actionOf(event.code);
    if (action >= 0) {
      event.preventDefault();
      if (action === kStopAction) {
        if (down && !event.repeat) stop();
        return;
      }
      keyHeld[action] = down;
      if (core && page) updateControls();
      return;
    }
    if (!down || event.repeat || !(event.code in kPageKeys)) return;
    event.preventDefault();
    if (event.code === 'KeyP' || event.code === 'Pause') setPaused(!paused);
    if (event.code === 'KeyK') advanceFrame();
    if (event.code === 'F5') saveState();
    if (event.code === 'F7') loadState();
  }

  // ---- test hooks: exact runs, unpaced, for the page's own tests ----

  // Starts the open game again from a fresh machine with seed, runs frames with presses
  // ({frame, control, frames}: control held from frame for frames frames, as brimtock-run's
  // --press) applied at frame boundaries, draws the last picture. Pacing stays off.
  function testRun(seed, frames, presses) {
    setPaused(true);
    stopped = false;
    core._bt_start(page, seed);
    const down = new Array(7).fill(false);
    for (let frame = 0; frame < frames; ++frame) {
      for (let control = 0; control < 7; ++control) {
        const held = presses.some((p) => p.control === control && frame >= p.frame && frame < p.frame + p.frames);
        if (held !== down[control]) {
          down[control] = held;
          core._bt_control(page, control, held ? 1 : 0);
        }
      }
      core._bt_frame(page);
    }
    draw();
    return core._bt_frames_run(page);
  }

  // The canvas's pixels as base64 RGBA.
  function canvasPixels() {
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 8192) binary += String.fromCharCode.apply(null, data.subarray(i, i + 8192));
    return btoa(binary);
  }

  // Milliseconds of one frame over count frames unpaced: run alone, and run and drawn.
  function measureFrames(count) {
    let start = performance.now();
    for (let i = 0; i < count; ++i) core._bt_frame(page);
    const run = (performance.now() - start) / count;
    start = performance.now();
    for (let i = 0; i < count; ++i) {
      core._bt_frame(page);
      draw();
    }
    return { run, shown: (performance.now() - start) / count };
  }

  // ---- wiring ----

  function wire() {
    document.addEventListener('keydown', (e) => onKey(e, true));
    document.addEventListener('keyup', (e) => onKey(e, false));
    window.addEventListener('blur', releaseAll);
    $('demo-dravella').addEventListener('click', () => openDemo('dravella'));
    $('demo-quenmoor').addEventListener('click', () => openDemo('quenmoor'));
    $('open').addEventListener('change', (e) => { openFile(e.target.files[0]); e.target.value = ''; });
    $('pause').addEventListener('click', () => setPaused(!paused));
    $('reset').addEventListener('click', reset);
    $('save').addEventListener('click', saveState);
    $('load').addEventListener('click', loadState);
    $('scale').addEventListener('change', (e) => {
      const scale = Number(e.target.value);
      applyScale(scale);
      try { localStorage.setItem(kStorage.scale, String(scale)); } catch (err) { /* storage off */ }
    });
    $('controls-open').addEventListener('click', () => { rebinding = -1; showBindings(); $('controls').showModal(); });
    $('controls').addEventListener('close', () => { rebinding = -1; });
    $('controls-defaults').addEventListener('click', () => {
      bindings = defaultBindings();
      storeBindings();
      showBindings();
    });
    document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
    document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      document.body.classList.remove('dragging');
      const files = e.dataTransfer ? e.dataTransfer.files : null;
      if (files && files.length > 0) openFile(files[0]);
    });
  }

  async function start() {
    applyScale(loadScale());
    core = await createBrimtock();
    core.FS.mkdir('/sets');
    page = core._bt_new();
    canvas.width = core._bt_width();
    canvas.height = core._bt_height();
    applyScale(loadScale());
    picture = context.createImageData(canvas.width, canvas.height);
    wire();
    requestAnimationFrame(frameLoop);
    await openDemo('dravella');
    window.brimtockTest = {
      run: testRun,
      pixels: canvasPixels,
      measure: measureFrames,
      peek: (address) => core._bt_peek(page, address),
      framesRun: () => core._bt_frames_run(page),
      game: () => kGames[core._bt_game(page)],
      message: () => $('message').textContent,
      paused: () => paused,
      setPaused,
    };
  }

  start().catch((e) => say(`The page could not start: ${e}`));
})();
