// The command line that renders what the page shows: `zarnith-host render` for the current
// file, frame, controls and layer flags, every word quoted for a POSIX shell.

// One shell word: left bare when it holds only safe characters, else in single quotes (a single
// quote itself as '\'').
export function shellQuote(word) {
  const s = String(word);
  return /^[A-Za-z0-9_@%+=:,./-]+$/.test(s) ? s : "'" + s.replace(/'/g, "'\\''") + "'";
}

// The file name the download gets: the frame's file stem, then "-matte".
function outputName(input, format) {
  const base = input.split('/').pop().replace(/\.[^.]*$/, '');
  return base + '-matte.' + format;
}

export function renderCommand({ session, frame, controls, selection = [], format = 'png' }) {
  const words = ['zarnith-host', 'render', session.input, '-o',
    session.frames ? 'matte.%04d.' + format : outputName(session.input, format)];
  if (session.frames) {
    words.push('--frames', `${frame}-${frame}`);
  }
  words.push(...session.renderFlags);
  words.push('--channel', controls.kind());
  const v = controls.values;
  // A set as its list of IDs (the same numbers for the same file and flags), else ID Selection.
  words.push('--id', selection.length > 1 ? selection.join(',') : String(v[controls.idName]));
  for (const c of controls.declared) {
    if (c.kind === 'checkbox' && v[c.name]) {
      words.push(/invert/i.test(c.name) ? '--invert' : '--coverage');
    } else if (c.kind === 'float' && v[c.name] !== 0) {
      words.push('--feather', String(v[c.name]));
    }
  }
  return words.map(shellQuote).join(' ');
}
