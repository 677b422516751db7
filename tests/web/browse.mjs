// Drives Debian's chromium, headless, through the web build's page.
//
//   node browse.mjs check URL OUT_FILE
//       opens URL (index.html?check...), waits for "mode13 check done", writes
//       the text of <pre id="check"> into OUT_FILE and prints the browser's
//       CPU time for the run
//   node browse.mjs message URL
//       opens the page and prints the message it shows once it has settled
//   node browse.mjs live URL SHOT_DIR
//       the show in real time with autoplay allowed: clicks the poster, takes
//       screenshots at about 5, 15, 30, 40, 45 and 58 s, reads the music level
//       from the page's AnalyserNode, with --escape presses Escape at 12 s instead (the first 3D part) and
//       prints what the page says then
//   node browse.mjs fit URL SHOT_DIR
//       the poster in windows of several sizes and pixel ratios, and after a
//       resize: prints the picture's size and how it is drawn
//   node browse.mjs phone URL SHOT_DIR
//       iPhone 13 and Pixel 5 emulated, upright and turned, touch: the
//       picture's area, "tap to start", a stray tap in a part of pictures and
//       in a 3D part, "Skip part" in the logo part, "End show" in a 3D part
//   node browse.mjs keyboard URL
//       the start button has the focus; Enter starts the show (Space too)
//   node browse.mjs escape_tap URL
//       Escape pressed and released in one task of the page (between two polls) in the
//       logo part and in the first 3D part
//
// CHROMIUM names the browser (default /usr/bin/chromium). Every run has a
// fresh profile folder, removed at the end.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const puppeteer = createRequire(join(root, 'web', 'package.json'))('puppeteer-core');

const [command, url, out] = process.argv.slice(2);

// CPU seconds of a process and its children, from /proc (Linux clock ticks).
function processCpuSeconds(pid) {
  let total = 0;
  const seen = new Set();
  const visit = (p) => {
    if (seen.has(p)) return;
    seen.add(p);
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += Number(fields[11]) + Number(fields[12]);  // utime, stime
      const children = readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim();
      for (const child of children.split(' ').filter(Boolean)) visit(Number(child));
    } catch {}
  };
  visit(pid);
  return total / 100;
}

async function launch(extra) {
  const profile = mkdtempSync(join(tmpdir(), 'mode13-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--window-size=1280,1024', ...extra,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    ignoreDefaultArgs: true,
    args,
    pipe: true,
    protocolTimeout: 300000,
  });
  const close = async () => {
    await browser.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

function watchConsole(page) {
  page.on('console', (message) => console.log(`console: ${message.text()}`));
  page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
}

async function check() {
  const { browser, close } = await launch([]);
  try {
    const page = await browser.newPage();
    watchConsole(page);
    const pid = browser.process().pid;
    const cpuAtStart = processCpuSeconds(pid);
    const started = Date.now();
    await page.goto(url);
    // From the program's start (the data fetched, the wasm compiled) to the
    // end of the run: the show's own cost.
    await page.waitForFunction(() => window.mode13 && window.mode13.state !== 'loading',
                               { timeout: 60000, polling: 5 });
    const cpuAtRun = processCpuSeconds(pid);
    const metricsAtRun = await page.metrics();
    const runStarted = Date.now();
    await page.waitForFunction(() => document.title === 'mode13 check done' ||
                                      (window.mode13 && window.mode13.state === 'failed'),
                               { timeout: 240000, polling: 20 });
    const now = Date.now();
    const cpuAtEnd = processCpuSeconds(pid);
    const metricsAtEnd = await page.metrics();
    const busy = (name) => (metricsAtEnd[name] - metricsAtRun[name]).toFixed(2);
    const text = await page.$eval('#check', (pre) => pre.textContent);
    writeFileSync(out, text);
    console.log(`page load: wall ${((runStarted - started) / 1000).toFixed(2)} s, ` +
                `browser CPU ${(cpuAtRun - cpuAtStart).toFixed(2)} s; ` +
                `the run: wall ${((now - runStarted) / 1000).toFixed(2)} s, ` +
                `browser CPU ${(cpuAtEnd - cpuAtRun).toFixed(2)} s, ` +
                `page main thread busy ${busy('TaskDuration')} s (script ${busy('ScriptDuration')} s)`);
  } finally {
    await close();
  }
}

async function message() {
  const { browser, close } = await launch([]);
  try {
    const page = await browser.newPage();
    watchConsole(page);
    await page.goto(url);
    await page.waitForFunction(() => window.mode13 && window.mode13.state !== 'loading',
                               { timeout: 60000, polling: 100 });
    console.log(`state: ${await page.evaluate(() => window.mode13.state)}`);
    console.log(`notice: ${await page.$eval('#notice', (n) => (n.hidden ? '' : n.textContent))}`);
  } finally {
    await close();
  }
}

async function live() {
  const { browser, close } = await launch(['--autoplay-policy=no-user-gesture-required']);
  try {
    const page = await browser.newPage();
    watchConsole(page);
    await page.setViewport({ width: 1280, height: 960 });
    await page.goto(url);
    await page.waitForFunction(() => window.mode13 && window.mode13.state !== 'loading',
                               { timeout: 60000, polling: 50 });
    console.log(`state before the click: ${await page.evaluate(() => window.mode13.state)}`);
    await page.screenshot({ path: join(out, 'poster.png') });
    // The show's display: the canvas turns from the poster to black (the mode
    // set), then the first picture fades in: the first frame with a pixel that
    // is not black.
    await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const context = canvas.getContext('2d', { willReadFrequently: true });
      window.mode13Probe = { clicked: 0, display: 0, first: 0 };
      const poster = context.getImageData(0, 0, 320, 200).data.join(',');
      const look = () => {
        const pixels = context.getImageData(0, 0, 320, 200).data;
        const probe = window.mode13Probe;
        if (!probe.display && pixels.join(',') !== poster) probe.display = performance.now();
        if (probe.display && pixels.some((v, i) => i % 4 !== 3 && v > 0)) {
          probe.first = performance.now();
        } else {
          requestAnimationFrame(look);
        }
      };
      document.getElementById('stage').addEventListener('click', () => {
        window.mode13Probe.clicked = performance.now();
        requestAnimationFrame(look);
      }, { once: true });
    });
    const clicked = Date.now();
    await page.click('#stage');
    const at = async (seconds) => {
      const wait = clicked + seconds * 1000 - Date.now();
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    };
    const shots = [5, 15, 30, 40, 45, 58];
    const levels = [];
    for (const seconds of [1, 2, 3, 4]) {
      await at(seconds);
      levels.push(await page.evaluate(() => window.mode13.musicLevel()));
    }
    const probe = await page.evaluate(() => window.mode13Probe);
    console.log(`display ${(probe.display - probe.clicked).toFixed(0)} ms after the click`);
    console.log(`first picture ${(probe.first - probe.clicked).toFixed(0)} ms after the click`);
    console.log(`music RMS at 1..4 s: ${levels.map((l) => l.toFixed(4)).join(' ')}`);
    let escaped = false;
    for (const seconds of shots) {
      if (process.argv.includes('--escape') && !escaped && seconds > 12) {
        await at(11.5);
        await page.screenshot({ path: join(out, 'before-escape.png') });
        await at(12);
        await page.keyboard.down('Escape');
        escaped = true;
        await new Promise((resolve) => setTimeout(resolve, 1500));
        console.log(`after Escape at 12 s: state ${await page.evaluate(() => window.mode13.state)}, ` +
                    `notice "${await page.$eval('#notice', (n) => n.textContent)}", ` +
                    `audio ${await page.evaluate(() => window.mode13.audioState())}`);
        await page.screenshot({ path: join(out, 'after-escape.png') });
        return;
      }
      await at(seconds);
      await page.screenshot({ path: join(out, `at-${seconds}s.png`) });
      console.log(`screenshot at ${seconds} s, music RMS ${(await page.evaluate(() => window.mode13.musicLevel())).toFixed(4)}`);
    }
    await page.waitForFunction(() => window.mode13.state !== 'running', { timeout: 30000, polling: 200 });
    console.log(`at the end: state ${await page.evaluate(() => window.mode13.state)}, ` +
                `notice "${await page.$eval('#notice', (n) => n.textContent)}", ` +
                `after ${((Date.now() - clicked) / 1000).toFixed(1)} s, ` +
                `audio ${await page.evaluate(() => window.mode13.audioState())}`);
    await page.screenshot({ path: join(out, 'ended.png') });
  } finally {
    await close();
  }
}

// The picture on the page: its size in CSS and device pixels, against the
// largest 4:3 area that fits the viewport.
function describeFit() {
  const box = document.getElementById('screen').getBoundingClientRect();
  const ratio = window.devicePixelRatio;
  const stageBox = document.getElementById('stage').getBoundingClientRect();
  const fitWidth = Math.min(stageBox.width, (stageBox.height * 4) / 3);
  return {
    viewport: `${window.innerWidth}x${window.innerHeight}`,
    ratio,
    width: box.width,
    height: box.height,
    deviceWidth: Math.round(box.width * ratio),
    deviceHeight: Math.round(box.height * ratio),
    share: (box.width * box.height) / (fitWidth * fitWidth * 0.75),
    inside: box.left >= -0.01 && box.top >= -0.01 && box.right <= stageBox.right + 0.01 &&
            box.bottom <= stageBox.bottom + 0.01,
    drawn: document.getElementById('screen').dataset.fit,
  };
}

function fitLine(what, fit) {
  return `${what}: viewport ${fit.viewport} at ${fit.ratio}, picture ${fit.width.toFixed(1)}x${fit.height.toFixed(1)} ` +
         `(device ${fit.deviceWidth}x${fit.deviceHeight}, aspect ${(fit.width / fit.height).toFixed(4)}), ` +
         `${(100 * fit.share).toFixed(1)}% of the 4:3 area that fits, ${fit.drawn}${fit.inside ? '' : ', NOT INSIDE'}`;
}

async function openPoster(browser, setUp) {
  const page = await browser.newPage();
  watchConsole(page);
  await setUp(page);
  await page.goto(url);
  await page.waitForFunction(() => window.mode13 && window.mode13.state !== 'loading',
                             { timeout: 60000, polling: 50 });
  return page;
}

async function fit() {
  const { browser, close } = await launch([]);
  try {
    const sizes = [
      { width: 600, height: 800, deviceScaleFactor: 1 },
      { width: 1280, height: 960, deviceScaleFactor: 1 },
      { width: 1000, height: 700, deviceScaleFactor: 1 },
      { width: 700, height: 540, deviceScaleFactor: 2 },
      { width: 1366, height: 768, deviceScaleFactor: 1.25 },
    ];
    for (const size of sizes) {
      const page = await openPoster(browser, (p) => p.setViewport(size));
      console.log(fitLine('window', await page.evaluate(describeFit)));
      if (size.width === 600) await page.screenshot({ path: join(out, 'window-600x800.png') });
      await page.close();
    }
    // A resize recomputes it.
    const page = await openPoster(browser, (p) => p.setViewport(sizes[1]));
    await page.setViewport(sizes[0]);
    await new Promise((resolve) => setTimeout(resolve, 300));
    console.log(fitLine('resized', await page.evaluate(describeFit)));
  } finally {
    await close();
  }
}

// Keeps the time of every screen copy, from the page's own hook.
async function logCopies(page) {
  await page.evaluate(() => {
    const module = window.Module;
    const original = module.mode13Copy;
    window.mode13Copies = [];
    module.mode13Copy = (count) => {
      window.mode13Copies.push([count, performance.now()]);
      original(count);
    };
  });
}

// The copy after which the first pause of more than 1.5 s came: where the
// logo part ended (the still picture that follows has no frames).
function logoPartEnd() {
  const copies = [...window.mode13Copies, [-1, performance.now()]];
  for (let i = 1; i < copies.length; ++i) {
    if (copies[i][1] - copies[i - 1][1] > 1500) return copies[i - 1][0];
  }
  return -1;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const copiesNow = (page) => page.evaluate(() => window.mode13.screenCopies());
async function waitForCopies(page, count) {
  await page.waitForFunction((n) => window.mode13.screenCopies() >= n || window.mode13.state !== 'running',
                             { timeout: 60000, polling: 20 }, count);
}
const controlsUp = (page) => page.evaluate(() => !document.getElementById('controls').hidden);
const stateOf = (page) => page.evaluate(() => window.mode13.state);

async function phone() {
  const { browser, close } = await launch(['--autoplay-policy=no-user-gesture-required']);
  let failures = 0;
  const expect = (ok, what) => {
    console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
    if (!ok) failures += 1;
  };
  try {
    for (const name of ['iPhone 13', 'iPhone 13 landscape', 'Pixel 5', 'Pixel 5 landscape']) {
      const device = puppeteer.KnownDevices[name];
      const landscape = device.viewport.isLandscape;
      const shot = name.replace(/ /g, '-').toLowerCase();

      // Run 1: the poster, a stray tap in the logo part and in the first 3D
      // part, then "End show" there.
      let page = await openPoster(browser, (p) => p.emulate(device));
      const fitted = await page.evaluate(describeFit);
      console.log(fitLine(name, fitted));
      expect(Math.abs(fitted.width / fitted.height - 4 / 3) < 0.01 && fitted.share >= 0.8 && fitted.inside,
             `${name}: the picture is 4:3 and fills at least 80% of the area that fits`);
      const start = await page.$('aria/tap to start[role="button"]');
      expect(start !== null, `${name}: the poster has a button "tap to start"`);
      expect(await page.$('aria/The mode13 show[role="image"]') !== null, `${name}: the canvas has its label`);
      expect(await page.$('a[href="convert.html"]:not([hidden])') !== null, `${name}: the poster links to the converter`);
      await page.screenshot({ path: join(out, `${shot}-poster.png`) });
      // A turn: the same page, the viewport turned.
      const v = device.viewport;
      await page.setViewport({ ...v, width: v.height, height: v.width, isLandscape: !landscape });
      await sleep(300);
      const turned = await page.evaluate(describeFit);
      console.log(fitLine(`${name} turned`, turned));
      expect(Math.abs(turned.width / turned.height - 4 / 3) < 0.01 && turned.share >= 0.8 && turned.inside,
             `${name}: after a turn the picture is refitted`);
      await page.setViewport(v);
      await sleep(300);
      await logCopies(page);
      await start.tap();
      await page.waitForFunction(() => window.mode13.state === 'running', { timeout: 10000 });
      expect(!(await controlsUp(page)), `${name}: the tap that starts brings up no controls`);
      await waitForCopies(page, 5);
      await page.tap('#screen');
      await sleep(200);
      expect(await controlsUp(page), `${name}: a tap on the picture brings up the controls`);
      for (const label of ['Skip part', 'End show', 'Fullscreen']) {
        expect(await page.$(`aria/${label}[role="button"]`) !== null, `${name}: a button "${label}"`);
      }
      await sleep(4500);
      expect(!(await controlsUp(page)), `${name}: the controls go away after a few seconds`);
      // Past the logo part and the still picture, into the first 3D part.
      await waitForCopies(page, 70);
      const logoEnd = await page.evaluate(logoPartEnd);
      expect(logoEnd === 50, `${name}: after a stray tap the logo part ran all its 50 frames (ended at copy ${logoEnd})`);
      const before = await copiesNow(page);
      await page.tap('#screen');
      await sleep(1500);
      const after = await copiesNow(page);
      expect((await stateOf(page)) === 'running' && after > before,
             `${name}: a stray tap in the 3D part changes nothing (copies ${before} -> ${after})`);
      // "Fullscreen", as F11: the stage goes fullscreen, and back.
      const fullscreenNow = () => page.evaluate(() => document.fullscreenElement?.id || 'none');
      for (const wanted of ['stage', 'none']) {
        await page.tap('#screen');
        await sleep(500);
        await (await page.$('aria/Fullscreen[role="button"]')).tap();
        await page.waitForFunction((id) => (document.fullscreenElement?.id || 'none') === id,
                                   { timeout: 3000 }, wanted).catch(() => {});
        expect((await fullscreenNow()) === wanted, `${name}: "Fullscreen" gives fullscreen: ${await fullscreenNow()}`);
      }
      await page.tap('#screen');
      await sleep(500);
      if (landscape) await page.screenshot({ path: join(out, `${shot}-3d-controls.png`) });
      const end = await page.$('aria/End show[role="button"]');
      await end.tap();
      await page.waitForFunction(() => window.mode13.state !== 'running', { timeout: 5000 }).catch(() => {});
      const ended = await stateOf(page);
      const endCopies = await copiesNow(page);
      expect(ended === 'ended' && endCopies < 600, `${name}: "End show" in the 3D part ends the show (${ended} at copy ${endCopies})`);
      await page.close();

      // Run 2: "Skip part" in the logo part.
      page = await openPoster(browser, (p) => p.emulate(device));
      await logCopies(page);
      await page.tap('#start');
      await page.waitForFunction(() => window.mode13.state === 'running', { timeout: 10000 });
      await waitForCopies(page, 8);
      await page.tap('#screen');
      await sleep(500);
      if (landscape) await page.screenshot({ path: join(out, `${shot}-controls.png`) });
      const asked = await copiesNow(page);
      await (await page.$('aria/Skip part[role="button"]')).tap();
      await sleep(1000);
      expect((await stateOf(page)) === 'running', `${name}: the show goes on after the skip`);
      // "End show" in the still picture that follows, where no 3D frame is
      // drawn, ends it as well.
      await page.tap('#screen');
      await sleep(500);
      await (await page.$('aria/End show[role="button"]')).tap();
      await page.waitForFunction(() => window.mode13.state !== 'running', { timeout: 5000 }).catch(() => {});
      expect((await stateOf(page)) === 'ended', `${name}: "End show" in the still picture ends the show`);
      await sleep(1600);
      const skippedAt = await page.evaluate(logoPartEnd);
      expect(skippedAt > 0 && skippedAt <= asked + 5 && (await copiesNow(page)) === skippedAt,
             `${name}: "Skip part" ended the logo part (asked at copy ${asked}, ended at copy ${skippedAt}), ` +
             `no frame after it (${await copiesNow(page)})`);
      await page.close();
    }
  } finally {
    await close();
  }
  if (failures > 0) throw new Error(`${failures} checks failed`);
}

async function keyboard() {
  const { browser, close } = await launch(['--autoplay-policy=no-user-gesture-required']);
  try {
    for (const key of ['Enter', 'Space']) {
      const page = await openPoster(browser, (p) => p.setViewport({ width: 1280, height: 960 }));
      const focused = await page.evaluate(() => {
        const active = document.activeElement;
        return `${active.tagName.toLowerCase()}#${active.id} "${active.textContent}"`;
      });
      const named = await page.$('aria/click to start[role="button"]') !== null;
      console.log(`focus on the poster: ${focused}, found by its name: ${named}`);
      await page.keyboard.press(key);
      await page.waitForFunction(() => window.mode13.state !== 'poster', { timeout: 5000 }).catch(() => {});
      await page.waitForFunction(() => window.mode13.screenCopies() > 0, { timeout: 10000 }).catch(() => {});
      console.log(`after ${key}: state ${await stateOf(page)}, screen copies ${await copiesNow(page)}`);
      await page.close();
    }
  } finally {
    await close();
  }
}

async function escapeTap() {
  const { browser, close } = await launch(['--autoplay-policy=no-user-gesture-required']);
  try {
    const page = await openPoster(browser, (p) => p.setViewport({ width: 1280, height: 960 }));
    await logCopies(page);
    await page.evaluate(() => {
      window.mode13Keys = [];
      for (const type of ['keydown', 'keyup']) {
        window.addEventListener(type, (event) => window.mode13Keys.push([type, event.timeStamp]), true);
      }
    });
    await page.click('#stage');
    // Both key events in one task of the page, as a keyboard's press and
    // release that come within a millisecond reach it while the show waits.
    // (Sent through the browser's input instead, the two can land further
    // apart on a busy machine.)
    const tap = async () => {
      const keys = await page.evaluate(() => {
        window.mode13Keys = [];
        const events = ['keydown', 'keyup'].map(
          (type) => new KeyboardEvent(type, { key: 'Escape', code: 'Escape', keyCode: 27, bubbles: true }));
        for (const event of events) window.dispatchEvent(event);
        return window.mode13Keys;
      });
      const gap = keys.length === 2 ? (keys[1][1] - keys[0][1]).toFixed(3) : '?';
      return `${keys.map((k) => k[0]).join(' ')}, ${gap} ms apart`;
    };
    await waitForCopies(page, 10);
    console.log(`logo part: Escape ${await tap()} at copy ${await copiesNow(page)}`);
    await sleep(2500);
    console.log(`logo part ended at copy ${await page.evaluate(logoPartEnd)}`);
    await waitForCopies(page, (await page.evaluate(logoPartEnd)) + 30);
    console.log(`3D part: Escape ${await tap()} at copy ${await copiesNow(page)}`);
    await page.waitForFunction(() => window.mode13.state !== 'running', { timeout: 5000 }).catch(() => {});
    console.log(`after it: state ${await stateOf(page)} at copy ${await copiesNow(page)}`);
  } finally {
    await close();
  }
}

const commands = { check, message, live, fit, phone, keyboard, escape_tap: escapeTap };
if (!commands[command]) {
  console.error('usage: node browse.mjs check URL OUT | message URL | live URL SHOT_DIR [--escape] | ' +
                'fit URL SHOT_DIR | phone URL SHOT_DIR | keyboard URL | escape_tap URL');
  process.exit(2);
}
commands[command]().catch((error) => {
  console.error(`browse: ${error.message || error}`);
  process.exit(1);
});
