// The names panel: every ID of the chosen kind in the frame, with its name (where the IDs came
// from Cryptomatte, or from an ID pass that a Cryptomatte layer names) and pixel count, filtered
// by plain text as it is typed, the selection marked. A click selects an ID alone, Shift-click
// adds it, Alt- or Ctrl-click removes it. Enter hands the text to the host as a name or pattern
// to select (Shift+Enter: to add): the host matches it as `render --name` does, so the page holds
// no pattern rules of its own. Above the list, the line saying that the IDs are an ID pass's
// named by Cryptomatte and how to take Cryptomatte's own; below it, the note on IDs left without
// a name. On a sequence the list is every ID of the frames, as `names --frames` gives it: each
// with the frames where it appears and its pixels over them; one the frame on screen lacks says
// so, and a name (Cryptomatte's) is chosen by its name, which stands for the same object in every
// frame, so that choosing one the frame lacks draws an empty matte and the host says why.

const $ = (id) => document.getElementById(id);

export class NamesPanel {
  constructor(onPick, onPattern, onName) {
    this.onPick = onPick; // (id, 'replace' | 'add' | 'remove')
    this.onPattern = onPattern; // (text, add)
    this.onName = onName; // (a name as a selection takes it, 'replace' | 'add' | 'remove')
    this.selectedNames = new Set();
    this.listing = null;
    this.selected = new Set();
    $('names-search').addEventListener('input', () => this.show());
    $('names-search').addEventListener('keydown', (ev) => {
      const text = $('names-search').value.trim();
      if (ev.key === 'Enter' && text) {
        ev.preventDefault();
        this.onPattern(text, ev.shiftKey);
      }
    });
  }

  set(listing) {
    this.listing = listing;
    this.show();
  }

  mark(selected, selectedNames = []) {
    this.selected = new Set(selected);
    this.selectedNames = new Set(selectedNames);
    for (const row of $('names-list').querySelectorAll('button[data-id]')) {
      row.setAttribute('aria-pressed', String(this.isSelected(row.entry)));
    }
  }

  // The entries listed: the sequence's every ID, else the frame's.
  entries() {
    if (!this.listing) {
      return [];
    }
    return this.listing.sequence || this.listing.ids;
  }

  // A sequence's entry is chosen by its name, or by its number in the frame on screen.
  isSelected(e) {
    if (!this.listing.sequence) {
      return this.selected.has(e.id);
    }
    return (e.selector !== undefined && this.selectedNames.has(e.selector)) ||
      (e.frameId !== null && this.selected.has(e.frameId));
  }

  nameOf(id) {
    const entry = this.listing && this.listing.ids.find((e) => e.id === id);
    return entry ? entry.name : undefined;
  }

  matches() {
    const query = $('names-search').value.trim();
    const ids = this.entries();
    if (!query) {
      return ids;
    }
    const text = (e) => (e.name !== undefined ? e.name : '') + '';
    const q = query.toLowerCase();
    return ids.filter((e) => text(e).toLowerCase().includes(q) || String(e.id) === q);
  }

  show() {
    const list = $('names-list');
    list.textContent = '';
    // A line of text, each command-line flag in it with its value kept on one line.
    const line = (id, text) => {
      $(id).textContent = '';
      for (const [k, part] of (text || '').split(/(--[\w-]+ \w+)/).entries()) {
        if (k % 2 === 1) {
          const flag = document.createElement('code');
          flag.className = 'flag';
          flag.textContent = part;
          $(id).append(flag);
        } else {
          $(id).append(part);
        }
      }
      $(id).hidden = !text;
    };
    line('names-source', this.listing && this.listing.source);
    line('names-unnamed', this.listing && this.listing.note);
    if (!this.listing) {
      return;
    }
    if (!this.listing.available) {
      $('names-count').textContent = `The layer has no ${this.listing.kind}-ID channel.`;
      return;
    }
    const shown = this.matches();
    const sequence = Boolean(this.listing.sequence);
    $('names-count').textContent = `${shown.length} of ${this.entries().length}` +
      (sequence ? ' over the frames' : '');
    for (const e of shown) {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.dataset.id = String(e.id);
      b.entry = e;
      b.setAttribute('aria-pressed', String(this.isSelected(e)));
      const id = document.createElement('span');
      id.className = 'name-id';
      id.textContent = String(e.id);
      const name = document.createElement('span');
      name.className = 'name-text';
      name.textContent = e.name !== undefined ? e.name : '';
      const pixels = document.createElement('span');
      pixels.className = 'name-pixels';
      pixels.textContent = e.pixels.toLocaleString('en') + ' px';
      if (sequence) {
        pixels.textContent = (e.first === null ? 'no frame' : e.first === e.last ? `frame ${e.first}`
          : `frames ${e.first}–${e.last}`) + ', ' + pixels.textContent;
        if (e.frameId === null || e.framePixels === 0) {
          b.classList.add('absent');
          const absent = document.createElement('span');
          absent.className = 'name-absent';
          absent.textContent = ' (not in this frame)';
          name.append(absent);
        }
      }
      b.append(id, name, pixels);
      b.addEventListener('click', (ev) => {
        const how = ev.shiftKey ? 'add' : (ev.altKey || ev.ctrlKey || ev.metaKey) ? 'remove' : 'replace';
        if (sequence && e.selector !== undefined) {
          this.onName(e.selector, how);
        } else {
          this.onPick(e.id, how);
        }
      });
      li.append(b);
      list.append(li);
    }
  }
}
