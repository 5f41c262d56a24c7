#!/usr/bin/python3
"""The loopback web host under a crowd of clients: how long a normal request waits.

    bench/web_host.py [BUILD_DIR]      (default build/release)

Starts BUILD_DIR/dorvane-web --no-browser and measures, each against its goal:
  1. with 80 idle connections open and 20 clients trickling their request head one byte every
     half second, the time until GET /api/health is answered (goal: 5 s, each of 10 requests);
  2. a POST with a 200 KB body: the status line it gets (goal: 405, not a reset);
  3. 70 clients that open a new connection as soon as theirs ends, and 49 normal requests among
     them: how many are answered and the longest wait (goal: all, each within 5 s);
  4. 300 connections opened at once that send nothing: how many are answered 503 at once (goal:
     those beyond 256);
  5. 250 clients asking for app.js in 2 700 ranges ("bytes=0-,0-,…") and reading their answer
     only after 3 s: the largest answer (goal: at most twice the file) and the host's resident
     size at the peak and once they left (goal: 128 MiB at most above the idle host, both; the
     threads of 250 connections alone take some tens), beside the same crowd asking plainly
     (the same peak within 16 MiB: the ranges cost nothing before they are dropped);
  6. the host's peak resident size over the whole run (VmHWM), for the record.
Prints the figures; exits 1 when a goal is missed.
"""
import os
import re
import socket
import subprocess
import sys
import threading
import time

GOAL_S = 5.0


def start_host(build_dir):
    exe = os.path.join(build_dir, "dorvane-web")
    proc = subprocess.Popen([exe, "--no-browser"], stdout=subprocess.PIPE, text=True)
    first = proc.stdout.readline()
    m = re.search(r"http://127\.0\.0\.1:(\d+)/", first)
    if not m:
        proc.kill()
        sys.exit("dorvane-web did not start: " + first)
    proc.stdout.readline()
    return proc, int(m.group(1))


def connect(port, timeout=30.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.settimeout(timeout)
    return s


def read_to_end(s):
    got = b""
    try:
        while True:
            d = s.recv(65536)
            if not d:
                break
            got += d
    except socket.timeout:
        got += b"<still open>"
    except ConnectionResetError:
        got += b"<reset>"
    return got


def status_line(reply):
    return reply.split(b"\r\n", 1)[0].decode("latin-1")


def health(port):
    """Seconds until GET /api/health is answered, and its status line."""
    t = time.monotonic()
    s = connect(port)
    s.sendall(b"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % port)
    reply = read_to_end(s)
    s.close()
    return time.monotonic() - t, status_line(reply)


def start_crowd(client, n):
    """n threads running client(), and a second for them to get going."""
    threads = [threading.Thread(target=client, daemon=True) for _ in range(n)]
    for t in threads:
        t.start()
    time.sleep(1.0)
    return threads


def idle_and_trickling(port):
    stop = threading.Event()
    idle = [connect(port) for _ in range(80)]
    request = b"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Pad: %s\r\n\r\n" % (port, b"a" * 64)

    def trickle():
        while not stop.is_set():
            try:
                s = connect(port)
                for i in range(len(request)):
                    if stop.is_set():
                        break
                    s.send(request[i:i + 1])
                    time.sleep(0.5)
                s.close()
            except OSError:
                time.sleep(0.1)

    threads = start_crowd(trickle, 20)
    waits = []
    for _ in range(10):
        # The host ends an idle connection after a few seconds: keep 80 open throughout.
        for i, s in enumerate(idle):
            s.setblocking(False)
            try:
                closed = s.recv(1) == b""
            except BlockingIOError:
                closed = False
            except OSError:
                closed = True
            if closed:
                s.close()
                idle[i] = connect(port)
            else:
                s.setblocking(True)
        waits.append(health(port))
        time.sleep(0.5)
    stop.set()
    for s in idle:
        s.close()
    for t in threads:
        t.join()
    longest = max(w for w, _ in waits)
    answered = sum(1 for _, st in waits if st == "HTTP/1.1 200 OK")
    ok = longest <= GOAL_S and answered == len(waits)
    print("1. 80 idle + 20 trickling: %d of %d GET /api/health answered, in %.3f s at most, median %.3f s  [goal: all, <= %.0f s] %s"
          % (answered, len(waits), longest, sorted(w for w, _ in waits)[len(waits) // 2], GOAL_S,
             "ok" if ok else "MISSED"))
    return ok


def big_post(port):
    s = connect(port)
    body = b"x" * 200 * 1024
    t = time.monotonic()
    sender = threading.Thread(target=lambda: s.sendall(
        b"POST / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: %d\r\n\r\n" % (port, len(body)) + body))
    sender.start()
    reply = read_to_end(s)
    sender.join()
    s.close()
    line = status_line(reply)
    ok = line == "HTTP/1.1 405 Method Not Allowed" and not reply.endswith(b"<reset>")
    print("2. POST with 200 KB: %r in %.3f s  [goal: 405, no reset] %s" % (line, time.monotonic() - t,
                                                                          "ok" if ok else "MISSED"))
    return ok


def reconnecting(port):
    stop = threading.Event()
    count = [0]

    def crowd():
        while not stop.is_set():
            try:
                s = connect(port, timeout=0.2)
                while not stop.is_set():
                    try:
                        if s.recv(1) == b"":
                            break
                    except socket.timeout:
                        continue
                s.close()
                count[0] += 1
            except OSError:
                count[0] += 1

    threads = start_crowd(crowd, 70)
    waits = []
    for _ in range(49):
        waits.append(health(port))
        time.sleep(0.25)
    stop.set()
    for t in threads:
        t.join()
    answered = sum(1 for _, st in waits if st == "HTTP/1.1 200 OK")
    longest = max(w for w, _ in waits)
    ok = answered == 49 and longest <= GOAL_S
    print("3. 70 reconnecting clients (%d connections ended and reopened): %d of 49 requests answered, the longest in %.3f s  [goal: 49, <= %.0f s] %s"
          % (count[0], answered, longest, GOAL_S, "ok" if ok else "MISSED"))
    return ok


def cap(port):
    conns = [connect(port) for _ in range(300)]
    refused = 0
    for s in conns[256:]:
        s.settimeout(5.0)
        try:
            refused += s.recv(4096).startswith(b"HTTP/1.1 503 ")
        except OSError:
            pass
    for s in conns:
        s.close()
    time.sleep(0.5)
    wait, line = health(port)
    ok = refused == 44 and line == "HTTP/1.1 200 OK"
    print("4. 300 connections at once: %d of the 44 beyond 256 answered 503; then GET /api/health %r in %.3f s  [goal: 44, 200] %s"
          % (refused, line, wait, "ok" if ok else "MISSED"))
    return ok


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def high_water_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def slow_crowd(port, pid, request):
    """250 clients sending `request` and reading only after 3 s: the answers' sizes and the host's
    resident size idle, at the peak and after."""
    idle = resident_kib(pid)
    sizes = []
    lock = threading.Lock()

    def client():
        try:
            s = connect(port)
            s.sendall(request)
            time.sleep(3.0)  # a slow reader: the answer waits in the host meanwhile
            got = read_to_end(s)
            s.close()
            with lock:
                sizes.append(len(got))
        except OSError:
            pass

    threads = [threading.Thread(target=client, daemon=True) for _ in range(250)]
    for t in threads:
        t.start()
    peak = idle
    while any(t.is_alive() for t in threads):
        peak = max(peak, resident_kib(pid))
        time.sleep(0.05)
    time.sleep(1.0)
    return sizes, idle, peak, resident_kib(pid)


def range_flood(port, pid):
    js = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "web", "app.js")
    size = os.path.getsize(js)
    head = b"GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%sConnection: close\r\n\r\n"
    _, _, plain_peak, _ = slow_crowd(port, pid, head % (port, b""))
    sizes, idle, peak, after = slow_crowd(port, pid, head % (port, b"Range: bytes=0-%s\r\n" % (b",0-" * 2699)))
    largest = max(sizes) if sizes else 0
    ok = (len(sizes) == 250 and largest <= 2 * size + 1024 and peak - idle <= 128 * 1024 and after - idle <= 128 * 1024
          and peak - plain_peak <= 16 * 1024)
    print("5. 250 slow clients asking for app.js (%d bytes) in 2 700 ranges: %d answered, the largest %d bytes; "
          "host resident %.1f MiB idle, %.1f MiB at the peak (%.1f MiB for the same crowd asking plainly), "
          "%.1f MiB after  [goal: <= 2x the file, +128 MiB, plain peak +16 MiB] %s"
          % (size, len(sizes), largest, idle / 1024, peak / 1024, plain_peak / 1024, after / 1024,
             "ok" if ok else "MISSED"))
    return ok


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    proc, port = start_host(build_dir)
    try:
        results = [idle_and_trickling(port), big_post(port), reconnecting(port)]
        time.sleep(6)  # the crowd's last connections end
        results.append(cap(port))
        time.sleep(1)
        results.append(range_flood(port, proc.pid))
        print("6. the host's peak resident size over the run: %.1f MiB" % (high_water_kib(proc.pid) / 1024))
    finally:
        proc.terminate()
        proc.wait(timeout=30)
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
