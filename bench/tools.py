#!/usr/bin/env python3
"""The Release executables on the largest corpus thesis against the public parse floor
(`unzip -p F word/document.xml | xmllint --noout -`), measured side by side: each round runs every
job once, in turn, so that load from other work falls on all of them alike. Prints medians of the
children's cpu time (user + sys) and peak resident size, and each figure against its target.
A target missed is printed as "over target"; it does not change the exit status. Beside the
times, the instructions each tool executes on that thesis under `valgrind --tool=callgrind`
(once per build; they do not move with the machine's load), and those of the floor.

Growth uses a thesis built here: the body of document.xml repeated ten times, its final sectPr
once at the end, every other part unchanged. Ids that Word wants unique (bookmarks, drawing ids,
comment anchors) are repeated with the body; the tools read such a file as they read any other.

  bench/tools.py [BUILD_DIR...] [--runs N]    (several builds, e.g. before and after, share each round)
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import zipfile
from xml.parsers import expat

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, '..', 'shared', 'corpus')
THESIS = os.path.join(CORPUS, 'theses', 'swjtu-2023-full.docx')
TEMPLATE = os.path.join(CORPUS, 'templates', 'dlnu-professional-master-template-comments.docx')
GNU_TIME = '/usr/bin/time'
VALGRIND = '/usr/bin/valgrind'
COPIES = 10
# Instructions (millions) of the two tools on THESIS: one reading per run, with the extra readings
# of 0988ff9 gone, must stay within these.
INSTRUCTION_TARGETS = {'format-checker --profile': 215, 'headings-fix': 700}


def final_sect_start(inner):
    """Offset in the body's inner text where its own sectPr starts (len(inner) when it has none).
    A sectPr can hold another one (w:sectPrChange), so the match of the final end tag is found by
    counting tags back from the end."""
    tail = inner.rstrip()
    if tail.endswith('/>'):
        m = re.search(r'<w:sectPr(\s[^<>]*)?/>$', tail)
        return m.start() if m else len(inner)
    if not tail.endswith('</w:sectPr>'):
        return len(inner)
    tags = list(re.finditer(r'<w:sectPr(?=[\s>/])[^<>]*?(/?)>|</w:sectPr>', tail))
    depth = 0
    for t in reversed(tags):
        if t.group(0) == '</w:sectPr>':
            depth += 1
        elif t.group(1) != '/':
            depth -= 1
            if depth == 0:
                return t.start()
    return len(inner)


def repeat_body(src, dst, copies):
    """Writes src with the children of w:body repeated `copies` times and the body's own sectPr
    kept once, last. Every other entry is copied byte for byte, in its order."""
    with zipfile.ZipFile(src) as zin:
        xml = zin.read('word/document.xml').decode('utf-8')
        m = re.search(r'<w:body(\s[^>]*)?>', xml)
        if not m:
            raise SystemExit('tools: word/document.xml has no w:body')
        end = xml.rindex('</w:body>')
        inner = xml[m.end():end]
        cut = final_sect_start(inner)
        out = xml[:m.end()] + inner[:cut] * copies + inner[cut:] + xml[end:]
        parser = expat.ParserCreate()
        parser.Parse(out, True)  # raises when the result is not well-formed
        with zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as zout:
            for info in zin.infolist():
                data = out.encode('utf-8') if info.filename == 'word/document.xml' else zin.read(info)
                zout.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED)


def spawn(args, stdin=None, stdout=None):
    """Starts args under GNU time and returns (pid, file of the peak). The peak is GNU time's
    report of its own child: the size this interpreter reports for a child of its own would be
    its own, since Linux keeps the peak across exec."""
    fd, rss = tempfile.mkstemp(suffix='.rss')
    os.close(fd)
    devnull = os.open(os.devnull, os.O_RDWR)
    actions = [(os.POSIX_SPAWN_DUP2, stdin if stdin is not None else devnull, 0),
               (os.POSIX_SPAWN_DUP2, stdout if stdout is not None else devnull, 1),
               (os.POSIX_SPAWN_DUP2, devnull, 2)]
    cmd = [GNU_TIME, '-q', '-f', '%M', '-o', rss] + args
    pid = os.posix_spawn(GNU_TIME, cmd, os.environ, file_actions=actions)
    os.close(devnull)
    return pid, rss


def reap(pid, rss):
    """(cpu seconds, peak KiB, exit status) of one started job. GNU time waits for its child, so
    the rusage of the GNU time process holds the child's cpu time."""
    _, status, ru = os.wait4(pid, 0)
    with open(rss) as f:
        lines = f.read().split()
    os.remove(rss)
    kib = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return ru.ru_utime + ru.ru_stime, kib, os.waitstatus_to_exitcode(status)


def run_floor(docx):
    r, w = os.pipe()
    up, urss = spawn(['/usr/bin/unzip', '-p', docx, 'word/document.xml'], stdout=w)
    xp, xrss = spawn(['/usr/bin/xmllint', '--noout', '-'], stdin=r)
    os.close(r)
    os.close(w)
    ucpu, _, urc = reap(up, urss)
    xcpu, xkib, xrc = reap(xp, xrss)
    return ucpu + xcpu, xkib, urc or xrc


def run_tool(args):
    return reap(*spawn(args))


def instructions(args, stdin=None, stdout=None):
    """Instructions one process executes, as callgrind counts them (its output file is thrown away)."""
    fd, out = tempfile.mkstemp(suffix='.callgrind')
    os.close(fd)
    try:
        r = subprocess.run([VALGRIND, '--tool=callgrind', f'--callgrind-out-file={out}'] + args, stdin=stdin,
                           stdout=stdout if stdout is not None else subprocess.DEVNULL, stderr=subprocess.PIPE,
                           text=True)
    finally:
        os.remove(out)
    m = re.search(r'Collected : (\d+)', r.stderr)
    return int(m.group(1)) if m else None


def floor_instructions(docx):
    """Instructions of unzip and xmllint, piped as run_floor pipes them."""
    r, w = os.pipe()
    with open(os.devnull, 'wb') as devnull:
        fd, out = tempfile.mkstemp(suffix='.callgrind')
        os.close(fd)
        unzip = subprocess.Popen([VALGRIND, '--tool=callgrind', f'--callgrind-out-file={out}', '/usr/bin/unzip', '-p',
                                  docx, 'word/document.xml'], stdout=w, stderr=subprocess.PIPE, text=True)
        os.close(w)
        with os.fdopen(r, 'rb') as rin:
            lint = instructions(['/usr/bin/xmllint', '--noout', '-'], stdin=rin, stdout=devnull)
        err = unzip.communicate()[1]
        os.remove(out)
    m = re.search(r'Collected : (\d+)', err)
    return int(m.group(1)) + lint if m and lint is not None else None


def main():
    argv = sys.argv[1:]
    runs = 9
    if '--runs' in argv:
        i = argv.index('--runs')
        runs = int(argv[i + 1])
        del argv[i:i + 2]
    builds = [os.path.abspath(b) for b in argv] or [os.path.join(ROOT, 'build', 'bench')]
    for path, what in ((THESIS, 'the thesis'), (TEMPLATE, 'the template')):
        if not os.path.exists(path):
            print(f'tools: skipped, {what} {os.path.normpath(path)} is absent')
            return 0
    for build in builds:
        for t in ('format-profile', 'format-checker', 'headings-fix'):
            if not os.access(os.path.join(build, t), os.X_OK):
                print(f'tools: {os.path.join(build, t)} is missing', file=sys.stderr)
                return 2
    for t in ('/usr/bin/unzip', '/usr/bin/xmllint', GNU_TIME):
        if not os.access(t, os.X_OK):
            print(f'tools: {t} is missing (scripts/install-deps installs it)', file=sys.stderr)
            return 2

    counting = os.access(VALGRIND, os.X_OK)
    if not counting:
        print(f'tools: {VALGRIND} is missing, instructions are not counted')

    tmp = tempfile.mkdtemp(prefix='dorvane-tools-')
    big = os.path.join(tmp, f'swjtu-x{COPIES}.docx')
    repeat_body(THESIS, big, COPIES)

    def tool_jobs(k, build):
        """The jobs of one build; each build writes its profile and outputs in a folder of its own."""
        tool = lambda name: os.path.join(build, name)
        work = os.path.join(tmp, str(k))
        os.mkdir(work)
        profile = os.path.join(work, 'profile.json')
        subprocess.run([tool('format-profile'), TEMPLATE, '-o', profile], check=True, stdout=subprocess.DEVNULL)

        def checker_profile(f):
            return [tool('format-checker'), f, '--profile', profile]

        def fixer(f):
            return [tool('headings-fix'), f, os.path.join(work, 'out.docx'), '--profile', profile,
                    '--report', os.path.join(work, 'r.docx'), '--xlsx', os.path.join(work, 'x.xlsx')]

        counted[k] = {'format-checker --profile': checker_profile(THESIS), 'headings-fix': fixer(THESIS)}
        return [
            ('format-checker --profile', lambda: run_tool(checker_profile(THESIS))),
            ('format-checker', lambda: run_tool([tool('format-checker'), THESIS])),
            ('headings-fix', lambda: run_tool(fixer(THESIS))),
            (f'format-checker --profile x{COPIES}', lambda: run_tool(checker_profile(big))),
            (f'headings-fix x{COPIES}', lambda: run_tool(fixer(big))),
        ]

    counted = {}
    # One round runs the floor and every build's jobs once, so that all of them share the load.
    jobs = [((None, 'floor'), lambda: run_floor(THESIS)), ((None, f'floor x{COPIES}'), lambda: run_floor(big))]
    for k, build in enumerate(builds):
        jobs += [((k, name), job) for name, job in tool_jobs(k, build)]
    cpu = {key: [] for key, _ in jobs}
    peak = {key: [] for key, _ in jobs}
    bad = set()
    for _ in range(runs):
        for key, job in jobs:
            secs, kib, rc = job()
            cpu[key].append(secs)
            peak[key].append(kib)
            if rc not in (0, 1):
                bad.add(f'{key[1]} of {builds[key[0]] if key[0] is not None else "the floor"} (exit {rc})')
    counts = {}
    if counting:
        counts[None] = floor_instructions(THESIS)
        for k, named in counted.items():
            for name, args in named.items():
                counts[(k, name)] = instructions(args)
    subprocess.run(['rm', '-rf', tmp])

    med = {key: statistics.median(v) for key, v in cpu.items()}
    mem = {key: statistics.median(v) / 1024 for key, v in peak.items()}
    print(f'== tools: {os.path.basename(THESIS)}; profile: format-profile {os.path.basename(TEMPLATE)}')
    print(f'   cpu = user+sys medians of {runs} interleaved runs; floor = unzip + xmllint (both processes), '
          'its peak is xmllint\'s')

    def row(name, key):
        spread = f'{min(cpu[key]):.3f}-{max(cpu[key]):.3f}'
        print(f'{name:36} {med[key]:8.3f} s cpu ({spread:>11}) {mem[key]:7.1f} MiB peak')

    def line(what, value, target):
        verdict = 'ok' if value <= target else 'over target'
        print(f'{what:48} {value:6.2f}x  target <= {target:.2f}x  {verdict}')

    row('floor', (None, 'floor'))
    if counts.get(None):
        print(f'{"floor instructions (callgrind, unzip + xmllint)":48} {counts[None] / 1e6:6.0f} M')
    row(f'floor x{COPIES}', (None, f'floor x{COPIES}'))
    floor, floor_peak = med[(None, 'floor')], mem[(None, 'floor')]
    print(f'{f"floor x{COPIES} / x1 (cpu, no target)":48} {med[(None, f"floor x{COPIES}")] / floor:6.2f}x')
    for k, build in enumerate(builds):
        m = {name: med[(kk, name)] for kk, name in med if kk == k}
        pk = {name: mem[(kk, name)] for kk, name in mem if kk == k}
        print(f'-- build {build}')
        for name in m:
            row(name, (k, name))
        line('format-checker --profile / floor (cpu)', m['format-checker --profile'] / floor, 0.35)
        print(f'{"format-checker / floor (cpu, no target)":48} {m["format-checker"] / floor:6.2f}x')
        line('headings-fix / floor (cpu)', m['headings-fix'] / floor, 1.0)
        line(f'format-checker --profile x{COPIES} / x1 (cpu)',
             m[f'format-checker --profile x{COPIES}'] / m['format-checker --profile'], 11.0)
        line(f'headings-fix x{COPIES} / x1 (cpu)', m[f'headings-fix x{COPIES}'] / m['headings-fix'], 11.0)
        line('format-checker --profile peak / floor peak', pk['format-checker --profile'] / floor_peak, 1.0)
        line('headings-fix peak / floor peak', pk['headings-fix'] / floor_peak, 1.25)
        for name, target in INSTRUCTION_TARGETS.items():
            n = counts.get((k, name))
            if n is None:
                continue
            verdict = 'ok' if n <= target * 1e6 else 'over target'
            print(f'{name + " instructions (callgrind)":48} {n / 1e6:6.0f} M  target <= {target} M  {verdict}')
    print(f'   (x{COPIES}: the copies after the first lie past the first reference heading, so checks bound to '
          'the body region, such as the punctuation check, skip them)')
    if bad:
        print('tools: jobs with a bad exit status: ' + ', '.join(sorted(bad)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
