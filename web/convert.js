// The converter page: a scene file and its map pictures, dropped or picked,
// go to the converter's worker (convert_worker.js, which holds the program
// built from web/convert_main.cpp and its own file system) and nowhere else.
// The worker gives the scene tool's info text, its .glb export and the
// viewer's pictures; this page shows them and moves the view as the scene
// tool's play does. The page itself never waits for the program.
//
// window.mode13Convert tells a test how far the page got: state is
// "loading", "ready" (waiting for a file), "working", "shown" (a file drawn)
// or "failed" (its message on the page); timings holds the milliseconds of
// the last file's steps in the worker.

const FPS = 30;                 // scene frames per second while playing
const KEY_TURN_PIXELS = 10;     // an arrow key turns as far as a drag of this many pixels
const ZOOM_STEP = 1.15;         // play's zoom factor per step
const LONGEST_MS = 120000;      // the most a file's reading, export and opening may take

const $ = (id) => document.getElementById(id);
const page = {
  state: 'loading',
  timings: {},
  worker: null,
  waiting: [],
  scene: '',
  glb: null,
  open: false,
  first: 0,
  last: 0,
  frame: 0,
  hasCamera: false,
  orbiting: false,
  playing: true,
  dirty: false,
  drawing: false,
  frameDue: 0,
  pointers: new Map(),
};
window.mode13Convert = page;

function setState(state) {
  page.state = state;
  document.body.dataset.state = state;
}

function showMessage(text, working = false) {
  const message = $('message');
  message.textContent = text;
  message.hidden = !text;
  message.classList.toggle('working', working);
}

function stem(path) {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// Sends a message to the worker; resolves with its answer (the worker
// answers every message, in order). A worker that fails, or that takes
// longer than `limit` ms over a file, is replaced by a fresh one, and the
// answer is a fault.
function ask(message, transfer = [], limit = 0) {
  return new Promise((resolve) => {
    let timer = 0;
    page.waiting.push((reply) => {
      clearTimeout(timer);
      resolve(reply);
    });
    page.worker.postMessage(message, transfer);
    if (limit) timer = setTimeout(() => replaceWorker(`stopped after ${limit / 1000} s`), limit);
  });
}

function replaceWorker(reason) {
  const waiting = page.waiting;
  page.waiting = [];
  page.worker.terminate();
  page.open = false;
  page.drawing = false;
  startWorker().catch((error) => {
    setState('failed');
    showMessage(`The converter cannot start: ${error.message || error}`);
  });
  for (const resolve of waiting) resolve({ type: 'fault', message: reason });
}

function startWorker() {
  return new Promise((resolve, reject) => {
    const worker = new Worker('convert_worker.js');
    let started = false;
    page.worker = worker;
    worker.onerror = (event) => {
      event.preventDefault();
      const reason = event.message || 'the converter stopped';
      if (!started) reject(new Error(reason));
      else if (worker === page.worker) replaceWorker(reason);
    };
    worker.onmessage = (event) => {
      if (worker !== page.worker) return;
      const reply = event.data;
      if (reply.type === 'ready') {
        started = true;
        resolve();
      } else if (!started) {
        reject(new Error(reply.message));
      } else if (page.waiting.length) {
        page.waiting.shift()(reply);
        // A program that failed in itself may not run again: a fresh one.
        if (reply.type === 'fault') replaceWorker(reply.message);
      }
    };
  });
}

// Everything a drop holds, folders walked: [{ path, file }].
async function droppedFiles(items) {
  const entries = [];
  for (const item of items) {
    const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    if (entry) entries.push(entry);
    else if (item.kind === 'file') entries.push({ file: item.getAsFile() });
  }
  const found = [];
  const walk = async (entry) => {
    if (entry.file && !entry.isFile && !entry.isDirectory) {
      found.push({ path: entry.file.name, file: entry.file });
    } else if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      found.push({ path: entry.fullPath, file });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await walk(child);
      }
    }
  };
  for (const entry of entries) await walk(entry);
  return found;
}

// Takes a new set of files: the worker keeps them and opens the first
// scene file among them.
async function takeFiles(list) {
  if (!page.worker || page.state === 'working') return;
  setState('working');
  showMessage(`Reading ${list.length} file${list.length === 1 ? '' : 's'}…`, true);
  closeScene();
  const files = [];
  for (const { path, file } of list) files.push({ path, bytes: new Uint8Array(await file.arrayBuffer()) });
  const reply = await ask({ type: 'files', files }, files.map((f) => f.bytes.buffer), LONGEST_MS);
  if (reply.type === 'failed') {
    setState('failed');
    showMessage(reply.fileCount ? 'None of these files is a .3ds or .scb scene file.' : 'No files came.');
    return;
  }
  showScene(reply);
}

async function chooseScene(scene) {
  if (page.state === 'working') return;
  setState('working');
  closeScene();
  showScene(await ask({ type: 'open', scene }, [], LONGEST_MS));
}

function closeScene() {
  page.open = false;
  page.glb = null;
  $('view').hidden = true;
  $('about').hidden = true;
}

// Shows what the worker made of a scene file: a failure as the scene
// tool's message, else its info, notes, and the viewer.
function showScene(reply) {
  if (reply.type === 'fault') {
    setState('failed');
    showMessage(`The converter failed: ${reply.message}`);
    return;
  }
  page.timings = reply.timings;
  page.scene = reply.scene;
  const choice = $('choice');
  if (choice.options.length !== reply.scenes.length ||
      [...choice.options].some((option, i) => option.value !== reply.scenes[i])) {
    choice.replaceChildren(...reply.scenes.map((path) => new Option(path, path)));
  }
  choice.value = reply.scene;
  $('choice-box').hidden = reply.scenes.length < 2;
  if (reply.infoCode !== 0) {
    setState('failed');
    showMessage(reply.infoErrors.join('\n') || `mode13-scene: ${reply.scene}: cannot be read`);
    return;
  }
  $('info').textContent = reply.info.join('\n');
  $('notes').textContent = reply.notes.join('\n');
  $('notes').hidden = reply.notes.length === 0;
  $('about').hidden = false;
  page.glb = reply.glb;
  const exportMessage = $('export-message');
  exportMessage.textContent = reply.exportCode === 0 ? '' : reply.exportErrors.join('\n');
  exportMessage.hidden = reply.exportCode === 0;
  $('download').disabled = !page.glb;
  if (reply.openError) {
    setState('failed');
    showMessage(`mode13-scene: ${reply.openError}`);
    return;
  }
  showMessage('');
  page.open = true;
  page.first = reply.first;
  page.last = reply.last;
  page.frame = page.first;
  page.hasCamera = reply.hasCamera;
  page.playing = page.last > page.first;
  page.frameDue = performance.now() + 1000 / FPS;
  const slider = $('frame');
  slider.min = page.first;
  slider.max = page.last;
  slider.value = page.frame;
  $('home').textContent = page.hasCamera ? "File's camera" : 'Framing view';
  $('view').hidden = false;
  changed();
  draw().then(() => setState('shown'));
}

// Asks the worker for the current frame's picture and shows it; one
// request at a time, the latest state each time.
async function draw() {
  page.dirty = false;
  if (!page.open) return;
  page.drawing = true;
  const reply = await ask({ type: 'draw', frame: page.frame });
  page.drawing = false;
  if (!page.open || !reply.pixels) return;
  page.orbiting = reply.orbiting;
  const pixels = new Uint8ClampedArray(reply.pixels.buffer);
  $('picture').getContext('2d').putImageData(new ImageData(pixels, 320, 200), 0, 0);
  $('frame').value = reply.frame;
  let text = `frame ${reply.frame} of ${page.first}..${page.last}`;
  if (!page.playing) text += ' (paused)';
  if (page.orbiting && page.hasCamera) text += ' (orbit)';
  $('frame-text').textContent = text;
  $('play').textContent = page.playing ? 'Pause' : 'Play';
}

function tick(now) {
  if (page.open && page.playing && now >= page.frameDue) {
    page.frame = page.frame >= page.last ? page.first : page.frame + 1;
    page.frameDue = Math.max(page.frameDue + 1000 / FPS, now);
    page.dirty = true;
  }
  if (page.dirty && !page.drawing) draw();
  requestAnimationFrame(tick);
}

function changed() { page.dirty = true; }

// A move of the view; the picture follows.
function move(message) {
  if (!page.open) return;
  ask(message);
  changed();
}

function setPlaying(playing) {
  page.playing = playing && page.last > page.first;
  page.frameDue = performance.now() + 1000 / FPS;
  changed();
}

function stepFrame(by) {
  const span = page.last - page.first + 1;
  page.frame = page.first + (((page.frame - page.first + by) % span) + span) % span;
  setPlaying(false);
}

function download() {
  if (!page.glb) return;
  const url = URL.createObjectURL(new Blob([page.glb], { type: 'model/gltf-binary' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = `${stem(page.scene) || 'scene'}.glb`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function hookControls() {
  const drop = $('drop');
  for (const name of ['dragenter', 'dragover']) {
    document.addEventListener(name, (event) => {
      event.preventDefault();
      drop.classList.add('over');
    });
  }
  document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) drop.classList.remove('over');
  });
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    takeFiles(await droppedFiles([...event.dataTransfer.items]));
  });
  $('files').addEventListener('change', (event) => {
    takeFiles([...event.target.files].map((file) => ({ path: file.name, file })));
    event.target.value = '';
  });
  $('folder').addEventListener('change', (event) => {
    takeFiles([...event.target.files].map((file) => ({ path: file.webkitRelativePath || file.name, file })));
    event.target.value = '';
  });
  $('choice').addEventListener('change', (event) => chooseScene(event.target.value));
  $('play').addEventListener('click', () => setPlaying(!page.playing));
  $('frame').addEventListener('input', (event) => {
    page.frame = Number(event.target.value);
    setPlaying(false);
  });
  $('home').addEventListener('click', () => move({ type: 'home' }));
  $('download').addEventListener('click', download);

  // Orbit by dragging with one pointer, zoom by pinching with two.
  const picture = $('picture');
  const pointers = page.pointers;
  const spread = () => {
    const [a, b] = [...pointers.values()];
    return Math.hypot(a.x - b.x, a.y - b.y);
  };
  picture.addEventListener('pointerdown', (event) => {
    picture.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    picture.focus();
  });
  picture.addEventListener('pointermove', (event) => {
    const last = pointers.get(event.pointerId);
    if (!last || !page.open) return;
    if (pointers.size === 1) {
      move({ type: 'drag', dx: event.clientX - last.x, dy: event.clientY - last.y });
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    } else if (pointers.size === 2) {
      const before = spread();
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
      const after = spread();
      if (before > 0 && after > 0) move({ type: 'zoom', steps: Math.log(after / before) / Math.log(ZOOM_STEP) });
    }
  });
  const release = (event) => pointers.delete(event.pointerId);
  picture.addEventListener('pointerup', release);
  picture.addEventListener('pointercancel', release);
  picture.addEventListener('wheel', (event) => {
    event.preventDefault();
    if (!page.open) return;
    const per = event.deltaMode === 0 ? 100 : event.deltaMode === 1 ? 3 : 1;
    move({ type: 'zoom', steps: -event.deltaY / per });
  }, { passive: false });
  picture.addEventListener('keydown', (event) => {
    if (!page.open) return;
    const turn = (x, y) => move({ type: 'drag', dx: x * KEY_TURN_PIXELS, dy: y * KEY_TURN_PIXELS });
    switch (event.key) {
      case ' ': setPlaying(!page.playing); break;
      case 'ArrowLeft': if (event.shiftKey) turn(1, 0); else stepFrame(-1); break;
      case 'ArrowRight': if (event.shiftKey) turn(-1, 0); else stepFrame(1); break;
      case 'ArrowUp': turn(0, 1); break;
      case 'ArrowDown': turn(0, -1); break;
      case '+': case '=': move({ type: 'zoom', steps: 1 }); break;
      case '-': move({ type: 'zoom', steps: -1 }); break;
      case 'Home': move({ type: 'home' }); break;
      default: return;
    }
    event.preventDefault();
  });
}

async function start() {
  hookControls();
  try {
    await startWorker();
  } catch (error) {
    setState('failed');
    showMessage(`The converter cannot start: ${error.message || error}`);
    return;
  }
  setState('ready');
  requestAnimationFrame(tick);
}

start();
