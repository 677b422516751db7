// Drives Debian's chromium, headless, through the converter page.
//
//   node convert.mjs URL OUT_DIR FRAME FILE...
//       opens URL (convert.html), gives FILE... to its file input, waits
//       until the page has drawn the scene or shown a message, and prints:
//         state: shown|failed
//         message: the page's message ("" when none)
//         timings: the page's own steps in ms; main thread: its busy time
//         scenes: the scene files it offers
//       and writes OUT_DIR/info.txt (the info text) and OUT_DIR/notes.txt.
//       For a drawn scene it lets the page play for a moment, pauses it,
//       moves the frame slider to FRAME and prints
//         played: from frame A to B
//         picture: N pixels of M colours differ from the background
//       and writes that picture's 320x200 RGBA pixels to OUT_DIR/picture.rgba,
//       a screenshot to OUT_DIR/page.png and the .glb the Download button
//       gives to OUT_DIR/download/NAME.glb, and tries the controls:
//         controls: drag moves the view, wheel zooms, pinch zooms, home brings back the start
//       Every request the page made that
//       is not one of the site's own files is printed as "foreign request: URL".
//       With FOLDER=1 in the environment, the one FILE is a folder given to
//       the page's folder picker; with DROP=1 the FILEs (or folders) are
//       dropped on the page. With TRACE=1, Chromium's trace of the page from
//       the files given to the scene drawn gives the CPU time of the
//       page's threads:
//         thread CPU: NAME N ms, ...
//
// CHROMIUM names the browser (default /usr/bin/chromium). A fresh profile
// folder for every run, removed at the end.
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const puppeteer = createRequire(join(root, 'web', 'package.json'))('puppeteer-core');

const [url, out, frame, ...files] = process.argv.slice(2);

// The CPU time of the top-level tasks of the page's main thread and its
// worker in a trace (their thread durations), in ms.
function threadTimes(trace) {
  const events = trace.traceEvents || trace;
  const names = new Map();
  for (const e of events) {
    if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  }
  // The page's renderer is the one with the converter's worker (the
  // browser's own pages run in other renderers).
  const pids = new Set([...names].filter(([, name]) => /DedicatedWorker/.test(name))
    .map(([key]) => key.split(':')[0]));
  const times = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || e.name !== 'ThreadControllerImpl::RunTask' && e.name !== 'RunTask') continue;
    if (!pids.has(String(e.pid))) continue;
    const name = names.get(`${e.pid}:${e.tid}`) || `thread ${e.tid}`;
    if (!/CrRendererMain|DedicatedWorker/.test(name)) continue;
    times.set(name, (times.get(name) || 0) + (e.tdur ?? e.dur ?? 0) / 1000);
  }
  return [...times.entries()].map(([name, ms]) => `${name} ${ms.toFixed(1)} ms`).join(', ') || 'none';
}

async function main() {
  const profile = mkdtempSync(join(tmpdir(), 'mode13-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--window-size=1280,1400',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    ignoreDefaultArgs: true,
    args,
    pipe: true,
    protocolTimeout: 120000,
  });
  try {
    const page = await browser.newPage();
    page.on('console', (message) => console.log(`console: ${message.text()}`));
    page.on('pageerror', (error) => console.log(`page error: ${error.message} ${error.stack || ''}`));
    const origin = new URL(url).origin;
    // The page's requests and its worker's (the worker fetches the program).
    const requested = new Set();
    const watch = (request) => {
      const target = request.url();
      requested.add(target.slice(target.lastIndexOf('/') + 1));
      const own = target.startsWith(`${origin}/`) || target.startsWith(`blob:${origin}/`) ||
                  target.startsWith('data:');
      if (!own) console.log(`foreign request: ${target}`);
    };
    page.on('request', watch);
    page.on('workercreated', (worker) => worker.client.on('Network.requestWillBeSent',
      (event) => watch({ url: () => event.request.url })));
    await page.setViewport({ width: 1100, height: 1300, hasTouch: true });
    const downloads = join(out, 'download');
    mkdirSync(downloads, { recursive: true });
    const session = await page.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });

    await page.goto(url);
    await page.waitForFunction(() => window.mode13Convert && window.mode13Convert.state !== 'loading',
                               { timeout: 60000, polling: 20 });
    const ready = await page.evaluate(() => window.mode13Convert.state);
    if (ready !== 'ready') throw new Error(`the page did not get ready: ${ready}`);

    const tracing = process.env.TRACE === '1';
    if (tracing) await page.tracing.start({ categories: ['toplevel', 'devtools.timeline', '__metadata'] });
    const before = await page.metrics();
    if (process.env.DROP === '1') {
      // Dropped on the page, as from a file manager.
      const data = { items: [], files, dragOperationsMask: 1 };
      for (const type of ['dragEnter', 'dragOver', 'drop']) {
        await session.send('Input.dispatchDragEvent', { type, x: 300, y: 100, data });
      }
    } else {
      // FOLDER=1: the one FILE is a folder, given to the folder picker.
      const input = await page.$(process.env.FOLDER === '1' ? '#folder' : '#files');
      await input.uploadFile(...files);
    }
    await page.waitForFunction(() => ['shown', 'failed'].includes(window.mode13Convert.state),
                               { timeout: 120000, polling: 10 });
    const after = await page.metrics();
    if (tracing) {
      const trace = Buffer.from(await page.tracing.stop()).toString();
      if (process.env.TRACE_FILE) writeFileSync(process.env.TRACE_FILE, trace);
      console.log(`thread CPU: ${threadTimes(JSON.parse(trace))}`);
    }
    const state = await page.evaluate(() => window.mode13Convert.state);
    console.log(`state: ${state}`);
    console.log(`message: ${await page.$eval('#message', (m) => (m.hidden ? '' : m.textContent))}`);
    const timings = await page.evaluate(() => window.mode13Convert.timings);
    console.log(`timings: ${Object.entries(timings).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ')} ms`);
    console.log(`main thread: busy ${((after.TaskDuration - before.TaskDuration) * 1000).toFixed(1)} ms, ` +
                `script ${((after.ScriptDuration - before.ScriptDuration) * 1000).toFixed(1)} ms`);
    console.log(`scenes: ${await page.$$eval('#choice option', (options) => options.map((o) => o.value).join(', '))}`);
    writeFileSync(join(out, 'info.txt'), await page.$eval('#info', (p) => p.textContent));
    writeFileSync(join(out, 'notes.txt'), await page.$eval('#notes', (p) => p.textContent));
    if (state !== 'shown') return;

    // Let it play a moment, pause, and look at the picture of FRAME.
    const frameText = () => page.$eval('#frame-text', (o) => o.textContent);
    const frameOf = (text) => Number(/^frame (-?\d+)/.exec(text)?.[1]);
    const playedFrom = frameOf(await frameText());
    await new Promise((resolve) => setTimeout(resolve, 700));
    await page.click('#play');
    console.log(`played: from frame ${playedFrom} to ${frameOf(await frameText())}`);
    await page.$eval('#frame', (slider, value) => {
      slider.value = value;
      slider.dispatchEvent(new Event('input'));
    }, frame);
    await page.waitForFunction((value) => document.getElementById('frame-text').textContent
                                 .startsWith(`frame ${value} `), { timeout: 10000 }, String(frame));
    const picture = await page.evaluate(() => {
      const pixels = document.getElementById('picture').getContext('2d').getImageData(0, 0, 320, 200).data;
      const background = pixels.slice(0, 4).join(',');
      let differ = 0;
      const colours = new Set();
      for (let i = 0; i < pixels.length; i += 4) {
        const colour = `${pixels[i]},${pixels[i + 1]},${pixels[i + 2]}`;
        colours.add(colour);
        if (`${colour},${pixels[i + 3]}` !== background) ++differ;
      }
      return { differ, colours: colours.size, rgba: Array.from(pixels) };
    });
    writeFileSync(join(out, 'picture.rgba'), Buffer.from(picture.rgba));
    console.log(`picture: ${picture.differ} pixels of ${picture.colours} colours differ from the background`);
    console.log(`frame text: ${await frameText()}`);
    await page.screenshot({ path: join(out, 'page.png'), fullPage: true });

    // The view's controls: a drag orbits, the wheel and a pinch zoom, the
    // home button brings back the picture of the start.
    const canvasPixels = () => page.evaluate(() => Array.from(
      document.getElementById('picture').getContext('2d').getImageData(0, 0, 320, 200).data).join(','));
    const settle = async () => {
      await page.waitForFunction(() => !window.mode13Convert.dirty && !window.mode13Convert.drawing,
                                 { timeout: 10000, polling: 10 });
      await new Promise((resolve) => setTimeout(resolve, 100));
    };
    const start = await canvasPixels();
    const box = await (await page.$('#picture')).boundingBox();
    const x = box.x + box.width / 2, y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 60, y + 20, { steps: 6 });
    await page.mouse.up();
    await settle();
    const dragged = await canvasPixels();
    await page.mouse.wheel({ deltaY: -300 });
    await settle();
    const zoomed = await canvasPixels();
    // Two fingers spreading apart zoom in.
    const fingers = (d) => [{ x: x - d, y, id: 1 }, { x: x + d, y, id: 2 }];
    await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: fingers(20) });
    for (let d = 25; d <= 120; d += 5) {
      await session.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: fingers(d) });
    }
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await settle();
    const pinched = await canvasPixels();
    await page.click('#home');
    await settle();
    const home = await canvasPixels();
    console.log(`controls: drag ${dragged !== start ? 'moves' : 'does not move'} the view, ` +
                `wheel ${zoomed !== dragged ? 'zooms' : 'does not zoom'}, ` +
                `pinch ${pinched !== zoomed ? 'zooms' : 'does not zoom'}, ` +
                `home ${home === start ? 'brings back' : 'does not bring back'} the start`);

    await page.click('#download');
    const deadline = Date.now() + 20000;
    let saved = [];
    while (Date.now() < deadline) {
      saved = readdirSync(downloads).filter((name) => name.endsWith('.glb'));
      if (saved.length) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    console.log(`downloaded: ${saved.join(' ') || 'nothing'}`);
    console.log(`requested: ${[...requested].sort().join(' ')}`);
  } finally {
    await browser.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`convert: ${error.message || error}`);
  process.exit(1);
});
