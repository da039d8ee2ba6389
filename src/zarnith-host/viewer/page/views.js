// The host's windows (the layer window, the composition window) and what they show. The server
// samples the layer, its IDs and the matte on each window's screen pixels (a grid: see
// view_grid.h), so that a 4K layer costs what the screen shows; this module composes the chosen
// view from those planes in one pass and draws it. Between a zoom or scroll and the planes for
// it, the last composed picture is drawn moved and scaled, so the view follows the hand at once.

export const ViewModes = [
  { id: 'overlay', label: 'Matte over image', key: 'o' },
  { id: 'image', label: 'Image', key: 'i' },
  { id: 'matte', label: 'Matte', key: 'm' },
  { id: 'alpha', label: 'Alpha', key: 'a' },
  { id: 'ids', label: 'ID colours', key: 'c' },
  { id: 'red', label: 'Red', key: 'r' },
  { id: 'green', label: 'Green', key: 'g' },
  { id: 'blue', label: 'Blue', key: 'b' },
  { id: 'layerAlpha', label: "Layer's alpha", key: 'l' },
];
// The single-channel views: the component of the image (as the display draws it; the layer's
// alpha as it is) shown as grey.
const ChannelOf = { red: 0, green: 1, blue: 2, layerAlpha: 3 };

export const NoId = 0xFFFFFFFF;
const MinZoom = 1 / 64;
const MaxZoom = 256;
// Outside the view's image, and the selection's outline (RGBA as little-endian words).
const Background = 0xFF161616;
const Outline = 0xFF33CCFF; // amber
const OutlineOnColours = 0xFFFFFFFF;
const CheckerLight = 0x9A;
const CheckerDark = 0x6E;
// Matte over image: what is not selected keeps this share of its colour.
const Dimmed = 0.3;

// A stable colour for an ID from a 32-bit hash (its Cryptomatte ID where it has one, else its
// number), bright enough to tell neighbours apart: the Cryptomatte keyer's preview.
function mix32(h) {
  h = Math.imul(h ^ (h >>> 16), 0x7feb352d);
  h = Math.imul(h ^ (h >>> 15), 0x846ca68b);
  return (h ^ (h >>> 16)) >>> 0;
}
export function idColour(id, hash) {
  if (id === 0) {
    return 0xFF000000;
  }
  const h = mix32(hash !== undefined ? hash : id * 2654435761);
  const r = 60 + (h & 0xFF) * 0.75;
  const g = 60 + ((h >>> 8) & 0xFF) * 0.75;
  const b = 60 + ((h >>> 16) & 0xFF) * 0.75;
  return (0xFF000000 | (b << 16) | (g << 8) | r) >>> 0;
}

// Pixel `at` of RGBA `src` at alpha `a` (0..255) over grey `check`, as an opaque word.
function over(check, src, at, a) {
  const r = check + Math.round((src[at * 4] - check) * a / 255);
  const g = check + Math.round((src[at * 4 + 1] - check) * a / 255);
  const b = check + Math.round((src[at * 4 + 2] - check) * a / 255);
  return (0xFF000000 | b << 16 | g << 8 | r) >>> 0;
}

export function gridKey(g) {
  return `${g.x}/${g.y}/${g.step}/${g.width}/${g.height}`;
}

export class ViewWindow {
  constructor(section, state, hooks) {
    section.append(document.getElementById('window-parts').content.cloneNode(true));
    section.querySelector('h2').textContent = section.getAttribute('aria-label');
    this.kind = section.dataset.kind;
    this.section = section;
    this.state = state;
    this.hooks = hooks;
    this.canvas = section.querySelector('canvas');
    this.ctx = this.canvas.getContext('2d');
    this.zoomReadout = section.querySelector('.zoom-readout');
    this.view = { zoom: 1, scrollX: 0, scrollY: 0 };
    this.userZoomed = false; // until then a resize fits the image again
    this.planes = null;      // {grid, key, frame, layerWidth, layerHeight, image, matte, ids}
    this.composed = null;    // {canvas, grid}: the last picture composed from the planes
    this.crosshair = null;   // a layer pixel chosen from the keyboard
    this.wheel = 0;
    this.canvas.setAttribute('aria-label', section.getAttribute('aria-label') + ' window');
    this.listen();
  }

  visible() {
    return !this.section.hidden && this.canvas.clientWidth > 0;
  }

  // Where the layer's pixel (0, 0) lies in the window's image: in the composition, the layer's
  // position at the frame's time; in the layer window, the origin.
  layerOrigin() {
    if (this.kind !== 'composition' || !this.state.session) {
      return { x: 0, y: 0 };
    }
    const s = this.state.session;
    const p = s.placement;
    const seconds = (this.state.frame * s.timeStep) / s.timeScale;
    return { x: p.x + p.velocityX * seconds, y: p.y + p.velocityY * seconds };
  }

  imageSize() {
    const s = this.state.session;
    return { width: s.width, height: s.height };
  }

  // The screen pixels of the window as a grid over the layer.
  grid() {
    const dpr = window.devicePixelRatio || 1;
    const o = this.layerOrigin();
    const v = this.view;
    return {
      x: v.scrollX - o.x,
      y: v.scrollY - o.y,
      step: 1 / (v.zoom * dpr),
      width: Math.max(1, Math.round(this.canvas.clientWidth * dpr)),
      height: Math.max(1, Math.round(this.canvas.clientHeight * dpr)),
    };
  }

  // The layer pixel under a window point (CSS pixels).
  layerPixelAt(wx, wy) {
    const o = this.layerOrigin();
    const v = this.view;
    return { x: Math.floor(v.scrollX + wx / v.zoom - o.x), y: Math.floor(v.scrollY + wy / v.zoom - o.y) };
  }

  windowPointOf(lx, ly) {
    const o = this.layerOrigin();
    const v = this.view;
    return { x: (lx + o.x - v.scrollX) * v.zoom, y: (ly + o.y - v.scrollY) * v.zoom };
  }

  setPlanes(planes) {
    this.planes = planes;
    this.compose();
  }

  // The matte of a render, for the grid it was sampled on.
  setMatte(grid, frame, matte) {
    if (!this.planes || this.planes.key !== gridKey(grid) || this.planes.frame !== frame) {
      this.hooks.needPlanes(this);
      return false;
    }
    this.planes.matte = matte;
    this.compose();
    return true;
  }

  clear() {
    this.planes = null;
    this.composed = null;
    this.draw();
  }

  // The layer's columns (or rows) on the grid: a layer is one run of them, [first, end).
  static insideRun(origin, step, count, size) {
    let first = count;
    let end = 0;
    for (let i = 0; i < count; ++i) {
      const p = Math.floor(origin + (i + 0.5) * step);
      if (p >= 0 && p < size) {
        first = Math.min(first, i);
        end = i + 1;
      }
    }
    return first < end ? { first, end } : { first: 0, end: 0 };
  }

  // What every view starts from, once per planes: the layer over a checkerboard, the background
  // outside the layer.
  base() {
    const p = this.planes;
    if (!p.base) {
      p.base = this.layerOver(p.image);
    }
    return p.base;
  }

  // The checkerboard alone inside the layer (the Matte view's ground), once per planes.
  checkerOnly() {
    const p = this.planes;
    if (!p.checker) {
      p.checker = this.layerOver(null);
    }
    return p.checker;
  }

  // `img` (RGBA on the grid, or none) over a checkerboard inside the layer, the background
  // outside it.
  layerOver(img) {
    const p = this.planes;
    const { width: W, height: H } = p.grid;
    const dpr = window.devicePixelRatio || 1;
    p.cols = ViewWindow.insideRun(p.grid.x, p.grid.step, W, p.layerWidth);
    p.rows = ViewWindow.insideRun(p.grid.y, p.grid.step, H, p.layerHeight);
    const base = new Uint32Array(W * H).fill(Background);
    const cell = Math.max(1, Math.round(8 * dpr));
    for (let j = p.rows.first; j < p.rows.end; ++j) {
      const darkRow = ((j / cell) | 0) & 1;
      for (let i = p.cols.first, at = j * W + i; i < p.cols.end; ++i, ++at) {
        const check = (((i / cell) | 0) & 1) ^ darkRow ? CheckerDark : CheckerLight;
        if (!img) {
          base[at] = 0xFF000000 | check << 16 | check << 8 | check;
          continue;
        }
        base[at] = over(check, img, at, img[at * 4 + 3]);
      }
    }
    return base;
  }

  // Composes the chosen view from the planes in one pass over the layer's pixels on the grid.
  compose() {
    const p = this.planes;
    if (!p) {
      this.draw();
      return;
    }
    const { width: W, height: H } = p.grid;
    const base = this.base();
    const mode = this.state.mode;
    const matte = mode === 'image' || ChannelOf[mode] !== undefined ? null : p.matte;
    const alpha = matte ? matte.alpha : null;
    const data = new ImageData(W, H);
    const out = new Uint32Array(data.data.buffer);
    out.set(base);
    // A selected pixel (alpha at least half) with an unselected neighbour is on the outline.
    const edge = (at, i, j) => alpha[at] >= 128 &&
      ((i > 0 && alpha[at - 1] < 128) || (i < W - 1 && alpha[at + 1] < 128) ||
       (j > 0 && alpha[at - W] < 128) || (j < H - 1 && alpha[at + W] < 128));
    const { first: i0, end: i1 } = p.cols;
    const { first: j0, end: j1 } = p.rows;
    if (ChannelOf[mode] !== undefined) {
      const c = ChannelOf[mode];
      const img = p.image;
      for (let j = j0; j < j1 && img; ++j) {
        for (let i = i0, at = j * W + i0; i < i1; ++i, ++at) {
          const v = img[at * 4 + c];
          out[at] = (0xFF000000 | v << 16 | v << 8 | v) >>> 0;
        }
      }
    } else if (mode === 'overlay' && alpha) {
      // With nothing chosen (or a choice no pixel has), nothing is dimmed or outlined: every
      // object stays in plain sight.
      let any = false;
      for (let k = 0; k < alpha.length && !any && this.state.chosen; ++k) {
        any = alpha[k] >= 128;
      }
      // Each component times Dimmed + (1 - Dimmed) * alpha, in 8.8 fixed point.
      const scale = new Uint16Array(256);
      for (let a = 0; a < 256; ++a) {
        scale[a] = any ? Math.round(256 * (Dimmed + (1 - Dimmed) * a / 255)) : 256;
      }
      for (let j = j0; j < j1; ++j) {
        for (let i = i0, at = j * W + i0; i < i1; ++i, ++at) {
          const a = alpha[at];
          if (any && a >= 128 && edge(at, i, j)) {
            out[at] = Outline;
            continue;
          }
          const k = scale[a];
          const c = base[at];
          out[at] = (0xFF000000 | ((((c >>> 16) & 0xFF) * k) >> 8) << 16 |
            ((((c >>> 8) & 0xFF) * k) >> 8) << 8 | (((c & 0xFF) * k) >> 8)) >>> 0;
        }
      }
    } else if (mode === 'alpha') {
      for (let j = j0; j < j1; ++j) {
        for (let i = i0, at = j * W + i0; i < i1; ++i, ++at) {
          const a = alpha ? alpha[at] : 0;
          out[at] = (0xFF000000 | a << 16 | a << 8 | a) >>> 0;
        }
      }
    } else if (mode === 'matte' && alpha) {
      // The matte's colour; until it comes, the layer's under the matte's alpha.
      const src = matte.rgba || p.image;
      const checks = this.checkerOnly();
      for (let j = j0; j < j1; ++j) {
        for (let i = i0, at = j * W + i0; i < i1; ++i, ++at) {
          out[at] = over(checks[at] & 0xFF, src, at, alpha[at]);
        }
      }
    } else if (mode === 'matte') {
      out.set(this.checkerOnly());
    } else if (mode === 'ids' && p.ids) {
      const colours = new Map();
      const hashes = this.state.idHashes;
      const ids = p.ids;
      for (let j = j0; j < j1; ++j) {
        for (let i = i0, at = j * W + i0; i < i1; ++i, ++at) {
          if (alpha && alpha[at] >= 128 && edge(at, i, j)) {
            out[at] = OutlineOnColours;
            continue;
          }
          const id = ids[at];
          if (id === NoId) {
            continue; // the checkerboard
          }
          let c = colours.get(id);
          if (c === undefined) {
            c = idColour(id, hashes.get(id));
            colours.set(id, c);
          }
          out[at] = c;
        }
      }
    }
    this.composed = { data, grid: p.grid, canvas: null };
    this.draw();
  }

  // Draws the composed picture where the current view puts it, then the overlays.
  draw() {
    const canvas = this.canvas;
    const grid = this.grid();
    if (canvas.width !== grid.width || canvas.height !== grid.height) {
      canvas.width = grid.width;
      canvas.height = grid.height;
    }
    const g = this.ctx;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.imageSmoothingEnabled = false;
    g.fillStyle = '#161616';
    g.fillRect(0, 0, canvas.width, canvas.height);
    if (!this.state.session) {
      return;
    }
    const c = this.composed;
    if (c && this.planes) {
      if (gridKey(c.grid) === gridKey(grid)) {
        g.putImageData(c.data, 0, 0);
      } else {
        // Moved or zoomed since: the last picture, moved and scaled, until the planes come.
        if (!c.canvas) {
          c.canvas = document.createElement('canvas');
          c.canvas.width = c.grid.width;
          c.canvas.height = c.grid.height;
          c.canvas.getContext('2d').putImageData(c.data, 0, 0);
        }
        const scale = c.grid.step / grid.step;
        g.drawImage(c.canvas, (c.grid.x - grid.x) / grid.step, (c.grid.y - grid.y) / grid.step,
          c.grid.width * scale, c.grid.height * scale);
      }
    }
    const dpr = window.devicePixelRatio || 1;
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    const v = this.view;
    if (this.kind === 'composition') {
      const size = this.imageSize();
      g.strokeStyle = '#555';
      g.lineWidth = 1;
      g.strokeRect(-v.scrollX * v.zoom - 0.5, -v.scrollY * v.zoom - 0.5, size.width * v.zoom + 1,
        size.height * v.zoom + 1);
    }
    if (this.crosshair) {
      const p = this.windowPointOf(this.crosshair.x + 0.5, this.crosshair.y + 0.5);
      g.strokeStyle = '#ffffff';
      g.lineWidth = 1;
      g.beginPath();
      g.moveTo(p.x - 12, p.y + 0.5);
      g.lineTo(p.x - 3, p.y + 0.5);
      g.moveTo(p.x + 4, p.y + 0.5);
      g.lineTo(p.x + 13, p.y + 0.5);
      g.moveTo(p.x + 0.5, p.y - 12);
      g.lineTo(p.x + 0.5, p.y - 3);
      g.moveTo(p.x + 0.5, p.y + 4);
      g.lineTo(p.x + 0.5, p.y + 13);
      g.stroke();
    }
    this.zoomReadout.textContent = Math.round(v.zoom * 1000) / 10 + '%';
  }

  changed() {
    this.draw();
    this.hooks.needPlanes(this);
  }

  // Zooms about a window point, keeping the image point under it where it is.
  zoomTo(zoom, wx, wy) {
    const v = this.view;
    zoom = Math.min(MaxZoom, Math.max(MinZoom, zoom));
    const ix = v.scrollX + wx / v.zoom;
    const iy = v.scrollY + wy / v.zoom;
    v.zoom = zoom;
    v.scrollX = ix - wx / zoom;
    v.scrollY = iy - wy / zoom;
    this.userZoomed = true;
    this.changed();
  }

  // One step in or out lands on the next power of two (from a fitted 37 %: 50 %, 100 %, 200 %).
  zoomStep(direction, wx, wy) {
    const exponent = Math.log2(this.view.zoom);
    const next = direction > 0 ? Math.floor(exponent + 1e-9) + 1 : Math.ceil(exponent - 1e-9) - 1;
    this.zoomTo(Math.pow(2, next), wx, wy);
  }

  zoomStepAtCentre(direction) {
    this.zoomStep(direction, this.canvas.clientWidth / 2, this.canvas.clientHeight / 2);
  }

  fit() {
    const size = this.imageSize();
    const w = this.canvas.clientWidth;
    const h = this.canvas.clientHeight;
    if (w === 0 || h === 0) {
      return;
    }
    const zoom = Math.min(w / size.width, h / size.height) * 0.95;
    this.view.zoom = zoom;
    this.view.scrollX = -(w / zoom - size.width) / 2;
    this.view.scrollY = -(h / zoom - size.height) / 2;
    this.userZoomed = false;
    this.changed();
  }

  // 100 %: one window pixel per image pixel, the image point at the centre kept there, the
  // scroll on whole pixels so that every image pixel lands on one window pixel.
  actualSize() {
    const v = this.view;
    const w = this.canvas.clientWidth;
    const h = this.canvas.clientHeight;
    const cx = v.scrollX + w / 2 / v.zoom;
    const cy = v.scrollY + h / 2 / v.zoom;
    v.zoom = 1;
    v.scrollX = Math.round(cx - w / 2);
    v.scrollY = Math.round(cy - h / 2);
    this.userZoomed = true;
    this.changed();
  }

  moveCrosshair(dx, dy) {
    if (!this.crosshair) {
      const p = this.layerPixelAt(this.canvas.clientWidth / 2, this.canvas.clientHeight / 2);
      this.crosshair = p;
    } else {
      this.crosshair = { x: this.crosshair.x + dx, y: this.crosshair.y + dy };
    }
    this.draw();
    this.hooks.hover(this, this.crosshair.x, this.crosshair.y);
  }

  // The window pixel (whole CSS pixels) that shows the cross-hair's layer pixel.
  crosshairWindowPixel() {
    const p = this.windowPointOf(this.crosshair.x + 0.5, this.crosshair.y + 0.5);
    return { x: Math.floor(p.x), y: Math.floor(p.y) };
  }

  listen() {
    const canvas = this.canvas;
    this.section.querySelectorAll('[data-zoom]').forEach((button) => {
      button.addEventListener('click', () => {
        switch (button.dataset.zoom) {
          case 'in': this.zoomStepAtCentre(1); break;
          case 'out': this.zoomStepAtCentre(-1); break;
          case 'fit': this.fit(); break;
          default: this.actualSize(); break;
        }
      });
    });
    canvas.addEventListener('wheel', (e) => {
      e.preventDefault();
      // A mouse wheel's notch is about 100; a touchpad sends many small deltas: one step each 50.
      this.wheel += e.deltaMode === 0 ? e.deltaY : e.deltaY * 40;
      if (Math.abs(this.wheel) < 50) {
        return;
      }
      const r = canvas.getBoundingClientRect();
      this.zoomStep(this.wheel < 0 ? 1 : -1, e.clientX - r.left, e.clientY - r.top);
      this.wheel = 0;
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
      const p = this.layerPixelAt(Math.floor(e.clientX - r.left), Math.floor(e.clientY - r.top));
      if (!press || !press.dragging) {
        this.hooks.hover(this, p.x, p.y);
      }
      if (!press) {
        return;
      }
      if (!press.dragging && Math.hypot(e.clientX - press.x, e.clientY - press.y) > 3) {
        press.dragging = true;
        canvas.classList.add('dragging');
      }
      if (press.dragging) {
        this.view.scrollX -= (e.clientX - press.lastX) / this.view.zoom;
        this.view.scrollY -= (e.clientY - press.lastY) / this.view.zoom;
        press.lastX = e.clientX;
        press.lastY = e.clientY;
        this.userZoomed = true;
        this.changed();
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
        this.hooks.click(this, Math.floor(e.clientX - r.left), Math.floor(e.clientY - r.top),
          e.shiftKey ? 'add' : (e.altKey || e.ctrlKey || e.metaKey) ? 'remove' : 'replace');
      }
    });
    canvas.addEventListener('pointerleave', () => this.hooks.hover(this, null, null));
    new ResizeObserver(() => {
      if (!this.state.session) {
        return;
      }
      if (!this.userZoomed) {
        this.fit();
      } else {
        this.changed();
      }
    }).observe(canvas);
  }
}
