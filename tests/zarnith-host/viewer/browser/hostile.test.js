// The viewer's server under malformed and hostile requests: each is refused with a 4xx status and
// a one-line reason, the server goes on serving, a click on the page still works afterwards, and
// no file was written anywhere the viewer can reach.
const { test, expect } = require('@playwright/test');
const fs = require('node:fs');
const net = require('node:net');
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

function hostileRequests(port) {
  const list = [];
  const add = (what, shape) => list.push({ what, bytes: request(port, shape) });
  // Bodies that are not what the endpoints take.
  const notObjects = ['', '{', '}', '[]', 'null', '"click"', '42', '{"a":', '\u0000\u0001', '[[[[[[[[[[',
    '['.repeat(8000), '{"frame":0}{"frame":0}', '{"frame":0,"frame":"x"}', 'x'.repeat(1000)];
  for (const target of ['/api/render', '/api/click', '/api/download']) {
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
  add('download of a frame outside the layer', {
    method: 'POST', target: '/api/download', headers: json, body: '{"frame":7,"controls":{},"format":"png"}',
  });
  // Paths that try to leave the page's own assets.
  for (const target of ['/../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/..%2f..%2fetc%2fpasswd',
    '/viewer.js/../../../etc/passwd', '//etc/passwd', '/etc/passwd', '/api/../../../etc/passwd',
    '/index.html', '/viewer.js%00.png', '/api/session/../../x', '/.git/config', '/build/default/bin/zarnith-host',
    '/' + 'a'.repeat(4000), '/api/session?file=/etc/passwd', '/?input=/etc/passwd', '/viewer.css?x=1',
    '/api/render?path=..', '*', 'http://example.com/']) {
    add(`GET ${target.slice(0, 40)}`, { target });
  }
  // Wrong methods.
  for (const [method, target] of [['PUT', '/api/click'], ['DELETE', '/'], ['GET', '/api/render'],
    ['GET', '/api/click'], ['GET', '/api/download'], ['POST', '/'], ['POST', '/api/session'],
    ['POST', '/api/progress'], ['PATCH', '/api/render'], ['OPTIONS', '/api/click'], ['PUT', '/viewer.js']]) {
    add(`${method} ${target}`, { method, target, headers: json, body: method === 'GET' ? '' : render() });
  }
  // Another site, through DNS rebinding or from its own page.
  for (const host of ['evil.example', `evil.example:${port}`, '127.0.0.1', `127.0.0.1:${port + 1}`,
    `localhost.evil.example:${port}`, `127.0.0.1:${port}.evil.example`, `[::1]:${port}`, '',
    `0.0.0.0:${port}`, `127.0.0.2:${port}`, null]) {
    add(`Host ${host}`, { host, target: '/api/session' });
    add(`Host ${host} click`, { host, method: 'POST', target: '/api/click', headers: json, body: click() });
  }
  for (const origin of ['http://evil.example', 'null', `http://127.0.0.1:${port + 1}`, `https://127.0.0.1:${port}`]) {
    add(`Origin ${origin}`, { method: 'POST', target: '/api/click', headers: { ...json, Origin: origin }, body: click() });
  }
  // Not JSON, as a form on another site would send it.
  for (const type of ['text/plain', 'application/x-www-form-urlencoded', 'multipart/form-data; boundary=x']) {
    add(`Content-Type ${type}`, { method: 'POST', target: '/api/click', headers: { 'Content-Type': type }, body: click() });
  }
  // A body over the limit.
  add('oversized body', { method: 'POST', target: '/api/render', headers: json, body: render({ pad: `"${'x'.repeat(200000)}"` }) });
  add('oversized declared length', {
    method: 'POST', target: '/api/click', headers: { ...json, 'Content-Length': '99999999999' }, body: '',
  });
  // Not HTTP at all.
  list.push({ what: 'garbage', bytes: 'garbage\r\n\r\n' });
  list.push({ what: 'bad version', bytes: `GET / HTTP/9.9\r\nHost: 127.0.0.1:${port}\r\n\r\n` });
  list.push({ what: 'huge header', bytes: `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX: ${'y'.repeat(20000)}\r\n\r\n` });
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
        // The library may close on bytes that are not HTTP at all, without an answer.
        const closed = answer.status === 0 && ['garbage', 'huge header'].includes(r.what);
        if (!closed && !(answer.status >= 400 && answer.status < 500 && oneLine)) {
          wrong.push(`${r.what}: ${answer.text.slice(0, 200)}`);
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
