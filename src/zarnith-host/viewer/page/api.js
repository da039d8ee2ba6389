// Requests to zarnith-host and the binary format of its frames and planes. Every request answers
// {ok, ...} or {ok: false, error}: one line, the server's reason or why it did not answer.

// Requests carry a sequence number: later is newer, across pages too (microseconds since the
// epoch, kept increasing), so that the host stops an older render for a newer one.
let lastSequence = 0;
export function nextSequence() {
  const now = Math.floor((performance.timeOrigin + performance.now()) * 1000);
  lastSequence = Math.max(now, lastSequence + 1);
  return lastSequence;
}

// A 503 says the server holds as many large replies as it may until clients read them: the
// request is sent again after the Retry-After it names (a second at most), BusyRetries times at
// most, before its refusal is shown.
const BusyRetries = 30;

async function send(path, body) {
  try {
    let res;
    for (let attempt = 0; ; ++attempt) {
      res = body === undefined ? await fetch(path) : await fetch(path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      if (res.status !== 503 || attempt >= BusyRetries) {
        break;
      }
      await res.arrayBuffer();
      const seconds = Math.min(Math.max(Number(res.headers.get('Retry-After')) || 1, 0.1), 1);
      await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    }
    if (!res.ok) {
      const text = (await res.text()).trim().split('\n')[0];
      return { ok: false, error: text || `the viewer answered ${res.status}` };
    }
    return { ok: true, res };
  } catch (e) {
    return { ok: false, error: 'The viewer did not answer (is zarnith-host still running?)', gone: true };
  }
}

async function json(path, body) {
  const r = await send(path, body);
  return r.ok ? { ok: true, data: await r.res.json() } : r;
}

// A binary reply: the header's length (4 bytes, little-endian), the JSON header, the bytes.
async function binary(path, body) {
  const r = await send(path, body);
  if (!r.ok) {
    return r;
  }
  const buffer = await r.res.arrayBuffer();
  performance.mark('zarnith-bytes');
  const length = new DataView(buffer).getUint32(0, true);
  const header = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, length)));
  return { ok: true, header, buffer, offset: 4 + length };
}

export const api = {
  session: () => json('/api/session'),
  progress: () => json('/api/progress'),
  stop: () => json('/api/stop', {}),
  select: (body) => json('/api/select', body),
  selection: (body) => json('/api/selection', body),
  render: (body) => binary('/api/render', body),
  planes: (body) => binary('/api/planes', body),
  hover: (body) => json('/api/hover', body),
  names: (body) => json('/api/names', body),
  click: (body) => json('/api/click', body),
  download: (body) => send('/api/download', body),
  command: (body) => json('/api/command', body),
};

// The planes of a /api/planes reply, as typed arrays over its buffer.
export function planesOf(reply) {
  const { header, buffer, offset } = reply;
  const n = header.width * header.height;
  const out = {};
  for (const [name, at] of Object.entries(header.planes || {})) {
    if (name === 'ids') {
      out[name] = new Uint32Array(buffer.slice(offset + at, offset + at + n * 4));
    } else {
      out[name] = new Uint8Array(buffer, offset + at, name === 'matteAlpha' ? n : n * 4);
    }
  }
  return out;
}

// A matte as the windows hold it: its alpha (one byte a pixel) and, where it came, its RGBA.
export function matteOf(rgba, alpha) {
  if (!alpha && rgba) {
    alpha = new Uint8Array(rgba.length / 4);
    for (let i = 0; i < alpha.length; ++i) {
      alpha[i] = rgba[i * 4 + 3];
    }
  }
  return alpha ? { rgba: rgba || null, alpha } : null;
}

// The pixels of a /api/render reply: {matte} (RGBA, or the alpha alone), after the frame's
// `image` (RGBA) and `ids` (32-bit) on the grid where the request asked for them.
export function framePixels(reply, asked = {}) {
  const { header, buffer } = reply;
  const n = header.width * header.height;
  const out = {};
  let at = reply.offset;
  if (asked.image) {
    out.image = new Uint8Array(buffer, at, n * 4);
    at += n * 4;
  }
  if (asked.ids) {
    out.ids = new Uint32Array(buffer.slice(at, at + n * 4));
    at += n * 4;
  }
  out.matte = new Uint8Array(buffer, at, header.alphaOnly ? n : n * 4);
  return out;
}
