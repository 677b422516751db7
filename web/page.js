// The page around the show: fetches the content pack into the program's file
// system, checks it, shows the poster (the show's logo and "click to start",
// or "tap to start" on a touch screen), sets up the music player, and starts
// the program on the click, the tap, or Enter or Space on the start button.
// The canvas keeps its 320x200 pixels and is scaled here to the largest 4:3
// area that the page has room for (see fitCanvas).
//
// Without a keyboard: a tap (or click) on the picture brings up the controls
// for a few seconds: "Skip part" (Escape in a part of pictures: that part
// ends), "End show" (Escape in a 3D frame: the show ends) and "Fullscreen"
// (F11). The tap that brings them up does nothing else.
//
//   index.html                      the show
//   index.html?check                the check run: no poster, click or music;
//                                   at its end document.title is
//                                   "mode13 check done" and <pre id="check">
//                                   holds the hash lines and the summary
//   index.html?check&escape-at=S    the same with Escape down from show time S
//
// window.mode13 offers musicLevel() (the RMS of the music now playing, from an
// AnalyserNode), audioState() (the audio context's state, "none" without one),
// screenCopies() (the show's frames so far) and state ("loading", "poster",
// "running", "ended", "failed").

const params = new URLSearchParams(location.search);
const checkMode = params.has('check');
const stage = document.getElementById('stage');
const canvas = document.getElementById('screen');
const notice = document.getElementById('notice');
const startButton = document.getElementById('start');
const controls = document.getElementById('controls');
const convertLink = document.getElementById('convert');

const page = {
  state: 'loading',
  musicLevel: () => 0,
  audioState: () => 'none',
  screenCopies: () => 0,
};
window.mode13 = page;

function say(text, isError) {
  notice.textContent = text;
  notice.className = isError ? 'error' : '';
  notice.hidden = !text;
}

// The 320x240 picture (the screen at 4:3) fills the largest 4:3 area that
// fits the stage. It is drawn at a whole number of device pixels per screen
// column (320N x 240N device pixels) where that fills at least 80% of the
// area that fits; otherwise at the size that fits, nearest-neighbour.
const CRISP_SHARE = 0.8;
function fitCanvas() {
  const ratio = window.devicePixelRatio || 1;
  const fitWidth = Math.min(stage.clientWidth, (stage.clientHeight * 4) / 3) * ratio;  // device pixels
  const factor = Math.floor(fitWidth / 320);
  const crisp = factor >= 1 && ((320 * factor) / fitWidth) ** 2 >= CRISP_SHARE;
  // Whole device pixels either way, so that the edges fall on them.
  const width = crisp ? 320 * factor : Math.floor(fitWidth);
  const height = crisp ? 240 * factor : Math.floor((fitWidth * 3) / 4);
  canvas.style.width = `${width / ratio}px`;
  canvas.style.height = `${height / ratio}px`;
  canvas.dataset.fit = crisp ? `crisp ${factor}` : 'fitted';
  // The poster's button and link sit beside the picture where there is room.
  stage.style.setProperty('--picture-height', `${height / ratio}px`);
  // Without room below the picture, the link goes into the bar beside it.
  const below = (stage.clientHeight - height / ratio) / 2;
  const beside = (stage.clientWidth - width / ratio) / 2;
  convertLink.style.maxWidth = below >= 60 ? '' : `${Math.max(96, beside - 44)}px`;
}
window.addEventListener('resize', fitCanvas);
window.addEventListener('orientationchange', fitCanvas);
if (window.visualViewport) window.visualViewport.addEventListener('resize', fitCanvas);
document.addEventListener('fullscreenchange', fitCanvas);
// A change of the device pixel ratio (the page zoomed, the window moved to
// another screen) fires no resize everywhere.
function watchPixelRatio() {
  matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener('change', () => {
    fitCanvas();
    watchPixelRatio();
  }, { once: true });
}
watchPixelRatio();
fitCanvas();

// A touch screen is tapped, anything else clicked.
function touchScreen() {
  return navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;
}

// The content pack: data/files.txt names its files. A file that cannot be
// fetched is left out, and the program's own check names it.
async function fetchData() {
  const listing = await fetch('data/files.txt');
  if (!listing.ok) return [];
  const names = (await listing.text()).split('\n').filter((name) => /^[A-Za-z0-9._-]+$/.test(name));
  return Promise.all(names.map(async (name) => {
    try {
      const response = await fetch(`data/${name}`);
      if (!response.ok) return null;
      return { name, bytes: new Uint8Array(await response.arrayBuffer()) };
    } catch (error) {
      return null;
    }
  }));
}

// The program, started later by callMain.
function loadProgram(module) {
  return new Promise((resolve, reject) => {
    module.onRuntimeInitialized = resolve;
    window.Module = module;
    const script = document.createElement('script');
    script.src = 'mode13.js';
    script.onerror = () => reject(new Error('mode13.js cannot be loaded'));
    document.body.appendChild(script);
  });
}

// Draws a 320x200 picture file (778-byte head: 10 bytes, then 256 colours of
// 6-bit red, green, blue; then one palette index per pixel) onto the canvas.
function drawPicture(bytes) {
  if (!bytes || bytes.length < 778 + 64000) return;
  const context = canvas.getContext('2d');
  const image = context.createImageData(320, 200);
  for (let i = 0; i < 64000; ++i) {
    const colour = 10 + 3 * bytes[778 + i];
    for (let c = 0; c < 3; ++c) {
      const v = bytes[colour + c] & 63;
      image.data[4 * i + c] = (v << 2) | (v >> 4);
    }
    image.data[4 * i + 3] = 255;
  }
  context.putImageData(image, 0, 0);
}

// The music: chiptune3 plays the module in an AudioWorklet. The context is
// made at once (suspended until the click) so that the worklet loads while
// the poster shows; the player's output goes through an AnalyserNode.
function makeMusic() {
  const music = {
    context: null,
    player: null,
    ready: false,
    failed: false,
    pending: null,
    available() { return !this.failed && this.context !== null; },
    start(buffer, gain) {
      if (!this.available()) return;
      this.pending = { buffer, gain };
      if (this.ready) this.playPending();
    },
    playPending() {
      if (!this.pending) return;
      this.player.setVol(this.pending.gain);
      this.player.play(this.pending.buffer);
      this.pending = null;
    },
    stop() {
      this.pending = null;
      if (this.player && this.ready) this.player.stop();
      if (this.context) this.context.suspend().catch(() => {});
    },
    fail(reason) {
      if (this.failed) return;
      this.failed = true;
      this.pending = null;
      console.log(`mode13: no sound (${reason}); playing in silence`);
    },
  };
  try {
    music.context = new AudioContext();
  } catch (error) {
    music.fail(`the browser cannot make an audio context: ${error.message || error}`);
    return music;
  }
  page.audioState = () => music.context.state;
  const analyser = music.context.createAnalyser();
  analyser.fftSize = 2048;
  analyser.connect(music.context.destination);
  const samples = new Float32Array(analyser.fftSize);
  page.musicLevel = () => {
    analyser.getFloatTimeDomainData(samples);
    let sum = 0;
    for (const s of samples) sum += s * s;
    return Math.sqrt(sum / samples.length);
  };
  import('./chiptune3/chiptune3.js').then(({ ChiptuneJsPlayer }) => {
    // Repeating forever, linear interpolation: as the desktop's player.
    const player = new ChiptuneJsPlayer({ context: music.context, repeatCount: -1, interpolationFilter: 2 });
    music.player = player;
    player.onInitialized(() => {
      player.gain.connect(analyser);
      music.ready = true;
      if (!music.failed) music.playPending();
    });
    player.onError((error) => music.fail(`the player reports ${error && error.type}`));
  }).catch((error) => music.fail(`the player cannot be loaded: ${error.message || error}`));
  return music;
}

let screenCopies = 0;
page.screenCopies = () => screenCopies;

function ended(code) {
  page.state = code === 0 ? 'ended' : 'failed';
  if (page.hideControls) page.hideControls();
  if (checkMode) return;
  if (code === 0) {
    say('The show has ended. Reload the page to watch it again.', false);
    convertLink.hidden = false;
  }
}

async function main() {
  const module = {
    canvas,
    print: (line) => console.log(line),
    printErr: (line) => console.error(line),
    mode13Ended: ended,
    // Each screen copy of the show, from the program (platform_web.cpp).
    mode13Copy: (count) => { screenCopies = count; },
    // A browser without WebAssembly, or a program that fails: said on the page.
    onAbort: (what) => {
      page.state = 'failed';
      say(`mode13: the program stopped (${what})`, true);
    },
    mode13CheckDone: (text) => {
      const pre = document.getElementById('check');
      pre.textContent = `${text}\n`;
      pre.hidden = false;
      document.title = 'mode13 check done';
    },
  };
  const music = checkMode ? null : makeMusic();
  module.mode13Music = music;

  let files;
  try {
    [files] = await Promise.all([fetchData(), loadProgram(module)]);
  } catch (error) {
    page.state = 'failed';
    say(`mode13: ${error.message || error}`, true);
    return;
  }
  module.FS.mkdir('/data');
  for (const file of files) {
    if (file) module.FS.writeFile(`/data/${file.name}`, file.bytes);
  }
  const problem = module.UTF8ToString(module._mode13_web_check_data());
  if (problem) {
    // As on the desktop: the message, and nothing runs.
    page.state = 'failed';
    say(problem, true);
    return;
  }

  const run = (args) => {
    page.state = 'running';
    say('', false);
    stage.classList.remove('poster');
    module.callMain(args);
  };
  if (checkMode) {
    const args = ['--check'];
    if (params.has('escape-at')) args.push('--escape-at', params.get('escape-at'));
    run(args);
    return;
  }

  drawPicture(files.find((file) => file && file.name === 'logo.sci')?.bytes);
  page.state = 'poster';
  stage.classList.add('poster');
  startButton.textContent = touchScreen() ? 'tap to start' : 'click to start';
  startButton.hidden = false;
  convertLink.hidden = false;
  startButton.focus({ preventScroll: true });
  const start = async (event) => {
    // The way to the converter is not a start.
    if (event.target.closest && event.target.closest('a')) return;
    stage.removeEventListener('click', start);
    startButton.hidden = true;
    convertLink.hidden = true;
    if (music.available()) {
      // Sound may only start on a gesture; a browser that refuses it within
      // a moment leaves the show silent rather than waiting.
      const resumed = music.context.resume().then(() => true, () => false);
      const timeout = new Promise((resolve) => setTimeout(() => resolve(false), 500));
      if (!(await Promise.race([resumed, timeout])) && music.context.state !== 'running') {
        music.fail('the browser did not let the audio start');
      }
    }
    run([]);
    offerControls(module);
  };
  // The start button's own Enter and Space come here as clicks too.
  stage.addEventListener('click', start);
}

// The controls over the picture. They answer only once they have been up a
// moment, so that the tap which brought them up (or the click a touch screen
// sends after it) never lands on one of them.
const CONTROLS_SHOWN_MS = 4000;
const CONTROLS_ARMED_MS = 350;
function offerControls(module) {
  let hideTimer = 0;
  let shownAt = 0;
  const hide = () => {
    clearTimeout(hideTimer);
    controls.hidden = true;
  };
  const showForAWhile = () => {
    if (controls.hidden) shownAt = performance.now();
    controls.hidden = false;
    clearTimeout(hideTimer);
    hideTimer = setTimeout(hide, CONTROLS_SHOWN_MS);
  };
  page.controlsShown = () => !controls.hidden;
  stage.addEventListener('click', (event) => {
    if (page.state !== 'running') return;
    if (!controls.contains(event.target)) showForAWhile();
  });
  const act = (button, action) => {
    button.addEventListener('click', () => {
      if (page.state !== 'running' || controls.hidden) return;
      if (performance.now() - shownAt < CONTROLS_ARMED_MS) return;
      showForAWhile();
      action();
    });
  };
  // The program offers these once its display is open (platform_web.cpp).
  act(document.getElementById('skip'), () => module.mode13Controls?.skipPart());
  act(document.getElementById('end'), () => {
    hide();
    module.mode13Controls?.endShow();
  });
  const fullscreenButton = document.getElementById('fullscreen');
  const fullscreenElement = () => document.fullscreenElement || document.webkitFullscreenElement;
  if (!(document.fullscreenEnabled || document.webkitFullscreenEnabled)) {
    fullscreenButton.hidden = true;  // a phone whose browser has none
  }
  act(fullscreenButton, () => {
    // As F11: the stage, or back.
    const request = fullscreenElement()
      ? (document.exitFullscreen || document.webkitExitFullscreen).call(document)
      : (stage.requestFullscreen || stage.webkitRequestFullscreen).call(stage);
    if (request && request.catch) request.catch(() => {});
  });
  page.hideControls = hide;
}

main();
