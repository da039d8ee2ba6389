// The names panel: every ID of the chosen kind in the frame, with its name (where the IDs came
// from Cryptomatte, or from an ID pass that a Cryptomatte layer names) and pixel count, filtered
// by plain text as it is typed, the selection marked. A click selects an ID alone, Shift-click
// adds it, Alt- or Ctrl-click removes it. Enter hands the text to the host as a name or pattern
// to select (Shift+Enter: to add): the host matches it as `render --name` does, so the page holds
// no pattern rules of its own. Above the list, the line saying that the IDs are an ID pass's
// named by Cryptomatte and how to take Cryptomatte's own; below it, the note on IDs left without
// a name.

const $ = (id) => document.getElementById(id);

export class NamesPanel {
  constructor(onPick, onPattern) {
    this.onPick = onPick; // (id, 'replace' | 'add' | 'remove')
    this.onPattern = onPattern; // (text, add)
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

  mark(selected) {
    this.selected = new Set(selected);
    for (const row of $('names-list').querySelectorAll('button[data-id]')) {
      row.setAttribute('aria-pressed', String(this.selected.has(Number(row.dataset.id))));
    }
  }

  nameOf(id) {
    const entry = this.listing && this.listing.ids.find((e) => e.id === id);
    return entry ? entry.name : undefined;
  }

  matches() {
    const query = $('names-search').value.trim();
    const ids = this.listing ? this.listing.ids : [];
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
    $('names-count').textContent = `${shown.length} of ${this.listing.ids.length}`;
    for (const e of shown) {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.dataset.id = String(e.id);
      b.setAttribute('aria-pressed', String(this.selected.has(e.id)));
      const id = document.createElement('span');
      id.className = 'name-id';
      id.textContent = String(e.id);
      const name = document.createElement('span');
      name.className = 'name-text';
      name.textContent = e.name !== undefined ? e.name : '';
      const pixels = document.createElement('span');
      pixels.className = 'name-pixels';
      pixels.textContent = e.pixels.toLocaleString('en') + ' px';
      b.append(id, name, pixels);
      b.addEventListener('click', (ev) => this.onPick(e.id,
        ev.shiftKey ? 'add' : (ev.altKey || ev.ctrlKey || ev.metaKey) ? 'remove' : 'replace'));
      li.append(b);
      list.append(li);
    }
  }
}
