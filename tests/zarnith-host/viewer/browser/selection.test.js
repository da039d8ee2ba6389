// The selection is the session's: in every state (after each start flag, after Enter on a
// pattern, after a reload, from another tab, typed as a matte list), the set the Selection panel
// lists is the set the host renders, the copied command writes what the Download writes, byte
// for byte, and nothing chosen means nothing dimmed and no matte to download.
const { test, expect } = require('@playwright/test');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const v = require('./support/viewer');

const Blender = path.join(v.root, 'tests', 'fixtures', 'blender', 'render_480x270.exr');
const scene = JSON.parse(fs.readFileSync(path.join(path.dirname(Blender), 'scene.json'), 'utf8'));
const passIndex = (name) => scene.objects.find((o) => o.name === name).pass_index;

const region = (page, name) => page.getByRole('region', { name, exact: true });
const listed = (page) => region(page, 'Selection').getByRole('listitem');

let folder;
test.beforeAll(() => {
  folder = v.tempDir();
  fs.copyFileSync(Blender, path.join(folder, 'shot.exr'));
});

async function withViewer(page, args, body) {
  const viewer = await v.startViewer(['shot.exr', ...args], { cwd: folder });
  try {
    await v.openViewer(page, viewer);
    await body(viewer);
  } finally {
    await viewer.stop();
  }
}

// The copied EXR command, run where the viewer runs, writes the page's EXR download.
async function copiedCommandWritesTheDownload(page) {
  await page.waitForFunction(() => window.zarnithViewer.pending === 0);
  await page.getByLabel('Output of the copied command').selectOption('exr');
  await page.locator('#command-text').evaluate((e) => { e.textContent = ''; });
  await page.getByRole('button', { name: 'Copy command' }).click();
  await expect(page.locator('#command-text')).toContainText('-matte.exr');
  const command = await page.locator('#command-text').textContent();
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Download EXR' }).click();
  const downloaded = fs.readFileSync(await (await download).path());
  fs.rmSync(path.join(folder, 'shot-matte.exr'), { force: true });
  execFileSync('bash', ['-c', command], { cwd: folder, stdio: 'pipe' });
  expect(fs.readFileSync(path.join(folder, 'shot-matte.exr')).equals(downloaded), command).toBe(true);
  return command;
}

test('each start flag shows its set, and the copied command writes the download', async ({ page }) => {
  const cases = [
    { args: ['--id-source', 'cryptomatte', '--name', 'B*', '--coverage'], shown: [/Ball/, /Block/], words: ["--name 'B*'"] },
    { args: ['--id', `${passIndex('Crate')},${passIndex('Globe')}`, '--invert'],
      shown: [new RegExp(`^${passIndex('Crate')}`), new RegExp(`^${passIndex('Globe')}`)],
      words: [`--id ${passIndex('Crate')},${passIndex('Globe')}`] },
    { args: ['--id-source', 'cryptomatte', '--exclude', 'Floor'], shown: 6, words: ['--exclude Floor'] },
  ];
  for (const c of cases) {
    await withViewer(page, c.args, async () => {
      if (typeof c.shown === 'number') {
        await expect(listed(page)).toHaveCount(c.shown);
      } else {
        await expect(listed(page)).toHaveText(c.shown);
      }
      const command = await copiedCommandWritesTheDownload(page);
      for (const w of c.words) {
        expect(command, c.args.join(' ')).toContain(w);
      }
    });
  }
});

test('a reload, and another tab, show the set the host holds', async ({ page, context }) => {
  await withViewer(page, ['--id-source', 'cryptomatte', '--coverage'], async (viewer) => {
    const search = page.getByRole('searchbox', { name: 'Search names' });
    await search.fill('Ball');
    await search.press('Enter');
    await search.fill('R*');
    await search.press('Shift+Enter');
    await expect(listed(page)).toHaveText([/Ball/, /Ring/]);
    await page.reload();
    await expect(listed(page)).toHaveText([/Ball/, /Ring/]);
    expect(await copiedCommandWritesTheDownload(page)).toContain("--name Ball --name 'R*'");

    // A second tab changes the set; the first shows it with its next request.
    const other = await context.newPage();
    await v.openViewer(other, viewer);
    await expect(listed(other)).toHaveText([/Ball/, /Ring/]);
    await other.getByLabel('Matte list').fill('Globe');
    await other.getByLabel('Matte list').press('Enter');
    await expect(listed(other)).toHaveText([/Globe/]);
    await page.evaluate(() => window.zarnithViewer.requestRender());
    await expect(listed(page)).toHaveText([/Globe/]);
    await other.close();
  });
});

test('the matte list round-trips a pasted list, names with spaces and commas quoted', async ({ page }) => {
  await withViewer(page, ['--id-source', 'cryptomatte'], async () => {
    const field = page.getByLabel('Matte list');
    await field.fill('  Ball ,"Crate",  G* , -Globe');
    await field.press('Enter');
    await expect(listed(page)).toHaveText([/Ball/, /Crate/]);
    await expect(field).toHaveValue('Ball, Crate, G*, -Globe');
    await field.fill('Ball, "unclosed');
    await field.press('Enter');
    await expect(page.getByRole('alert')).toContainText('quote that is not closed');
    await expect(listed(page)).toHaveText([/Ball/, /Crate/]);
  });
});

test('opening with nothing chosen: nothing dimmed, and Copy and Download say nothing is chosen', async ({ page }) => {
  await withViewer(page, [], async () => {
    await expect(page.locator('#selection-empty')).toBeVisible();
    const shot = async () => {
      await v.windowSettled(page, 'layer');
      const { w, h } = await page.evaluate(() => {
        const c = window.zarnithViewer.windows.layer.canvas;
        return { w: c.width, h: c.height };
      });
      return v.canvasPixels(page, 'layer', Math.floor(w / 4), Math.floor(h / 4), Math.floor(w / 2), Math.floor(h / 2));
    };
    await v.showView(page, 'Image');
    const image = await shot();
    await v.showView(page, 'Matte over image');
    const overlay = await shot();
    expect(Buffer.from(overlay).equals(Buffer.from(image)), 'the overlay is the image').toBe(true);
    await page.getByRole('button', { name: 'Copy command' }).click();
    await expect(page.getByRole('alert')).toContainText('nothing is chosen');
    // A pick chooses: the background's ID on purpose is a choice too.
    await page.getByLabel('Matte list').fill('0');
    await page.getByLabel('Matte list').press('Enter');
    await expect(page.locator('#selection-empty')).toBeHidden();
    await copiedCommandWritesTheDownload(page);
  });
});

test('the readout shows every rank in full at 360 and 1400 px, and P pins it', async ({ page }) => {
  await withViewer(page, ['--id-source', 'cryptomatte'], async (viewer) => {
    // An edge pixel that two or more objects cover, found through the host's own readout.
    let edge = null;
    for (let y = 100; y < 270 && !edge; y += 3) {
      for (let x = 0; x < 480 && !edge; x += 3) {
        const r = await (await page.request.post(viewer.url + 'api/hover', { data: { frame: 0, x, y } })).json();
        if (r.object && r.object.ranks && r.object.ranks.length >= 2) {
          edge = { x, y, ranks: r.object.ranks };
        }
      }
    }
    expect(edge, 'an edge pixel of two ranks').not.toBeNull();
    for (const width of [360, 1400]) {
      await page.setViewportSize({ width, height: 900 });
      await region(page, 'Layer').getByRole('button', { name: '100%' }).click();
      await v.windowSettled(page, 'layer');
      await page.evaluate((p) => {
        const w = window.zarnithViewer.windows.layer;
        Object.assign(w.view, { scrollX: p.x - 20, scrollY: p.y - 20 });
        w.changed();
      }, edge);
      await v.windowSettled(page, 'layer');
      const view = await v.windowView(page, 'layer');
      const box = await region(page, 'Layer').locator('canvas').boundingBox();
      await page.mouse.move(box.x + (edge.x + 0.5 - view.scrollX) * view.zoom,
        box.y + (edge.y + 0.5 - view.scrollY) * view.zoom);
      const readout = page.getByLabel('Under the pointer');
      for (const rank of edge.ranks) {
        await expect(readout).toContainText(rank.name);
      }
      // Nothing of it is cut off: it wraps within its box, which lies within the page.
      const fits = await readout.evaluate((e) => e.scrollWidth <= e.clientWidth + 1 &&
        e.getBoundingClientRect().right <= document.documentElement.clientWidth + 1);
      expect(fits, `the readout fits at ${width} px`).toBe(true);
    }
    const pinned = await page.getByLabel('Under the pointer').textContent();
    await page.keyboard.press('p');
    await page.mouse.move(5, 5);
    await page.mouse.move(10, 10);
    await expect(page.getByLabel('Under the pointer (pinned: P unpins)')).toHaveText(pinned);
    await page.keyboard.press('p');
    await expect(page.getByLabel('Under the pointer')).toBeVisible();
  });
});
