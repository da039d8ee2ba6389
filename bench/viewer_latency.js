// The viewer's latency as a user feels it, measured in the browser: from a click in the Layer
// window to the new matte drawn on the canvas (the page's Performance API measure
// "zarnith-click-to-matte"), the median of 20 clicks after 3 to warm up, on a 1920x1080 layer at
// Full preview and on a 3840x2160 layer at Auto.
//
//   bash scripts/install-deps browser && cmake --build --preset default
//   node bench/viewer_latency.js
//
// Debian's chromium headless (CHROMIUM names another); ZARNITH_BIN the folder with zarnith-host.
const path = require('node:path');
const v = require('../tests/zarnith-host/viewer/browser/support/viewer');
const { chromium } = require(path.join(v.root, 'tests', 'zarnith-host', 'viewer', 'browser', 'node_modules', '@playwright/test'));

const Clicks = 20;
const WarmUp = 3;

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

async function measure(browser, size, preview) {
  const dir = v.tempDir();
  const exr = v.sampleLayer(dir, size, `scene-${size}.exr`);
  const targets = [v.insidePixel(exr, 2), v.insidePixel(exr, 4)];
  const viewer = await v.startViewer([exr]);
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  try {
    await v.openViewer(page, viewer);
    await page.getByLabel('Preview resolution').selectOption(preview);
    await page.waitForFunction(() => window.zarnithViewer.pending === 0);
    const canvas = page.getByRole('region', { name: 'Layer', exact: true }).locator('canvas');
    const view = await v.windowView(page, 'layer');
    const times = [];
    const factors = new Set();
    const renders = [];
    for (let i = 0; i < WarmUp + Clicks; ++i) {
      const t = targets[i % targets.length];
      const at = { x: (t.x + 0.5 - view.scrollX) * view.zoom, y: (t.y + 0.5 - view.scrollY) * view.zoom };
      const measured = page.evaluate(() => new Promise((resolve) => {
        document.addEventListener('zarnith-drawn', () => {
          const m = performance.getEntriesByName('zarnith-click-to-matte', 'measure');
          const h = window.zarnithViewer.image.header;
          resolve({ ms: m[m.length - 1].duration, downsample: h.downsample, renderMs: h.renderMs });
        }, { once: true });
      }));
      await canvas.click({ position: at });
      const r = await measured;
      if (i >= WarmUp) {
        times.push(r.ms);
        factors.add(r.downsample.join('/'));
        renders.push(r.renderMs);
      }
    }
    return { size, preview, renderMedian: median(renders), median: median(times), min: Math.min(...times), max: Math.max(...times), factors: [...factors] };
  } finally {
    await page.close();
    await viewer.stop();
  }
}

(async () => {
  const browser = await chromium.launch({
    executablePath: v.chromiumPath(),
    headless: true,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--disable-quic'],
  });
  try {
    for (const [size, preview] of [['1920x1080', 'full'], ['3840x2160', 'auto']]) {
      const r = await measure(browser, size, preview);
      console.log(`${r.size} at ${r.preview}: click to matte drawn, median ${r.median.toFixed(1)} ms ` +
        `of ${Clicks} (min ${r.min.toFixed(1)}, max ${r.max.toFixed(1)}; rendered at ${r.factors.join(', ')}, render itself median ${r.renderMedian.toFixed(1)} ms)`);
    }
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
