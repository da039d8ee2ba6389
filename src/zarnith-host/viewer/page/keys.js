// Keyboard shortcuts, whenever the page has focus and no text field takes the keys; listed in
// the dialog behind the "?" button from the same table, so the list never goes stale.
import { ViewModes } from './views.js';

export const Shortcuts = [
  { keys: ['+', '='], text: 'Zoom in (to the next power of two)', action: 'zoomIn' },
  { keys: ['-'], text: 'Zoom out', action: 'zoomOut' },
  { keys: ['0'], text: 'Fit', action: 'fit' },
  { keys: ['1'], text: '100 %', action: 'actual' },
  ...ViewModes.map((m) => ({ keys: [m.key], text: 'View: ' + m.label, action: 'view:' + m.id })),
  { keys: ['w'], text: 'Switch between the layer and the composition window', action: 'window' },
  { keys: ['p'], text: 'Pin the readout under the pointer (for copying), or unpin it', action: 'pin' },
  { keys: ['Arrow keys'], text: 'Move the cross-hair one pixel (with Shift: ten)', action: 'move' },
  { keys: ['Enter'], text: 'Pick the object under the cross-hair', action: 'pick' },
  { keys: ['Shift+Enter'], text: 'Add the object under the cross-hair', action: 'add' },
  { keys: ['Escape'], text: 'Stop the render in flight; close this list', action: 'escape' },
  { keys: ['?'], text: 'Show these shortcuts', action: 'help' },
];

const Arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

function takesKeys(target) {
  if (!target || !target.tagName) {
    return false;
  }
  const tag = target.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select') {
    return true;
  }
  return tag === 'input' && !['checkbox', 'button', 'radio'].includes(target.type);
}

export function installShortcuts(run) {
  const list = document.getElementById('shortcut-list');
  for (const s of Shortcuts) {
    const dt = document.createElement('dt');
    dt.textContent = s.keys.join(' or ');
    const dd = document.createElement('dd');
    dd.textContent = s.text;
    list.append(dt, dd);
  }
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey || takesKeys(e.target)) {
      return;
    }
    if (Arrows[e.key]) {
      const [dx, dy] = Arrows[e.key];
      const n = e.shiftKey ? 10 : 1;
      run('move', { dx: dx * n, dy: dy * n });
      e.preventDefault();
      return;
    }
    if (e.key === 'Enter') {
      if (e.target && e.target.tagName && e.target.tagName.toLowerCase() === 'button') {
        return; // the button's own action
      }
      run(e.shiftKey ? 'add' : 'pick');
      e.preventDefault();
      return;
    }
    const s = Shortcuts.find((k) => k.keys.includes(e.key) ||
      (e.key === 'Escape' && k.action === 'escape'));
    if (s) {
      run(s.action);
      e.preventDefault();
    }
  });
}
