// The viewer's latency as a user feels it, measured in the browser with the Performance API
// (medians of 20 after 3 to warm up), in a 1400x900 viewport at device pixel ratio 1:
//   - click to drawn matte: from a click in the Layer window to the new matte on the canvas
//     ("zarnith-click-to-matte"), at Full on a 1920x1080 and a 3840x2160 layer, and at Auto on
//     the 3840x2160 one (with the factors Auto chose over the clicks);
//   - hover readout: from a pointer move to the readout's text ("zarnith-hover-readout");
//   - first layer image: from opening the page on a 3840x2160 layer to the layer drawn
//     ("zarnith-first-image", from the page's navigation start);
//   - exposure change: from a new exposure in the Display panel to the colour redrawn through it
//     ("zarnith-display-to-colour"), at Full on the 3840x2160 layer in the Image view;
//   - and click to drawn matte at Full on the 3840x2160 layer at device pixel ratio 2;
//   - scrubbing a 48-frame 1920x1080 sequence with `--id 2 --coverage` at Full: stepped at 24 Hz
//     (the frame slider moved every 1/24 s, as a held key or a drag moves it), the frames drawn
//     with their matte out of every 24 stepped and the time from each drawn frame's step to it
//     on the canvas; one step after a pause (here and on a 3840x2160 sequence); and a step back
//     to a frame shown a moment before. Each figure comes with the machine's load average.
// Beside each figure, the server's own render time (its median over the same clicks).
//
//   bash scripts/install-deps browser && cmake --build --preset default
//   node bench/viewer_latency.js          (everything)
//   node bench/viewer_latency.js scrub    (the scrubbing figures alone)
//
// Debian's chromium headless (CHROMIUM names another); ZARNITH_BIN the folder with zarnith-host.
const path = require('node:path');
const v = require('../tests/zarnith-host/viewer/browser/support/viewer');
const { chromium } = require(path.join(v.root, 'tests', 'zarnith-host', 'viewer', 'browser', 'node_modules', '@playwright/test'));

const Runs = 20;
const WarmUp = 3;
const Viewport = { width: 1400, height: 900 };

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

const ms = (x) => x.toFixed(1) + ' ms';

// One display: an sRGB view from an exponent transform, and Raw.
const OcioConfig = `ocio_profile_version: 2
roles: {default: linear, scene_linear: linear}
displays:
  Monitor:
    - !<View> {name: sRGB, colorspace: srgb_display}
    - !<View> {name: Raw, colorspace: linear}
colorspaces:
  - !<ColorSpace> {name: linear}
  - !<ColorSpace>
    name: srgb_display
    from_scene_reference: !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055, direction: inverse}
`;

async function withLayer(browser, size, body, deviceScaleFactor = 1, ocio = undefined) {
  const dir = v.tempDir();
  const exr = v.sampleLayer(dir, size, `scene-${size}.exr`);
  const viewer = await v.startViewer([exr], { ocio });
  const page = await browser.newPage({ viewport: Viewport, deviceScaleFactor });
  try {
    await v.openViewer(page, viewer);
    await v.windowSettled(page, 'layer');
    return await body(page, exr, viewer);
  } finally {
    await page.close();
    await viewer.stop();
  }
}

function layerPoint(view, p) {
  return { x: (p.x + 0.5 - view.scrollX) * view.zoom, y: (p.y + 0.5 - view.scrollY) * view.zoom };
}

async function clicks(page, exr, preview) {
  await page.getByLabel('Preview resolution').selectOption(preview);
  await page.waitForFunction(() => window.zarnithViewer.pending === 0);
  const canvas = page.getByRole('region', { name: 'Layer', exact: true }).locator('canvas');
  const view = await v.windowView(page, 'layer');
  const targets = [v.insidePixel(exr, 2), v.insidePixel(exr, 4)];
  const times = [];
  const renders = [];
  const factors = [];
  for (let i = 0; i < WarmUp + Runs; ++i) {
    const measured = page.evaluate(() => new Promise((resolve) => {
      document.addEventListener('zarnith-drawn', () => {
        const m = performance.getEntriesByName('zarnith-click-to-matte', 'measure');
        const h = window.zarnithViewer.image.header;
        resolve({ ms: m[m.length - 1].duration, downsample: h.downsample, renderMs: h.renderMs });
      }, { once: true });
    }));
    await canvas.click({ position: layerPoint(view, targets[i % targets.length]) });
    const r = await measured;
    if (i >= WarmUp) {
      times.push(r.ms);
      renders.push(r.renderMs);
      factors.push(r.downsample.join('/'));
    }
  }
  return { median: median(times), min: Math.min(...times), max: Math.max(...times), render: median(renders), factors };
}

async function hovers(page) {
  const canvas = page.getByRole('region', { name: 'Layer', exact: true }).locator('canvas');
  const box = await canvas.boundingBox();
  const times = [];
  for (let i = 0; i < WarmUp + Runs; ++i) {
    const shown = page.evaluate(() => new Promise((resolve) => {
      document.addEventListener('zarnith-hovered', () => {
        const m = performance.getEntriesByName('zarnith-hover-readout', 'measure');
        resolve(m[m.length - 1].duration);
      }, { once: true });
    }));
    await page.mouse.move(box.x + 100 + 7 * i, box.y + 100 + 5 * i);
    const t = await shown;
    if (i >= WarmUp) {
      times.push(t);
    }
  }
  return median(times);
}

async function exposureChanges(page) {
  await page.getByLabel('Preview resolution').selectOption('full');
  await page.getByRole('combobox', { name: 'View', exact: true }).selectOption({ label: 'Image' });
  await v.windowSettled(page, 'layer');
  const field = page.getByRole('spinbutton', { name: 'Exposure', exact: true });
  const times = [];
  for (let i = 0; i < WarmUp + Runs; ++i) {
    const shown = page.evaluate(() => new Promise((resolve) => {
      document.addEventListener('zarnith-display-drawn', () => {
        const m = performance.getEntriesByName('zarnith-display-to-colour', 'measure');
        resolve(m[m.length - 1].duration);
      }, { once: true });
    }));
    await field.fill(String(i % 2 ? 0 : 1.5));
    await field.press('Enter');
    const t = await shown;
    await v.windowSettled(page, 'layer');
    if (i >= WarmUp) {
      times.push(t);
    }
  }
  await field.fill('0');
  await field.press('Enter');
  await v.windowSettled(page, 'layer');
  return median(times);
}

// A sequence of `frames` frames of the built-in scene at `size`, and a viewer on it at Full with
// `--id 2 --coverage`.
async function withSequence(browser, size, frames, body) {
  const dir = v.tempDir();
  const pattern = path.join(dir, 'in.%04d.exr');
  v.runHost(['sample', '-o', pattern, '--frames', `1-${frames}`, '--size', size]);
  const viewer = await v.startViewer([pattern, '--frames', `1-${frames}`, '--id', '2', '--coverage']);
  const page = await browser.newPage({ viewport: Viewport });
  try {
    await v.openViewer(page, viewer);
    await v.windowSettled(page, 'layer');
    return await body(page);
  } finally {
    await page.close();
    await viewer.stop();
  }
}

// Moves the frame slider to each of `frames`, `intervalMs` apart, as the browser moves it for a
// key or a drag; resolves to [{frame, at}] (performance.now() of each move) once the last
// frame is drawn and nothing is pending.
async function stepFrames(page, frames, intervalMs) {
  return page.evaluate(({ frames, intervalMs }) => new Promise((resolve, reject) => {
    const slider = document.getElementById('frame');
    const z = window.zarnithViewer;
    const steps = [];
    const start = performance.now() + 20;
    const last = frames[frames.length - 1];
    const done = () => {
      const d = z.drawnFrames[z.drawnFrames.length - 1];
      if (z.pending === 0 && d && d.frame === last && steps.length === frames.length) {
        resolve(steps);
      } else if (performance.now() - steps[steps.length - 1].at > 10000) {
        // Never drawn: the figures would wait for ever. Say what the page was left with.
        const h = z.image ? z.image.header : {};
        reject(new Error(`frame ${last} not drawn 10 s after its step (pending ${z.pending}, last drawn ` +
          `${d ? d.frame : 'none'}, stats ${JSON.stringify(z.stats)}, last reply error "${h.error || ''}", ` +
          `status "${document.getElementById('render-status').textContent}")`));
      } else {
        setTimeout(done, 5);
      }
    };
    frames.forEach((f, k) => {
      setTimeout(() => {
        slider.value = String(f);
        steps.push({ frame: f, at: performance.now() });
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        if (k === frames.length - 1) {
          done();
        }
      }, start + k * intervalMs - performance.now());
    });
  }), { frames, intervalMs });
}

async function drawnSince(page, at) {
  return page.evaluate((t) => window.zarnithViewer.drawnFrames.filter((d) => d.at >= t), at);
}

// Key (slider move) to that frame drawn with its matte, for one move.
async function oneStep(page, frame) {
  const [step] = await stepFrames(page, [frame], 0);
  const drawn = (await drawnSince(page, step.at)).find((d) => d.frame === frame && d.matte);
  return drawn.at - step.at;
}

async function scrubAt24Hz(page, frames) {
  const order = [];
  for (let f = 2; f <= frames; ++f) {
    order.push(f);
  }
  const steps = await stepFrames(page, order, 1000 / 24);
  const drawn = await drawnSince(page, steps[0].at);
  const withMatte = new Set(drawn.filter((d) => d.matte).map((d) => d.frame));
  const latencies = drawn.filter((d) => d.matte).map((d) => d.at - steps.find((s) => s.frame === d.frame).at);
  return { stepped: order.length, drawn: withMatte.size, latency: median(latencies), max: Math.max(...latencies) };
}

async function stepsAfterPause(page, first, count) {
  const times = [];
  for (let i = 0; i < WarmUp + count; ++i) {
    await page.waitForTimeout(300);
    const t = await oneStep(page, first + i);
    if (i >= WarmUp) {
      times.push(t);
    }
  }
  return { median: median(times), max: Math.max(...times), runs: times.length };
}

// Back three frames and forward again: both were shown a moment before.
async function revisits(page, at) {
  const times = [];
  for (let i = 0; i < WarmUp + Runs; ++i) {
    await page.waitForTimeout(100);
    const t = await oneStep(page, i % 2 === 0 ? at - 3 : at);
    if (i >= WarmUp) {
      times.push(t);
    }
  }
  return median(times);
}

const load = () => require('node:os').loadavg().map((l) => l.toFixed(1)).join(' ');

async function scrubbing(browser) {
  const where = `viewport ${Viewport.width}x${Viewport.height}, Full, --id 2 --coverage`;
  await withSequence(browser, '1920x1080', 48, async (page) => {
    const runs = [];
    for (let pass = 0; pass < 3; ++pass) {
      await stepFrames(page, [1], 0);
      await page.waitForTimeout(300);
      runs.push(await scrubAt24Hz(page, 48));
    }
    const per24 = median(runs.map((r) => 24 * r.drawn / r.stepped));
    console.log(`1920x1080 sequence stepped at 24 Hz (47 steps, 3 passes): ${per24.toFixed(1)} of every 24 frames ` +
      `drawn with their matte (passes: ${runs.map((r) => r.drawn + '/' + r.stepped).join(', ')}); ` +
      `step to that frame drawn, median ${ms(median(runs.map((r) => r.latency)))} ` +
      `(worst ${ms(Math.max(...runs.map((r) => r.max)))}; ${where}; load ${load()}; ` +
      'target at least 20 of 24, median within 42 ms)');
    await stepFrames(page, [1], 0);
    const p = await stepsAfterPause(page, 2, Runs);
    console.log(`1920x1080 sequence: one step after a pause to the frame drawn with its matte, median ` +
      `${ms(p.median)} of ${p.runs} (worst ${ms(p.max)}; ${where}; load ${load()}; target at most 45 ms)`);
    const r = await revisits(page, 2 + WarmUp + Runs);
    console.log(`1920x1080 sequence: a frame revisited (three back, and forward again) drawn with its matte, ` +
      `median ${ms(r)} of ${Runs} (${where}; load ${load()}; target within 25 ms)`);
  });
  await withSequence(browser, '3840x2160', 16, async (page) => {
    const p = await stepsAfterPause(page, 2, 12);
    console.log(`3840x2160 sequence: one step after a pause to the frame drawn with its matte, median ` +
      `${ms(p.median)} of ${p.runs} (worst ${ms(p.max)}; ${where}; load ${load()}; target at most 120 ms)`);
  });
}

async function firstImage(page) {
  const times = [];
  for (let i = 0; i < WarmUp + Runs; ++i) {
    await page.reload();
    await page.waitForFunction(() => performance.getEntriesByName('zarnith-first-image').length > 0);
    const t = await page.evaluate(() => performance.getEntriesByName('zarnith-first-image')[0].startTime);
    if (i >= WarmUp) {
      times.push(t);
    }
  }
  return median(times);
}

(async () => {
  const browser = await chromium.launch({
    executablePath: v.chromiumPath(),
    headless: true,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--disable-quic'],
  });
  const where = `viewport ${Viewport.width}x${Viewport.height}, device pixel ratio 1`;
  try {
    if (process.argv[2] === 'scrub') {
      await scrubbing(browser);
      return;
    }
    await withLayer(browser, '1920x1080', async (page, exr) => {
      const c = await clicks(page, exr, 'full');
      console.log(`1920x1080 at Full: click to matte drawn, median ${ms(c.median)} of ${Runs} ` +
        `(min ${ms(c.min)}, max ${ms(c.max)}; server render median ${ms(c.render)}; ${where}; target under 100 ms)`);
    });
    await withLayer(browser, '3840x2160', async (page, exr) => {
      const c = await clicks(page, exr, 'full');
      console.log(`3840x2160 at Full: click to matte drawn, median ${ms(c.median)} of ${Runs} ` +
        `(min ${ms(c.min)}, max ${ms(c.max)}; server render median ${ms(c.render)}; ${where}; target under 100 ms)`);
      const a = await clicks(page, exr, 'auto');
      const changes = a.factors.filter((f, i) => i > 0 && f !== a.factors[i - 1]).length;
      console.log(`3840x2160 at Auto: click to matte drawn, median ${ms(a.median)} of ${Runs}; ` +
        `factors ${[...new Set(a.factors)].join(', ')}, ${changes} changes of factor over the clicks ` +
        `(server render median ${ms(a.render)}, Auto's budget 50 ms; ${where}; target no change while renders stay under budget)`);
      const e = await exposureChanges(page);
      console.log(`3840x2160 at Full, Image view: exposure change to colour redrawn, median ${ms(e)} of ${Runs} ` +
        `(the built-in sRGB display; ${where}; target under 100 ms)`);
      const h = await hovers(page);
      console.log(`3840x2160 hover readout: pointer move to text, median ${ms(h)} of ${Runs} (no render; ${where}; target under 30 ms)`);
      const f = await firstImage(page);
      console.log(`3840x2160 first layer image drawn after opening the page: median ${ms(f)} of ${Runs} ` +
        `(${where}; target under 1 s)`);
    });
    // The same screen at twice the pixels: four times the grid to sample, send and compose.
    await withLayer(browser, '3840x2160', async (page, exr) => {
      const c = await clicks(page, exr, 'full');
      console.log(`3840x2160 at Full, device pixel ratio 2: click to matte drawn, median ${ms(c.median)} of ${Runs} ` +
        `(min ${ms(c.min)}, max ${ms(c.max)}; server render median ${ms(c.render)}; viewport ${Viewport.width}x${Viewport.height})`);
    }, 2);
    // The same exposure change through an OpenColorIO config's sRGB view (a processor per row).
    const config = path.join(v.tempDir(), 'bench.ocio');
    require('node:fs').writeFileSync(config, OcioConfig);
    await withLayer(browser, '3840x2160', async (page) => {
      const e = await exposureChanges(page);
      console.log(`3840x2160 at Full, Image view: exposure change to colour redrawn, median ${ms(e)} of ${Runs} ` +
        `(an OpenColorIO config's sRGB view; ${where}; target under 100 ms)`);
    }, 1, config);
    await scrubbing(browser);
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
