// The picture looks like the render: the Blender fixture's mid-tones drawn through the built-in
// sRGB encoding as Blender's own preview draws them, exposure and gamma redrawing the colour and
// nothing else, Raw, the single-channel views, and an OpenColorIO config's display and views.
const { test, expect } = require('@playwright/test');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const v = require('./support/viewer');

const Fixtures = path.join(v.root, 'tests', 'fixtures', 'blender');
const Blender = path.join(Fixtures, 'render_480x270.exr');
const Preview = path.join(Fixtures, 'render_480x270_preview.png');
// Mid-tones (linear 0.05 to 0.8, opaque): the floor, the cone, the globe, the ring, the red ball.
const MidTones = [{ x: 100, y: 230 }, { x: 320, y: 110 }, { x: 300, y: 240 }, { x: 225, y: 100 }, { x: 245, y: 120 }];

// The sRGB encoding as its standard writes it, after `stops` of exposure and a display gamma.
function srgbByte(linear, stops = 0, gamma = 1) {
  const x = Math.min(1, Math.max(0, linear * Math.pow(2, stops)));
  const e = x <= 0.0031308 ? 12.92 * x : 1.055 * Math.pow(x, 1 / 2.4) - 0.055;
  return Math.floor(255 * Math.pow(e, 1 / gamma) + 0.5);
}
function rawByte(linear, stops = 0) {
  return Math.floor(255 * Math.min(1, Math.max(0, linear * Math.pow(2, stops))) + 0.5);
}

const region = (page, name) => page.getByRole('region', { name, exact: true });

async function withViewer(page, args, body, options) {
  const viewer = await v.startViewer(args, options);
  try {
    await v.openViewer(page, viewer);
    await region(page, 'Layer').getByRole('button', { name: '100%' }).click();
    await v.windowSettled(page, 'layer');
    await body(viewer);
  } finally {
    await viewer.stop();
  }
}

// The canvas pixels (RGB) of the mid-tones in the Layer window at 100 %, once settled.
async function drawn(page) {
  await v.windowSettled(page, 'layer');
  const view = await v.windowView(page, 'layer');
  const out = [];
  for (const p of MidTones) {
    const px = await v.canvasPixels(page, 'layer', p.x - view.scrollX, p.y - view.scrollY, 1, 1);
    out.push([px[0], px[1], px[2]]);
  }
  return out;
}

// The layer's straight linear RGB at the mid-tones, as the readout serves it.
async function linearAt(page, viewer) {
  const out = [];
  for (const p of MidTones) {
    const r = await page.request.post(viewer.url + 'api/hover', { data: { frame: 0, x: p.x, y: p.y } });
    out.push((await r.json()).colour.slice(0, 3));
  }
  return out;
}

function expectWithin(actual, expected, step, what) {
  actual.forEach((rgb, k) => rgb.forEach((c, i) => {
    expect(Math.abs(c - expected[k][i]), `${what} at ${MidTones[k].x}, ${MidTones[k].y} component ${i}: ${c} against ${expected[k][i]}`)
      .toBeLessThanOrEqual(step);
  }));
}

async function setNumber(page, name, value) {
  const field = page.getByRole('spinbutton', { name, exact: true });
  await field.fill(String(value));
  await field.press('Enter');
}

test('the Image view draws the Blender render as Blender previews it; exposure, gamma and Raw redraw the colour alone',
  async ({ page }) => {
    // Read from a copy: the reader writes its bytes beside the file it reads.
    const copy = path.join(v.tempDir(), 'preview.png');
    fs.copyFileSync(Preview, copy);
    const preview = v.pngPixels(copy);
    await withViewer(page, [Blender], async (viewer) => {
      const linear = await linearAt(page, viewer);
      const blender = MidTones.map((p) => [0, 1, 2].map((c) => preview.rgba[(p.y * preview.width + p.x) * 4 + c]));
      linear.forEach((rgb) => rgb.forEach((c) => {
        expect(c).toBeGreaterThanOrEqual(0.05);
        expect(c).toBeLessThanOrEqual(0.8);
        expect(srgbByte(c) - rawByte(c), 'clamping alone draws it too dark').toBeGreaterThanOrEqual(20);
      }));
      const opened = await drawn(page); // Matte over image, nothing chosen
      await v.showView(page, 'Image');
      const image = await drawn(page);
      expectWithin(image, linear.map((rgb) => rgb.map((c) => srgbByte(c))), 2, 'the sRGB encoding');
      expectWithin(image, blender, 2, "Blender's preview");
      expect(opened, 'opened with nothing chosen: nothing dimmed').toEqual(image);

      // The single-channel views, from their keys: grey of the drawn component, the layer's alpha.
      await page.locator('body').click({ position: { x: 2, y: 2 } });
      for (const [key, c] of [['r', 0], ['g', 1], ['b', 2], ['l', 3]]) {
        await page.keyboard.press(key);
        const grey = await drawn(page);
        expectWithin(grey, image.map((rgb) => [0, 1, 2].map(() => (c === 3 ? 255 : rgb[c]))), 0, `view ${key}`);
      }
      await v.showView(page, 'Alpha');
      const alphaBefore = await drawn(page);
      const readout = await linearAt(page, viewer);

      // Two stops brighter: the colour redrawn without a render; the matte and the numbers kept.
      const finished = (await (await page.request.get(viewer.url + 'api/progress')).json()).finished;
      await v.showView(page, 'Image');
      await v.windowSettled(page, 'layer');
      const redrawn = page.evaluate(() => new Promise((resolve) =>
        document.addEventListener('zarnith-display-drawn', () => resolve(true), { once: true })));
      await setNumber(page, 'Exposure', 2);
      expect(await redrawn).toBe(true);
      expectWithin(await drawn(page), linear.map((rgb) => rgb.map((c) => srgbByte(c, 2))), 2, 'exposure +2');
      await setNumber(page, 'Gamma', 2.2);
      expectWithin(await drawn(page), linear.map((rgb) => rgb.map((c) => srgbByte(c, 2, 2.2))), 2, 'exposure +2, gamma 2.2');
      await v.showRaw(page);
      await setNumber(page, 'Gamma', 1);
      await setNumber(page, 'Exposure', -1);
      expectWithin(await drawn(page), linear.map((rgb) => rgb.map((c) => rawByte(c, -1))), 1, 'Raw at exposure -1');
      await v.showView(page, 'Alpha');
      expect(await drawn(page), "the matte's alpha is never transformed").toEqual(alphaBefore);
      expect(await linearAt(page, viewer), "the readout's numbers are the layer's").toEqual(readout);
      const after = (await (await page.request.get(viewer.url + 'api/progress')).json()).finished;
      expect(after, 'a display change renders nothing').toBe(finished);
      await page.getByRole('button', { name: 'Reset exposure and gamma' }).click();
      await expect(page.getByRole('spinbutton', { name: 'Exposure', exact: true })).toHaveValue('0');

      // The whole frame (a render without a grid): its colour through the display, and its colour
      // token naming the display too, so that a new exposure sends the colour again.
      const whole = async (body) => {
        const r = await page.request.post(viewer.url + 'api/render', {
          data: { frame: 0, controls: { Invert: true }, preview: 'full', ...body },
        });
        const bytes = await r.body();
        const length = bytes.readUInt32LE(0);
        return { header: JSON.parse(bytes.subarray(4, 4 + length).toString()), pixels: bytes.subarray(4 + length) };
      };
      const first = await whole({});
      expect(first.header.alphaOnly).toBe(false);
      const at = (f) => MidTones.map((p) => [0, 1, 2].map((c) => f.pixels[(p.y * f.header.width + p.x) * 4 + c]));
      expectWithin(at(first), linear.map((rgb) => rgb.map((c) => srgbByte(c))), 2, 'the whole frame');
      const same = await whole({ colourToken: first.header.colourToken });
      expect(same.header.alphaOnly, 'the same colour: alpha alone').toBe(true);
      const brighter = await whole({ colourToken: first.header.colourToken, display: { exposure: 1 } });
      expect(brighter.header.alphaOnly, 'a new exposure: the colour again').toBe(false);
      expect(brighter.header.colourToken).not.toBe(first.header.colourToken);
      expectWithin(at(brighter), linear.map((rgb) => rgb.map((c) => srgbByte(c, 1))), 2, 'the whole frame at +1');

      // A display the session does not have is refused with its reason.
      const refused = await page.request.post(viewer.url + 'api/planes', {
        data: { frame: 0, grid: { x: 0, y: 0, step: 1, width: 4, height: 4 }, image: true, display: { display: 'sRGB', view: 'ACES' } },
      });
      expect(refused.status()).toBe(400);
      expect(await refused.text()).toContain('no display "sRGB" with a view "ACES"');
    });
  });

// One display with an sRGB view from an exponent transform alone (no LUT file), and Raw.
const Config = `ocio_profile_version: 2
roles:
  default: linear
  scene_linear: linear
displays:
  Monitor:
    - !<View> {name: sRGB, colorspace: srgb_display}
    - !<View> {name: Raw, colorspace: raw}
active_displays: []
active_views: []
colorspaces:
  - !<ColorSpace>
    name: linear
  - !<ColorSpace>
    name: raw
    isdata: true
  - !<ColorSpace>
    name: srgb_display
    from_scene_reference: !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055, direction: inverse}
`;

test('an OpenColorIO config from $OCIO or --ocio: its displays and views in the menus, its sRGB view as the built-in, its Raw view the values',
  async ({ page }) => {
    const dir = v.tempDir();
    const config = path.join(dir, 'studio.ocio');
    fs.writeFileSync(config, Config);
    // A config that cannot be read stops the viewer with one line naming it.
    let failure = null;
    try {
      execFileSync(v.hostProgram, ['view', Blender, '--ocio', path.join(dir, 'missing.ocio')], { stdio: 'pipe', encoding: 'utf8' });
    } catch (e) {
      failure = e;
    }
    expect(failure && failure.status).toBe(1);
    expect(failure.stderr.trim().split('\n')).toEqual([expect.stringContaining(`cannot read the OpenColorIO config ${path.join(dir, 'missing.ocio')}`)]);

    for (const start of [{ args: [Blender], options: { ocio: config } },
      { args: [Blender, '--ocio', config], options: { ocio: path.join(dir, 'missing.ocio') } }]) {
      await withViewer(page, start.args, async (viewer) => {
        const linear = await linearAt(page, viewer);
        await expect(page.getByRole('combobox', { name: 'Display', exact: true }).locator('option')).toHaveText(['Monitor']);
        const views = page.getByRole('combobox', { name: 'Display view' });
        await expect(views.locator('option')).toHaveText(['sRGB', 'Raw']);
        await expect(views).toHaveValue('sRGB');
        await expect(region(page, 'Display')).toContainText(`OpenColorIO config ${config}`);
        await v.showView(page, 'Image');
        expectWithin(await drawn(page), linear.map((rgb) => rgb.map((c) => srgbByte(c))), 1, "the config's sRGB view");
        await views.selectOption('Raw');
        expectWithin(await drawn(page), linear.map((rgb) => rgb.map((c) => rawByte(c))), 1, "the config's Raw view");
        await views.selectOption('sRGB');
        await setNumber(page, 'Exposure', 1);
        expectWithin(await drawn(page), linear.map((rgb) => rgb.map((c) => srgbByte(c, 1))), 1, "the config's sRGB view at +1");
      }, start.options);
    }
  });
