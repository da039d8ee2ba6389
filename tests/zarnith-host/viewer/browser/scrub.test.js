// Scrubbing a sequence: each step asks the host once and gets the frame's image and matte
// together; while the keys repeat, the newest frame that is ready is drawn (intermediate frames
// too, not only the last), and no frame is ever drawn without its matte while one is chosen.
const { test, expect } = require('@playwright/test');
const path = require('node:path');
const v = require('./support/viewer');

const Frames = 12;

let pattern;
test.beforeAll(() => {
  const dir = v.tempDir();
  pattern = path.join(dir, 'in.%04d.exr');
  v.runHost(['sample', '-o', pattern, '--frames', `1-${Frames}`, '--size', '960x540']);
});

// Records every picture the layer window composes: its frame and whether a matte was in it.
async function recordCompositions(page) {
  await page.evaluate(() => {
    const z = window.zarnithViewer;
    const w = z.windows.layer;
    const compose = w.compose.bind(w);
    z.composed = [];
    w.compose = () => {
      if (w.planes) {
        z.composed.push({ frame: w.planes.frame, matte: !!w.planes.matte });
      }
      compose();
    };
    z.drawnFrames.length = 0;
  });
}

async function settleOn(page, frame) {
  await page.waitForFunction((f) => {
    const z = window.zarnithViewer;
    const last = z.drawnFrames[z.drawnFrames.length - 1];
    return z.pending === 0 && last && last.frame === f && z.windowSettled('layer');
  }, frame);
}

test('stepping at 24 Hz draws intermediate frames with their mattes, one request a step', async ({ page }) => {
  const viewer = await v.startViewer([pattern, '--frames', `1-${Frames}`, '--id', '2', '--coverage']);
  try {
    await v.openViewer(page, viewer);
    await v.windowSettled(page, 'layer');
    await recordCompositions(page);
    const asked = [];
    page.on('request', (r) => {
      const body = r.postData();
      asked.push({ path: new URL(r.url()).pathname, frame: body ? JSON.parse(body).frame : undefined });
    });
    const slider = page.getByRole('slider', { name: 'Frame' });
    await slider.focus();
    for (let f = 2; f <= Frames; ++f) {
      await page.keyboard.press('ArrowRight');
      await page.waitForTimeout(42);
    }
    await settleOn(page, Frames);
    const { drawn, composed } = await page.evaluate(() => ({
      drawn: window.zarnithViewer.drawnFrames, composed: window.zarnithViewer.composed,
    }));
    const steps = Frames - 1;
    expect(asked.filter((a) => a.path === '/api/render').length, 'one render request a step').toBe(steps);
    // The image comes with the render: no frame's planes are asked for again once it is rendered
    // (the planes of the next frame may be read ahead once a frame rests).
    const rendered = new Set();
    const askedAgain = [];
    for (const a of asked) {
      if (a.path === '/api/render') {
        rendered.add(a.frame);
      } else if (a.path === '/api/planes' && rendered.has(a.frame)) {
        askedAgain.push(a.frame);
      }
    }
    expect(askedAgain, 'frames whose planes were asked for after their render').toEqual([]);
    expect(drawn.filter((d) => !d.matte), 'every frame drawn with its matte').toEqual([]);
    expect(composed.filter((c) => !c.matte), 'no picture without the matte').toEqual([]);
    // Frames between the first and the last are drawn while the keys repeat, not only the last
    // (how many of them at 24 Hz is the latency benchmark's figure, bench/viewer_latency.js).
    const intermediate = new Set(drawn.map((d) => d.frame).filter((f) => f > 1 && f < Frames));
    expect(intermediate.size, `frames drawn: ${drawn.map((d) => d.frame)}`).toBeGreaterThanOrEqual(1);
    const order = drawn.map((d) => d.frame);
    expect(order, 'never an older frame after a newer one').toEqual([...order].sort((a, b) => a - b));

    // Back one step: a frame kept since it was shown comes back, and so does its matte.
    await page.keyboard.press('ArrowLeft');
    await settleOn(page, Frames - 1);
    // The panels follow the frame once it rests.
    await expect(page.locator('#selection-list')).toContainText('2');
  } finally {
    await viewer.stop();
  }
});

// A binary reply's JSON header (api.js: its length, then the header, then the bytes).
async function replyHeader(res) {
  const buffer = await res.arrayBuffer();
  const length = new DataView(buffer).getUint32(0, true);
  return JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, length)));
}

test('planes asked for while their frame is being read carry the matte of the render that reads it', async () => {
  // Large enough frames that the planes request arrives while the render still reads its frame;
  // frame 8 is beyond what the viewer reads ahead of frame 1.
  const dir = v.tempDir();
  const large = path.join(dir, 'large.%04d.exr');
  v.runHost(['sample', '-o', large, '--frames', '8-8', '--size', '1920x1080']);
  v.runHost(['sample', '-o', large, '--frames', '1-1', '--size', '1920x1080']);
  const viewer = await v.startViewer([large, '--frames', '1-8', '--id', '2', '--coverage']);
  try {
    const grid = { x: 0, y: 0, step: 4, width: 480, height: 270 };
    const post = (route, body) => fetch(viewer.url + route, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    });
    const render = post('api/render', {
      sequence: Date.now() * 1000, frame: 8, controls: {}, preview: 'full', grid, alphaOnly: true,
    });
    await new Promise((resolve) => setTimeout(resolve, 5));
    const planes = await replyHeader(await post('api/planes', { frame: 8, grid, matteAlpha: true }));
    const rendered = await replyHeader(await render);
    expect(rendered.error).toBe('');
    expect(planes.error).toBe('');
    expect(planes.matteGeneration, 'the matte of the render that finished first').toBe(rendered.generation);
    expect(Object.keys(planes.planes)).toContain('matteAlpha');
  } finally {
    await viewer.stop();
  }
});

test('frames are read ahead in the direction of play, as many as --max-bytes holds', async () => {
  const dir = v.tempDir();
  const small = path.join(dir, 'small.%04d.exr');
  v.runHost(['sample', '-o', small, '--frames', '1-8', '--size', '320x180']);
  // The estimate of one frame, as the program states it when refusing it.
  let refusal = '';
  try {
    v.runHost(['render', small.replace('%04d', '0001'), '-o', path.join(dir, 'm.png'), '--id', '2',
      '--coverage', '--max-bytes', '1']);
  } catch (e) {
    refusal = String(e.stderr);
  }
  const frameBytes = Number(/\((\d+) bytes\)/.exec(refusal)[1]);
  const readAhead = async (args, frame) => {
    const viewer = await v.startViewer([small, '--frames', '1-8', '--id', '2', '--coverage', ...args]);
    try {
      const res = await fetch(viewer.url + 'api/render', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ sequence: Date.now() * 1000, frame, controls: {}, preview: 'full' }),
      });
      await res.arrayBuffer();
      let read = -1;
      for (let i = 0; i < 40; ++i) { // until the count has stayed the same for a while
        await new Promise((resolve) => setTimeout(resolve, 50));
        const now = (await (await fetch(viewer.url + 'api/progress')).json()).framesReadAhead;
        if (now === read && i > 10) {
          break;
        }
        read = now;
      }
      return read;
    } finally {
      await viewer.stop();
    }
  };
  expect(await readAhead([], 1), 'four frames ahead of frame 1').toBe(4);
  expect(await readAhead([], 7), 'the one frame the sequence has after frame 7').toBe(1);
  expect(await readAhead(['--max-bytes', String(Math.round(frameBytes * 2.5))], 1),
    'room for one frame beside the one shown').toBe(1);
});
