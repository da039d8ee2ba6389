// The viewer's page: the host's composition and layer windows, the effect's controls as the
// plug-in declared them, the info panel, and the render's progress. Everything the effect does
// happens in zarnith-host; the page shows it and sends what the user does.
'use strict';

const viewer = {
  session: null,   // what /api/session told: the layer, the sequence, the declared controls
  controls: {},    // control name -> value, as the requests send them
  inputs: {},      // control name -> the HTML inputs that show it
  frame: 0,
  preview: 'full',
  alphaGrey: false,
  windows: {},     // 'composition' and 'layer'
  image: null,     // the last frame drawn: {data: ImageData, header}
  frameCanvas: document.createElement('canvas'), // that frame at its rendered size
  alphaCanvas: document.createElement('canvas'), // its alpha as opaque grey
  renderSeq: 0,    // renders asked for
  pending: 0,      // requests in flight
  pendingClick: false,
  stats: { drawn: 0, stopped: 0, superseded: 0, progressShown: 0 },
};
window.zarnithViewer = viewer;
viewer.requestRender = () => requestRender();

const $ = (id) => document.getElementById(id);

// Requests carry a sequence number: later is newer, across pages too (microseconds since the
// epoch, kept increasing), so that the host stops an older render for a newer one.
let lastSequence = 0;
function nextSequence() {
  const now = Math.floor((performance.timeOrigin + performance.now()) * 1000);
  lastSequence = Math.max(now, lastSequence + 1);
  return lastSequence;
}

async function postJson(path, body) {
  return fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
}

function showBanner(text) {
  $('banner-text').textContent = text;
  $('banner').hidden = !text;
}

function showNote(text) {
  $('note').textContent = text;
  $('note').hidden = !text;
}

// ---- Controls, built from the declarations ----

function decimals(precision) {
  return Math.max(0, Math.min(6, precision | 0));
}

function setControl(name, value) {
  viewer.controls[name] = value;
  for (const input of viewer.inputs[name] || []) {
    if (input.type === 'checkbox') {
      input.checked = value;
    } else {
      input.value = String(value);
    }
    input.removeAttribute('aria-invalid');
  }
}

function buildControls(declared) {
  const box = $('controls');
  box.textContent = '';
  for (const c of declared) {
    const row = document.createElement('div');
    row.className = 'control';
    const id = 'control-' + c.name.replace(/[^A-Za-z0-9]+/g, '-').toLowerCase();
    const label = document.createElement('label');
    label.textContent = c.name;
    label.htmlFor = id;
    let inputs = [];
    if (c.kind === 'popup') {
      const select = document.createElement('select');
      select.id = id;
      c.choices.forEach((choice, i) => {
        const option = document.createElement('option');
        option.value = String(i + 1);
        option.textContent = choice;
        select.append(option);
      });
      select.addEventListener('change', () => {
        viewer.controls[c.name] = Number(select.value);
        requestRender();
      });
      row.append(label, select);
      inputs = [select];
    } else if (c.kind === 'slider' || c.kind === 'float') {
      const step = c.kind === 'slider' ? 1 : Math.pow(10, -decimals(c.precision));
      const number = document.createElement('input');
      number.type = 'number';
      number.id = id;
      number.min = String(c.validMin);
      number.max = String(c.validMax);
      number.step = String(step);
      const range = document.createElement('input');
      range.type = 'range';
      range.setAttribute('aria-label', c.name);
      range.min = String(c.sliderMin);
      range.max = String(c.sliderMax);
      range.step = String(step);
      const accept = (text, from) => {
        const v = Number(text);
        const whole = c.kind !== 'slider' || Number.isInteger(v);
        if (text === '' || !Number.isFinite(v) || !whole || v < c.validMin || v > c.validMax) {
          from.setAttribute('aria-invalid', 'true');
          return;
        }
        setControl(c.name, v);
        requestRender();
      };
      number.addEventListener('change', () => accept(number.value, number));
      range.addEventListener('input', () => accept(range.value, range));
      const pair = document.createElement('div');
      pair.className = 'slider-pair';
      pair.append(number, range);
      row.append(label, pair);
      inputs = [number, range];
    } else if (c.kind === 'checkbox') {
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.id = id;
      box.addEventListener('change', () => {
        viewer.controls[c.name] = box.checked;
        requestRender();
      });
      const span = document.createElement('span');
      label.textContent = '';
      label.append(box, document.createTextNode(' ' + c.name));
      row.append(span, label);
      inputs = [box];
    } else {
      continue;
    }
    box.append(row);
    viewer.inputs[c.name] = inputs;
    setControl(c.name, c.value);
  }
}

// ---- The windows ----

const checker = (() => {
  const tile = document.createElement('canvas');
  tile.width = tile.height = 16;
  const g = tile.getContext('2d');
  g.fillStyle = '#6e6e6e';
  g.fillRect(0, 0, 16, 16);
  g.fillStyle = '#9a9a9a';
  g.fillRect(0, 0, 8, 8);
  g.fillRect(8, 8, 8, 8);
  return tile;
})();

// Where the layer's pixel (0, 0) lies in the window's image: in the composition, the layer's
// position at the frame's time; in the layer window, the origin.
function layerOrigin(win) {
  if (win.kind !== 'composition') {
    return { x: 0, y: 0 };
  }
  const s = viewer.session;
  const p = s.placement;
  const seconds = (viewer.frame * s.timeStep) / s.timeScale;
  return { x: p.x + p.velocityX * seconds, y: p.y + p.velocityY * seconds };
}

// The size of the window's image: the composition is the layer's size.
function imageSize() {
  return { width: viewer.session.width, height: viewer.session.height };
}

function draw(win) {
  const canvas = win.canvas;
  const dpr = window.devicePixelRatio || 1;
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  if (canvas.width !== Math.round(w * dpr) || canvas.height !== Math.round(h * dpr)) {
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
  }
  const g = win.ctx;
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.imageSmoothingEnabled = false;
  g.fillStyle = '#161616';
  g.fillRect(0, 0, w, h);
  if (!viewer.session) {
    return;
  }
  const v = win.view;
  const size = imageSize();
  if (win.kind === 'composition') {
    g.strokeStyle = '#555';
    g.lineWidth = 1;
    g.strokeRect((0 - v.scrollX) * v.zoom - 0.5, (0 - v.scrollY) * v.zoom - 0.5,
      size.width * v.zoom + 1, size.height * v.zoom + 1);
  }
  const origin = layerOrigin(win);
  const x = (origin.x - v.scrollX) * v.zoom;
  const y = (origin.y - v.scrollY) * v.zoom;
  const img = viewer.image;
  const lw = img ? img.header.layerWidth : size.width;
  const lh = img ? img.header.layerHeight : size.height;
  g.fillStyle = g.createPattern(checker, 'repeat');
  g.fillRect(x, y, lw * v.zoom, lh * v.zoom);
  if (img) {
    const [num, den] = img.header.downsample;
    const source = viewer.alphaGrey ? viewer.alphaCanvas : viewer.frameCanvas;
    g.drawImage(source, 0, 0, img.header.width, img.header.height, x, y,
      (img.header.width * den / num) * v.zoom, (img.header.height * den / num) * v.zoom);
  }
  win.readout.textContent = Math.round(v.zoom * 1000) / 10 + '%';
}

function drawAll() {
  for (const win of Object.values(viewer.windows)) {
    draw(win);
  }
}

// Zooms about a window point, keeping the image point under it where it is.
function zoomAbout(win, factor, wx, wy) {
  const v = win.view;
  const zoom = Math.min(64, Math.max(1 / 32, v.zoom * factor));
  const ix = v.scrollX + wx / v.zoom;
  const iy = v.scrollY + wy / v.zoom;
  v.zoom = zoom;
  v.scrollX = ix - wx / zoom;
  v.scrollY = iy - wy / zoom;
  draw(win);
}

function fit(win) {
  const size = imageSize();
  const w = win.canvas.clientWidth;
  const h = win.canvas.clientHeight;
  const zoom = Math.min(w / size.width, h / size.height) * 0.95;
  win.view.zoom = zoom;
  win.view.scrollX = -(w / zoom - size.width) / 2;
  win.view.scrollY = -(h / zoom - size.height) / 2;
  draw(win);
}

// 100 %: one window pixel per image pixel, the image point at the centre kept there, the scroll
// on whole pixels so that every image pixel lands on one window pixel.
function actualSize(win) {
  const v = win.view;
  const w = win.canvas.clientWidth;
  const h = win.canvas.clientHeight;
  const cx = v.scrollX + w / 2 / v.zoom;
  const cy = v.scrollY + h / 2 / v.zoom;
  v.zoom = 1;
  v.scrollX = Math.round(cx - w / 2);
  v.scrollY = Math.round(cy - h / 2);
  draw(win);
}

function setUpWindow(section) {
  const canvas = section.querySelector('canvas');
  const win = {
    kind: section.dataset.kind,
    section,
    canvas,
    ctx: canvas.getContext('2d'),
    readout: section.querySelector('.zoom-readout'),
    pointer: section.querySelector('.pointer-readout'),
    view: { zoom: 1, scrollX: 0, scrollY: 0 },
  };
  canvas.setAttribute('aria-label', section.getAttribute('aria-label') + ' window');
  section.querySelectorAll('[data-zoom]').forEach((button) => {
    button.addEventListener('click', () => {
      const w = canvas.clientWidth / 2;
      const h = canvas.clientHeight / 2;
      switch (button.dataset.zoom) {
        case 'in': zoomAbout(win, 2, w, h); break;
        case 'out': zoomAbout(win, 0.5, w, h); break;
        case 'fit': fit(win); break;
        default: actualSize(win); break;
      }
    });
  });
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    const r = canvas.getBoundingClientRect();
    zoomAbout(win, e.deltaY < 0 ? 1.25 : 0.8, e.clientX - r.left, e.clientY - r.top);
  }, { passive: false });
  let press = null;
  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) {
      return;
    }
    canvas.setPointerCapture(e.pointerId);
    press = { x: e.clientX, y: e.clientY, lastX: e.clientX, lastY: e.clientY, dragging: false };
  });
  canvas.addEventListener('pointermove', (e) => {
    const r = canvas.getBoundingClientRect();
    const v = win.view;
    const ix = Math.floor(v.scrollX + Math.floor(e.clientX - r.left) / v.zoom);
    const iy = Math.floor(v.scrollY + Math.floor(e.clientY - r.top) / v.zoom);
    win.pointer.textContent = ix + ', ' + iy;
    if (!press) {
      return;
    }
    if (!press.dragging && Math.hypot(e.clientX - press.x, e.clientY - press.y) > 3) {
      press.dragging = true;
      canvas.classList.add('dragging');
    }
    if (press.dragging) {
      win.view.scrollX -= (e.clientX - press.lastX) / win.view.zoom;
      win.view.scrollY -= (e.clientY - press.lastY) / win.view.zoom;
      press.lastX = e.clientX;
      press.lastY = e.clientY;
      draw(win);
    }
  });
  canvas.addEventListener('pointerup', (e) => {
    if (!press) {
      return;
    }
    const wasDrag = press.dragging;
    press = null;
    canvas.classList.remove('dragging');
    if (!wasDrag) {
      const r = canvas.getBoundingClientRect();
      sendClick(win, Math.floor(e.clientX - r.left), Math.floor(e.clientY - r.top));
    }
  });
  canvas.addEventListener('pointerleave', () => {
    win.pointer.textContent = '';
  });
  canvas.addEventListener('keydown', (e) => {
    const w = canvas.clientWidth / 2;
    const h = canvas.clientHeight / 2;
    if (e.key === '+' || e.key === '=') zoomAbout(win, 2, w, h);
    else if (e.key === '-') zoomAbout(win, 0.5, w, h);
    else if (e.key === '0') fit(win);
    else if (e.key === '1') actualSize(win);
  });
  new ResizeObserver(() => draw(win)).observe(canvas);
  viewer.windows[win.kind] = win;
  return win;
}

// ---- Rendering and progress ----

let progressTimer = null;

function trackProgress() {
  $('progress-box').hidden = viewer.pending === 0;
  if (viewer.pending === 0 || progressTimer) {
    return;
  }
  const poll = async () => {
    progressTimer = null;
    if (viewer.pending === 0) {
      $('progress-box').hidden = true;
      return;
    }
    try {
      const p = await (await fetch('/api/progress')).json();
      $('progress').value = p.running ? p.fraction : 0;
      if (p.running) {
        viewer.stats.progressShown = Math.max(viewer.stats.progressShown, p.fraction);
      }
      $('progress-text').textContent = p.running ? Math.round(p.fraction * 100) + '%' : '';
    } catch (e) {
      // the next poll tries again
    }
    if (viewer.pending > 0) {
      progressTimer = setTimeout(poll, 40);
    } else {
      $('progress-box').hidden = true;
    }
  };
  progressTimer = setTimeout(poll, 40);
}

function drawnFrame(header, pixels) {
  const data = new ImageData(pixels, header.width, header.height);
  viewer.frameCanvas.width = header.width;
  viewer.frameCanvas.height = header.height;
  viewer.frameCanvas.getContext('2d').putImageData(data, 0, 0);
  viewer.image = { data, header };
  makeAlphaCanvas();
  drawAll();
}

function makeAlphaCanvas() {
  const img = viewer.image;
  if (!img || !viewer.alphaGrey) {
    return;
  }
  const src = img.data.data;
  const grey = new ImageData(img.data.width, img.data.height);
  const out = grey.data;
  for (let i = 0; i < src.length; i += 4) {
    const a = src[i + 3];
    out[i] = a;
    out[i + 1] = a;
    out[i + 2] = a;
    out[i + 3] = 255;
  }
  viewer.alphaCanvas.width = img.data.width;
  viewer.alphaCanvas.height = img.data.height;
  viewer.alphaCanvas.getContext('2d').putImageData(grey, 0, 0);
}

async function requestRender() {
  if (!viewer.session) {
    return;
  }
  const seq = nextSequence();
  viewer.renderSeq = seq;
  viewer.pending++;
  trackProgress();
  try {
    const res = await postJson('/api/render', {
      sequence: seq,
      colourToken: viewer.image ? viewer.image.header.colourToken : 0,
      frame: viewer.frame,
      controls: viewer.controls,
      preview: viewer.preview,
    });
    if (!res.ok) {
      if (seq === viewer.renderSeq) {
        showBanner((await res.text()).trim());
      }
      return;
    }
    performance.mark('zarnith-response');
    const buffer = await res.arrayBuffer();
    performance.mark('zarnith-bytes');
    const length = new DataView(buffer).getUint32(0, true);
    const header = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, length)));
    if (header.stopped) {
      viewer.stats.stopped++;
      return;
    }
    if (seq !== viewer.renderSeq) {
      viewer.stats.superseded++; // a newer request was sent: show only its result
      return;
    }
    showBanner(header.error);
    showNote(header.note);
    if (header.error) {
      return;
    }
    const count = header.width * header.height;
    let pixels;
    if (header.alphaOnly) {
      // The colour is the frame's the page holds: only the alpha came.
      const alpha = new Uint8Array(buffer, 4 + length, count);
      pixels = new Uint8ClampedArray(viewer.image.data.data);
      for (let i = 0; i < count; ++i) {
        pixels[4 * i + 3] = alpha[i];
      }
    } else {
      pixels = new Uint8ClampedArray(buffer, 4 + length, count * 4);
    }
    drawnFrame(header, pixels);
    performance.mark('zarnith-put');
    viewer.stats.drawn++;
    const [num, den] = header.downsample;
    $('render-status').textContent = 'Rendered at ' + (num === den ? 'full resolution' : num + '/' + den) +
      ' (' + header.width + ' x ' + header.height + ') in ' + header.renderMs.toFixed(1) + ' ms';
    requestAnimationFrame(() => {
      performance.mark('zarnith-drawn');
      if (viewer.pendingClick) {
        viewer.pendingClick = false;
        performance.measure('zarnith-click-to-matte', 'zarnith-click', 'zarnith-drawn');
      }
      document.dispatchEvent(new CustomEvent('zarnith-drawn', { detail: header }));
    });
  } catch (e) {
    showBanner('The viewer did not answer: ' + e.message);
  } finally {
    viewer.pending--;
    trackProgress();
  }
}

// ---- Clicks ----

async function sendClick(win, x, y) {
  if (!viewer.session) {
    return;
  }
  performance.mark('zarnith-click');
  viewer.pendingClick = true;
  const res = await postJson('/api/click', {
    sequence: nextSequence(),
    frame: viewer.frame,
    controls: viewer.controls,
    window: win.kind,
    x,
    y,
    view: { zoom: win.view.zoom, scrollX: win.view.scrollX, scrollY: win.view.scrollY },
  });
  if (!res.ok) {
    showBanner((await res.text()).trim());
    return;
  }
  const out = await res.json();
  showBanner(out.error);
  $('info-line1').textContent = out.line1;
  $('info-line2').textContent = out.line2;
  $('id-name').textContent = out.name ? `Name: ${out.name}` : '';
  const idName = viewer.session.controls.find((c) => c.kind === 'slider').name;
  setControl(idName, out.idSelection);
  showNote(out.note);
  document.dispatchEvent(new CustomEvent('zarnith-clicked', { detail: out }));
  requestRender();
}

// ---- Downloads ----

async function download(format) {
  const res = await postJson('/api/download',
    { frame: viewer.frame, controls: viewer.controls, format });
  if (!res.ok) {
    showBanner((await res.text()).trim());
    return;
  }
  const blob = await res.blob();
  const disposition = res.headers.get('Content-Disposition') || '';
  const match = /filename="([^"]+)"/.exec(disposition);
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = match ? match[1] : 'matte.' + format;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// ---- Start ----

async function start() {
  for (const section of document.querySelectorAll('.window')) {
    setUpWindow(section);
  }
  $('banner-dismiss').addEventListener('click', () => showBanner(''));
  const res = await fetch('/api/session');
  if (!res.ok) {
    showBanner((await res.text()).trim());
    return;
  }
  const session = await res.json();
  viewer.session = session;
  $('input-name').textContent = session.input;
  document.title = 'Zarnith viewer: ' + session.input;
  buildControls(session.controls);
  if (session.frames) {
    const slider = $('frame');
    slider.min = String(session.frames.first);
    slider.max = String(session.frames.last);
    slider.value = String(session.frames.first);
    viewer.frame = session.frames.first;
    $('frame-number').textContent = String(viewer.frame);
    $('frame-row').hidden = false;
    slider.addEventListener('input', () => {
      viewer.frame = Number(slider.value);
      $('frame-number').textContent = slider.value;
      requestRender();
    });
  }
  $('preview').addEventListener('change', () => {
    viewer.preview = $('preview').value;
    requestRender();
  });
  $('alpha-grey').addEventListener('change', () => {
    viewer.alphaGrey = $('alpha-grey').checked;
    makeAlphaCanvas();
    drawAll();
  });
  $('download-png').addEventListener('click', () => download('png'));
  $('download-exr').addEventListener('click', () => download('exr'));
  for (const win of Object.values(viewer.windows)) {
    fit(win);
  }
  document.body.dataset.ready = 'true';
  await requestRender();
}

start();
