#!/usr/bin/env python3
"""Growth curves of the tools on hostile shapes: nesting depth of tables (bare, and with a paragraph
at each level), nesting depth of content controls (a short line at each level, a body paragraph at every
fourth), the number of headings, length of one paragraph of digit-and-point text, runs in one paragraph,
namespace declarations on one element, body paragraphs after the last reference list and the lines
of one wrapped entry. Each shape is written at sizes n, 2n, 4n, ... and the tools of the Release
build run on it; the table gives CPU seconds (user and system), peak memory and the ratio to the
previous size (about 2 for linear growth, 4 for quadratic).

  bench/growth.py [BUILD_DIR] [--quick] [SHAPE...]   (SHAPE: words of the shapes to run, e.g. namespace)
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'data', 'hostile'))
import make_hostile as mh  # noqa: E402


REF_HEAD = (mh.para('第1章 绪论', 'Heading1') + mh.para('正文，这是一段正文。') + mh.para('参考文献', 'Heading1') +
            mh.para('[1] 张三. 论文题名[J]. 期刊名, 2020, 1(2): 3-4.'))


def indented(text):
    return ('<w:p><w:pPr><w:ind w:firstLineChars="200" w:firstLine="480"/></w:pPr>'
            f'<w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p>')


# The reference rewrite's tools: the shapes below are about where a list ends and what joins it.
REF_TOOLS = ('ref-reformat', 'headings-fix')


def many_paragraphs(n):
    """n short body paragraphs, a heading every hundredth: a thesis far longer than any real one
    (they have a few thousand paragraphs), 500 000 of them under the main part's cap."""
    return mh.document(''.join(mh.para(f'第{i // 100 + 1}章 标题', 'Heading1') if i % 100 == 0 else
                               f'<w:p><w:r><w:t>正文{i}。</w:t></w:r></w:p>' for i in range(n)))


def many_numbering_instances(n):
    """A numbering part of n instances of one list, every body paragraph in one of them."""
    numbering = (mh.DECL + f'<w:numbering {mh.W}>'
                 '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/>'
                 '<w:lvlText w:val="%1."/></w:lvl></w:abstractNum>' +
                 ''.join(f'<w:num w:numId="{i + 1}"><w:abstractNumId w:val="0"/></w:num>' for i in range(n)) +
                 '</w:numbering>')
    body = ''.join(f'<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="{i + 1}"/></w:numPr></w:pPr>'
                   f'<w:r><w:t>条目{i}</w:t></w:r></w:p>' for i in range(0, n, 50))
    return mh.document(mh.THESIS_BODY + body), None, [('word/numbering.xml', numbering)]


def controls_every_fourth(n):
    """n nested block content controls after a chapter heading, a body paragraph in every fourth."""
    body = ''.join('<w:sdt><w:sdtContent>' + (mh.para(f'这是第{i}段正文，内容用于检查。') if i % 4 == 3 else '')
                   for i in range(n))
    return mh.document(mh.para('第1章 绪论', 'Heading1') + body + '</w:sdtContent></w:sdt>' * n)


def empty_controls_above_chapter(n):
    """n nested block content controls, an empty paragraph in every fourth, the first chapter and its
    text in the innermost."""
    return mh.document(''.join('<w:sdt><w:sdtContent>' + ('<w:p/>' if i % 4 == 3 else '') for i in range(n)) +
                       mh.para('第1章 绪论', 'Heading1') + mh.para('这是正文，内容用于检查。') +
                       '</w:sdtContent></w:sdt>' * n)


# Every tool and every form of them the hostile runs use, for the shapes at the caps.
ALL_TOOLS = ('format-profile', 'format-checker', 'format-checker --json', 'format-check', 'headings-fix',
             'headings-fix --report --xlsx', 'headings-fix --no-modify', 'ref-reformat')
CAP_SIZES = [125000, 250000, 500000]


def shapes(quick):
    k = 1 if quick else 2
    n_ref = 2500 if quick else 10000
    return {
        # One-sentence body paragraphs (a first-line indent) after the list: none is an entry's.
        'body paragraphs after the last reference list': (
            [n_ref * 2 ** i for i in range(3)],
            lambda n: mh.document(REF_HEAD + ''.join(indented(f'参考文献之后的第{i}段正文。') for i in range(n))),
            REF_TOOLS),
        # Lines in the entry's own look: all of them the rest of entry [1].
        'wrapped lines of one reference entry': (
            [n_ref * 2 ** i for i in range(3)],
            lambda n: mh.document(REF_HEAD + ''.join(mh.para(f'续行文字第{i}行') for i in range(n))),
            REF_TOOLS),
        'table depth': ([12500 * k * 2 ** i for i in range(4)],
                        lambda n: mh.document('<w:tbl><w:tr><w:tc>' * n + mh.para('表中') +
                                              '</w:tc></w:tr></w:tbl>' * n)),
        'paragraph length (digits)': ([(1 << 18) * k * 2 ** i for i in range(4)],
                                      lambda n: mh.document(mh.para('1.' * (n // 2), 'Heading1') +
                                                            mh.para('1.' * (n // 2)) + mh.THESIS_BODY)),
        # A paragraph at each level: up to the paragraph cap (30 000), the deepest these shapes go.
        'table depth, a paragraph at each level': ([3750 * k * 2 ** i for i in range(3)],
                                                   lambda n: mh.GROWTH_MAKERS['nested_tables'](n)),
        'content control depth, a paragraph at each level': ([3750 * k * 2 ** i for i in range(3)],
                                                             lambda n: mh.GROWTH_MAKERS['nested_controls'](n)),
        # Deeper than the paragraph cap allows with a paragraph at each level: one every fourth
        # level, 20 000 paragraphs at 80 000 levels. Body prose after a chapter, so the fix asks
        # each one's section and comments each one, as deep as a real tree can go.
        'content control depth, a body paragraph every fourth level': (
            [(5000 if quick else 20000) * 2 ** i for i in range(3)], controls_every_fourth,
            ('headings-fix', 'format-checker')),
        # The same depth opening the document, an empty paragraph every fourth level above the first
        # chapter: a section's first text is looked for below them.
        'content control depth, empty paragraphs every fourth level above the chapter': (
            [(5000 if quick else 20000) * 2 ** i for i in range(3)], empty_controls_above_chapter,
            ('headings-fix', 'format-checker')),
        'heading count': ([4687 * k * 2 ** i for i in range(4)], lambda n: mh.GROWTH_MAKERS['many_headings'](n)),
        'namespace declarations on one element': ([6250 * k * 2 ** i for i in range(4)],
                                                  lambda n: mh.GROWTH_MAKERS['many_declarations'](n)),
        # At the caps: paragraphs of a main part, instances of a numbering part.
        'paragraph count': (CAP_SIZES, many_paragraphs, ALL_TOOLS),
        'numbering instances': (CAP_SIZES, many_numbering_instances, ALL_TOOLS),
        'runs per paragraph': ([125000 * k * 2 ** i for i in range(4)],
                               lambda n: mh.document('<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr>' +
                                                     '<w:r><w:t>字</w:t></w:r>' * n + '</w:p>' + mh.THESIS_BODY)),
    }


def run(cmd):
    """CPU seconds (user and system), peak resident MiB and exit status of one child: CPU rather
    than wall time, which a busy machine stretches. Both come from GNU time, which starts the tool
    from its own small process: a child of this interpreter would report the interpreter's peak
    (the shapes are built here), since Linux keeps it across exec."""
    with tempfile.NamedTemporaryFile('r', suffix='.rss') as rss, tempfile.TemporaryFile('w+') as err:
        rc = subprocess.call(['/usr/bin/time', '-q', '-f', '%M %U %S', '-o', rss.name] + cmd,
                             stdout=subprocess.DEVNULL, stderr=err)
        fields = (rss.read().strip().splitlines() or ['0 0 0'])[-1].split()
        err.seek(0)
        # A document over a cap is refused in no time: a cell that measured a refusal says so.
        refused = '过多' in err.read()
    return float(fields[1]) + float(fields[2]), int(fields[0]) // 1024, rc, refused


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    quick = '--quick' in sys.argv
    build = args[0] if args else os.path.join(HERE, '..', 'build', 'release')
    wanted = args[1:]
    tmp = tempfile.mkdtemp(prefix='dorvane-growth-')
    tpl = os.path.join(HERE, '..', 'samples', '示例模板.docx')
    profile = os.path.join(tmp, 'p.json')
    subprocess.run([os.path.join(build, 'format-profile'), tpl, '-o', profile], check=True,
                   stdout=subprocess.DEVNULL)
    tools = {
        'format-profile': lambda f: ['format-profile', f],
        'format-checker': lambda f: ['format-checker', f, '--profile', profile],
        'format-check': lambda f: ['format-check', f, profile],
        'headings-fix': lambda f: ['headings-fix', f, os.path.join(tmp, 'o.docx'), '--profile', profile],
        'headings-fix --no-modify': lambda f: ['headings-fix', f, os.path.join(tmp, 'n.docx'), '--no-modify'],
        'headings-fix --report --xlsx': lambda f: ['headings-fix', f, os.path.join(tmp, 'o.docx'), '--profile', profile,
                                                   '--report', os.path.join(tmp, 'r.docx'),
                                                   '--xlsx', os.path.join(tmp, 'r.xlsx')],
        'format-checker --json': lambda f: ['format-checker', f, '--json', '--profile', profile],
        'ref-reformat': lambda f: ['ref-reformat', f, '-o', os.path.join(tmp, 'r.docx')],
    }
    for k, (shape, (sizes, make, *names)) in enumerate(shapes(quick).items()):
        if wanted and not any(w in shape for w in wanted):
            continue
        print(f'\n{shape}')
        print(f'{"tool":26}' + ''.join(f'{n:>22}' for n in sizes))
        files = []
        for n in sizes:
            path = os.path.join(tmp, f'shape{k}-{n}.docx')
            made = make(n)
            with open(path, 'wb') as f:
                f.write(mh.docx(made[0], extra=made[2]) if isinstance(made, tuple) else mh.docx(made))
            files.append(path)
        for name, cmd in tools.items():
            # The extra forms run only where a shape names them.
            if (names and name not in names[0]) or (not names and name in ('headings-fix --report --xlsx',
                                                                             'format-checker --json')):
                continue
            cells, prev = [], None
            for path in files:
                c = cmd(path)
                dt, rss, rc, refused = run([os.path.join(build, c[0])] + c[1:])
                ratio = f'x{dt / prev:.1f}' if prev and prev > 0.02 else ''
                prev = dt
                flag = ' refused' if refused else '' if rc in (0, 1) else f' rc{rc}'
                cells.append(f'{dt:6.2f}s {rss:4d}MiB {ratio:>5}{flag}')
            print(f'{name:26}' + ''.join(f'{c:>22}' for c in cells))


if __name__ == '__main__':
    main()
