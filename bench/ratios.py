#!/usr/bin/env python3
"""Prints every benchmark of a Google Benchmark JSON file as a ratio to the floor of the same size
(BM_floor/<arg>), the scaling of each from argument 0 to argument 1 (ten times the input), and each
in-process engine run BM_engine_X against the executable's run BM_exe_X of the same job, and the
batch conversion of 10 legacy files against that of one (the aim: under twice the time)."""
import json
import sys

data = json.load(open(sys.argv[1]))
times = {}
for b in data['benchmarks']:
    if b.get('run_type', 'iteration') != 'iteration':
        continue
    name, _, arg = b['name'].partition('/')
    arg = arg.split('/')[0]  # without the iterations:N/real_time that fixed runs add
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
b1, b10 = times.get(('BM_convert_batched', '1')), times.get(('BM_convert_batched', '10'))
p1, p10 = times.get(('BM_convert_per_file', '1')), times.get(('BM_convert_per_file', '10'))
if b1 and b10:
    aim = '' if b10 < 2 * b1 else '  over target (aim: under 2x)'
    print(f"batch conversion: 10 files {b10:.0f} ms, 1 file {b1:.0f} ms ({b10 / b1:4.2f}x){aim}")
if p10 and b10:
    print(f"batch conversion of 10 files: {b10:.0f} ms in one call, {p10:.0f} ms one call per file ({p10 / b10:4.2f}x)"
          + (f"; 1 file alone {p1:.0f} ms" if p1 else ''))
