// Support for the browser tests: the built zarnith-host and the matte model tool, layers made
// with `zarnith-host sample`, and a viewer started for one test and ended at its close.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..', '..', '..');
const bin = process.env.ZARNITH_BIN || path.join(root, 'build', 'default', 'bin');
const hostProgram = path.join(bin, 'zarnith-host');
const modelTool = path.join(bin, 'zarnith_matte_model');

function chromiumPath() {
  if (process.env.CHROMIUM) {
    return process.env.CHROMIUM;
  }
  const candidates = ['/usr/bin/chromium'];
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    candidates.push(path.join(dir, 'chromium'), path.join(dir, 'chromium-browser'));
  }
  return candidates.find((p) => fs.existsSync(p)) || '/usr/bin/chromium';
}

// A fresh folder, removed with everything in it when the test process ends.
const tempDirs = [];
process.on('exit', () => {
  for (const dir of tempDirs) {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zarnith-browser-'));
  tempDirs.push(dir);
  return dir;
}

function runHost(args) {
  return execFileSync(hostProgram, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// The built-in scene at a size, written into `dir`.
function sampleLayer(dir, size = '320x180', name = 'scene.exr') {
  const file = path.join(dir, name);
  runHost(['sample', '-o', file, '--size', size]);
  return file;
}

function runModel(args) {
  return execFileSync(modelTool, args, { encoding: 'utf8' }).trim();
}

// The matte `render` writes for these settings, as 8-bit RGBA from the program tests' model.
function expectedMatte(exr, id, { invert = false, coverage = false, material = false } = {}) {
  const out = path.join(path.dirname(exr), `expected-${id}-${invert}-${coverage}-${material}.rgba`);
  const args = [exr, 'matte', out, String(id)];
  if (invert) args.push('invert');
  if (coverage) args.push('coverage');
  if (material) args.push('material');
  const [width, height] = runModel(args).split(' ').map(Number);
  return { width, height, rgba: fs.readFileSync(out) };
}

// A pixel well inside the object (or material) of `id`.
function insidePixel(exr, id, { material = false } = {}) {
  const args = [exr, 'inside', String(id)];
  if (material) args.push('material');
  const [x, y] = runModel(args).split(' ').map(Number);
  return { x, y };
}

// A PNG (as `render` wrote it) as 8-bit RGBA.
function pngPixels(png) {
  const out = png + '.rgba';
  const [width, height] = runModel([png, 'png', out]).split(' ').map(Number);
  return { width, height, rgba: fs.readFileSync(out) };
}

// Starts `zarnith-host view` with `args` and waits for its first line, which names the address.
// `command` runs instead of the program (given the same arguments, with the program's path in
// ZARNITH_HOST), for arguments that must be bytes no JavaScript string makes.
// The viewer shows the built-in sRGB display unless `ocio` names a config for $OCIO.
async function startViewer(args, { cwd, command = hostProgram, ocio } = {}) {
  const env = { ...process.env, ZARNITH_HOST: hostProgram };
  delete env.OCIO;
  if (ocio) {
    env.OCIO = ocio;
  }
  const child = spawn(command, ['view', ...args], { stdio: ['ignore', 'pipe', 'pipe'], cwd, env });
  // A test that times out never reaches stop(): the viewer ends with the test process.
  const orphaned = () => child.kill('SIGKILL');
  process.on('exit', orphaned);
  child.on('exit', () => process.removeListener('exit', orphaned));
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the viewer printed no address: ' + err)), 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^Viewing .* at (http:\/\/127\.0\.0\.1:(\d+)\/)\n/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', () => reject(new Error('the viewer ended: ' + err)));
  });
  return {
    url,
    port: Number(new URL(url).port),
    firstLine: out.split('\n')[0],
    stderr: () => err,
    // SIGTERM, as a user's Ctrl-C or a service manager would; resolves to the exit.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
      }
      return exited;
    },
  };
}

// The page, loaded, with its first render answered (drawn, or refused with a banner).
async function openViewer(page, viewer) {
  await page.goto(viewer.url);
  await page.waitForFunction(() => {
    const z = window.zarnithViewer;
    return z && z.session && z.renderSeq > 0 && z.pending === 0;
  });
}

// Waits until the page has drawn a frame newer than the `before` count, and no render is pending.
async function waitForDrawn(page, before) {
  await page.waitForFunction((n) => {
    const v = window.zarnithViewer;
    return v.stats.drawn > n && v.pending === 0;
  }, before);
}

// Waits until a window shows the planes of its current view and no render is pending.
async function windowSettled(page, kind) {
  await page.waitForFunction((k) => window.zarnithViewer.windowSettled(k), kind);
}

// Chooses what the windows show: 'Image', 'Matte over image', 'Matte', 'Alpha', 'ID colours',
// 'Red', 'Green', 'Blue', "Layer's alpha".
async function showView(page, label) {
  await page.getByRole('combobox', { name: 'View', exact: true }).selectOption({ label });
}

// Raw in the Display panel: the colour without a display transform (the values `render` writes,
// rounded to 8 bits), or, with `on` false, through the display again.
async function showRaw(page, on = true) {
  await page.getByRole('checkbox', { name: 'Raw', exact: true }).setChecked(on);
}

// Shows a window large: 'Layer' or 'Composition'.
async function showWindow(page, name) {
  await page.getByRole('group', { name: 'Window' }).getByRole('button', { name, exact: true }).click();
}

async function drawnCount(page) {
  return page.evaluate(() => window.zarnithViewer.stats.drawn);
}

// The window's canvas as drawn, over [x0, x0 + width) x [y0, y0 + height) in window pixels: RGBA.
async function canvasPixels(page, kind, x0, y0, width, height) {
  const base64 = await page.evaluate(({ kind, x0, y0, width, height }) => {
    const c = window.zarnithViewer.windows[kind].canvas;
    const d = c.getContext('2d').getImageData(x0, y0, width, height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 8192) {
      s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
    }
    return btoa(s);
  }, { kind, x0, y0, width, height });
  return Buffer.from(base64, 'base64');
}

async function windowView(page, kind) {
  return page.evaluate((k) => ({ ...window.zarnithViewer.windows[k].view }), kind);
}

module.exports = {
  root,
  hostProgram,
  chromiumPath,
  tempDir,
  runHost,
  sampleLayer,
  expectedMatte,
  insidePixel,
  pngPixels,
  startViewer,
  openViewer,
  waitForDrawn,
  windowSettled,
  showView,
  showRaw,
  showWindow,
  drawnCount,
  canvasPixels,
  windowView,
};
