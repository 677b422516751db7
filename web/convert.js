// The converter page: a scene file and its map pictures, dropped or picked,
// go into the converter program's own file system (converter.js, built from
// web/convert_main.cpp) and nowhere else. The program gives the scene tool's
// info text, its .glb export and the viewer's pictures; this page shows them
// and moves the view as the scene tool's play does.
//
// window.mode13Convert tells a test how far the page got: state is
// "loading", "ready" (waiting for a file), "working", "shown" (a file drawn)
// or "failed" (its message on the page); timings holds the milliseconds of
// the last file's steps.

const FPS = 30;                 // scene frames per second while playing
const KEY_TURN_PIXELS = 10;     // an arrow key turns as far as a drag of this many pixels
const INPUT = '/input';         // where the page's files go
const OUTPUT = '/output';
const SCENE_EXTENSIONS = ['.3ds', '.scb'];
// Pictures the browser decodes for the program (the others it reads itself).
const PICTURE_SIGNATURES = [
  [0x89, 0x50, 0x4e, 0x47],  // PNG
  [0xff, 0xd8, 0xff],        // JPEG
  [0x47, 0x49, 0x46, 0x38],  // GIF
];

const $ = (id) => document.getElementById(id);
const page = {
  state: 'loading',
  timings: {},
  program: null,
  sink: { out: [], err: [] },
  scenes: [],
  scene: '',
  glb: null,
  open: false,
  first: 0,
  last: 0,
  frame: 0,
  playing: true,
  dirty: false,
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

function lower(text) { return text.toLowerCase(); }
function isScene(path) { return SCENE_EXTENSIONS.some((e) => lower(path).endsWith(e)); }
function baseName(path) { return path.slice(path.lastIndexOf('/') + 1); }
function stem(path) {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// A path from the browser as the folders and name under INPUT: no empty,
// "." or ".." parts, so that nothing lands outside it.
function cleanPath(path) {
  return path.split('/').filter((part) => part && part !== '.' && part !== '..').join('/');
}

async function loadProgram() {
  await new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = 'converter.js';
    script.onload = resolve;
    script.onerror = () => reject(new Error('converter.js cannot be loaded'));
    document.head.append(script);
  });
  page.program = await createConvert({
    print: (text) => page.sink.out.push(text),
    printErr: (text) => page.sink.err.push(text),
  });
}

// Calls a program function with string arguments (passed as C strings).
function call(name, ...args) {
  const p = page.program;
  const pointers = args.map((arg) => {
    if (typeof arg !== 'string') return arg;
    const size = p.lengthBytesUTF8(arg) + 1;
    const at = p._malloc(size);
    p.stringToUTF8(arg, at, size);
    return at;
  });
  page.sink = { out: [], err: [] };
  try {
    return p[`_${name}`](...pointers);
  } finally {
    pointers.forEach((at, i) => { if (typeof args[i] === 'string') p._free(at); });
  }
}

function removeTree(path) {
  const FS = page.program.FS;
  let stat;
  try { stat = FS.stat(path); } catch { return; }
  if (FS.isDir(stat.mode)) {
    for (const name of FS.readdir(path)) {
      if (name !== '.' && name !== '..') removeTree(`${path}/${name}`);
    }
    FS.rmdir(path);
  } else {
    FS.unlink(path);
  }
}

function startsWith(bytes, signature) {
  return bytes.length >= signature.length && signature.every((b, i) => bytes[i] === b);
}

// A picture as straight (not premultiplied) RGBA, row 0 at the top, decoded
// by the browser without colour management. A 2D canvas keeps its pixels
// premultiplied, which changes the colour of pixels that are partly
// transparent; WebGL reads those exactly where the browser has it.
async function decodePicture(bytes) {
  const bitmap = await createImageBitmap(new Blob([bytes]),
    { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  try {
    const { width, height } = bitmap;
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    let rgba = context.getImageData(0, 0, width, height).data;
    let partly = false;
    for (let i = 3; i < rgba.length && !partly; i += 4) partly = rgba[i] !== 0 && rgba[i] !== 255;
    if (partly) rgba = readThroughWebGL(bitmap) || rgba;
    return { width, height, rgba };
  } finally {
    bitmap.close();
  }
}

function readThroughWebGL(bitmap) {
  const gl = new OffscreenCanvas(1, 1).getContext('webgl2');
  if (!gl || bitmap.width > gl.getParameter(gl.MAX_TEXTURE_SIZE) ||
      bitmap.height > gl.getParameter(gl.MAX_TEXTURE_SIZE)) return null;
  const texture = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
  const framebuffer = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
  if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) return null;
  const rgba = new Uint8ClampedArray(bitmap.width * bitmap.height * 4);
  gl.readPixels(0, 0, bitmap.width, bitmap.height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  return gl.getError() === gl.NO_ERROR ? rgba : null;
}

// Hands the program every PNG, JPEG and GIF among the files, decoded by the
// browser, where its build takes pictures that way.
async function decodePictures(files) {
  const p = page.program;
  if (!p._map_web_add_decoded) return;
  p._map_web_clear();
  for (const { bytes } of files) {
    if (!PICTURE_SIGNATURES.some((s) => startsWith(bytes, s))) continue;
    const at = p._malloc(Math.max(bytes.length, 1));
    p.HEAPU8.set(bytes, at);
    try {
      const picture = await decodePicture(bytes);
      const pixels = p._malloc(picture.rgba.length);
      p.HEAPU8.set(picture.rgba, pixels);
      p._map_web_add_decoded(at, bytes.length, picture.width, picture.height, pixels);
      p._free(pixels);
    } catch (error) {
      const text = `the browser cannot decode it (${error.message || error})`;
      const size = p.lengthBytesUTF8(text) + 1;
      const textAt = p._malloc(size);
      p.stringToUTF8(text, textAt, size);
      p._map_web_add_failed(at, bytes.length, textAt);
      p._free(textAt);
    }
    p._free(at);
  }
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

// Takes a new set of files: writes them under INPUT and opens the first
// scene file among them. A fault of the page itself is shown, not kept in
// the console.
async function takeFiles(list) {
  if (!page.program) return;
  try {
    await takeFilesNow(list);
  } catch (error) {
    setState('failed');
    const code = error.errno !== undefined ? ` (errno ${error.errno})` : '';
    showMessage(`The page could not take these files: ${error.message || error}${code}`);
    console.log(error.stack);
  }
}

async function takeFilesNow(list) {
  setState('working');
  const started = performance.now();
  showMessage(`Reading ${list.length} file${list.length === 1 ? '' : 's'}…`, true);
  closeScene();
  const FS = page.program.FS;
  removeTree(INPUT);
  FS.mkdir(INPUT);
  const files = [];
  for (const { path, file } of list) {
    const clean = cleanPath(path);
    if (!clean) continue;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const folder = clean.includes('/') ? clean.slice(0, clean.lastIndexOf('/')) : '';
    if (folder) FS.mkdirTree(`${INPUT}/${folder}`);
    FS.writeFile(`${INPUT}/${clean}`, bytes);
    files.push({ path: clean, bytes });
  }
  const read = performance.now();
  await decodePictures(files);
  const decoded = performance.now();
  page.scenes = files.map((f) => f.path).filter(isScene).sort();
  const choice = $('choice');
  choice.replaceChildren(...page.scenes.map((path) => new Option(path, path)));
  $('choice-box').hidden = page.scenes.length < 2;
  if (page.scenes.length === 0) {
    setState('failed');
    showMessage(files.length ? 'None of these files is a .3ds or .scb scene file.' : 'No files came.');
    return;
  }
  openScene(page.scenes[0]);
  page.timings.read = read - started;
  page.timings.decode = decoded - read;
  page.timings.total = performance.now() - started;
}

function closeScene() {
  if (page.open) call('convert_close');
  page.open = false;
  page.glb = null;
  $('view').hidden = true;
  $('about').hidden = true;
}

// The scene tool's info, export and viewer on one file, in that order: the
// engine holds one scene at a time, and the viewer keeps it open.
function openScene(path) {
  closeScene();
  setState('working');
  page.scene = path;
  const FS = page.program.FS;
  FS.chdir(INPUT);
  const timings = {};
  let at = performance.now();
  const step = (name) => {
    const now = performance.now();
    timings[name] = now - at;
    at = now;
  };

  const infoCode = call('convert_info', path);
  const infoLines = page.sink.out;
  const infoErrors = page.sink.err;
  step('info');
  if (infoCode !== 0) {
    page.timings = timings;
    setState('failed');
    showMessage(infoErrors.join('\n') || `mode13-scene: ${path}: cannot be read`);
    return;
  }

  removeTree(OUTPUT);
  FS.mkdir(OUTPUT);
  const out = `${OUTPUT}/${stem(path) || 'scene'}.glb`;
  const exportCode = call('convert_export', path, out);
  const exportErrors = page.sink.err;
  if (exportCode === 0) {
    page.glb = FS.readFile(out);
    FS.unlink(out);
  }
  step('export');

  const openError = page.program.UTF8ToString(call('convert_open', path));
  const notes = page.sink.err;
  step('open');
  page.timings = timings;

  $('info').textContent = infoLines.join('\n');
  $('notes').textContent = notes.join('\n');
  $('notes').hidden = notes.length === 0;
  $('about').hidden = false;
  const exportMessage = $('export-message');
  exportMessage.textContent = exportCode === 0 ? '' : exportErrors.join('\n');
  exportMessage.hidden = exportCode === 0;
  $('download').disabled = exportCode !== 0;
  if (openError) {
    setState('failed');
    showMessage(`mode13-scene: ${openError}`);
    return;
  }
  showMessage('');
  page.open = true;
  page.first = call('convert_first_frame');
  page.last = call('convert_last_frame');
  page.frame = page.first;
  page.playing = page.last > page.first;
  page.frameDue = performance.now() + 1000 / FPS;
  const slider = $('frame');
  slider.min = page.first;
  slider.max = page.last;
  slider.value = page.frame;
  $('home').textContent = call('convert_has_file_camera') ? "File's camera" : 'Framing view';
  $('view').hidden = false;
  draw();
  setState('shown');
}

function draw() {
  page.dirty = false;
  if (!page.open) return;
  const p = page.program;
  const at = call('convert_draw', page.frame);
  if (!at) return;
  const pixels = new Uint8ClampedArray(p.HEAPU8.buffer, at, 320 * 200 * 4).slice();
  $('picture').getContext('2d').putImageData(new ImageData(pixels, 320, 200), 0, 0);
  $('frame').value = page.frame;
  let text = `frame ${page.frame} of ${page.first}..${page.last}`;
  if (!page.playing) text += ' (paused)';
  if (call('convert_orbiting') && call('convert_has_file_camera')) text += ' (orbit)';
  $('frame-text').textContent = text;
  $('play').textContent = page.playing ? 'Pause' : 'Play';
}

function tick(now) {
  if (page.open && page.playing && now >= page.frameDue) {
    page.frame = page.frame >= page.last ? page.first : page.frame + 1;
    page.frameDue = Math.max(page.frameDue + 1000 / FPS, now);
    page.dirty = true;
  }
  if (page.dirty) draw();
  requestAnimationFrame(tick);
}

function changed() { page.dirty = true; }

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
  $('choice').addEventListener('change', (event) => openScene(event.target.value));
  $('play').addEventListener('click', () => setPlaying(!page.playing));
  $('frame').addEventListener('input', (event) => {
    page.frame = Number(event.target.value);
    setPlaying(false);
  });
  $('home').addEventListener('click', () => {
    call('convert_home');
    changed();
  });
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
      call('convert_drag', event.clientX - last.x, event.clientY - last.y);
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    } else if (pointers.size === 2) {
      const before = spread();
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
      const after = spread();
      if (before > 0 && after > 0) call('convert_zoom', Math.log(after / before) / Math.log(1.15));
    }
    changed();
  });
  const release = (event) => pointers.delete(event.pointerId);
  picture.addEventListener('pointerup', release);
  picture.addEventListener('pointercancel', release);
  picture.addEventListener('wheel', (event) => {
    event.preventDefault();
    if (!page.open) return;
    const per = event.deltaMode === 0 ? 100 : event.deltaMode === 1 ? 3 : 1;
    call('convert_zoom', -event.deltaY / per);
    changed();
  }, { passive: false });
  picture.addEventListener('keydown', (event) => {
    if (!page.open) return;
    const turn = (x, y) => { call('convert_drag', x * KEY_TURN_PIXELS, y * KEY_TURN_PIXELS); changed(); };
    switch (event.key) {
      case ' ': setPlaying(!page.playing); break;
      case 'ArrowLeft': if (event.shiftKey) turn(1, 0); else stepFrame(-1); break;
      case 'ArrowRight': if (event.shiftKey) turn(-1, 0); else stepFrame(1); break;
      case 'ArrowUp': turn(0, 1); break;
      case 'ArrowDown': turn(0, -1); break;
      case '+': case '=': call('convert_zoom', 1); changed(); break;
      case '-': call('convert_zoom', -1); changed(); break;
      case 'Home': call('convert_home'); changed(); break;
      default: return;
    }
    event.preventDefault();
  });
}

async function start() {
  hookControls();
  try {
    await loadProgram();
  } catch (error) {
    setState('failed');
    showMessage(`The converter cannot start: ${error.message || error}`);
    return;
  }
  setState('ready');
  requestAnimationFrame(tick);
}

start();
