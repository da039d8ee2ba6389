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
//   - and click to drawn matte at Full on the 3840x2160 layer at device pixel ratio 2.
// Beside each figure, the server's own render time (its median over the same clicks).
//
//   bash scripts/install-deps browser && cmake --build --preset default
//   node bench/viewer_latency.js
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
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
