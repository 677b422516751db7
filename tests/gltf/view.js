// Looks at a glTF export in a real viewer: three.js (its GLTFLoader and
// AnimationMixer) in headless Chromium, WebGL through SwiftShader. The
// export is shown through its camera (by name, else its first) at each
// given frame and written as a PNG, 640x480 (the show's 4:3 picture).
//
//   node view.js NODE_MODULES FILE.glb OUT_PREFIX [--camera NAME] [--fps N]
//        [--first F] [--fill INTENSITY] FRAME...
//
// writes OUT_PREFIX-FRAME.png per frame. Needs Debian's chromium. Beside the
// file's own lights the page adds a soft light from above, as a viewer does,
// so that unlit faces are not black (--fill 0 leaves it out). A file without
// a camera is framed from the front, a little from above.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');


const args = process.argv.slice(2);
const [modules, file, prefix] = args;
let camera = 'Camera01', fps = 30, first = 0, fill = 2.0;
const frames = [];
for (let i = 3; i < args.length; ++i) {
  if (args[i] === '--camera') camera = args[++i];
  else if (args[i] === '--fps') fps = Number(args[++i]);
  else if (args[i] === '--first') first = Number(args[++i]);
  else if (args[i] === '--fill') fill = Number(args[++i]);
  else frames.push(Number(args[i]));
}
if (!modules || !file || !prefix || frames.length === 0) {
  console.error('usage: node view.js NODE_MODULES FILE.glb OUT_PREFIX [--camera NAME] [--fps N] [--first F] FRAME...');
  process.exit(1);
}

const page = `<!doctype html><html><body style="margin:0">
<pre id="out"></pre>
<script type="importmap">{"imports": {"three": "/three/build/three.module.js", "three/addons/": "/three/examples/jsm/"}}</script>
<script type="module">
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
const out = document.getElementById('out');
try {
  const q = new URLSearchParams(location.search);
  const gltf = await new GLTFLoader().loadAsync('/scene.glb');
  const renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
  renderer.setSize(640, 480);
  document.body.appendChild(renderer.domElement);
  const scene = gltf.scene;
  scene.add(new THREE.HemisphereLight(0xffffff, 0x404040, Number(q.get('fill'))));
  const mixer = new THREE.AnimationMixer(scene);
  for (const clip of gltf.animations) mixer.clipAction(clip).play();
  const cams = [];
  scene.traverse((o) => { if (o.isCamera) cams.push(o); });
  let cam = cams.find((c) => c.name === q.get('camera') || (c.parent && c.parent.name === q.get('camera'))) || cams[0];
  if (!cam) {
    // No camera in the file: frame its objects from the front, a little
    // from above and to the right, as the scene tool's viewer does.
    const box = new THREE.Box3().setFromObject(scene);
    const size = box.getSize(new THREE.Vector3()).length() || 1;
    const centre = box.getCenter(new THREE.Vector3());
    cam = new THREE.PerspectiveCamera(45, 4 / 3, size / 1000, size * 100);
    cam.position.copy(centre).add(new THREE.Vector3(0.45, 0.5, 1).normalize().multiplyScalar(size * 1.1));
    cam.lookAt(centre);
  }
  cam.aspect = 4 / 3;
  cam.updateProjectionMatrix();
  const shots = [];
  for (const t of q.get('times').split(',').map(Number)) {
    mixer.setTime(t);
    scene.updateMatrixWorld(true);
    renderer.setClearColor(0x000000);
    renderer.render(scene, cam);
    shots.push(renderer.domElement.toDataURL('image/png'));
  }
  out.textContent = 'SHOTS ' + shots.join(' ');
} catch (e) {
  out.textContent = 'ERROR ' + e;
}
</script></body></html>`;

const three = path.resolve(modules, 'three');
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  let body = null, type = 'application/octet-stream';
  if (url.pathname === '/' || url.pathname === '/view.html') {
    body = page;
    type = 'text/html';
  } else if (url.pathname === '/scene.glb') {
    body = fs.readFileSync(file);
    type = 'model/gltf-binary';
  } else if (url.pathname.startsWith('/three/')) {
    const p = path.normalize(path.join(three, url.pathname.slice('/three/'.length)));
    if (p.startsWith(three) && fs.existsSync(p) && fs.statSync(p).isFile()) {
      body = fs.readFileSync(p);
      type = 'text/javascript';
    }
  }
  if (body === null) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': type });
  res.end(body);
});

server.listen(0, '127.0.0.1', () => {
  const port = server.address().port;
  const times = frames.map((f) => (f - first) / fps).join(',');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'mode13-view-'));
  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--enable-unsafe-swiftshader', `--user-data-dir=${profile}`, '--virtual-time-budget=30000',
    '--dump-dom'];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const url = `http://127.0.0.1:${port}/view.html?camera=${encodeURIComponent(camera)}&fill=${fill}&times=${times}`;
  // Chromium runs while this process serves it: the call goes through a
  // child that the event loop keeps answering.
  const child = require('child_process').spawn('chromium', [...flags, url], { stdio: ['ignore', 'pipe', 'ignore'] });
  let dom = '';
  child.stdout.on('data', (d) => { dom += d; });
  child.on('close', () => {
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    const m = dom.match(/SHOTS ([^<]*)/);
    if (!m) {
      const e = dom.match(/ERROR ([^<]*)/);
      console.error(`no picture: ${e ? e[1] : dom.slice(0, 300)}`);
      process.exit(1);
    }
    const shots = m[1].trim().split(' ');
    shots.forEach((shot, i) => {
      const png = Buffer.from(shot.replace(/^data:image\/png;base64,/, ''), 'base64');
      const name = `${prefix}-${frames[i]}.png`;
      fs.writeFileSync(name, png);
      console.log(name);
    });
  });
});
