// The screenshots in docs/viewer.md: the viewer on the Blender render of the test fixtures, one
// picture of each view with the globe selected, and the page on a phone-sized screen. The
// viewer is started beside a copy of the file under its own name, so that the page shows a
// relative path.
//
//   cmake --build --preset default && node scripts/viewer-screenshots.js
const fs = require('node:fs');
const path = require('node:path');
const v = require('../tests/zarnith-host/viewer/browser/support/viewer');
const { chromium } = require(path.join(v.root, 'tests', 'zarnith-host', 'viewer', 'browser', 'node_modules', '@playwright/test'));

const out = path.join(v.root, 'docs', 'viewer');
const views = [
  ['Matte over image', 'matte-over-image.png'],
  ['Image', 'image.png'],
  ['Matte', 'matte.png'],
  ['Alpha', 'alpha.png'],
  ['ID colours', 'id-colours.png'],
  ['Red', 'red.png'],
];

(async () => {
  const folder = v.tempDir();
  fs.copyFileSync(path.join(v.root, 'tests', 'fixtures', 'blender', 'render_480x270.exr'),
    path.join(folder, 'render_480x270.exr'));
  const viewer = await v.startViewer(['render_480x270.exr', '--id-source', 'cryptomatte', '--coverage'], { cwd: folder });
  const browser = await chromium.launch({ executablePath: v.chromiumPath(), headless: true });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 760 }, deviceScaleFactor: 1 });
    await v.openViewer(page, viewer);
    await page.getByRole('region', { name: 'Names' }).getByRole('button').filter({ hasText: 'Globe' }).click();
    await page.waitForFunction(() => window.zarnithViewer.pending === 0);
    const canvas = page.getByRole('region', { name: 'Layer', exact: true }).locator('canvas');
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + box.width * 0.42, box.y + box.height * 0.62);
    await page.waitForFunction(() => window.zarnithViewer.stats.hovers > 0);
    for (const [label, file] of views) {
      await v.showView(page, label);
      await v.windowSettled(page, 'layer');
      await page.screenshot({ path: path.join(out, file) });
    }
    // The Image view two stops brighter, through the Display panel's exposure: a taller page, so
    // that the panel shows beside the view.
    await page.setViewportSize({ width: 1280, height: 1180 });
    await v.showView(page, 'Image');
    await page.getByRole('spinbutton', { name: 'Exposure' }).fill('2');
    await page.getByRole('spinbutton', { name: 'Exposure' }).press('Enter');
    await v.windowSettled(page, 'layer');
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(out, 'exposure.png') });
    await page.close();
    const phone = await browser.newPage({ viewport: { width: 360, height: 740 }, deviceScaleFactor: 1 });
    await v.openViewer(phone, viewer);
    await v.windowSettled(phone, 'layer');
    await phone.screenshot({ path: path.join(out, 'narrow-360.png') });
  } finally {
    await browser.close();
    await viewer.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
