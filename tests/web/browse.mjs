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

const commands = { check, message, live };
if (!commands[command]) {
  console.error('usage: node browse.mjs check URL OUT | message URL | live URL SHOT_DIR [--escape]');
  process.exit(2);
}
commands[command]().catch((error) => {
  console.error(`browse: ${error.message || error}`);
  process.exit(1);
});
