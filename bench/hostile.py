#!/usr/bin/env python3
"""Release run of every tool over every hostile document (tests/data/hostile, plus the zip bombs
that make_hostile.py writes on demand): prints each pair's wall time and peak resident size and
exits 1 when any pair takes more than 10 s or 1 GiB. The sanitizer ctest checks the same pairs for
soundness with only a hang guard; this is where the bounds are measured, on an optimised build.

  bench/hostile.py BUILD_DIR [NAME...]
"""
import os
import subprocess
import sys
import tempfile
import time

TIME_LIMIT_S = 10.0
MEMORY_LIMIT_KIB = 1 << 20
HANG_GUARD_S = 120.0
BIG = ['zip_bomb.docx', 'zip_bomb_lying.docx', 'zip_bomb_total.docx', 'part_over_cap.docx', 'parts_over_total.docx',
       'text_over_cap.docx', 'markup_over_cap.docx', 'styles_over_cap.docx', 'numbering_under_caps.docx',
       'numbering_over_cap.docx', 'empty_runs_over_cost.docx', 'sections_over_cost.docx', 'alternate_over_cost.docx',
       'fields_over_cost.docx', 'chains_lists_over_cost.docx', 'elements_over_cost.docx',
       'style_elements_over_cost.docx']
# Nesting (a paragraph at each level) and headings at n, 2n and 4n, the largest as deep as a main
# part under its cap holds (80 000 levels) or as many headings as it holds (75 000), and namespace
# declarations on one element, and styles each based on the next (up to the 20 000 a styles part may
# hold); made by make_hostile.py as the zip bombs are.
BIG += [f'{kind}_{n}.docx' for kind, sizes in (('nested_tables', (20000, 40000, 80000)),
                                              ('nested_controls', (20000, 40000, 80000)),
                                              ('many_headings', (18750, 37500, 75000)),
                                              ('many_declarations', (25000, 50000, 100000)),
                                              ('style_chain', (5000, 10000, 20000))) for n in sizes]

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
hostile_dir = os.path.join(root, 'tests', 'data', 'hostile')


def run_measured(args):
    t0 = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            os.dup2(devnull, 2)
            os.execv(args[0], args)
        finally:
            os._exit(127)
    deadline = t0 + HANG_GUARD_S
    while True:
        wpid, status, ru = os.wait4(pid, os.WNOHANG)
        if wpid == pid:
            break
        if time.monotonic() > deadline:
            os.killpg(pid, 9)
            wpid, status, ru = os.wait4(pid, 0)
            break
        time.sleep(0.01)
    secs = time.monotonic() - t0
    code = os.waitstatus_to_exitcode(status)
    return secs, ru.ru_maxrss, code


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or (BIG + sorted(n for n in os.listdir(hostile_dir) if n.endswith('.docx')))
    tool = lambda name: os.path.join(build, name)
    for t in ('format-profile', 'format-check', 'format-checker', 'headings-fix', 'ref-reformat'):
        if not os.access(tool(t), os.X_OK):
            print(f'hostile: {tool(t)} is missing', file=sys.stderr)
            return 2

    work = tempfile.mkdtemp(prefix='dorvane-hostile-')
    profile = os.path.join(work, 'profile.json')
    subprocess.run([tool('format-profile'), os.path.join(root, 'samples', '示例模板.docx'), '-o', profile],
                   check=True, stdout=subprocess.DEVNULL)
    big_dir = os.path.join(work, 'big')
    os.mkdir(big_dir)

    rows = []
    failed = []
    for name in names:
        if name in BIG:
            subprocess.run(['/usr/bin/python3', os.path.join(hostile_dir, 'make_hostile.py'), '--big', big_dir, name],
                           check=True)
            src = os.path.join(big_dir, name)
        else:
            src = os.path.join(hostile_dir, name)
        out = os.path.join(work, 'out')
        os.makedirs(out, exist_ok=True)
        pairs = [
            ('format-profile', [tool('format-profile'), src, '-o', os.path.join(out, 'p.json')]),
            ('format-check', [tool('format-check'), src, profile, '-o', os.path.join(out, 'r.md')]),
            ('ref-reformat', [tool('ref-reformat'), src, '-o', os.path.join(out, 'refs.docx')]),
            ('format-checker', [tool('format-checker'), src, '--json']),
            ('format-checker --profile', [tool('format-checker'), src, '--profile', profile,
                                          '-o', os.path.join(out, 'c.md')]),
            ('headings-fix', [tool('headings-fix'), src, os.path.join(out, 'fixed.docx'), '--profile', profile,
                              '--report', os.path.join(out, 'r.docx'), '--xlsx', os.path.join(out, 'r.xlsx')]),
            ('headings-fix --no-modify', [tool('headings-fix'), src, os.path.join(out, 'notes.docx'), '--no-modify']),
        ]
        for what, args in pairs:
            secs, kib, code = run_measured(args)
            bad = secs > TIME_LIMIT_S or kib > MEMORY_LIMIT_KIB or code not in (0, 1)
            rows.append((secs, kib, name, what, code))
            mark = '  OVER' if bad else ''
            print(f'{name:<32} {what:<26} {secs:7.2f} s {kib:9d} KiB exit {code:3d}{mark}', flush=True)
            if bad:
                failed.append(f'{name} {what}')
        for f in os.listdir(out):
            os.remove(os.path.join(out, f))
        if name in BIG:
            os.remove(src)

    rows.sort(reverse=True)
    print('slowest pairs:')
    for secs, kib, name, what, _ in rows[:3]:
        print(f'  {name} {what}: {secs:.2f} s, {kib} KiB')
    peak = max(rows, key=lambda r: r[1])
    print(f'largest peak: {peak[2]} {peak[3]}: {peak[1]} KiB')
    subprocess.run(['rm', '-rf', work])
    if failed:
        print(f'hostile: {len(failed)} pair(s) over {TIME_LIMIT_S:.0f} s or 1 GiB or with a bad exit status: '
              + ', '.join(failed), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
