// The viewer as an artist meets it: the layer in plain sight on opening, what is under the
// pointer, the names in the file, picking from the keyboard, the ID-colour view, the command
// line that renders what the page shows, and busy and failed states that tell the truth.
const { test, expect } = require('@playwright/test');
const AxeBuilder = require('@axe-core/playwright').default;
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const v = require('./support/viewer');

const Blender = path.join(v.root, 'tests', 'fixtures', 'blender', 'render_480x270.exr');
const LayerSize = { width: 320, height: 180 };
const Background = [0x16, 0x16, 0x16];

let dir;
let exr;
test.beforeAll(() => {
  dir = v.tempDir();
  exr = v.sampleLayer(dir, `${LayerSize.width}x${LayerSize.height}`);
});

async function withViewer(page, args, body, options) {
  const viewer = await v.startViewer(args, options);
  try {
    await v.openViewer(page, viewer);
    await body(viewer);
  } finally {
    await viewer.stop();
  }
}

const region = (page, name) => page.getByRole('region', { name, exact: true });
const idField = (page) => page.getByRole('spinbutton', { name: 'ID Selection' });

// The Layer window at 100 % in a view: the canvas pixel of layer pixel (x, y), RGB.
async function layerPixels(page, label, points) {
  await v.showView(page, label);
  await v.windowSettled(page, 'layer');
  const view = await v.windowView(page, 'layer');
  const out = [];
  for (const p of points) {
    const px = await v.canvasPixels(page, 'layer', p.x - view.scrollX, p.y - view.scrollY, 1, 1);
    out.push([px[0], px[1], px[2]]);
  }
  return out;
}

async function actualSize(page) {
  await region(page, 'Layer').getByRole('button', { name: '100%' }).click();
  await v.windowSettled(page, 'layer');
}

async function clickLayerPixel(page, at, modifiers = []) {
  const view = await v.windowView(page, 'layer');
  const before = await v.drawnCount(page);
  await region(page, 'Layer').locator('canvas').click({
    position: { x: (at.x + 0.5 - view.scrollX) * view.zoom, y: (at.y + 0.5 - view.scrollY) * view.zoom },
    modifiers,
  });
  await v.waitForDrawn(page, before);
}

test('the page opens on Matte over image with the whole layer in sight; selecting dims the rest and ID colours tell objects apart',
  async ({ page }, testInfo) => {
    const inObject = [v.insidePixel(exr, 2), v.insidePixel(exr, 4)];
    // The layer's colour where it is opaque, from the matte model: everything but ID 0, inverted.
    const layer = v.expectedMatte(exr, 0, { invert: true });
    await withViewer(page, [exr], async () => {
      await expect(page.getByRole('combobox', { name: 'View', exact: true })).toHaveValue('overlay');
      await v.showRaw(page); // the model's values, as `render` writes them
      await actualSize(page);
      const opened = await layerPixels(page, 'Matte over image', inObject);
      const image = await layerPixels(page, 'Image', inObject);
      expect(opened, 'nothing selected: nothing dimmed').toEqual(image);
      inObject.forEach((p, k) => {
        const i = (p.y * LayerSize.width + p.x) * 4;
        expect(layer.rgba[i + 3]).toBe(255);
        for (let c = 0; c < 3; ++c) {
          expect(Math.abs(image[k][c] - layer.rgba[i + c]), `Image view at ${p.x}, ${p.y}`).toBeLessThanOrEqual(1);
        }
      });

      await v.showView(page, 'Matte over image');
      await clickLayerPixel(page, inObject[0]);
      const picked = await layerPixels(page, 'Matte over image', inObject);
      expect(picked[0], 'the selected object at full strength').toEqual(image[0]);
      expect(Math.max(...picked[1]), 'the rest dimmed').toBeLessThan(Math.max(...image[1]) * 0.5);
      await page.screenshot({ path: testInfo.outputPath('matte-over-image.png') });

      const colours = await layerPixels(page, 'ID colours', inObject);
      expect(colours[0]).not.toEqual(colours[1]);
      // The selection is outlined: a white ring around object 2 in the ID colours.
      const ring = await page.evaluate(() => {
        const c = window.zarnithViewer.windows.layer.canvas;
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let white = 0;
        for (let i = 0; i < d.length; i += 4) {
          white += d[i] === 255 && d[i + 1] === 255 && d[i + 2] === 255 ? 1 : 0;
        }
        return white;
      });
      expect(ring).toBeGreaterThan(20);
      await page.screenshot({ path: testInfo.outputPath('id-colours.png') });
    });
  });

test('hover names the object under the pointer on a Blender render, from the loaded layer and never a render',
  async ({ page }) => {
    const points = [{ x: 240, y: 135 }, { x: 100, y: 160 }, { x: 330, y: 120 }];
    // Numbered from Cryptomatte in both: the names' order.
    await withViewer(page, [Blender, '--id-source', 'cryptomatte'], async (viewer) => {
      await actualSize(page);
      const finished = (await (await page.request.get(viewer.url + 'api/progress')).json()).finished;
      const view = await v.windowView(page, 'layer');
      const box = await region(page, 'Layer').locator('canvas').boundingBox();
      for (const p of points) {
        // What the plug-in's click reports for this pixel, through `pick`.
        const picked = v.runHost(['pick', Blender, '--at', `${p.x},${p.y}`, '--window', 'layer', '--id-source', 'cryptomatte']);
        const id = /ID = (\d+)/.exec(picked)[1];
        const name = /Name: (.+)/.exec(picked);
        const hovered = page.evaluate(() => new Promise((resolve) =>
          document.addEventListener('zarnith-hovered', (e) => resolve(e.detail), { once: true })));
        await page.mouse.move(box.x + (p.x + 0.5 - view.scrollX) * view.zoom, box.y + (p.y + 0.5 - view.scrollY) * view.zoom);
        const d = await hovered;
        expect([d.x, d.y]).toEqual([p.x, p.y]);
        const readout = page.getByLabel('Under the pointer');
        await expect(readout).toContainText(`${p.x}, ${p.y}`);
        await expect(readout).toContainText(`Object ${id}` + (name ? ` ${name[1]}` : ''));
        // Every Cryptomatte rank at the pixel, rank 0 (the picked object) first.
        expect(d.object.ranks.length).toBeGreaterThan(0);
        expect(d.object.ranks[0].name).toBe(name[1]);
        const sum = d.object.ranks.reduce((t, r) => t + r.coverage, 0);
        expect(sum).toBeGreaterThan(0);
        expect(sum).toBeLessThanOrEqual(1.001);
      }
      const after = (await (await page.request.get(viewer.url + 'api/progress')).json()).finished;
      expect(after, 'hovering renders nothing').toBe(finished);
    });
  });

test('the names panel: search by text, Enter on a pattern selects its matches, click to select, the selection marked and listed',
  async ({ page }) => {
    await withViewer(page, [Blender, '--id-source', 'cryptomatte'], async () => {
      const list = region(page, 'Names').getByRole('button');
      await expect(list).toHaveCount(7);
      const search = page.getByRole('searchbox', { name: 'Search names' });
      for (const [query, shown] of [['glo', ['Globe']], ['E', ['Crate', 'Globe', 'Spike']], ['', null]]) {
        await search.fill(query);
        if (shown) {
          await expect(list.locator('.name-text'), query).toHaveText(shown);
        } else {
          await expect(list).toHaveCount(7);
        }
      }
      // Patterns are the host's, as render --name reads them: Enter selects what one matches,
      // Shift+Enter adds; the selection lists the numbers, the field the set as text.
      const chosen = region(page, 'Selection').getByRole('listitem');
      await search.fill('*e');
      await search.press('Enter');
      await expect(chosen).toHaveText([/Crate/, /Globe/, /Spike/]);
      await search.fill('[BC]*');
      await search.press('Shift+Enter');
      await expect(chosen).toHaveCount(5);
      await expect(page.getByLabel('Matte list')).toHaveValue("*e, [BC]*");
      await search.fill('');
      const before = await v.drawnCount(page);
      await list.filter({ hasText: 'Crate' }).click();
      await v.waitForDrawn(page, before);
      const crate = v.runHost(['names', Blender, '--id-source', 'cryptomatte']).split('\n').find((l) => l.includes('\tCrate\t')).split('\t')[0];
      await expect(idField(page)).toHaveValue(crate);
      await expect(list.filter({ hasText: 'Crate' })).toHaveAttribute('aria-pressed', 'true');
      await expect(region(page, 'Selection')).toContainText('Crate');
      await expect(page.getByLabel('Name', { exact: true })).toHaveText('Name: Crate');
      // Typing another ID: the name, the list and the marks follow it.
      await idField(page).fill('5');
      await idField(page).press('Enter');
      await expect(page.getByLabel('Name', { exact: true })).toHaveText('Name: Globe');
      await expect(list.filter({ hasText: 'Crate' })).toHaveAttribute('aria-pressed', 'false');
      // The remove button in the selection list, then Clear after a new pick.
      await region(page, 'Selection').getByRole('button', { name: 'Remove Globe' }).click();
      await expect(idField(page)).toHaveValue('0');
      await list.filter({ hasText: 'Ball' }).click();
      await region(page, 'Selection').getByRole('button', { name: 'Clear' }).click();
      await expect(idField(page)).toHaveValue('0');
      // Another kind: the list follows Aux. Channel, as `names --channel material` lists it.
      const materials = v.runHost(['names', Blender, '--channel', 'material', '--id-source', 'cryptomatte'])
        .trim().split('\n').map((l) => l.split('\t')[1]);
      await page.getByRole('combobox', { name: 'Aux. Channel' }).selectOption({ label: 'Material ID' });
      await expect(list.locator('.name-text')).toHaveText(materials);
    });
  });

test('names in the default mode on a Blender render: the pass indices with their Cryptomatte names in the panel and the readout, and one line on how to take Cryptomatte\'s IDs',
  async ({ page }, testInfo) => {
    // As `names` lists the file under the same flags: the numbers render uses.
    const listed = v.runHost(['names', Blender]).trim().split('\n').map((l) => l.split('\t'));
    expect(listed.find((l) => l[1] === 'Globe')[0]).toBe('15');
    await withViewer(page, [Blender], async () => {
      const panel = region(page, 'Names');
      const list = panel.getByRole('button');
      await expect(list.locator('.name-id')).toHaveText(listed.map((l) => l[0]));
      await expect(list.locator('.name-text')).toHaveText(listed.map((l) => l[1]));
      await expect(panel.locator('#names-source')).toBeVisible();
      await expect(panel.locator('#names-source')).toHaveText(
        'Object IDs are the pass indices of ViewLayer.IndexOB.X, named by the Cryptomatte layer ' +
        'ViewLayer.CryptoObject; for Cryptomatte\'s own IDs (soft edges with Use Coverage), view with --id-source cryptomatte');
      await expect(panel.locator('#names-unnamed')).toBeHidden();
      const search = page.getByRole('searchbox', { name: 'Search names' });
      await search.fill('glo');
      await expect(list.locator('.name-text')).toHaveText(['Globe']);
      await expect(list.locator('.name-id')).toHaveText(['15']);
      // A pattern on the pass's names chooses the pass IDs it names.
      await search.fill('G*');
      const before = await v.drawnCount(page);
      await search.press('Enter');
      await v.waitForDrawn(page, before);
      await expect(idField(page)).toHaveValue('15');
      await expect(page.getByLabel('Name', { exact: true })).toHaveText('Name: Globe');
      await expect(region(page, 'Selection')).toContainText('15 Globe');

      // Under the pointer: the pass index with its name, from the loaded layer.
      await actualSize(page);
      const view = await v.windowView(page, 'layer');
      const box = await region(page, 'Layer').locator('canvas').boundingBox();
      const at = { x: 240, y: 135 };
      await page.mouse.move(box.x + (at.x + 0.5 - view.scrollX) * view.zoom, box.y + (at.y + 0.5 - view.scrollY) * view.zoom);
      await expect(page.getByLabel('Under the pointer')).toContainText('Object 15 Globe');
      await page.screenshot({ path: testInfo.outputPath('names-default-mode.png') });

      // The material pass, named by the material layer: another kind follows Aux. Channel.
      const materials = v.runHost(['names', Blender, '--channel', 'material']).trim().split('\n').map((l) => l.split('\t'));
      await search.fill('');
      await expect(list).toHaveCount(listed.length);
      await page.getByRole('combobox', { name: 'Aux. Channel' }).selectOption({ label: 'Material ID' });
      await expect(list.locator('.name-text')).toHaveText(materials.map((l) => l[1]));
      await expect(list.locator('.name-id')).toHaveText(materials.map((l) => l[0]));
      await expect(panel.locator('#names-source')).toContainText('IndexMA');
    });
    // With Cryptomatte's IDs the line has nothing to say.
    await withViewer(page, [Blender, '--id-source', 'cryptomatte'], async () => {
      await expect(region(page, 'Names').getByRole('button')).toHaveCount(7);
      await expect(region(page, 'Names').locator('#names-source')).toBeHidden();
    });
  });

test('a plain click selects, Shift-click adds, Alt- and Ctrl-click remove, and the keyboard picks through a cross-hair',
  async ({ page }) => {
    const a = v.insidePixel(exr, 2);
    const b = v.insidePixel(exr, 4);
    await withViewer(page, [exr], async () => {
      await actualSize(page);
      // A set of two: both objects kept by one render, as `render --id 2,4` keeps them.
      await clickLayerPixel(page, a);
      await clickLayerPixel(page, b, ['Shift']);
      await expect(region(page, 'Selection').getByRole('listitem')).toHaveText([/^2/, /^4/]);
      await expect(idField(page)).toHaveValue('2');
      const set = path.join(dir, 'set-2-4.png');
      v.runHost(['render', exr, '-o', set, '--id', '2,4', '--png-bits', '8']);
      const expected = v.pngPixels(set);
      const alpha = await layerPixels(page, 'Alpha', [a, b]);
      for (const [k, p] of [a, b].entries()) {
        expect(alpha[k][0]).toBe(expected.rgba[(p.y * LayerSize.width + p.x) * 4 + 3]);
        expect(alpha[k][0]).toBe(255);
      }
      await clickLayerPixel(page, a, ['Alt']);
      await expect(region(page, 'Selection').getByRole('listitem')).toHaveText([/^4/]);
      await expect(idField(page)).toHaveValue('4');
      await v.showView(page, 'Matte over image');
      for (const modifier of ['Alt', 'Control']) {
        await clickLayerPixel(page, a);
        await expect(idField(page)).toHaveValue('2');
        await clickLayerPixel(page, b, [modifier]); // another object: the selection stays
        await expect(idField(page)).toHaveValue('2');
        await clickLayerPixel(page, a, [modifier]);
        await expect(idField(page)).toHaveValue('0');
      }
      // Arrow keys from the view's centre to object 4's pixel, then Enter.
      await page.locator('body').click({ position: { x: 1, y: 1 } });
      await page.keyboard.press('ArrowRight');
      const start = await page.evaluate(() => window.zarnithViewer.windows.layer.crosshair);
      const moves = [[b.x - start.x, 'ArrowRight', 'ArrowLeft'], [b.y - start.y, 'ArrowDown', 'ArrowUp']];
      for (const [n, plus, minus] of moves) {
        for (let i = 0; i < Math.abs(n); ++i) {
          await page.keyboard.press(n > 0 ? plus : minus);
        }
      }
      const clicked = page.evaluate(() => new Promise((resolve) =>
        document.addEventListener('zarnith-clicked', (e) => resolve(e.detail), { once: true })));
      await page.keyboard.press('Enter');
      expect((await clicked).line2).toBe('Object ID = 4');
      await expect(idField(page)).toHaveValue('4');
    });
  });

test('wheel zoom lands on powers of two about the pointer; the shortcuts are listed behind "?"', async ({ page }) => {
  await withViewer(page, [exr], async () => {
    const canvas = region(page, 'Layer').locator('canvas');
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + 100, box.y + 80);
    const zooms = [];
    for (const dy of [-100, -100, -100, 100]) {
      await page.mouse.wheel(0, dy);
      zooms.push((await v.windowView(page, 'layer')).zoom);
    }
    for (const z of zooms) {
      expect(Number.isInteger(Math.log2(z)), `zoom ${z}`).toBe(true);
    }
    expect(zooms[1]).toBe(zooms[0] * 2);
    expect(zooms[3]).toBe(zooms[1]);
    // Zoomed by the user: a resize keeps the zoom. After Fit, a resize fits again.
    const zoomAfterResize = async (size) => {
      const before = await page.evaluate(() => window.zarnithViewer.windows.layer.canvas.clientWidth);
      await page.setViewportSize(size);
      await page.waitForFunction((w) => window.zarnithViewer.windows.layer.canvas.clientWidth !== w, before);
      // The window's resize observer runs before the next frame is painted.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      return (await v.windowView(page, 'layer')).zoom;
    };
    expect(await zoomAfterResize({ width: 1200, height: 800 })).toBe(zooms[3]);
    await region(page, 'Layer').getByRole('button', { name: 'Fit' }).click();
    const fitted = (await v.windowView(page, 'layer')).zoom;
    expect(await zoomAfterResize({ width: 800, height: 700 })).toBeLessThan(fitted);
    await page.getByRole('button', { name: 'Keyboard shortcuts' }).click();
    const dialog = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await expect(dialog).toContainText('Shift+Enter');
    await expect(dialog).toContainText('View: ID colours');
    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();
    await page.keyboard.press('c');
    await expect(page.getByRole('combobox', { name: 'View', exact: true })).toHaveValue('ids');
  });
});

test('a bad field value shows its reason beside the field and changes nothing', async ({ page }) => {
  await withViewer(page, [exr], async (viewer) => {
    const finished = (await (await page.request.get(viewer.url + 'api/progress')).json()).finished;
    for (const [text, reason] of [['40000', 'must be from 0 to 32000'], ['2.5', 'whole number']]) {
      await idField(page).fill(text);
      await idField(page).press('Enter');
      await expect(region(page, 'Effect Controls')).toContainText(reason);
      await expect(idField(page)).toHaveAttribute('aria-invalid', 'true');
    }
    expect((await (await page.request.get(viewer.url + 'api/progress')).json()).finished).toBe(finished);
    await idField(page).fill('3');
    await idField(page).press('Enter');
    await expect(region(page, 'Effect Controls')).not.toContainText('must be from');
  });
});

test('the copied command writes what the page downloads, byte for byte, as PNG and as EXR', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const folder = v.tempDir();
  const name = "it's a shot (v2).exr"; // a name the shell must have quoted
  fs.copyFileSync(exr, path.join(folder, name));
  await withViewer(page, [name], async () => {
    await idField(page).fill('3');
    await idField(page).press('Enter');
    await page.getByRole('checkbox', { name: 'Invert', exact: true }).check();
    await page.getByRole('spinbutton', { name: 'Feather' }).fill('2.5');
    await page.getByRole('spinbutton', { name: 'Feather' }).press('Enter');
    await page.waitForFunction(() => window.zarnithViewer.pending === 0);
    for (const format of ['png', 'exr']) {
      await page.getByLabel('Output of the copied command').selectOption(format);
      await page.getByRole('button', { name: 'Copy command' }).click();
      await expect(page.locator('#command-text')).toContainText(`-matte.${format}`);
      const command = await page.locator('#command-text').textContent();
      expect(command).toContain('--invert');
      const download = page.waitForEvent('download');
      await page.getByRole('button', { name: `Download ${format.toUpperCase()}` }).click();
      const downloaded = fs.readFileSync(await (await download).path());
      execFileSync('bash', ['-c', command], { cwd: folder, stdio: 'pipe' });
      const written = fs.readFileSync(path.join(folder, `it's a shot (v2)-matte.${format}`));
      expect(written.equals(downloaded), format).toBe(true);
    }
  }, { cwd: folder });
});

test('Stop ends the render in flight through the progress callback and the stale matte leaves the view',
  async ({ page }) => {
    const large = v.sampleLayer(dir, '3840x2160', 'stop.exr');
    await withViewer(page, [large, '--feather', '40', '--coverage', '--id', '2'], async (viewer) => {
      let stopped = 0;
      for (let attempt = 0; attempt < 8 && stopped === 0; ++attempt) {
        await page.evaluate(async (id) => {
          const z = window.zarnithViewer;
          z.controls['ID Selection'] = id;
          z.requestRender();
          for (let i = 0; i < 2000; ++i) {
            if ((await (await fetch('/api/progress')).json()).running !== 0) {
              break;
            }
          }
        }, 1 + (attempt % 4));
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => window.zarnithViewer.pending === 0);
        stopped = (await (await page.request.get(viewer.url + 'api/progress')).json()).stoppedInFlight;
      }
      expect(stopped, 'stopped through the progress callback').toBeGreaterThanOrEqual(1);
      await expect(page.locator('#render-status')).toContainText('Render stopped');
      expect(await page.evaluate(() => window.zarnithViewer.matteGeneration)).toBe(0);
      await expect(page.getByRole('alert')).toBeHidden();
    });
  });

test('a download runs without holding up a click, and shows that it runs', async ({ page }) => {
  const large = v.sampleLayer(dir, '3840x2160', 'download.exr');
  const at = v.insidePixel(large, 2);
  await withViewer(page, [large, '--id', '1'], async () => {
    const download = page.waitForEvent('download', { timeout: 60_000 });
    await page.getByRole('button', { name: 'Download PNG' }).click();
    await expect(page.locator('#downloads')).toContainText('Writing the PNG');
    // At 100 %, the object's pixel in the window's middle.
    await page.evaluate((p) => {
      const w = window.zarnithViewer.windows.layer;
      Object.assign(w.view, { zoom: 1, scrollX: p.x - 200, scrollY: p.y - 150 });
      w.userZoomed = true;
      w.changed();
    }, at);
    const view = await v.windowView(page, 'layer');
    const before = await v.drawnCount(page);
    await region(page, 'Layer').locator('canvas').click({
      position: { x: (at.x + 0.5 - view.scrollX) * view.zoom, y: (at.y + 0.5 - view.scrollY) * view.zoom },
    });
    await v.waitForDrawn(page, before);
    await expect(idField(page)).toHaveValue('2');
    const stillRunning = await page.locator('#downloads').isVisible();
    expect(stillRunning, 'the click was drawn while the download ran').toBe(true);
    await download;
    await expect(page.locator('#downloads')).toBeHidden();
  });
});

test('a failed request shows a banner line: the server gone, a missing frame (which clears the view)',
  async ({ page }) => {
    const seq = v.tempDir();
    v.sampleLayer(seq, '320x180', 'shot.0001.exr');
    await withViewer(page, [path.join(seq, 'shot.%04d.exr'), '--frames', '1-2'], async (viewer) => {
      await page.getByRole('slider', { name: 'Frame' }).fill('2');
      await expect(page.getByRole('alert')).toContainText('shot.0002.exr');
      await page.waitForFunction(() => window.zarnithViewer.pending === 0 && !window.zarnithViewer.windows.layer.planes);
      const px = await v.canvasPixels(page, 'layer', 0, 0, 400, 300);
      let other = 0;
      for (let i = 0; i < px.length; i += 4) {
        other += px[i] !== Background[0] || px[i + 1] !== Background[1] || px[i + 2] !== Background[2] ? 1 : 0;
      }
      expect(other, 'the view is cleared').toBe(0);
      await page.getByRole('slider', { name: 'Frame' }).fill('1');
      await expect(page.getByRole('alert')).toBeHidden();

      await viewer.stop();
      const box = await region(page, 'Layer').locator('canvas').boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await expect(page.getByRole('alert')).toContainText('did not answer');
      await expect(page.getByRole('alert').locator('li')).toHaveCount(1);
    });
  });

test('narrow and wide screens: the view large, the panels beside it or below it; no serious accessibility faults',
  async ({ browser }, testInfo) => {
    for (const size of [{ width: 360, height: 740 }, { width: 1024, height: 700 }, { width: 1600, height: 1000 }]) {
      const context = await browser.newContext({ viewport: size });
      const page = await context.newPage();
      await withViewer(page, [Blender, '--id-source', 'cryptomatte'], async () => {
        await v.windowSettled(page, 'layer');
        await page.screenshot({ path: testInfo.outputPath(`page-${size.width}x${size.height}.png`), fullPage: true });
        const layout = await page.evaluate(() => {
          const view = document.querySelector('.viewport').getBoundingClientRect();
          const panels = document.querySelector('.panels').getBoundingClientRect();
          return { overflow: document.documentElement.scrollWidth - window.innerWidth, view, panels };
        });
        expect(layout.overflow, `${size.width}: nothing wider than the screen`).toBeLessThanOrEqual(0);
        expect(layout.view.width, `${size.width}: the view is most of the width`).toBeGreaterThan(size.width * (size.width < 900 ? 0.9 : 0.6));
        if (size.width < 900) {
          expect(layout.panels.top, 'panels below the view').toBeGreaterThanOrEqual(layout.view.bottom);
        } else {
          expect(layout.panels.left, 'panels beside the view').toBeGreaterThanOrEqual(layout.view.right);
        }
        const scan = await new AxeBuilder({ page }).analyze();
        const serious = scan.violations.filter((x) => x.impact === 'serious' || x.impact === 'critical');
        expect(serious.map((x) => `${x.id}: ${x.nodes.map((n) => n.target.join(' ')).join(', ')}`)).toEqual([]);
      });
      await context.close();
    }
  });
