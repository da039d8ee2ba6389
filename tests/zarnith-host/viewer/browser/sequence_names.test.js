// The Names panel on a sequence: every name of the frames once, as `names --frames` lists them,
// with the frames where each appears; a name the frame on screen lacks says so, and choosing it
// draws an empty matte with a note that says why.
const { test, expect } = require('@playwright/test');
const fs = require('node:fs');
const path = require('node:path');
const v = require('./support/viewer');

const Blender = path.join(v.root, 'tests', 'fixtures', 'blender', 'render_480x270.exr');

const region = (page, name) => page.getByRole('region', { name, exact: true });

// Bright pixels of the Layer window at 100 % in the Alpha view: the matte's.
async function mattePixels(page) {
  await v.showView(page, 'Alpha');
  await region(page, 'Layer').getByRole('button', { name: '100%' }).click();
  await v.windowSettled(page, 'layer');
  const view = await v.windowView(page, 'layer');
  const px = await v.canvasPixels(page, 'layer', -view.scrollX, -view.scrollY, 480, 270);
  let bright = 0;
  for (let i = 0; i < px.length; i += 4) {
    bright += px[i] > 128 ? 1 : 0;
  }
  return bright;
}

test('a sequence lists the names of every frame; a name the frame lacks draws an empty matte and says so',
  async ({ page }) => {
    // Frame 1 the Blender render, frame 2 the built-in scene at its size: no object in both.
    const dir = v.tempDir();
    fs.copyFileSync(Blender, path.join(dir, 'shot.0001.exr'));
    v.sampleLayer(dir, '480x270', 'shot.0002.exr');
    const input = path.join(dir, 'shot.%04d.exr');
    const args = [input, '--frames', '1-2', '--id-source', 'cryptomatte'];
    const listed = v.runHost(['names', ...args]).trim().split('\n').map((l) => l.split('\t'));
    expect(listed.length).toBe(14);
    const viewer = await v.startViewer(args);
    try {
      await v.openViewer(page, viewer);
      const list = region(page, 'Names').getByRole('button');
      await expect(list).toHaveCount(listed.length);
      await expect(list.locator('.name-id')).toHaveText(listed.map((l) => l[0]));
      await expect(region(page, 'Names').locator('#names-count')).toHaveText('14 of 14 over the frames');
      const globe = list.filter({ hasText: 'Globe' });
      const sphere = list.filter({ hasText: 'red sphere' });
      await expect(globe).toContainText('frame 1,');
      await expect(globe).not.toContainText('not in this frame');
      await expect(sphere).toContainText('(not in this frame)');
      await expect(sphere).toContainText('frame 2,');

      let before = await v.drawnCount(page);
      await globe.click();
      await v.waitForDrawn(page, before);
      await expect(globe).toHaveAttribute('aria-pressed', 'true');
      expect(await mattePixels(page), 'Globe is in frame 1').toBeGreaterThan(0);

      before = await v.drawnCount(page);
      await sphere.click();
      await v.waitForDrawn(page, before);
      await expect(sphere).toHaveAttribute('aria-pressed', 'true');
      await expect(page.getByRole('note')).toContainText('no object of this frame answers --name red sphere');
      expect(await mattePixels(page), 'the matte is empty').toBe(0);

      // On frame 2 the same list, the marks moved: the sphere is there, the Globe is not.
      before = await v.drawnCount(page);
      await page.getByRole('slider', { name: 'Frame' }).fill('2');
      await v.waitForDrawn(page, before);
      await expect(list).toHaveCount(listed.length);
      await expect(sphere).not.toContainText('not in this frame');
      await expect(globe).toContainText('(not in this frame)');
      await expect(sphere).toHaveAttribute('aria-pressed', 'true');
      await expect(page.getByRole('note')).toBeHidden();
      expect(await mattePixels(page), 'the sphere is in frame 2').toBeGreaterThan(0);
    } finally {
      await viewer.stop();
    }
  });
