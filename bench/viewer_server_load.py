#!/usr/bin/env python3
"""The viewer's server under clients that hold connections and clients that send without end:
how long a normal request takes to be answered, and how much memory the server holds.

    bench/viewer_server_load.py ZARNITH_HOST [--slow N] [--clicks N] [--size WxH]

Starts `zarnith-host view` on a sample layer (320x180 unless --size), on 127.0.0.1 only, then:
  1. times --clicks clicks (POST /api/click) and as many session reads (GET /api/session) with no
     other client, each on a fresh connection and then all on one kept-alive connection, after
     five requests to warm up: the baseline;
  2. opens --slow connections (64 unless given) that each send one byte of a request's headers
     every 3 s, and times the same requests while they are held open: the median, the slowest and
     how many were answered within 5 s (the goal: every click answered, within 1 s);
  3. sends 8 requests at once, each with a header line of up to 128 MB, and then a chunked POST of
     up to 256 MB: for each, the status it got and the bytes the client could send before the
     server answered, and the server's resident memory before, at its peak and after (from
     /proc: VmRSS and VmHWM);
  4. sends --unread requests (20 unless given) for /api/planes on the largest grid (8192x4096:
     colour, IDs and matte), each on its own connection that reads its status line and nothing
     more: the statuses, and the server's resident memory before and while they are held (the goal:
     at most 1 GB above the memory before).
Everything ends by itself: the viewer is stopped with SIGTERM by its process ID.
"""

import argparse
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MB = 1 << 20


def memory_mb(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0]) / 1024.0
    return fields


def exchange(port, data, timeout):
    """Sends one request on a fresh connection; returns (status or 0, seconds to the answer)."""
    start = time.perf_counter()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(data)
            reply = b""
            while b"\r\n" not in reply:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
    except OSError:
        return 0, time.perf_counter() - start
    m = re.match(rb"HTTP/1\.[01] (\d{3})", reply)
    return (int(m.group(1)) if m else 0), time.perf_counter() - start


def read_reply(s):
    """Reads one reply (status line, headers, a Content-Length body); returns its status or 0."""
    reply = b""
    while b"\r\n\r\n" not in reply:
        chunk = s.recv(65536)
        if not chunk:
            return 0
        reply += chunk
    head, _, body = reply.partition(b"\r\n\r\n")
    m = re.match(rb"HTTP/1\.[01] (\d{3})", head)
    length = re.search(rb"(?i)\r\ncontent-length: *(\d+)", head)
    remaining = (int(length.group(1)) if length else 0) - len(body)
    while remaining > 0:
        chunk = s.recv(min(remaining, 1 << 20))
        if not chunk:
            return 0
        remaining -= len(chunk)
    return int(m.group(1)) if m else 0


def on_one_connection(port, data, count, timeout):
    """Sends the request `count` times on one kept-alive connection; each (status, seconds)."""
    answers = []
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            for _ in range(count):
                start = time.perf_counter()
                s.sendall(data)
                answers.append((read_reply(s), time.perf_counter() - start))
    except OSError:
        pass
    return answers + [(0, 0.0)] * (count - len(answers))


def requests(port, close):
    host = f"Host: 127.0.0.1:{port}\r\n".encode()
    end = b"Connection: close\r\n" if close else b""
    body = (b'{"frame":0,"controls":{},"window":"layer","x":10,"y":10,'
            b'"view":{"zoom":1,"scrollX":0,"scrollY":0}}')
    click = (b"POST /api/click HTTP/1.1\r\n" + host + b"Content-Type: application/json\r\n" + end +
             b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    session = b"GET /api/session HTTP/1.1\r\n" + host + end + b"\r\n"
    return {"click": click, "session": session}


def time_requests(port, count, label):
    """Each request `count` times on fresh connections, then as often on one kept alive (as a
    browser sends them)."""
    series = []
    for name, data in requests(port, close=True).items():
        series.append((name, [exchange(port, data, timeout=5.0) for _ in range(count)]))
    for name, data in requests(port, close=False).items():
        series.append((name + ", one connection", on_one_connection(port, data, count, 5.0)))
    for name, answers in series:
        times = [t * 1000.0 for status, t in answers if status == 200]
        median = f"{statistics.median(times):8.2f}" if times else "       -"
        slowest = f"{max(times):8.2f}" if times else "       -"
        print(f"{label:<26} {name:<24} answered {len(times):3d}/{count:<3d} median {median} ms"
              f"   slowest {slowest} ms")


class SlowClients:
    """Connections that each send one header byte every `interval` seconds, never finishing."""

    def __init__(self, port, count, interval=3.0):
        self.head = (f"GET /api/session HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Slow: " +
                     "y" * 4000).encode()
        self.sockets = []
        self.refused = 0
        for _ in range(count):
            try:
                self.sockets.append(socket.create_connection(("127.0.0.1", port), timeout=1.0))
            except OSError:
                self.refused += 1
        self.interval = interval
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.drip, daemon=True)
        self.thread.start()

    def drip(self):
        at = 0
        while not self.stopping.is_set():
            for s in self.sockets:
                try:
                    s.send(self.head[at:at + 1])
                except OSError:
                    pass
            at = (at + 1) % len(self.head)
            self.stopping.wait(self.interval)

    def close(self):
        self.stopping.set()
        self.thread.join()
        for s in self.sockets:
            s.close()


def endless(port, head, piece, limit, results, index):
    """Sends `head`, then `piece` until `limit` bytes or the server answers or closes."""
    sent = 0
    status = 0
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10.0) as s:
            s.sendall(head)
            s.setblocking(False)
            reply = b""
            while sent < limit and not reply:
                try:
                    sent += s.send(piece)
                except BlockingIOError:
                    time.sleep(0.001)
                try:
                    reply = s.recv(4096)
                    if not reply:
                        break
                except BlockingIOError:
                    pass
            s.setblocking(True)
            while b"\r\n" not in reply:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
            m = re.match(rb"HTTP/1\.[01] (\d{3})", reply)
            status = int(m.group(1)) if m else 0
    except OSError:
        pass
    results[index] = (status, sent)


def endless_requests(port, pid):
    host = f"Host: 127.0.0.1:{port}\r\n".encode()
    before = memory_mb(pid)
    results = [None] * 8
    threads = [threading.Thread(target=endless, args=(port, b"GET / HTTP/1.1\r\n" + host + b"X: ",
                                                      b"y" * MB, 128 * MB, results, i))
               for i in range(8)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    seconds = time.perf_counter() - start
    statuses = sorted({r[0] for r in results})
    print(f"8 header lines of 128 MB      statuses {statuses}, the client sent at most "
          f"{max(r[1] for r in results) / MB:.1f} MB each, all refused in {seconds * 1000:.0f} ms")
    chunk = b"x" * 65536
    piece = b"%x\r\n" % len(chunk) + chunk + b"\r\n"
    result = [None]
    start = time.perf_counter()
    endless(port, b"POST /api/render HTTP/1.1\r\n" + host +
            b"Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
            piece, 256 * MB, result, 0)
    seconds = time.perf_counter() - start
    print(f"a chunked body of 256 MB      status {result[0][0]}, the client sent "
          f"{result[0][1] / MB:.1f} MB, refused in {seconds * 1000:.0f} ms")
    time.sleep(1.0)
    after = memory_mb(pid)
    print(f"server memory                 {before['VmRSS']:.0f} MB before, peak "
          f"{after['VmHWM']:.0f} MB, {after['VmRSS']:.0f} MB after")


def unread_replies(port, pid, count):
    host = f"Host: 127.0.0.1:{port}\r\n".encode()

    def post(path, body):
        return (b"POST " + path + b" HTTP/1.1\r\n" + host + b"Content-Type: application/json\r\n"
                b"Content-Length: %d\r\n\r\n" % len(body) + body)

    # A matte held, so that the planes carry one.
    exchange(port, post(b"/api/render", b'{"frame":0,"controls":{},"preview":"full"}'), 30.0)
    time.sleep(0.5)
    before = memory_mb(pid)
    body = (b'{"frame":0,"grid":{"x":0,"y":0,"step":0.05,"width":8192,"height":4096},'
            b'"image":true,"ids":"object","matte":true}')
    sockets, statuses = [], []
    start = time.perf_counter()
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port), timeout=60.0)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(post(b"/api/planes", body))
        sockets.append(s)
    for s in sockets:
        head = s.recv(12)
        m = re.match(rb"HTTP/1\.[01] (\d{3})", head)
        statuses.append(int(m.group(1)) if m else 0)
    seconds = time.perf_counter() - start
    time.sleep(1.0)
    held = memory_mb(pid)
    for s in sockets:
        s.close()
    time.sleep(1.0)
    after = memory_mb(pid)
    print(f"{count} unread planes replies    statuses "
          f"{ {st: statuses.count(st) for st in sorted(set(statuses))} } in {seconds:.1f} s; "
          f"server memory {before['VmRSS']:.0f} MB before, {held['VmRSS']:.0f} MB while held "
          f"(+{held['VmRSS'] - before['VmRSS']:.0f} MB), peak {held['VmHWM']:.0f} MB, "
          f"{after['VmRSS']:.0f} MB after they closed")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("host", help="the zarnith-host program")
    parser.add_argument("--slow", type=int, default=64)
    parser.add_argument("--clicks", type=int, default=20)
    parser.add_argument("--size", default="320x180")
    parser.add_argument("--unread", type=int, default=20)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        layer = os.path.join(work, "scene.exr")
        subprocess.run([args.host, "sample", "-o", layer, "--size", args.size], check=True,
                       stdout=subprocess.DEVNULL)
        viewer = subprocess.Popen([args.host, "view", layer], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        try:
            m = re.match(r"Viewing .* at http://127\.0\.0\.1:(\d+)/", viewer.stdout.readline())
            if not m:
                sys.exit("the viewer printed no address")
            port = int(m.group(1))
            for _ in range(5):  # the server's first threads and the page's first answers
                exchange(port, requests(port, close=True)["session"], timeout=5.0)
            time_requests(port, args.clicks, "no other client")
            slow = SlowClients(port, args.slow)
            time.sleep(1.0)
            print(f"slow clients: {len(slow.sockets)} connected, {slow.refused} could not connect")
            time_requests(port, args.clicks, f"{len(slow.sockets)} slow clients held open")
            slow.close()
            time.sleep(0.5)
            endless_requests(port, viewer.pid)
            unread_replies(port, viewer.pid, args.unread)
        finally:
            viewer.terminate()
            try:
                viewer.wait(timeout=30)
            except subprocess.TimeoutExpired:
                viewer.kill()
                viewer.wait()


if __name__ == "__main__":
    main()
