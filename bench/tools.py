#!/usr/bin/env python3
"""The Release executables on the largest corpus thesis against the public parse floor
(`unzip -p F word/document.xml | xmllint --noout -`), measured side by side: each round runs every
job once, in turn, so that load from other work falls on all of them alike. Prints medians of the
children's cpu time (user + sys) and peak resident size, and each figure against its target.
A target missed is printed as "over target"; it does not change the exit status.

Growth uses a thesis built here: the body of document.xml repeated ten times, its final sectPr
once at the end, every other part unchanged. Ids that Word wants unique (bookmarks, drawing ids,
comment anchors) are repeated with the body; the tools read such a file as they read any other.

  bench/tools.py [BUILD_DIR] [--runs N]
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
COPIES = 10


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


def main():
    argv = sys.argv[1:]
    runs = 9
    if '--runs' in argv:
        i = argv.index('--runs')
        runs = int(argv[i + 1])
        del argv[i:i + 2]
    build = os.path.abspath(argv[0] if argv else os.path.join(ROOT, 'build', 'bench'))
    for path, what in ((THESIS, 'the thesis'), (TEMPLATE, 'the template')):
        if not os.path.exists(path):
            print(f'tools: skipped, {what} {os.path.normpath(path)} is absent')
            return 0
    for t in ('format-profile', 'format-checker', 'headings-fix'):
        if not os.access(os.path.join(build, t), os.X_OK):
            print(f'tools: {os.path.join(build, t)} is missing', file=sys.stderr)
            return 2
    for t in ('/usr/bin/unzip', '/usr/bin/xmllint', GNU_TIME):
        if not os.access(t, os.X_OK):
            print(f'tools: {t} is missing (scripts/install-deps installs it)', file=sys.stderr)
            return 2

    tmp = tempfile.mkdtemp(prefix='dorvane-tools-')
    tool = lambda name: os.path.join(build, name)
    profile = os.path.join(tmp, 'profile.json')
    subprocess.run([tool('format-profile'), TEMPLATE, '-o', profile], check=True, stdout=subprocess.DEVNULL)
    big = os.path.join(tmp, f'swjtu-x{COPIES}.docx')
    repeat_body(THESIS, big, COPIES)

    def checker_profile(f):
        return [tool('format-checker'), f, '--profile', profile]

    def fixer(f):
        return [tool('headings-fix'), f, os.path.join(tmp, 'out.docx'), '--profile', profile,
                '--report', os.path.join(tmp, 'r.docx'), '--xlsx', os.path.join(tmp, 'x.xlsx')]

    jobs = [
        ('floor', lambda: run_floor(THESIS)),
        ('format-checker --profile', lambda: run_tool(checker_profile(THESIS))),
        ('format-checker', lambda: run_tool([tool('format-checker'), THESIS])),
        ('headings-fix', lambda: run_tool(fixer(THESIS))),
        (f'floor x{COPIES}', lambda: run_floor(big)),
        (f'format-checker --profile x{COPIES}', lambda: run_tool(checker_profile(big))),
        (f'headings-fix x{COPIES}', lambda: run_tool(fixer(big))),
    ]
    cpu = {name: [] for name, _ in jobs}
    peak = {name: [] for name, _ in jobs}
    bad = set()
    for _ in range(runs):
        for name, job in jobs:
            secs, kib, rc = job()
            cpu[name].append(secs)
            peak[name].append(kib)
            if rc not in (0, 1):
                bad.add(f'{name} (exit {rc})')
    subprocess.run(['rm', '-rf', tmp])

    med = {n: statistics.median(v) for n, v in cpu.items()}
    mem = {n: statistics.median(v) / 1024 for n, v in peak.items()}
    print(f'== tools: {os.path.basename(THESIS)}, build {build}')
    print(f'   profile: format-profile {os.path.basename(TEMPLATE)}; cpu = user+sys medians of {runs} '
          'interleaved runs; floor = unzip + xmllint')
    for name, _ in jobs:
        print(f'{name:36} {med[name]:8.3f} s cpu {mem[name]:7.1f} MiB peak')

    def line(what, value, target, unit='x'):
        verdict = 'ok' if value <= target else 'over target'
        print(f'{what:48} {value:6.2f}{unit}  target <= {target:.2f}{unit}  {verdict}')

    floor = med['floor']
    line('format-checker --profile / floor (cpu)', med['format-checker --profile'] / floor, 0.35)
    print(f'{"format-checker / floor (cpu, no target)":48} {med["format-checker"] / floor:6.2f}x')
    line('headings-fix / floor (cpu)', med['headings-fix'] / floor, 1.0)
    line(f'format-checker --profile x{COPIES} / x1 (cpu)',
         med[f'format-checker --profile x{COPIES}'] / med['format-checker --profile'], 11.0)
    line(f'headings-fix x{COPIES} / x1 (cpu)', med[f'headings-fix x{COPIES}'] / med['headings-fix'], 11.0)
    print(f'{f"floor x{COPIES} / x1 (cpu, no target)":48} {med[f"floor x{COPIES}"] / floor:6.2f}x')
    print(f'   (x{COPIES}: the copies after the first lie past the first reference heading, so checks bound to '
          'the body region, such as the punctuation check, skip them)')
    line('format-checker --profile peak / floor peak', mem['format-checker --profile'] / mem['floor'], 1.0)
    line('headings-fix peak / floor peak', mem['headings-fix'] / mem['floor'], 1.25)
    if bad:
        print('tools: jobs with a bad exit status: ' + ', '.join(sorted(bad)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
