// The viewer's page: the host's layer and composition windows, the effect's controls as the
// plug-in declared them, the info panel, the names in the file, and what the host is doing.
// Everything the effect does happens in zarnith-host; the page shows it and sends what the user
// does.
import { api, framePixels, matteOf, nextSequence, planesOf } from './api.js';
import { Controls } from './controls.js';
import { DisplayControls } from './display.js';
import { installShortcuts } from './keys.js';
import { NamesPanel } from './names.js';
import { dismissBanner, downloadRunning, failed, setStatus, showNote, succeeded, trackRender } from './status.js';
import { ViewModes, ViewWindow, gridKey } from './views.js';

const $ = (id) => document.getElementById(id);
// The Names and Selection panels follow a new frame once it has rested this long (scrubbing asks
// for the picture alone).
const FramePanelsDelayMs = 150;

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
  drawnSeq: 0,     // the newest render drawn: an older reply that comes later is not
  pending: 0,
  pendingClick: false,
  userStopped: false,
  selection: [],   // the numbers the session's selection chooses in this frame, ascending
  selectionInfo: null, // the session's selection as /api/selection gives it
  selectionGeneration: 0,
  chosen: false,   // whether anything is chosen (nothing: the view is not dimmed)
  playDirection: 1, // the way the frame last moved: 1 forward, -1 back
  stats: { drawn: 0, stopped: 0, superseded: 0, progressShown: 0, hovers: 0 },
  // Each frame drawn since the last clear: {frame, matte (whether its matte came with it), at}.
  drawnFrames: [],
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
let display = null; // how the colour is shown (display.js)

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
  const shown = display.generation;
  // The matte's colour only for the Matte view; the others show its alpha over the layer.
  const colour = state.mode === 'matte';
  const r = await api.planes({
    frame, grid, image: true, matte: colour, matteAlpha: !colour,
    ids: state.mode === 'ids' ? controls.kind() : null, display: display.request(),
  });
  win.planesBusy = false;
  if (frame !== state.frame) {
    // The frame moved on: the render asked for it brings the active window's planes with it.
    win.planesAgain = !(win === activeWindow() && state.pending > 0);
  } else if (!r.ok || r.header.error) {
    failed('planes', r.ok ? r.header.error : r.error);
    win.clear();
  } else {
    succeeded('planes');
    const p = planesOf(r);
    const matteHeld = state.matteGeneration !== 0 && r.header.matteGeneration === state.matteGeneration;
    const planes = {
      grid, key: gridKey(grid), frame, layerWidth: r.header.layerWidth, layerHeight: r.header.layerHeight,
      image: p.image || null, ids: p.ids || null,
      matte: matteHeld ? matteOf(p.matte, p.matteAlpha) : null,
    };
    // A render's matte of this frame already drawn stays until a newer one replaces it.
    if (!planes.matte && win.planes && win.planes.frame === frame && win.planes.key === planes.key &&
        win.planes.matte && state.matteGeneration !== 0) {
      planes.matte = win.planes.matte;
    }
    win.setPlanes(planes);
    if (!state.firstImageDrawn && p.image) {
      state.firstImageDrawn = true;
      performance.mark('zarnith-first-image');
    }
    if (shown !== display.generation) {
      win.planesAgain = true; // drawn through an older display choice
    } else if (state.displayChanged) {
      state.displayChanged = false;
      requestAnimationFrame(() => {
        performance.measure('zarnith-display-to-colour', 'zarnith-display-change');
        document.dispatchEvent(new CustomEvent('zarnith-display-drawn', { detail: { kind: win.kind } }));
      });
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

// The layer's planes of the frames drawn last, as the active window showed them (its grid and
// display): a frame revisited asks the host for its matte alone.
const ImagesKept = 10;
const shownImages = new Map(); // frame -> the window's planes for it

function keptImage(frame, grid, idsKind) {
  const p = shownImages.get(frame);
  const fits = p && p.key === gridKey(grid) && p.display === display.generation &&
    (idsKind === null || p.ids);
  return fits ? p : null;
}

function keepImage(planes) {
  shownImages.delete(planes.frame);
  shownImages.set(planes.frame, planes);
  while (shownImages.size > ImagesKept) {
    shownImages.delete(shownImages.keys().next().value);
  }
}

// Once the frame has rested (FramePanelsDelayMs), the next frame's planes in the direction of
// play are asked for (the host has read that frame ahead): a step after a pause then waits for
// its matte alone.
let readAheadTimer = 0;
function readNextImageLater() {
  clearTimeout(readAheadTimer);
  if (!state.session || !state.session.frames) {
    return;
  }
  readAheadTimer = setTimeout(async () => {
    const next = state.frame + state.playDirection;
    const win = activeWindow();
    const grid = win.grid();
    const idsKind = state.mode === 'ids' ? controls.kind() : null;
    if (state.pending > 0 || next < state.session.frames.first || next > state.session.frames.last ||
        keptImage(next, grid, idsKind)) {
      return;
    }
    const shown = display.generation;
    const r = await api.planes({ frame: next, grid, image: true, ids: idsKind, display: display.request() });
    if (!r.ok || r.header.error || shown !== display.generation || gridKey(win.grid()) !== gridKey(grid)) {
      return; // the frame shows its failure when it is shown
    }
    const p = planesOf(r);
    keepImage({
      grid, key: gridKey(grid), frame: next, layerWidth: r.header.layerWidth,
      layerHeight: r.header.layerHeight, image: p.image, ids: p.ids || null, matte: null, display: shown,
    });
  }, FramePanelsDelayMs);
}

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
  // A frame the window does not show yet comes whole: its image (and IDs) with its matte, in one
  // reply, drawn at once.
  const idsKind = state.mode === 'ids' ? controls.kind() : null;
  const whole = !win.planes || win.planes.frame !== frame || win.planes.key !== gridKey(grid) ||
    (idsKind !== null && !win.planes.ids);
  const shownDisplay = display.generation;
  const kept = whole ? keptImage(frame, grid, idsKind) : null;
  const askImage = whole && !kept;
  const progressDone = trackRender(state);
  try {
    const r = await api.render({
      sequence: seq, frame, controls: controls.request(), preview: state.preview, grid,
      alphaOnly: state.mode !== 'matte', display: display.request(),
      image: askImage, ids: askImage ? idsKind : null,
    });
    performance.mark('zarnith-response');
    if (!r.ok) {
      if (seq === state.renderSeq) {
        failed('render', r.error);
        clearMatte();
        if (whole) {
          win.clear(); // the frame asked for is not shown: neither is the one before
        }
      }
      shownImages.delete(frame);
      return;
    }
    const h = r.header;
    if (h.selectionGeneration > state.selectionGeneration) {
      loadSelection(); // another tab changed the selection
    }
    if (h.stopped) {
      state.stats.stopped++;
      if (seq === state.renderSeq && state.userStopped) {
        clearMatte();
        setStatus('Render stopped: the matte is not shown until the next render');
      } else if (seq === state.renderSeq) {
        // The newest request was passed over for one that reached the host after it (requests
        // can arrive out of order while the frame moves): ask again, so that the frame on screen
        // is the one the page shows.
        requestRender();
      }
      return;
    }
    if (seq < state.drawnSeq) {
      state.stats.superseded++; // a newer render was drawn first
      return;
    }
    const newest = seq === state.renderSeq;
    if (h.error) {
      if (!newest) {
        return; // an older frame that failed: the newer one tells
      }
      showNote(h.note);
      failed('render', h.error);
      clearMatte();
      if (whole) {
        win.clear(); // the frame asked for is not shown: neither is the one before
        setStatus(`Render failed: frame ${frame} is not shown`);
      } else {
        setStatus('Render failed: the view shows the image without a matte');
      }
      return;
    }
    // Not the newest request, but newer than what is drawn: while the input moves, the newest
    // frame that is ready is drawn.
    state.drawnSeq = seq;
    showNote(h.note);
    succeeded('render');
    if (state.kindChanged && newest) {
      state.kindChanged = false;
      loadNames();
      refreshAllPlanes();
    }
    state.image = { header: h };
    state.matteGeneration = h.generation;
    const parts = framePixels(r, askImage ? { image: true, ids: idsKind !== null } : {});
    const matte = h.alphaOnly ? matteOf(null, parts.matte) : matteOf(parts.matte, null);
    if (whole) {
      const planes = kept ? { ...kept, matte } : {
        grid, key: gridKey(grid), frame, layerWidth: h.layerWidth, layerHeight: h.layerHeight,
        image: parts.image, ids: parts.ids || null, matte, display: shownDisplay,
      };
      win.setPlanes(planes);
      keepImage(planes); // with the picture under the matte, made once (ViewWindow.base)
      if (shownDisplay !== display.generation) {
        needPlanes(win); // the display changed while it rendered
      }
    } else {
      win.setMatte(grid, frame, matte);
    }
    for (const other of visibleWindows()) {
      if (other !== win) {
        needPlanes(other);
      }
    }
    performance.mark('zarnith-put');
    state.stats.drawn++;
    if (newest) {
      readNextImageLater();
    }
    const [num, den] = h.downsample;
    setStatus('Rendered at ' + (num === den ? 'full resolution' : num + '/' + den) + ' (' +
      Math.round(h.layerWidth * num / den) + ' x ' + Math.round(h.layerHeight * num / den) +
      ') in ' + h.renderMs.toFixed(1) + ' ms');
    requestAnimationFrame(() => {
      performance.mark('zarnith-drawn');
      state.drawnFrames.push({ frame, matte: !!matte, at: performance.now() });
      if (state.drawnFrames.length > 1000) {
        state.drawnFrames.shift();
      }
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

// What is chosen is the host's: the page shows the session's selection (its IDs, names, patterns
// and excludes, and the numbers they choose in this frame) and asks the host to change it. A
// reply that names a newer selection generation (another tab changed it) makes the page read it
// again.
function applySelectionReply(d) {
  state.selectionInfo = d;
  state.chosen = d.chosen;
  state.selectionGeneration = d.generation;
  state.selection = d.shown.map((s) => s.id).sort((a, b) => a - b);
  const isSet = d.ids.length + d.names.length + d.excludes.length > 0;
  controls.set(controls.idName, isSet ? (state.selection[0] ?? 0) : d.idSelection);
  showSelection();
}

async function loadSelection() {
  const r = await api.selection({ frame: state.frame });
  if (!r.ok) {
    failed('select', r.error);
    return;
  }
  applySelectionReply(r.data);
}

async function changeSelection(body) {
  const r = await api.select({ frame: state.frame, ...body });
  if (!r.ok) {
    failed('select', r.error);
    return false;
  }
  succeeded('select');
  applySelectionReply(r.data);
  return true;
}

function showSelection() {
  const d = state.selectionInfo;
  const shown = d ? d.shown : [];
  const list = $('selection-list');
  list.textContent = '';
  for (const s of shown) {
    const li = document.createElement('li');
    const name = s.name || names.nameOf(s.id);
    const text = document.createElement('span');
    text.textContent = name ? `${s.id} ${name}` : String(s.id);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = '×';
    remove.setAttribute('aria-label', 'Remove ' + (name || s.id));
    remove.addEventListener('click', () => select(s.id, 'remove'));
    li.append(text, remove);
    list.append(li);
  }
  $('selection-empty').hidden = state.chosen;
  if (document.activeElement !== $('selection-text')) {
    $('selection-text').value = d ? d.text : '';
  }
  $('selection-status').textContent = d && d.error ? d.error :
    d && d.chosen && shown.length === 0 ? 'The selection chooses nothing in this frame.' : '';
  const id = controls.values[controls.idName];
  const one = shown.length === 1 ? (shown[0].name || names.nameOf(shown[0].id)) : undefined;
  $('id-name').textContent = one ? `Name: ${one}` :
    shown.length > 1 ? `Selection of ${shown.length}: ID Selection ${id}` : '';
  names.mark(state.chosen ? state.selection : [], d ? d.names : []);
}

// The selection after a pick of `id`: alone, added, or taken away. A set chosen by name keeps
// its names and patterns when an ID is added; one taken away leaves the set's numbers in this
// frame without it.
function pickedBody(id, how) {
  const d = state.selectionInfo || { ids: [], names: [], excludes: [] };
  if (how === 'replace') {
    return { ids: [id] };
  }
  if (how === 'add' && d.names.length + d.excludes.length > 0) {
    return { ids: [...d.ids, id], names: d.names, excludes: d.excludes };
  }
  const set = new Set(state.chosen ? state.selection : []);
  if (how === 'add') {
    set.add(id);
  } else {
    set.delete(id);
  }
  if (set.size > 1) {
    set.delete(0);
  }
  const ids = [...set].sort((a, b) => a - b);
  return ids.length > 0 ? { ids } : { clear: true };
}

async function select(id, how) {
  $('info-line1').textContent = '';
  $('info-line2').textContent = '';
  await changeSelection(pickedBody(id, how));
  requestRender();
}

// Enter in the names panel: what the text matches, alone or added to the set.
async function selectPattern(text, add) {
  const d = state.selectionInfo || { ids: [], names: [], excludes: [] };
  const isSet = d.ids.length + d.names.length + d.excludes.length > 0;
  const body = add ? {
    ids: isSet || !state.chosen ? d.ids : state.selection, // one ID chosen: it stays
    names: [...d.names, text],
    excludes: d.excludes,
  } : { names: [text] };
  if (await changeSelection(body)) {
    requestRender();
  }
}

// A name of a sequence's list (as the host gives it, escaped): chosen, added or taken away by name,
// which stands for the same object in every frame.
async function selectName(selector, how) {
  if (how !== 'remove') {
    await selectPattern(selector, how === 'add');
    return;
  }
  const d = state.selectionInfo || { ids: [], names: [], excludes: [] };
  const rest = d.names.filter((n) => n !== selector);
  const body = rest.length + d.ids.length + d.excludes.length > 0
    ? { ids: d.ids, names: rest, excludes: d.excludes } : { clear: true };
  if (await changeSelection(body)) {
    requestRender();
  }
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

// The readout pinned (key P): it keeps what it shows for copying until P again.
function togglePin() {
  state.readoutPinned = !state.readoutPinned;
  const r = $('hover-readout');
  r.classList.toggle('pinned', state.readoutPinned);
  r.setAttribute('aria-label', state.readoutPinned ? 'Under the pointer (pinned: P unpins)' : 'Under the pointer');
}

async function hover(win, x, y) {
  if (state.readoutPinned) {
    return;
  }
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
    if (!state.readoutPinned) {
      $('hover-readout').textContent = describeHover(r.data);
    }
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
  // The click itself chose the object alone (the host ended any set); adding or taking away
  // asks the host for the new set.
  if (how !== 'replace') {
    await changeSelection(pickedBody(out.idSelection, how));
  } else {
    await loadSelection();
  }
  const rendered = requestRender();
  failed('click', out.error);
  $('info-line1').textContent = out.line1;
  $('info-line2').textContent = out.line2;
  if (out.name && !names.nameOf(out.idSelection) && how === 'replace') {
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

// The host says the command line, from what it renders for the download of the same format.
async function copyCommand() {
  const format = $('command-format').value;
  const r = await api.command({ frame: state.frame, controls: controls.request(), format });
  if (!r.ok) {
    failed('copy the command', r.error);
    return;
  }
  const text = r.data.command;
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
    case 'pin': togglePin(); break;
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
    // The host takes it with the render; the set is ID Selection's value alone from now on.
    changeSelection({ ids: [controls.values[controls.idName]] }).then(() => requestRender());
    return;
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
    await changeSelection({ clear: true });
    requestRender();
  });
  $('selection-text').addEventListener('keydown', async (ev) => {
    if (ev.key === 'Enter') {
      ev.preventDefault();
      const text = $('selection-text').value;
      if (await changeSelection(text.trim() ? { text } : { clear: true })) {
        $('selection-text').value = state.selectionInfo.text; // as the host reads it
        requestRender();
      }
    }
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
  // A new display choice redraws the colour: the planes again, no render (the matte is the same).
  display = new DisplayControls(session.colour, () => {
    state.displayChanged = true;
    state.display = display.request();
    refreshAllPlanes();
  });
  state.display = display.request();
  state.controls = controls.values;
  names = new NamesPanel((id, how) => select(id, how), selectPattern, selectName);
  if (session.frames) {
    const slider = $('frame');
    slider.min = String(session.frames.first);
    slider.max = String(session.frames.last);
    slider.value = String(session.frames.first);
    state.frame = session.frames.first;
    $('frame-number').textContent = String(state.frame);
    $('frame-row').hidden = false;
    // One request a frame change: the render brings the frame's image and matte. The names and
    // the selection's numbers in the frame follow once the frame rests.
    let panelsTimer = 0;
    slider.addEventListener('input', () => {
      const frame = Number(slider.value);
      if (frame !== state.frame) {
        state.playDirection = frame > state.frame ? 1 : -1;
      }
      clearTimeout(readAheadTimer);
      state.frame = frame;
      $('frame-number').textContent = slider.value;
      performance.mark('zarnith-frame-' + state.frame);
      state.frameChangedAt = performance.now();
      requestRender();
      clearTimeout(panelsTimer);
      panelsTimer = setTimeout(() => {
        loadNames();
        loadSelection();
      }, FramePanelsDelayMs);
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
  await loadSelection();
  document.body.dataset.ready = 'true';
  loadNames();
  await requestRender();
}

start();
