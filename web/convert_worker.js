// The converter page's worker: it holds the converter program (converter.js,
// built from web/convert_main.cpp) and its file system, so that reading,
// exporting and drawing a scene never hold up the page. Nothing here goes to
// the network: the files come from the page and the results go back to it.
//
// Messages from the page, each answered with one message:
//   { type: 'files', files: [{ path, bytes }] }   -> 'opened' (or 'failed')
//       the files replace the last ones (under INPUT, folders kept); the
//       first scene file among them is opened
//   { type: 'open', scene }                       -> 'opened'
//   { type: 'draw', frame }                       -> 'picture'
//   { type: 'drag', dx, dy } | { type: 'zoom', steps } | { type: 'home' }
//                                                 -> 'moved'
// A fault of the worker itself is answered with { type: 'fault', message }.
'use strict';

const INPUT = '/input';
const OUTPUT = '/output';
const SCENE_EXTENSIONS = ['.3ds', '.scb'];
// Pictures the browser decodes for the program (the others it reads itself).
const PICTURE_SIGNATURES = [
  [0x89, 0x50, 0x4e, 0x47],  // PNG
  [0xff, 0xd8, 0xff],        // JPEG
  [0x47, 0x49, 0x46, 0x38],  // GIF
];

importScripts('converter.js');

let program = null;
let sink = { out: [], err: [] };
let open = false;
let scenes = [];
const ready = createConvert({
  print: (text) => sink.out.push(text),
  printErr: (text) => sink.err.push(text),
}).then((instance) => { program = instance; });

function isScene(path) { return SCENE_EXTENSIONS.some((e) => path.toLowerCase().endsWith(e)); }
function baseName(path) { return path.slice(path.lastIndexOf('/') + 1); }
function stem(path) {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// A path from the page as the folders and name under INPUT: no empty, "."
// or ".." parts, so that nothing lands outside it.
function cleanPath(path) {
  return path.split('/').filter((part) => part && part !== '.' && part !== '..').join('/');
}

// The arguments as C strings for the call's length.
function withStrings(args, body) {
  const pointers = args.map((arg) => {
    if (typeof arg !== 'string') return arg;
    const size = program.lengthBytesUTF8(arg) + 1;
    const at = program._malloc(size);
    program.stringToUTF8(arg, at, size);
    return at;
  });
  try {
    return body(pointers);
  } finally {
    pointers.forEach((at, i) => { if (typeof args[i] === 'string') program._free(at); });
  }
}

// Calls a program function; what it prints is in `sink` afterwards.
function call(name, ...args) {
  sink = { out: [], err: [] };
  return withStrings(args, (pointers) => program[`_${name}`](...pointers));
}

function removeTree(path) {
  const FS = program.FS;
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
  const fine = gl.getError() === gl.NO_ERROR;
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  return fine ? rgba : null;
}

// Hands the program every PNG, JPEG and GIF among the files, decoded by the
// browser (its map decoders take them that way).
async function decodePictures(files) {
  program._map_web_clear();
  for (const { bytes } of files) {
    if (!PICTURE_SIGNATURES.some((s) => startsWith(bytes, s))) continue;
    const at = program._malloc(Math.max(bytes.length, 1));
    program.HEAPU8.set(bytes, at);
    try {
      const picture = await decodePicture(bytes);
      const pixels = program._malloc(picture.rgba.length);
      program.HEAPU8.set(picture.rgba, pixels);
      program._map_web_add_decoded(at, bytes.length, picture.width, picture.height, pixels);
      program._free(pixels);
    } catch (error) {
      withStrings([`the browser cannot decode it (${error.message || error})`],
                  ([text]) => program._map_web_add_failed(at, bytes.length, text));
    }
    program._free(at);
  }
}

function closeScene() {
  if (open) call('convert_close');
  open = false;
}

async function takeFiles(list) {
  const started = performance.now();
  closeScene();
  const FS = program.FS;
  FS.chdir('/');
  removeTree(INPUT);
  FS.mkdir(INPUT);
  const files = [];
  for (const { path, bytes } of list) {
    const clean = cleanPath(path);
    if (!clean) continue;
    const folder = clean.includes('/') ? clean.slice(0, clean.lastIndexOf('/')) : '';
    if (folder) FS.mkdirTree(`${INPUT}/${folder}`);
    FS.writeFile(`${INPUT}/${clean}`, bytes);
    files.push({ path: clean, bytes });
  }
  const written = performance.now();
  await decodePictures(files);
  const decoded = performance.now();
  scenes = files.map((f) => f.path).filter(isScene).sort();
  if (scenes.length === 0) {
    return { type: 'failed', fileCount: files.length };
  }
  const opened = openScene(scenes[0]);
  opened.timings.write = written - started;
  opened.timings.decode = decoded - written;
  return opened;
}

// The scene tool's info, export and viewer on one file, in that order: the
// engine holds one scene at a time, and the viewer keeps it open.
function openScene(path) {
  closeScene();
  const FS = program.FS;
  FS.chdir(INPUT);
  const timings = {};
  let at = performance.now();
  const step = (name) => {
    const now = performance.now();
    timings[name] = now - at;
    at = now;
  };
  const result = { type: 'opened', scenes, scene: path, timings };

  result.infoCode = call('convert_info', path);
  result.info = sink.out;
  result.infoErrors = sink.err;
  step('info');
  if (result.infoCode !== 0) return result;

  removeTree(OUTPUT);
  FS.mkdir(OUTPUT);
  const out = `${OUTPUT}/${stem(path) || 'scene'}.glb`;
  result.exportCode = call('convert_export', path, out);
  result.exportErrors = sink.err;
  result.glb = null;
  if (result.exportCode === 0) {
    result.glb = FS.readFile(out);
    FS.unlink(out);
  }
  step('export');

  result.openError = program.UTF8ToString(call('convert_open', path));
  result.notes = sink.err;
  step('open');
  if (!result.openError) {
    open = true;
    result.first = call('convert_first_frame');
    result.last = call('convert_last_frame');
    result.hasCamera = call('convert_has_file_camera') !== 0;
  }
  return result;
}

function picture(frame) {
  const at = open ? call('convert_draw', frame) : 0;
  if (!at) return { type: 'picture', frame, pixels: null };
  const pixels = program.HEAPU8.slice(at, at + 320 * 200 * 4);
  return { type: 'picture', frame, pixels, orbiting: call('convert_orbiting') !== 0 };
}

async function answer(message) {
  await ready;
  switch (message.type) {
    case 'files': return takeFiles(message.files);
    case 'open': return openScene(message.scene);
    case 'draw': return picture(message.frame);
    case 'drag': if (open) call('convert_drag', message.dx, message.dy); return { type: 'moved' };
    case 'zoom': if (open) call('convert_zoom', message.steps); return { type: 'moved' };
    case 'home': if (open) call('convert_home'); return { type: 'moved' };
    default: throw new Error(`unknown message ${message.type}`);
  }
}

// One message at a time, in order.
let queue = Promise.resolve();
self.onmessage = (event) => {
  queue = queue.then(async () => {
    let reply;
    try {
      reply = await answer(event.data);
    } catch (error) {
      const code = error && error.errno !== undefined ? ` (errno ${error.errno})` : '';
      reply = { type: 'fault', message: `${(error && error.message) || error}${code}` };
    }
    const transfer = [];
    if (reply.glb) transfer.push(reply.glb.buffer);
    if (reply.pixels) transfer.push(reply.pixels.buffer);
    self.postMessage(reply, transfer);
  });
};
ready.then(() => self.postMessage({ type: 'ready' }),
           (error) => self.postMessage({ type: 'fault', message: `${error.message || error}` }));
