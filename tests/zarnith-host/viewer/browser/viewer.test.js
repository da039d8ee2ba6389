// zarnith-host view in a real browser: the page's controls are the plug-in's declarations, a click
// in either window reaches the effect as the host sends it, and the matte drawn on the page's
// canvas is the one `render` writes.
const { test, expect } = require('@playwright/test');
const path = require('node:path');
const v = require('./support/viewer');

const LayerSize = { width: 320, height: 180 };

let dir;
let exr;
test.beforeAll(() => {
  dir = v.tempDir();
  exr = v.sampleLayer(dir, `${LayerSize.width}x${LayerSize.height}`);
});

// A viewer for one test, ended with SIGTERM after it; it must exit 0.
async function withViewer(page, args, body) {
  const viewer = await v.startViewer(args);
  try {
    await v.openViewer(page, viewer);
    await body(viewer);
  } finally {
    const exit = await viewer.stop();
    expect(exit, 'the viewer ends cleanly on SIGTERM: ' + viewer.stderr()).toEqual({ code: 0, signal: null });
  }
}

function region(page, name) {
  return page.getByRole('region', { name, exact: true });
}

function canvasOf(page, name) {
  return region(page, name).locator('canvas');
}

// Waits until no render is pending, so that what the page shows answers its newest request.
async function settled(page) {
  await page.waitForFunction(() => window.zarnithViewer.pending === 0);
}

// The Layer window at 100 % in the view `label`: each layer pixel lands on one canvas pixel.
// Returns the canvas pixels over the layer, RGBA.
async function drawnLayer(page, label) {
  await region(page, 'Layer').getByRole('button', { name: '100%' }).click();
  await v.showView(page, label);
  await v.windowSettled(page, 'layer');
  const view = await v.windowView(page, 'layer');
  expect(Number.isInteger(view.scrollX) && Number.isInteger(view.scrollY)).toBe(true);
  expect(view.scrollX).toBeLessThanOrEqual(0);
  expect(view.scrollY).toBeLessThanOrEqual(0);
  return v.canvasPixels(page, 'layer', -view.scrollX, -view.scrollY, LayerSize.width,
    LayerSize.height);
}

// The matte's alpha as the Alpha view draws it (opaque grey) for every layer pixel.
async function drawnAlpha(page) {
  const px = await drawnLayer(page, 'Alpha');
  const alpha = Buffer.alloc(LayerSize.width * LayerSize.height);
  let notGrey = 0;
  for (let i = 0; i < alpha.length; ++i) {
    notGrey += px[i * 4] !== px[i * 4 + 1] || px[i * 4 + 3] !== 255 ? 1 : 0;
    alpha[i] = px[i * 4];
  }
  expect(notGrey, 'pixels not drawn as opaque grey').toBe(0);
  return alpha;
}

// Where the page's matte differs from `expected` (RGBA of the layer): alpha as the Alpha view
// draws it, exactly; colour as the Matte view draws it without a display transform (Raw), within
// one step, where the matte is opaque (there the checkerboard under it does not show).
async function matteMismatches(page, expected) {
  const alpha = await drawnAlpha(page);
  await v.showRaw(page);
  const frame = await drawnLayer(page, 'Matte');
  await v.showRaw(page, false);
  await v.showView(page, 'Matte over image');
  const bad = [];
  for (let i = 0; i < alpha.length && bad.length < 5; ++i) {
    const x = i % LayerSize.width;
    const y = Math.floor(i / LayerSize.width);
    if (alpha[i] !== expected.rgba[i * 4 + 3]) {
      bad.push(`(${x}, ${y}) alpha ${alpha[i]}, expected ${expected.rgba[i * 4 + 3]}`);
      continue;
    }
    if (alpha[i] === 255) {
      for (let c = 0; c < 3; ++c) {
        if (Math.abs(frame[i * 4 + c] - expected.rgba[i * 4 + c]) > 1) {
          bad.push(`(${x}, ${y}) component ${c}: ${frame[i * 4 + c]}, expected ${expected.rgba[i * 4 + c]}`);
          break;
        }
      }
    }
  }
  return bad;
}

// The window pixel that shows image point (ix + 0.5, iy + 0.5) in a window's view.
function windowPixelOf(view, ix, iy) {
  return {
    x: Math.floor((ix + 0.5 - view.scrollX) * view.zoom),
    y: Math.floor((iy + 0.5 - view.scrollY) * view.zoom),
  };
}

// The image pixel that a window pixel shows, as the host's 16.16 conversion computes it.
function imagePixelOf(view, wx, wy) {
  const fixed = (p) => Math.round(p * 65536) / 65536;
  return {
    x: Math.floor(fixed(view.scrollX + wx / view.zoom)),
    y: Math.floor(fixed(view.scrollY + wy / view.zoom)),
  };
}

async function clickWindow(page, name, at) {
  const clicked = page.evaluate(() => new Promise((resolve) =>
    document.addEventListener('zarnith-clicked', (e) => resolve(e.detail), { once: true })));
  const before = await v.drawnCount(page);
  await canvasOf(page, name).click({ position: { x: at.x + 0.5, y: at.y + 0.5 } });
  const answer = await clicked;
  await v.waitForDrawn(page, before);
  return answer;
}

async function saveWindowShots(page, testInfo) {
  for (const name of ['Composition', 'Layer']) {
    if (await region(page, name).isVisible()) {
      await region(page, name).screenshot({ path: testInfo.outputPath(`${name.toLowerCase()}-window.png`) });
    }
  }
}

test('the controls shown are the declared ones, with their ranges and defaults', async ({ page }) => {
  // What a host learns at parameter setup, as `zarnith-host info` prints it.
  const info = v.runHost(['info']);
  const line = (name) => info.split('\n').find((l) => l.includes(`"${name}"`));
  const channel = /default "(.+)" \((\d+)\), choices (.+)$/.exec(line('Aux. Channel'));
  const choices = channel[3].split(', ').map((c) => c.replace(/"/g, ''));
  const slider = (name) => {
    const m = /default ([\d.]+), slider ([\d.]+) to ([\d.]+), valid ([\d.]+) to ([\d.]+)/.exec(line(name));
    return { def: Number(m[1]), sliderMin: m[2], sliderMax: m[3], validMin: m[4], validMax: m[5] };
  };
  const checkboxDefault = (name) => / default on/.test(line(name));

  await withViewer(page, [exr], async () => {
    const popup = page.getByRole('combobox', { name: 'Aux. Channel' });
    await expect(popup.locator('option')).toHaveText(choices);
    await expect(popup).toHaveValue(channel[2]);
    for (const name of ['ID Selection', 'Feather']) {
      const d = slider(name);
      const number = page.getByRole('spinbutton', { name });
      const range = page.getByRole('slider', { name });
      expect(Number(await number.inputValue())).toBe(d.def);
      expect(Number(await number.getAttribute('min'))).toBe(Number(d.validMin));
      expect(Number(await number.getAttribute('max'))).toBe(Number(d.validMax));
      expect(Number(await range.getAttribute('min'))).toBe(Number(d.sliderMin));
      if (name === 'Feather') {
        expect(Number(await range.getAttribute('max'))).toBe(Number(d.sliderMax));
      }
    }
    // ID Selection's slider spans the IDs the file holds: the scene's highest object ID is 7.
    await expect(page.getByRole('slider', { name: 'ID Selection' })).toHaveAttribute('max', '7');
    for (const name of ['Invert', 'Use Coverage']) {
      const box = page.getByRole('checkbox', { name, exact: true });
      expect(await box.isChecked()).toBe(checkboxDefault(name));
    }
    // Nothing else is offered as a control of the effect.
    await expect(region(page, 'Effect Controls').locator('input, select')).toHaveCount(7);
  });
});

test('a click on an object shows its ID, selects it, and the matte keeps exactly its pixels',
  async ({ page }, testInfo) => {
    const at = v.insidePixel(exr, 2);
    await withViewer(page, [exr], async () => {
      await region(page, 'Layer').getByRole('button', { name: '100%' }).click();
      const view = await v.windowView(page, 'layer');
      const answer = await clickWindow(page, 'Layer', windowPixelOf(view, at.x, at.y));
      expect(answer.line2).toBe('Object ID = 2');
      const infoPanel = region(page, 'Info');
      await expect(infoPanel).toContainText(`Layer Coordinates: ${at.x}, ${at.y}`);
      await expect(infoPanel).toContainText('Object ID = 2');
      await expect(page.getByRole('spinbutton', { name: 'ID Selection' })).toHaveValue('2');
      expect(await matteMismatches(page, v.expectedMatte(exr, 2))).toEqual([]);
      await saveWindowShots(page, testInfo);
    });
  });

test('after zoom and scroll, a click picks the layer pixel under the pointer', async ({ page }) => {
  const at = v.insidePixel(exr, 4);
  await withViewer(page, [exr], async () => {
    const canvas = canvasOf(page, 'Layer');
    const box = await canvas.boundingBox();
    // Zoom in with the wheel about the object, then drag the image.
    const p = windowPixelOf(await v.windowView(page, 'layer'), at.x, at.y);
    await page.mouse.move(box.x + p.x, box.y + p.y);
    await page.mouse.wheel(0, -100);
    await page.mouse.wheel(0, -100);
    await page.mouse.down();
    await page.mouse.move(box.x + p.x - 10, box.y + p.y - 5, { steps: 4 });
    await page.mouse.move(box.x + p.x - 17, box.y + p.y - 13, { steps: 4 });
    await page.mouse.up();
    const view = await v.windowView(page, 'layer');
    expect(view.zoom).toBeGreaterThan(2);
    const w = windowPixelOf(view, at.x, at.y);
    expect(w.x >= 0 && w.y >= 0 && w.x < box.width && w.y < box.height).toBe(true);
    const answer = await clickWindow(page, 'Layer', w);
    const expected = imagePixelOf(view, w.x, w.y);
    expect(expected).toEqual(at);
    expect(answer.line1).toBe(`Layer Coordinates: ${at.x}, ${at.y}`);
    expect(answer.line2).toBe('Object ID = 4');
  });
});

test('in the composition window, a click goes through the layer position', async ({ page }, testInfo) => {
  const position = { x: 40, y: 25 };
  const at = v.insidePixel(exr, 2);
  await withViewer(page, [exr, '--layer-position', `${position.x},${position.y}`], async () => {
    await v.showWindow(page, 'Composition');
    await region(page, 'Composition').getByRole('button', { name: 'Zoom in' }).click();
    const view = await v.windowView(page, 'composition');
    const w = windowPixelOf(view, at.x + position.x, at.y + position.y);
    const box = await canvasOf(page, 'Composition').boundingBox();
    expect(w.x >= 0 && w.y >= 0 && w.x < box.width && w.y < box.height).toBe(true);
    const answer = await clickWindow(page, 'Composition', w);
    const c = imagePixelOf(view, w.x, w.y);
    expect({ x: c.x - position.x, y: c.y - position.y }).toEqual(at);
    expect(answer.line1).toBe(`Layer Coordinates: ${at.x}, ${at.y}`);
    expect(answer.line2).toBe('Object ID = 2');
    // The page draws the layer where the host placed it: the pixel under the pointer is kept.
    await v.showView(page, 'Alpha');
    await v.windowSettled(page, 'composition');
    const under = await v.canvasPixels(page, 'composition', w.x, w.y, 1, 1);
    expect(under[0]).toBe(255);
    await saveWindowShots(page, testInfo);
  });
});

test('Invert, Use Coverage and Feather change the shown matte as render does', async ({ page }) => {
  const featherPng = path.join(dir, 'feather.png');
  v.runHost(['render', exr, '-o', featherPng, '--id', '3', '--feather', '4', '--png-bits', '8']);
  const cases = [
    {
      what: 'object 2 inverted',
      set: async () => {
        await page.getByRole('spinbutton', { name: 'ID Selection' }).fill('2');
        await page.getByRole('spinbutton', { name: 'ID Selection' }).press('Enter');
        await page.getByRole('checkbox', { name: 'Invert', exact: true }).check();
      },
      expected: () => v.expectedMatte(exr, 2, { invert: true }),
    },
    {
      what: 'material 1 with coverage',
      set: async () => {
        await page.getByRole('checkbox', { name: 'Invert', exact: true }).uncheck();
        await page.getByRole('combobox', { name: 'Aux. Channel' }).selectOption({ label: 'Material ID' });
        await page.getByRole('spinbutton', { name: 'ID Selection' }).fill('1');
        await page.getByRole('spinbutton', { name: 'ID Selection' }).press('Enter');
        await page.getByRole('checkbox', { name: 'Use Coverage' }).check();
      },
      expected: () => v.expectedMatte(exr, 1, { coverage: true, material: true }),
    },
    {
      what: 'object 3 feathered by 4',
      set: async () => {
        await page.getByRole('checkbox', { name: 'Use Coverage' }).uncheck();
        await page.getByRole('combobox', { name: 'Aux. Channel' }).selectOption({ label: 'Object ID' });
        await page.getByRole('spinbutton', { name: 'ID Selection' }).fill('3');
        await page.getByRole('spinbutton', { name: 'ID Selection' }).press('Enter');
        await page.getByRole('spinbutton', { name: 'Feather' }).fill('4');
        await page.getByRole('spinbutton', { name: 'Feather' }).press('Enter');
      },
      expected: () => v.pngPixels(featherPng),
    },
  ];
  await withViewer(page, [exr], async () => {
    for (const c of cases) {
      await test.step(c.what, async () => {
        await c.set();
        await settled(page);
        expect(await matteMismatches(page, c.expected()), c.what).toEqual([]);
      });
    }
  });
});

test('the material channel, a click outside the layer, and a layer without the channel',
  async ({ page }) => {
    const at = v.insidePixel(exr, 1, { material: true });
    await withViewer(page, [exr, '--channel', 'material'], async () => {
      await expect(page.getByRole('combobox', { name: 'Aux. Channel' })).toHaveValue('1');
      await region(page, 'Layer').getByRole('button', { name: '100%' }).click();
      const view = await v.windowView(page, 'layer');
      let answer = await clickWindow(page, 'Layer', windowPixelOf(view, at.x, at.y));
      expect(answer.line2).toBe('Material ID = 1');
      // The composition window, fitted: its top-left corner lies outside the layer.
      await v.showWindow(page, 'Composition');
      const comp = await v.windowView(page, 'composition');
      const outside = imagePixelOf(comp, 2, 2);
      expect(outside.x < 0 && outside.y < 0).toBe(true);
      answer = await clickWindow(page, 'Composition', { x: 2, y: 2 });
      expect(answer.line1).toBe(`Layer Coordinates: ${outside.x}, ${outside.y}`);
      expect(answer.line2).toBe('Material ID not available');
      await expect(region(page, 'Info')).toContainText('Material ID not available');
    });

    const noMaterial = path.join(dir, 'no-material.exr');
    require('node:child_process').execFileSync(path.join(path.dirname(v.hostProgram), 'zarnith_matte_model'),
      [exr, 'strip', noMaterial, 'MaterialID']);
    await withViewer(page, [noMaterial, '--channel', 'material'], async () => {
      await expect(page.getByRole('note')).toContainText('has no material-ID channel');
      await expect(page.getByRole('note')).toContainText('the effect leaves the layer unmatted');
    });
  });

test('a newer request stops the render in flight, and only the newest is shown', async ({ page }) => {
  const large = v.sampleLayer(dir, '3840x2160', 'large.exr');
  await withViewer(page, [large, '--feather', '40', '--coverage'], async (viewer) => {
    // The first render, then once the host reports it running, a newer one with another ID.
    const result = await page.evaluate(async () => {
      const z = window.zarnithViewer;
      const drawnBefore = z.stats.drawn;
      const first = z.requestRender();
      for (let i = 0; i < 2000; ++i) {
        const p = await (await fetch('/api/progress')).json();
        if (p.running !== 0) {
          break;
        }
      }
      const id = z.session.controls.find((c) => c.kind === 'slider').name;
      z.controls[id] = 4;
      const second = z.requestRender();
      await Promise.all([first, second]);
      return { stats: z.stats, newlyDrawn: z.stats.drawn - drawnBefore };
    });
    const progress = await (await page.request.get(viewer.url + 'api/progress')).json();
    expect(progress.stoppedInFlight, 'stopped through the progress callback').toBeGreaterThanOrEqual(1);
    expect(result.stats.stopped).toBeGreaterThanOrEqual(1);
    expect(result.newlyDrawn, 'only the newest render is drawn').toBe(1);
    await expect(page.getByRole('alert')).toBeHidden();
  });
});

test('a plug-in error appears as a banner with its message', async ({ page }) => {
  await withViewer(page, [exr, '--fail-callback', 'AcquireSuite@2'], async () => {
    await expect(page.getByRole('alert')).toBeVisible();
    await expect(page.getByRole('alert')).toContainText('Cannot acquire multi-channel suite.');
  });
});

test('a sequence shows a frame slider, and each frame is read when first shown', async ({ page }) => {
  const seq = v.tempDir();
  v.sampleLayer(seq, '320x180', 'shot.0001.exr');
  v.sampleLayer(seq, '160x90', 'shot.0002.exr');
  const pattern = path.join(seq, 'shot.%04d.exr');
  await withViewer(page, [pattern, '--frames', '1-3'], async () => {
    const slider = page.getByRole('slider', { name: 'Frame' });
    await expect(slider).toBeVisible();
    await expect(page.locator('#render-status')).toContainText('320 x 180');
    const before = await v.drawnCount(page);
    await slider.fill('2');
    await v.waitForDrawn(page, before);
    await expect(page.locator('#render-status')).toContainText('160 x 90');
    // Frame 3 has no file: the page says so, and the viewer goes on.
    await slider.fill('3');
    await expect(page.getByRole('alert')).toContainText('shot.0003.exr');
    await slider.fill('1');
    await expect(page.getByRole('alert')).toBeHidden();
  });
});

test('a download is the matte render writes; with nothing chosen it says so', async ({ page }) => {
  await withViewer(page, [exr], async () => {
    await page.getByRole('button', { name: 'Download PNG' }).click();
    await expect(page.getByRole('alert')).toContainText('nothing is chosen');
  });
  const rendered = path.join(dir, 'download-expected.png');
  v.runHost(['render', exr, '-o', rendered, '--id', '0']);
  // ID 0 chosen on purpose: the background's matte.
  await withViewer(page, [exr, '--id', '0'], async () => {
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Download PNG' }).click();
    const file = await (await download).path();
    expect(require('node:fs').readFileSync(file).equals(require('node:fs').readFileSync(rendered))).toBe(true);
  });
});

test('the demo scene: a click on the blue sphere shows Object ID = 2 and its matte', async ({ page }, testInfo) => {
  const demo = v.tempDir();
  v.runHost(['demo', '-o', demo]);
  const scene = path.join(demo, 'scene.exr');
  const at = v.insidePixel(scene, 2);
  await withViewer(page, [scene], async () => {
    await v.showWindow(page, 'Composition');
    const view = await v.windowView(page, 'composition');
    await clickWindow(page, 'Composition', windowPixelOf(view, at.x, at.y));
    await expect(region(page, 'Info')).toContainText('Object ID = 2');
    await expect(page.getByRole('spinbutton', { name: 'ID Selection' })).toHaveValue('2');
    await page.screenshot({ path: testInfo.outputPath('page.png') });
    await saveWindowShots(page, testInfo);
  });
});

test('with IDs from Cryptomatte, a click also names the object', async ({ page }, testInfo) => {
  const at = v.insidePixel(exr, 2);
  await withViewer(page, [exr, '--id-source', 'cryptomatte'], async () => {
    const view = await v.windowView(page, 'layer');
    await clickWindow(page, 'Layer', windowPixelOf(view, at.x, at.y));
    // Cryptomatte numbers objects by their names in order: the blue sphere (ID 2 in the index
    // pass) is the first of them.
    await expect(region(page, 'Info')).toContainText('Object ID = 1');
    await expect(page.getByLabel('Name', { exact: true })).toHaveText('Name: blue sphere');
    await page.screenshot({ path: testInfo.outputPath('page.png') });
    await saveWindowShots(page, testInfo);
  });
});

test('a downsampled preview: the frame at the lower resolution, clicks still on full-resolution pixels',
  async ({ page }) => {
    const at = v.insidePixel(exr, 3);
    await withViewer(page, [exr], async () => {
      let before = await v.drawnCount(page);
      await page.getByLabel('Preview resolution').selectOption('1/4');
      await v.waitForDrawn(page, before);
      const header = await page.evaluate(() => window.zarnithViewer.image.header);
      expect(header.downsample).toEqual([1, 4]);
      await expect(page.locator('#render-status')).toContainText(`(${LayerSize.width / 4} x ${LayerSize.height / 4})`);
      await region(page, 'Layer').getByRole('button', { name: '100%' }).click();
      const view = await v.windowView(page, 'layer');
      const answer = await clickWindow(page, 'Layer', windowPixelOf(view, at.x, at.y));
      expect(answer.line1).toBe(`Layer Coordinates: ${at.x}, ${at.y}`);
      expect(answer.line2).toBe('Object ID = 3');
    });
    // Auto on a large layer takes the largest factor whose last render kept within its budget
    // of 50 ms: full resolution where the first, full-resolution render did, else a smaller one.
    // (Which of the two depends on the machine; the rule does not.)
    const large = v.sampleLayer(dir, '3840x2160', 'large-auto.exr');
    await withViewer(page, [large], async () => {
      const full = await page.evaluate(() => window.zarnithViewer.image.header);
      expect(full.downsample).toEqual([1, 1]);
      const before = await v.drawnCount(page);
      await page.getByLabel('Preview resolution').selectOption('auto');
      await v.waitForDrawn(page, before);
      const header = await page.evaluate(() => window.zarnithViewer.image.header);
      if (full.renderMs <= 50) {
        expect(header.downsample).toEqual([1, 1]);
      } else {
        expect(header.downsample[1]).toBeGreaterThan(1);
      }
      expect(header.layerWidth).toBe(3840);
    });
  });
