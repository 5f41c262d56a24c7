#!/usr/bin/env python3
"""Prints every benchmark of a Google Benchmark JSON file as a ratio to the floor of the same size
(BM_floor/<arg>), the scaling of each from argument 0 to argument 1 (ten times the input), and each
in-process engine run BM_engine_X against the executable's run BM_exe_X of the same job."""
import json
import sys

data = json.load(open(sys.argv[1]))
times = {}
for b in data['benchmarks']:
    if b.get('run_type', 'iteration') != 'iteration':
        continue
    name, _, arg = b['name'].partition('/')
    times[(name, arg)] = b['real_time']

print(f"== {sys.argv[1]}")
for (name, arg), t in sorted(times.items()):
    floor = times.get(('BM_floor', arg))
    ratio = f"{t / floor:6.2f}x floor" if floor else ''
    print(f"{name}/{arg:<3} {t:10.2f} ms  {ratio}")
for name in sorted({n for n, _ in times}):
    a, b = times.get((name, '0')), times.get((name, '1'))
    if a and b:
        print(f"scaling {name}: {b / a:5.2f}x for 10x the input")
for (name, arg), t in sorted(times.items()):
    if name.startswith('BM_engine_'):
        job = name[len('BM_engine_'):]
        other = times.get(('BM_exe_' + job, arg))
        if other:
            print(f"engine {job}: {t:.2f} ms in process, {other:.2f} ms as executable ({t / other:4.2f}x)")
