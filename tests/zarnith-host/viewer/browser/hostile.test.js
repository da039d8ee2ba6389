// The viewer's server under malformed and hostile requests: each is refused with the status its
// check names and a one-line reason, the server goes on serving, a click on the page still works
// afterwards, and no file was written anywhere the viewer can reach. Then clients that send
// slowly, or without end, and text from files that is not UTF-8.
const { test, expect } = require('@playwright/test');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const v = require('./support/viewer');

// One request as raw bytes on a fresh connection; resolves to the status and body, or to status 0
// when the server closed the connection without an answer.
function rawRequest(port, bytes) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    const timer = setTimeout(() => socket.destroy(), 10000);
    socket.on('connect', () => socket.write(bytes));
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      const text = Buffer.concat(chunks).toString('latin1');
      const status = /^HTTP\/1\.[01] (\d{3})/.exec(text);
      const split = text.indexOf('\r\n\r\n');
      resolve({ status: status ? Number(status[1]) : 0, body: split < 0 ? '' : text.slice(split + 4), text });
    });
  });
}

function request(port, { method = 'GET', target = '/', host, headers = {}, body = '' }) {
  const lines = [`${method} ${target} HTTP/1.1`];
  if (host !== null) {
    lines.push(`Host: ${host === undefined ? `127.0.0.1:${port}` : host}`);
  }
  for (const [k, val] of Object.entries(headers)) {
    lines.push(`${k}: ${val}`);
  }
  if (body.length > 0 || method === 'POST') {
    lines.push(`Content-Length: ${Buffer.byteLength(body)}`);
  }
  lines.push('Connection: close');
  return lines.join('\r\n') + '\r\n\r\n' + body;
}

const json = { 'Content-Type': 'application/json' };
const view = '{"zoom":1,"scrollX":0,"scrollY":0}';
const click = (over = {}) => {
  const f = { sequence: '1', frame: '0', controls: '{}', window: '"layer"', x: '10', y: '10', view, ...over };
  return '{' + Object.entries(f).filter(([, val]) => val !== undefined).map(([k, val]) => `"${k}":${val}`).join(',') + '}';
};
const render = (over = {}) => {
  const f = { frame: '0', controls: '{}', preview: '"full"', ...over };
  return '{' + Object.entries(f).filter(([, val]) => val !== undefined).map(([k, val]) => `"${k}":${val}`).join(',') + '}';
};

// Values no field takes: not JSON, the wrong type, not finite, far out of range.
const badValues = ['NaN', 'Infinity', '-Infinity', '1e400', '"1"', 'null', 'true', '[]', '{}',
  '99999999999999999999999', '-99999999999999999999999', '9223372036854775808', '1e300', '-1e300',
  '"../../etc/passwd"', '"\\u0000"'];
// And values out of each field's own range.
const outOfRange = {
  sequence: ['0', '-1', '0.5', '9007199254740993'],
  frame: ['-1', '1', '0.5'],
  x: ['0.5', '2000000', '-2000000'],
  y: ['0.5', '2000000', '-2000000'],
  window: ['"effect controls"', '"Layer"', '2'],
  view: ['"1"', '[1, 0, 0]'],
  controls: ['[]', '"Invert"'],
};
const viewOutOfRange = { zoom: ['0', '-0', '-2', '1e-300', '1e9'], scrollX: ['1e9', '-1e9'], scrollY: ['1e9', '-1e9'] };

// Each request with the status it must get (0: the server closes without an answer).
function hostileRequests(port) {
  const list = [];
  const add = (what, shape, status = 400) => list.push({ what, bytes: request(port, shape), status });
  // Bodies that are not what the endpoints take.
  const notObjects = ['', '{', '}', '[]', 'null', '"click"', '42', '{"a":', '\u0000\u0001', '[[[[[[[[[[',
    '['.repeat(8000), '{"frame":0}{"frame":0}', '{"frame":0,"frame":"x"}', 'x'.repeat(1000)];
  for (const target of ['/api/render', '/api/click', '/api/download', '/api/planes', '/api/hover', '/api/names']) {
    for (const body of notObjects) {
      add(`${target} body ${JSON.stringify(body.slice(0, 20))}`, { method: 'POST', target, headers: json, body });
    }
  }
  for (const field of ['sequence', 'frame', 'x', 'y', 'window', 'view', 'controls']) {
    const bads = field === 'controls' ? outOfRange.controls : [...badValues, ...outOfRange[field]];
    for (const bad of bads) {
      add(`click ${field}=${bad}`, { method: 'POST', target: '/api/click', headers: json, body: click({ [field]: bad }) });
    }
    if (field !== 'sequence') {
      add(`click without ${field}`, {
        method: 'POST', target: '/api/click', headers: json, body: click({ [field]: undefined }),
      });
    }
  }
  for (const field of ['zoom', 'scrollX', 'scrollY']) {
    for (const bad of [...badValues, ...viewOutOfRange[field]]) {
      const body = click({ view: view.replace(new RegExp(`"${field}":[^,}]+`), `"${field}":${bad}`) });
      add(`click view ${field}=${bad}`, { method: 'POST', target: '/api/click', headers: json, body });
    }
  }
  const controls = {
    'Aux. Channel': ['0', '3', '1.5', '"Object ID"', 'true'],
    'ID Selection': ['-1', '32001', '2.5', '"2"', '1e10', 'NaN'],
    Feather: ['-0.5', '32001', '1e400', '"1"', 'false', 'Infinity'],
    Invert: ['1', '"yes"', 'null'],
    'Use Coverage': ['0', '[]'],
    'No Such Control': ['1'],
    '../../../../etc/passwd': ['1'],
  };
  for (const [name, values] of Object.entries(controls)) {
    for (const bad of values) {
      add(`render ${name}=${bad}`, {
        method: 'POST', target: '/api/render', headers: json, body: render({ controls: `{${JSON.stringify(name)}:${bad}}` }),
      });
    }
  }
  for (const bad of [...badValues, '"FULL"', '"1/3"', '"auto "']) {
    add(`render preview=${bad}`, { method: 'POST', target: '/api/render', headers: json, body: render({ preview: bad }) });
    add(`render frame=${bad}`, { method: 'POST', target: '/api/render', headers: json, body: render({ frame: bad }) });
  }
  for (const bad of ['"tiff"', '"../x.png"', '"/etc/passwd"', '"png\\u0000"', '1']) {
    add(`download format=${bad}`, {
      method: 'POST', target: '/api/download', headers: json, body: `{"frame":0,"controls":{},"format":${bad}}`,
    });
  }
  // The grid a view is sampled on: every field bounded, the whole at most 2^25 pixels.
  const grid = { x: '0', y: '0', step: '1', width: '64', height: '64' };
  const gridText = (over) => '{' + Object.entries({ ...grid, ...over }).filter(([, val]) => val !== undefined)
    .map(([k, val]) => `"${k}":${val}`).join(',') + '}';
  const gridOutOfRange = {
    x: ['1e7', '-1e7'], y: ['1e7'], step: ['0', '-1', '1e-9', '65'],
    width: ['0', '-1', '8193', '1.5'], height: ['0', '8193', '2.5'],
  };
  for (const [field, values] of Object.entries(gridOutOfRange)) {
    for (const bad of [...badValues.slice(0, 8), ...values, undefined]) {
      const g = gridText({ [field]: bad });
      add(`planes grid ${field}=${bad}`, {
        method: 'POST', target: '/api/planes', headers: json, body: `{"frame":0,"grid":${g},"image":true}`,
      });
      add(`render grid ${field}=${bad}`, { method: 'POST', target: '/api/render', headers: json, body: render({ grid: g }) });
    }
  }
  add('planes grid of more than 2^25 pixels', {
    method: 'POST', target: '/api/planes', headers: json,
    body: `{"frame":0,"grid":${gridText({ width: '8192', height: '8192' })},"image":true}`,
  });
  for (const [field, bad] of [['image', '1'], ['matte', '"yes"'], ['matteAlpha', 'null'], ['ids', '"coverage"'], ['ids', '2'], ['frame', '3']]) {
    add(`planes ${field}=${bad}`, {
      method: 'POST', target: '/api/planes', headers: json, body: `{"frame":0,"grid":${gridText({})},"${field}":${bad}}`,
    });
  }
  // How the colour is shown: names the session has, finite exposure and gamma within range.
  for (const bad of ['1', '"sRGB"', '[]', '{"display":"sRGB"}', '{"display":"sRGB","view":"Raw"}',
    '{"display":"Nope","view":"sRGB"}', '{"display":1,"view":"sRGB"}', '{"raw":1}', '{"exposure":"1"}',
    '{"exposure":21}', '{"exposure":-1e309}', '{"exposure":null}', '{"gamma":0}', '{"gamma":0.05}',
    '{"gamma":11}', '{"gamma":true}']) {
    add(`planes display=${bad}`, {
      method: 'POST', target: '/api/planes', headers: json, body: `{"frame":0,"grid":${gridText({})},"image":true,"display":${bad}}`,
    });
    add(`render display=${bad}`, { method: 'POST', target: '/api/render', headers: json, body: render({ display: bad }) });
  }
  add('render alphaOnly=1', { method: 'POST', target: '/api/render', headers: json, body: render({ grid: gridText({}), alphaOnly: '1' }) });
  for (const [x, y] of [['0.5', '0'], ['0', '"1"'], ['2000000', '0'], ['0', 'null']]) {
    add(`hover at ${x}, ${y}`, { method: 'POST', target: '/api/hover', headers: json, body: `{"frame":0,"x":${x},"y":${y}}` });
  }
  for (const bad of ['2', '"2,5"', '[-1]', '[32001]', '[1.5]', '["Crate"]', '[null]', '{}',
    `[${Array(4097).fill('1').join(',')}]`]) {
    add(`select ids=${bad.slice(0, 20)}`, { method: 'POST', target: '/api/select', headers: json, body: `{"ids":${bad}}` });
  }
  add('select without ids', { method: 'POST', target: '/api/select', headers: json, body: '{}' });
  for (const bad of ['"coverage"', '"Object"', '1', 'null']) {
    add(`names ids=${bad}`, { method: 'POST', target: '/api/names', headers: json, body: `{"frame":0,"ids":${bad}}` });
  }
  add('download of a frame outside the layer', {
    method: 'POST', target: '/api/download', headers: json, body: '{"frame":7,"controls":{},"format":"png"}',
  });
  // Paths that try to leave the page's own assets.
  for (const target of ['/../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/..%2f..%2fetc%2fpasswd',
    '/viewer.js/../../../etc/passwd', '//etc/passwd', '/etc/passwd', '/api/../../../etc/passwd',
    '/index.html', '/viewer.js%00.png', '/api/session/../../x', '/.git/config', '/build/default/bin/zarnith-host',
    '/' + 'a'.repeat(4000), '/api/session?file=/etc/passwd', '/?input=/etc/passwd', '/viewer.css?x=1',
    '*', 'http://example.com/']) {
    add(`GET ${target.slice(0, 40)}`, { target }, target.includes('?') ? 400 : 404);
  }
  add('GET of a POST route with a query', { target: '/api/render?path=..' }, 405);
  // Wrong methods.
  for (const [method, target] of [['PUT', '/api/click'], ['DELETE', '/'], ['GET', '/api/render'],
    ['GET', '/api/click'], ['GET', '/api/download'], ['POST', '/'], ['POST', '/api/session'],
    ['POST', '/api/progress'], ['PATCH', '/api/render'], ['OPTIONS', '/api/click'], ['PUT', '/main.js'], ['GET', '/api/planes'], ['GET', '/api/hover'], ['GET', '/api/stop']]) {
    add(`${method} ${target}`, { method, target, headers: json, body: method === 'GET' ? '' : render() }, 405);
  }
  // Another site, through DNS rebinding or from its own page.
  for (const host of ['evil.example', `evil.example:${port}`, '127.0.0.1', `127.0.0.1:${port + 1}`,
    `localhost.evil.example:${port}`, `127.0.0.1:${port}.evil.example`, `[::1]:${port}`, '',
    `0.0.0.0:${port}`, `127.0.0.2:${port}`, null]) {
    add(`Host ${host}`, { host, target: '/api/session' }, 403);
    add(`Host ${host} click`, { host, method: 'POST', target: '/api/click', headers: json, body: click() }, 403);
  }
  for (const origin of ['http://evil.example', 'null', `http://127.0.0.1:${port + 1}`, `https://127.0.0.1:${port}`]) {
    add(`Origin ${origin}`, { method: 'POST', target: '/api/click', headers: { ...json, Origin: origin }, body: click() }, 403);
  }
  // Not JSON, as a form on another site would send it.
  // And media types that only begin like JSON's.
  for (const type of ['text/plain', 'application/x-www-form-urlencoded', 'multipart/form-data; boundary=x',
    'application/json-evil', 'application/jsonp', 'application/json+x; charset=utf-8', 'application/', '']) {
    add(`Content-Type ${type}`, { method: 'POST', target: '/api/click', headers: { 'Content-Type': type }, body: click() }, 415);
  }
  // JSON's own media type passes in any case and with parameters.
  for (const type of ['application/json; charset=utf-8', 'Application/JSON', 'application/json ;charset=UTF-8']) {
    add(`Content-Type ${type}`, { method: 'POST', target: '/api/click', headers: { 'Content-Type': type }, body: click() }, 200);
  }
  // A body over the limit.
  add('oversized body', { method: 'POST', target: '/api/render', headers: json, body: render({ pad: `"${'x'.repeat(200000)}"` }) }, 413);
  add('oversized declared length', {
    method: 'POST', target: '/api/click', headers: { ...json, 'Content-Length': '99999999999' }, body: '',
  }, 413);
  // Headers over their sizes: one line of 8 KB and a byte, 32 KB of lines of 8 KB, and lines far
  // beyond what the server holds for a connection.
  const headerLine = (n) => 'y'.repeat(n - 'X: '.length);
  add('a header line over 8 KB', { headers: { X: headerLine(8 * 1024 + 1) } }, 431);
  add('a header line of 8 KB', { target: '/api/session', headers: { X: headerLine(8 * 1024) } }, 200);
  const lines = {};
  for (let i = 0; i < 4; ++i) {
    lines[`X${i}`] = 'y'.repeat(8 * 1024 - 4);
  }
  add('headers over 32 KB', { headers: lines }, 431);
  add('huge header', { headers: { X: 'y'.repeat(20000) } }, 431);
  add('a header line of 1 MB', { headers: { X: 'y'.repeat(1 << 20) } }, 431);
  // Not HTTP at all, or not HTTP/1.
  list.push({ what: 'garbage', bytes: 'garbage\r\n\r\n', status: 0 });
  list.push({ what: 'bad version', bytes: `GET / HTTP/9.9\r\nHost: 127.0.0.1:${port}\r\n\r\n`, status: 505 });
  return list;
}

function listing(dir) {
  return fs.readdirSync(dir, { recursive: true }).sort();
}

test('malformed and hostile requests are refused one by one, and the viewer goes on serving',
  async ({ page }) => {
    const dir = v.tempDir();
    const exr = v.sampleLayer(dir);
    const cwd = v.tempDir();
    const before = { dir: listing(dir), cwd: listing(cwd) };
    const viewer = await v.startViewer([exr], { cwd });
    try {
      const requests = hostileRequests(viewer.port);
      expect(requests.length).toBeGreaterThan(300);
      const wrong = [];
      for (const r of requests) {
        const answer = await rawRequest(viewer.port, r.bytes);
        const oneLine = answer.body.length > 0 && answer.body.trimEnd().indexOf('\n') < 0;
        if (answer.status !== r.status || (r.status !== 0 && !oneLine)) {
          wrong.push(`${r.what}: expected ${r.status}, got ${answer.text.slice(0, 200)}`);
        }
      }
      expect(wrong).toEqual([]);

      // A normal click still works.
      await v.openViewer(page, viewer);
      const at = v.insidePixel(exr, 2);
      await page.getByRole('region', { name: 'Layer' }).getByRole('button', { name: '100%' }).click();
      const view = await v.windowView(page, 'layer');
      await page.getByRole('region', { name: 'Layer' }).locator('canvas').click({
        position: { x: (at.x - view.scrollX) + 0.5, y: (at.y - view.scrollY) + 0.5 },
      });
      await expect(page.getByRole('region', { name: 'Info' })).toContainText('Object ID = 2');
      await expect(page.getByRole('spinbutton', { name: 'ID Selection' })).toHaveValue('2');
    } finally {
      const exit = await viewer.stop();
      expect(exit).toEqual({ code: 0, signal: null });
    }
    expect({ dir: listing(dir), cwd: listing(cwd) }, 'no file was written').toEqual(before);
  });

// ---- Clients that send slowly, or without end ----

// The reply's body as text (UTF-8), and a frame's JSON header from a render's reply.
const bodyText = (answer) => Buffer.from(answer.body, 'latin1').toString('utf8');
function frameHeader(answer) {
  const bytes = Buffer.from(answer.body, 'latin1');
  return JSON.parse(bytes.subarray(4, 4 + bytes.readUInt32LE(0)).toString('utf8'));
}

// Sends `head`, then `piece` again and again until `limit` bytes are sent or the server answers or
// closes; resolves to the status (0: none) and the bytes sent.
function endlessRequest(port, head, piece, limit) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let sent = 0;
    let text = '';
    const timer = setTimeout(() => socket.destroy(), 20000);
    // One piece at a time, reading what came between pieces, as a client that heeds an answer.
    const pump = () => {
      if (sent >= limit || socket.destroyed || text.length > 0) {
        return;
      }
      sent += piece.length;
      if (socket.write(piece)) {
        setImmediate(pump);
      } else {
        socket.once('drain', () => setImmediate(pump));
      }
    };
    socket.on('connect', () => {
      socket.write(head);
      pump();
    });
    socket.on('data', (d) => { text += d.toString('latin1'); });
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      const status = /^HTTP\/1\.[01] (\d{3})/.exec(text);
      resolve({ status: status ? Number(status[1]) : 0, sent });
    });
  });
}

test('endless header lines and an endless chunked body are refused as they arrive', async () => {
  const exr = v.sampleLayer(v.tempDir());
  const viewer = await v.startViewer([exr]);
  try {
    const host = `Host: 127.0.0.1:${viewer.port}\r\n`;
    const MB = 1 << 20;
    const lines = await Promise.all(Array.from({ length: 8 }, () =>
      endlessRequest(viewer.port, `GET / HTTP/1.1\r\n${host}X: `, 'y'.repeat(MB), 128 * MB)));
    const chunk = 'x'.repeat(64 * 1024);
    const chunked = await endlessRequest(viewer.port,
      `POST /api/render HTTP/1.1\r\n${host}Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n`,
      `${chunk.length.toString(16)}\r\n${chunk}\r\n`, 256 * MB);
    // Refused before the end: the client could not send it all.
    expect(lines.filter((r) => r.sent >= 128 * MB)).toEqual([]);
    expect(chunked.sent).toBeLessThan(256 * MB);
    expect(lines.map((r) => r.status)).toEqual(Array(8).fill(431));
    expect(chunked.status).toBe(413);

    // A chunked body within the limit is read as any other.
    const body = render();
    const small = await rawRequest(viewer.port, `POST /api/render HTTP/1.1\r\n${host}Content-Type: application/json\r\n` +
      `Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n${body.length.toString(16)}\r\n${body}\r\n0\r\n\r\n`);
    expect(small.status).toBe(200);
    expect(frameHeader(small).error).toBe('');
  } finally {
    expect(await viewer.stop()).toEqual({ code: 0, signal: null });
  }
});

test('64 clients sending a byte every 3 s do not hold up a click, and each is closed once its request takes 10 s',
  async () => {
    const exr = v.sampleLayer(v.tempDir());
    const viewer = await v.startViewer([exr]);
    const slow = [];
    try {
      const head = `GET /api/session HTTP/1.1\r\nHost: 127.0.0.1:${viewer.port}\r\nX-Slow: ${'y'.repeat(100)}`;
      for (let i = 0; i < 64; ++i) {
        const socket = net.connect(viewer.port, '127.0.0.1');
        const client = { socket, answered: false, closed: null };
        client.closed = new Promise((resolve) => socket.on('close', resolve));
        socket.on('data', () => { client.answered = true; });
        socket.on('error', () => {});
        let at = 0;
        const next = () => { if (!socket.destroyed) socket.write(head[at++ % head.length]); };
        socket.on('connect', next);
        client.timer = setInterval(next, 3000);
        slow.push(client);
      }
      await Promise.all(slow.map((c) => new Promise((resolve) => c.socket.once('connect', resolve))));
      await new Promise((resolve) => setTimeout(resolve, 500)); // each has sent a byte

      // While every slow client is still connected, a click and a render are answered.
      const answer = await rawRequest(viewer.port, request(viewer.port, {
        method: 'POST', target: '/api/click', headers: json, body: click(),
      }));
      const frame = await rawRequest(viewer.port, request(viewer.port, {
        method: 'POST', target: '/api/render', headers: json, body: render(),
      }));
      expect(slow.filter((c) => c.socket.destroyed || c.answered)).toEqual([]);
      expect(answer.status).toBe(200);
      expect(JSON.parse(bodyText(answer)).error).toBe('');
      expect(frame.status).toBe(200);

      // The server closes each, unanswered, once its request has taken 10 s (checked a few times
      // a second), long before it would have sent its headers.
      await Promise.race([Promise.all(slow.map((c) => c.closed)),
        new Promise((resolve) => setTimeout(resolve, 20000))]);
      expect(slow.filter((c) => !c.socket.destroyed).length, 'slow clients left open').toBe(0);
      expect(slow.filter((c) => c.answered).length, 'slow clients answered').toBe(0);
    } finally {
      for (const c of slow) {
        clearInterval(c.timer);
        c.socket.destroy();
      }
      expect(await viewer.stop()).toEqual({ code: 0, signal: null });
    }
  });

// ---- Values and text ----

test('every value in a control\'s declared valid range is accepted, also beyond its slider, and none outside',
  async () => {
    const exr = v.sampleLayer(v.tempDir());
    const viewer = await v.startViewer([exr]);
    try {
      const session = JSON.parse(bodyText(await rawRequest(viewer.port, request(viewer.port, { target: '/api/session' }))));
      const numeric = session.controls.filter((c) => c.kind === 'slider' || c.kind === 'float');
      expect(numeric.map((c) => c.name)).toEqual(['ID Selection', 'Feather']);
      const wrong = [];
      for (const c of numeric) {
        const step = c.kind === 'slider' ? 1 : 0.5;
        expect(c.sliderMax, `${c.name}'s slider ends inside its valid range`).toBeLessThan(c.validMax);
        for (const [value, status] of [[c.validMin, 200], [c.sliderMax + step, 200], [c.validMax, 200],
          [c.validMin - step, 400], [c.validMax + step, 400]]) {
          const answer = await rawRequest(viewer.port, request(viewer.port, {
            method: 'POST', target: '/api/render', headers: json,
            body: render({ controls: JSON.stringify({ [c.name]: value }) }),
          }));
          const error = answer.status === 200 ? frameHeader(answer).error : '';
          if (answer.status !== status || error !== '') {
            wrong.push(`${c.name} = ${value}: ${answer.status} ${error || answer.body.trim()}`);
          }
        }
      }
      expect(wrong).toEqual([]);
    } finally {
      expect(await viewer.stop()).toEqual({ code: 0, signal: null });
    }
  });

test('no sequence number a page sends makes later requests look older', async () => {
  const exr = v.sampleLayer(v.tempDir());
  const viewer = await v.startViewer([exr]);
  try {
    // The largest number a page may send, then numbers from a page whose clock was set back.
    const wrong = [];
    for (const sequence of ['9007199254740992', '1', '2', undefined]) {
      const frame = await rawRequest(viewer.port, request(viewer.port, {
        method: 'POST', target: '/api/render', headers: json, body: render({ sequence }),
      }));
      const header = frameHeader(frame);
      if (frame.status !== 200 || header.stopped || header.error !== '') {
        wrong.push(`sequence ${sequence}: ${frame.status} ${JSON.stringify(header)}`);
      }
    }
    expect(wrong).toEqual([]);
  } finally {
    expect(await viewer.stop()).toEqual({ code: 0, signal: null });
  }
});

test('a file name that is not UTF-8 is served with its invalid bytes replaced', async () => {
  const dir = v.tempDir();
  const exr = v.sampleLayer(dir);
  // "scène.exr" in Latin-1, without a material channel, so that the note of a render or click
  // with the material channel chosen quotes the file's name.
  const stripped = path.join(dir, 'no-material.exr');
  execFileSync(path.join(path.dirname(v.hostProgram), 'zarnith_matte_model'), [exr, 'strip', stripped, 'MaterialID']);
  fs.renameSync(stripped, Buffer.from(path.join(dir, 'sc\xe8ne.exr'), 'latin1'));
  const command = path.join(dir, 'latin1-view');
  fs.writeFileSync(command, '#!/bin/sh\nexec "$ZARNITH_HOST" "$1" "$(printf \'sc\\350ne.exr\')"\n', { mode: 0o755 });
  const viewer = await v.startViewer([], { cwd: dir, command });
  try {
    const name = 'sc\ufffdne.exr';
    const session = await rawRequest(viewer.port, request(viewer.port, { target: '/api/session' }));
    expect(session.status).toBe(200);
    expect(JSON.parse(bodyText(session)).input).toBe(name);
    const material = JSON.stringify({ 'Aux. Channel': 1 });
    const frame = await rawRequest(viewer.port, request(viewer.port, {
      method: 'POST', target: '/api/render', headers: json, body: render({ controls: material }),
    }));
    expect(frame.status).toBe(200);
    expect(frameHeader(frame).note).toContain(`${name} has no material-ID channel`);
    const answer = await rawRequest(viewer.port, request(viewer.port, {
      method: 'POST', target: '/api/click', headers: json, body: click({ controls: material }),
    }));
    expect(answer.status).toBe(200);
    expect(JSON.parse(bodyText(answer)).note).toContain(`${name} has no material-ID channel`);
  } finally {
    expect(await viewer.stop()).toEqual({ code: 0, signal: null });
  }
});

// A click whose point the plug-in's 16.16 coordinates cannot hold is refused by the host before it
// is sent, with one line, and picks nothing: it would reach the plug-in wrapped onto another pixel.
test('a click beyond the plug-in\'s 16-bit coordinates is refused before it is sent', async () => {
  const dir = v.tempDir();
  const viewer = await v.startViewer([v.sampleLayer(dir, '64x32')]);
  try {
    for (const [x, zoom, refusal] of [
      ['65539', '1', 'the click at 65539,10 lies beyond the -32767 to 32767 pixels'],
      ['20000', '0.5', 'its image point (40000, 20) lies beyond'],
    ]) {
      const body = click({ x, view: `{"zoom":${zoom},"scrollX":0,"scrollY":0}` });
      const answer = await rawRequest(viewer.port,
        request(viewer.port, { method: 'POST', target: '/api/click', headers: json, body }));
      expect(answer.status, answer.text).toBe(200);
      const out = JSON.parse(answer.body);
      expect(out.error).toContain(refusal);
      expect(out.error).not.toContain('\n');
      expect(out.line1).toBe('');
      expect(out.idSelection).toBe(0);
    }
  } finally {
    const exit = await viewer.stop();
    expect(exit).toEqual({ code: 0, signal: null });
  }
});

test('a request the server refuses as busy (503, Retry-After) is sent again, and its answer drawn', async ({ page }) => {
  const dir = v.tempDir();
  const exr = v.sampleLayer(dir, '64x36');
  const viewer = await v.startViewer([exr]);
  const busy = { '/api/planes': 0, '/api/render': 0 };
  let asked = 0;
  try {
    // The first two of each as the server answers when the replies it holds are at their bound.
    for (const route of Object.keys(busy)) {
      await page.route(`**${route}`, async (r) => {
        ++asked;
        if (busy[route] < 2) {
          ++busy[route];
          await r.fulfill({
            status: 503,
            headers: { 'Retry-After': '1', Connection: 'close' },
            contentType: 'text/plain; charset=utf-8',
            body: 'the viewer is sending as many large replies as it may hold: ask again\n',
          });
        } else {
          await r.continue();
        }
      });
    }
    await v.openViewer(page, viewer);
    await v.windowSettled(page, 'layer');
    expect(busy).toEqual({ '/api/planes': 2, '/api/render': 2 });
    expect(asked).toBeGreaterThan(4);
    await expect(page.locator('#banner')).toBeHidden();
  } finally {
    await viewer.stop();
  }
});
