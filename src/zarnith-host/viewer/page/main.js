// The viewer's page: the host's layer and composition windows, the effect's controls as the
// plug-in declared them, the info panel, the names in the file, and what the host is doing.
// Everything the effect does happens in zarnith-host; the page shows it and sends what the user
// does.
import { api, framePixels, matteOf, nextSequence, planesOf } from './api.js';
import { renderCommand } from './command.js';
import { Controls } from './controls.js';
import { installShortcuts } from './keys.js';
import { NamesPanel } from './names.js';
import { dismissBanner, downloadRunning, failed, setStatus, showNote, succeeded, trackRender } from './status.js';
import { ViewModes, ViewWindow, gridKey } from './views.js';

const $ = (id) => document.getElementById(id);

const state = {
  session: null,   // what /api/session told: the layer, the sequence, the declared controls
  controls: {},    // control name -> value (the Controls' values)
  frame: 0,
  preview: 'full',
  mode: 'overlay',
  windows: {},     // 'layer' and 'composition'
  active: 'layer', // the window shown large
  split: false,    // both windows side by side
  image: null,     // the last frame drawn: {header}
  matteGeneration: 0, // the render whose matte the windows show (0: none)
  idHashes: new Map(), // ID -> its Cryptomatte hash, for ID colours
  renderSeq: 0,
  pending: 0,
  pendingClick: false,
  userStopped: false,
  selection: [],   // the IDs selected, ascending (one: ID Selection's value alone)
  stats: { drawn: 0, stopped: 0, superseded: 0, progressShown: 0, hovers: 0 },
};
window.zarnithViewer = state;
state.requestRender = () => requestRender();
// Whether a window shows the planes of its current view, with the newest matte drawn.
state.windowSettled = (kind) => {
  const w = state.windows[kind];
  return state.pending === 0 && !w.planesBusy && !w.planesQueued && !!w.planes &&
    w.planes.key === gridKey(w.grid()) && w.planes.frame === state.frame;
};

let controls = null;
let names = null;

function activeWindow() {
  return state.windows[state.active];
}

function visibleWindows() {
  return Object.values(state.windows).filter((w) => w.visible());
}

// ---- Planes: what each window shows besides the matte ----

function needPlanes(win) {
  if (!state.session || !win.visible() || win.planesQueued) {
    return;
  }
  win.planesQueued = true;
  setTimeout(() => {
    win.planesQueued = false;
    fetchPlanes(win);
  }, 0);
}

async function fetchPlanes(win) {
  if (win.planesBusy) {
    win.planesAgain = true;
    return;
  }
  win.planesBusy = true;
  const grid = win.grid();
  const frame = state.frame;
  // The matte's colour only for the Matte view; the others show its alpha over the layer.
  const colour = state.mode === 'matte';
  const r = await api.planes({
    frame, grid, image: true, matte: colour, matteAlpha: !colour,
    ids: state.mode === 'ids' ? controls.kind() : null,
  });
  win.planesBusy = false;
  if (frame !== state.frame) {
    win.planesAgain = true;
  } else if (!r.ok || r.header.error) {
    failed('planes', r.ok ? r.header.error : r.error);
    win.clear();
  } else {
    succeeded('planes');
    const p = planesOf(r);
    const matteHeld = state.matteGeneration !== 0 && r.header.matteGeneration === state.matteGeneration;
    win.setPlanes({
      grid, key: gridKey(grid), frame, layerWidth: r.header.layerWidth, layerHeight: r.header.layerHeight,
      image: p.image || null, ids: p.ids || null,
      matte: matteHeld ? matteOf(p.matte, p.matteAlpha) : null,
    });
    if (!state.firstImageDrawn && p.image) {
      state.firstImageDrawn = true;
      performance.mark('zarnith-first-image');
    }
    document.dispatchEvent(new CustomEvent('zarnith-planes', { detail: { kind: win.kind } }));
  }
  if (win.planesAgain) {
    win.planesAgain = false;
    needPlanes(win);
  }
}

function refreshAllPlanes() {
  for (const win of visibleWindows()) {
    needPlanes(win);
  }
}

function clearMatte() {
  state.matteGeneration = 0;
  for (const win of Object.values(state.windows)) {
    if (win.planes) {
      win.planes.matte = null;
      win.compose();
    }
  }
}

// ---- Rendering ----

async function requestRender() {
  if (!state.session) {
    return;
  }
  const seq = nextSequence();
  state.renderSeq = seq;
  state.userStopped = false;
  state.pending++;
  const win = activeWindow();
  const grid = win.grid();
  const frame = state.frame;
  const progressDone = trackRender(state);
  try {
    const r = await api.render({
      sequence: seq, frame, controls: controls.request(), preview: state.preview, grid,
      alphaOnly: state.mode !== 'matte',
    });
    performance.mark('zarnith-response');
    if (!r.ok) {
      if (seq === state.renderSeq) {
        failed('render', r.error);
        clearMatte();
      }
      return;
    }
    const h = r.header;
    if (h.stopped) {
      state.stats.stopped++;
      if (seq === state.renderSeq && state.userStopped) {
        clearMatte();
        setStatus('Render stopped: the matte is not shown until the next render');
      }
      return;
    }
    if (seq !== state.renderSeq) {
      state.stats.superseded++; // a newer request was sent: show only its result
      return;
    }
    showNote(h.note);
    if (h.error) {
      failed('render', h.error);
      clearMatte();
      return;
    }
    succeeded('render');
    if (state.kindChanged) {
      state.kindChanged = false;
      loadNames();
      refreshAllPlanes();
    }
    state.image = { header: h };
    state.matteGeneration = h.generation;
    const pixels = framePixels(r);
    win.setMatte(grid, frame, h.alphaOnly ? matteOf(null, pixels) : matteOf(pixels, null));
    for (const other of visibleWindows()) {
      if (other !== win) {
        needPlanes(other);
      }
    }
    performance.mark('zarnith-put');
    state.stats.drawn++;
    const [num, den] = h.downsample;
    setStatus('Rendered at ' + (num === den ? 'full resolution' : num + '/' + den) + ' (' +
      Math.round(h.layerWidth * num / den) + ' x ' + Math.round(h.layerHeight * num / den) +
      ') in ' + h.renderMs.toFixed(1) + ' ms');
    requestAnimationFrame(() => {
      performance.mark('zarnith-drawn');
      if (state.pendingClick) {
        state.pendingClick = false;
        performance.measure('zarnith-click-to-matte', 'zarnith-click', 'zarnith-drawn');
      }
      document.dispatchEvent(new CustomEvent('zarnith-drawn', { detail: h }));
    });
  } finally {
    state.pending--;
    progressDone();
  }
}

// ---- Selection, info and names ----

function showSelection() {
  const list = $('selection-list');
  list.textContent = '';
  for (const s of state.selection) {
    const li = document.createElement('li');
    const name = names.nameOf(s);
    const text = document.createElement('span');
    text.textContent = name ? `${s} ${name}` : String(s);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = '×';
    remove.setAttribute('aria-label', 'Remove ' + (name || s));
    remove.addEventListener('click', () => select(s, 'remove'));
    li.append(text, remove);
    list.append(li);
  }
  $('selection-empty').hidden = state.selection.length > 0;
  const id = controls.values[controls.idName];
  const one = state.selection.length === 1 ? names.nameOf(id) : undefined;
  $('id-name').textContent = one ? `Name: ${one}` :
    state.selection.length > 1 ? `Selection of ${state.selection.length}: ID Selection ${id}` : '';
  names.mark(state.selection);
}

// The selection after a pick of `id`: alone, added, or taken away.
function picked(id, how) {
  const set = new Set(state.selection);
  if (how === 'add') {
    set.add(id);
  } else if (how === 'remove') {
    set.delete(id);
  } else {
    set.clear();
    set.add(id);
  }
  set.delete(0);
  return [...set].sort((a, b) => a - b);
}

// Presents the selection to the host: a set of several as one selection (ID Selection shows the
// smallest), one or none as ID Selection's value alone.
async function applySelection(ids) {
  state.selection = ids;
  const r = await api.select(ids.length > 1 ? ids : []);
  if (!r.ok) {
    failed('select', r.error);
  } else {
    succeeded('select');
  }
  controls.set(controls.idName, ids.length > 0 ? ids[0] : 0);
  showSelection();
}

async function select(id, how) {
  $('info-line1').textContent = '';
  $('info-line2').textContent = '';
  await applySelection(picked(id, how));
  requestRender();
}

async function loadNames() {
  const kind = controls.kind();
  const r = await api.names({ frame: state.frame, ids: kind });
  if (!r.ok || r.data.error) {
    failed('names', r.ok ? r.data.error : r.error);
    return;
  }
  succeeded('names');
  names.set(r.data);
  state.idHashes = new Map(r.data.ids.filter((e) => e.hash !== undefined).map((e) => [e.id, e.hash]));
  const highest = r.data.ids.reduce((m, e) => Math.max(m, e.id), 0);
  controls.spanIds(highest);
  showSelection();
}

// ---- Hover ----

let hoverNext = null;
let hoverBusy = false;

function describeHover(d) {
  if (!d.inside) {
    return `${d.x}, ${d.y}: outside the layer`;
  }
  const parts = [`${d.x}, ${d.y}`, 'RGBA ' + d.colour.map((c) => c.toFixed(3)).join(' ')];
  for (const [word, e] of [['Object', d.object], ['Material', d.material]]) {
    if (e) {
      parts.push(`${word} ${e.id}` + (e.name ? ` ${e.name}` : ''));
      if (e.ranks && e.ranks.length > 0) {
        parts.push('ranks ' + e.ranks.map((r) => `${r.name} ${r.coverage.toFixed(2)}`).join(', '));
      }
    }
  }
  if (d.coverage !== null && d.coverage !== undefined) {
    parts.push('coverage ' + d.coverage.toFixed(3));
  }
  return parts.join(' · ');
}

async function hover(win, x, y) {
  if (x === null) {
    hoverNext = null;
    $('hover-readout').textContent = '';
    return;
  }
  hoverNext = { x, y, at: performance.now() };
  if (hoverBusy) {
    return; // one request at a time; the newest position goes next
  }
  hoverBusy = true;
  while (hoverNext) {
    const at = hoverNext;
    hoverNext = null;
    const r = await api.hover({ frame: state.frame, x: at.x, y: at.y });
    if (!r.ok || r.data.error) {
      failed('hover', r.ok ? r.data.error : r.error);
      continue;
    }
    succeeded('hover');
    $('hover-readout').textContent = describeHover(r.data);
    state.stats.hovers++;
    performance.measure('zarnith-hover-readout', { start: at.at, end: performance.now() });
    document.dispatchEvent(new CustomEvent('zarnith-hovered', { detail: r.data }));
  }
  hoverBusy = false;
}

// ---- Clicks ----

async function sendClick(win, x, y, how) {
  if (!state.session) {
    return;
  }
  performance.mark('zarnith-click');
  state.pendingClick = true;
  const r = await api.click({
    sequence: nextSequence(), frame: state.frame, controls: controls.request(), window: win.kind, x, y,
    view: { zoom: win.view.zoom, scrollX: win.view.scrollX, scrollY: win.view.scrollY },
  });
  if (!r.ok) {
    state.pendingClick = false;
    failed('click', r.error);
    return;
  }
  const out = r.data;
  // The plug-in stored the ID under the pointer (and the click ended a set on the host): the
  // selection takes it alone, adds it, or leaves it out. The new matte is asked for first, the
  // panels updated while it renders.
  const ids = picked(out.idSelection, how);
  if (how !== 'replace' || state.selection.length > 1) {
    await applySelection(ids);
  } else {
    state.selection = ids;
    controls.set(controls.idName, out.idSelection);
  }
  const rendered = requestRender();
  failed('click', out.error);
  $('info-line1').textContent = out.line1;
  $('info-line2').textContent = out.line2;
  showSelection();
  if (out.name && !names.nameOf(out.idSelection)) {
    $('id-name').textContent = `Name: ${out.name}`;
  }
  showNote(out.note);
  document.dispatchEvent(new CustomEvent('zarnith-clicked', { detail: out }));
  await rendered;
}

// ---- Downloads and the command line ----

async function download(format) {
  downloadRunning(format, true);
  const r = await api.download({ frame: state.frame, controls: controls.request(), format });
  downloadRunning(format, false);
  if (!r.ok) {
    failed('download', r.error);
    return;
  }
  succeeded('download');
  const blob = await r.res.blob();
  const disposition = r.res.headers.get('Content-Disposition') || '';
  const match = /filename="([^"]+)"/.exec(disposition);
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = match ? match[1] : 'matte.' + format;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

async function copyCommand() {
  const text = renderCommand({ session: state.session, frame: state.frame, controls, selection: state.selection });
  $('command-text').textContent = text;
  $('command-text').hidden = false;
  state.lastCommand = text;
  try {
    await navigator.clipboard.writeText(text);
    $('command-status').textContent = 'Copied to the clipboard.';
  } catch (e) {
    $('command-status').textContent = 'Select the line above to copy it (the browser refused the clipboard).';
  }
}

async function stopRender() {
  state.userStopped = true;
  const r = await api.stop();
  if (!r.ok) {
    failed('stop', r.error);
  }
}

// ---- Windows and views ----

function showWindows() {
  for (const [kind, win] of Object.entries(state.windows)) {
    win.section.hidden = !state.split && kind !== state.active;
    const tab = document.querySelector(`[data-window="${kind}"]`);
    tab.setAttribute('aria-pressed', String(kind === state.active));
  }
  $('windows').classList.toggle('split', state.split);
  for (const win of visibleWindows()) {
    if (!win.userZoomed) {
      win.fit();
    } else {
      win.changed();
    }
  }
}

function setMode(mode) {
  state.mode = mode;
  $('view-mode').value = mode;
  for (const win of Object.values(state.windows)) {
    win.compose();
  }
  const lacking = (w) => w.planes && ((mode === 'ids' && !w.planes.ids) ||
    (mode === 'matte' && w.planes.matte && !w.planes.matte.rgba));
  if (Object.values(state.windows).some(lacking)) {
    refreshAllPlanes();
  }
}

function runShortcut(action, arg) {
  const win = activeWindow();
  if (action.startsWith('view:')) {
    setMode(action.slice(5));
    return;
  }
  switch (action) {
    case 'zoomIn': win.zoomStepAtCentre(1); break;
    case 'zoomOut': win.zoomStepAtCentre(-1); break;
    case 'fit': win.fit(); break;
    case 'actual': win.actualSize(); break;
    case 'window':
      state.active = state.active === 'layer' ? 'composition' : 'layer';
      showWindows();
      break;
    case 'move': win.moveCrosshair(arg.dx, arg.dy); break;
    case 'pick':
    case 'add': {
      if (!win.crosshair) {
        win.moveCrosshair(0, 0);
      }
      const p = win.crosshairWindowPixel();
      sendClick(win, p.x, p.y, action === 'add' ? 'add' : 'replace');
      break;
    }
    case 'escape':
      if ($('shortcuts').open) {
        $('shortcuts').close();
      } else if (state.pending > 0) {
        stopRender();
      }
      break;
    case 'help': $('shortcuts').showModal(); break;
    default: break;
  }
}

// ---- Start ----

function onControlChange(name) {
  if (name === controls.idName) {
    // A number typed replaces the set.
    $('info-line1').textContent = '';
    $('info-line2').textContent = '';
    const id = controls.values[controls.idName];
    if (state.selection.length > 1) {
      applySelection(id !== 0 ? [id] : []).then(() => requestRender());
      return;
    }
    state.selection = id !== 0 ? [id] : [];
    showSelection();
  }
  if (name === controls.channelName) {
    // The host loads the frame's channels of the new kind for the render: the names and the IDs
    // are asked for once it has drawn.
    state.kindChanged = true;
  }
  requestRender();
}

async function start() {
  const hooks = { needPlanes, hover, click: sendClick };
  for (const section of document.querySelectorAll('.window')) {
    const win = new ViewWindow(section, state, hooks);
    state.windows[win.kind] = win;
  }
  const modes = $('view-mode');
  for (const m of ViewModes) {
    const option = document.createElement('option');
    option.value = m.id;
    option.textContent = m.label;
    modes.append(option);
  }
  modes.value = state.mode;
  modes.addEventListener('change', () => setMode(modes.value));
  for (const tab of document.querySelectorAll('[data-window]')) {
    tab.addEventListener('click', () => {
      state.active = tab.dataset.window;
      showWindows();
    });
  }
  $('split').addEventListener('change', () => {
    state.split = $('split').checked;
    showWindows();
  });
  $('banner-dismiss').addEventListener('click', dismissBanner);
  $('stop').addEventListener('click', stopRender);
  $('help').addEventListener('click', () => $('shortcuts').showModal());
  $('shortcuts-close').addEventListener('click', () => $('shortcuts').close());
  $('selection-clear').addEventListener('click', async () => {
    await applySelection([]);
    requestRender();
  });
  installShortcuts(runShortcut);

  const res = await api.session();
  if (!res.ok) {
    failed('session', res.error);
    return;
  }
  const session = res.data;
  state.session = session;
  $('input-name').textContent = session.input;
  document.title = 'Zarnith viewer: ' + session.input;
  controls = new Controls(session.controls, onControlChange);
  state.controls = controls.values;
  names = new NamesPanel((id, how) => select(id, how));
  const startId = controls.values[controls.idName];
  state.selection = startId !== 0 ? [startId] : [];
  if (session.frames) {
    const slider = $('frame');
    slider.min = String(session.frames.first);
    slider.max = String(session.frames.last);
    slider.value = String(session.frames.first);
    state.frame = session.frames.first;
    $('frame-number').textContent = String(state.frame);
    $('frame-row').hidden = false;
    slider.addEventListener('input', () => {
      state.frame = Number(slider.value);
      $('frame-number').textContent = slider.value;
      refreshAllPlanes();
      loadNames();
      requestRender();
    });
  }
  $('preview').addEventListener('change', () => {
    state.preview = $('preview').value;
    requestRender();
  });
  $('download-png').addEventListener('click', () => download('png'));
  $('download-exr').addEventListener('click', () => download('exr'));
  $('copy-command').addEventListener('click', copyCommand);
  showWindows(); // fits the visible windows and asks for their planes
  document.body.dataset.ready = 'true';
  loadNames();
  await requestRender();
}

start();
