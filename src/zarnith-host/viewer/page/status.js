// What the page says about its work: one banner line for every request that failed (until the
// same kind of request succeeds), the note about the layer's channels, the progress of a render
// that takes longer than a glance with its Stop button, and the downloads running.
import { api } from './api.js';

const $ = (id) => document.getElementById(id);
const failures = new Map(); // request kind -> its one line

function showBanner() {
  const box = $('banner-lines');
  box.textContent = '';
  // The same line from several requests (the server gone) is shown once.
  for (const line of new Set(failures.values())) {
    const li = document.createElement('li');
    li.textContent = line;
    box.append(li);
  }
  $('banner').hidden = failures.size === 0;
}

export function failed(kind, line) {
  if (line) {
    failures.set(kind, line);
  } else {
    failures.delete(kind);
  }
  showBanner();
}

export function succeeded(kind) {
  failed(kind, '');
}

export function dismissBanner() {
  failures.clear();
  showBanner();
}

export function showNote(text) {
  $('note').textContent = text || '';
  $('note').hidden = !text;
}

export function setStatus(text) {
  $('render-status').textContent = text;
}

// A render shows its progress once it has run for this long: shorter ones would only flicker.
const ProgressAfterMs = 150;

export function trackRender(state) {
  const box = $('progress-box');
  let timer = null;
  let running = true;
  const poll = async () => {
    if (!running) {
      return;
    }
    const p = await api.progress();
    if (!running) {
      return;
    }
    if (p.ok && p.data.running) {
      box.hidden = false;
      $('progress').value = p.data.fraction;
      $('progress-text').textContent = Math.round(p.data.fraction * 100) + ' %';
      state.stats.progressShown = Math.max(state.stats.progressShown, p.data.fraction);
    }
    timer = setTimeout(poll, 50);
  };
  timer = setTimeout(poll, ProgressAfterMs);
  return () => {
    running = false;
    clearTimeout(timer);
    box.hidden = true;
  };
}

export function downloadRunning(format, on) {
  const list = $('downloads');
  const id = 'download-running-' + format;
  let item = document.getElementById(id);
  if (on && !item) {
    item = document.createElement('li');
    item.id = id;
    item.textContent = `Writing the ${format.toUpperCase()} at full resolution…`;
    list.append(item);
  } else if (!on && item) {
    item.remove();
  }
  list.hidden = list.children.length === 0;
}
