#!/usr/bin/env python3
"""Growth curves of the tools on hostile shapes: nesting depth of tables (bare, and with a paragraph
at each level), nesting depth of content controls (a short line at each level, a body paragraph at every
fourth), the number of headings, length of one paragraph of digit-and-point text, runs in one paragraph,
one-cell tables in a row, namespace declarations on one element, body paragraphs after the last
reference list and the lines of one wrapped entry. Each shape is written at sizes n, 2n, 4n, ... and the tools of the Release
build run on it; the table gives CPU seconds (user and system), peak memory and the ratio to the
previous size (about 2 for linear growth, 4 for quadratic). First, long theses of 25 000, 50 000 and
100 000 paragraphs in three shapes (body prose; 2 000 paragraphs of body and data tables; body with
text boxes): every tool's CPU and peak, the peak per paragraph, and the copy headings-fix made of the
largest of each read back by every tool.

  bench/growth.py [BUILD_DIR] [--quick] [SHAPE...]   (SHAPE: words of the shapes to run, e.g. namespace;
                                                      thesis: the long theses alone)
  bench/growth.py BUILD_DIR kinds [WORD...] [--sizes=a,b]   each kind of thing the bound weighs (KINDS), at the
                                                      most the bound takes and past it, or at the sizes given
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
    (they have a few thousand paragraphs); the bound takes about 128 000 of them."""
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
        # One-cell tables in a row after a chapter, a caption over the first and a source line under
        # the last: every table's caption is looked for past all the others.
        'back-to-back tables': ([10000 * k * 2 ** i for i in range(3)],
                                lambda n: mh.document(mh.para('第1章 绪论', 'Heading1') + mh.para('表1.1 数据') +
                                                      ('<w:tbl><w:tr><w:tc>' + mh.para('格') + '</w:tc></w:tr></w:tbl>') * n +
                                                      mh.para('资料来源：调查')),
                                ALL_TOOLS),
        'runs per paragraph': ([125000 * k * 2 ** i for i in range(4)],
                               lambda n: mh.document('<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr>' +
                                                     '<w:r><w:t>字</w:t></w:r>' * n + '</w:p>' + mh.THESIS_BODY)),
    }


MORE_NS = ('xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
           'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
           'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
           'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" '
           'xmlns:v="urn:schemas-microsoft-com:vml" mc:Ignorable="wps"')


def thesis_document(body):
    return mh.DECL + f'<w:document {mh.W} {MORE_NS}><w:body>{body}{mh.SECT}</w:body></w:document>'


def prose(i):
    return indented(f'第{i}段正文，实验结果表明该方法在多种条件下均能保持稳定的性能，与理论分析一致。')


def headed_prose(start, n):
    """n paragraphs of body prose, a chapter every 400 and a section every 40."""
    out = []
    for i in range(start, start + n):
        if i % 400 == 0:
            out.append(mh.para(f'第{i // 400 + 1}章 研究内容', 'Heading1'))
        elif i % 40 == 0:
            out.append(mh.para(f'{i // 400 + 1}.{i % 400 // 40} 方法', 'Heading2'))
        else:
            out.append(prose(i))
    return out


def prose_thesis(n):
    return thesis_document(''.join(headed_prose(0, n)))


def cell(text):
    return f'<w:tc><w:tcPr><w:tcW w:w="1380" w:type="dxa"/></w:tcPr><w:p><w:r><w:t>{text}</w:t></w:r></w:p></w:tc>'


def tables_thesis(n):
    """2 000 paragraphs of body, then an appendix of six-column data tables of 50 rows, each under
    its caption, up to n paragraphs in all."""
    out = headed_prose(0, 2000) + [mh.para('附录A 实验数据', 'Heading1')]
    left, k = n - 2001, 0
    while left > 0:
        rows = min(50, max(1, (left - 1) // 6))
        out.append(mh.para(f'表A.{k + 1} 第{k + 1}组测量值'))
        out.append('<w:tbl><w:tblPr><w:tblW w:w="8280" w:type="dxa"/></w:tblPr>' +
                   ''.join('<w:tr>' + ''.join(cell(f'{(r * 6 + c) * 0.37 + k:.2f}') for c in range(6)) + '</w:tr>'
                           for r in range(rows)) + '</w:tbl>')
        left -= 1 + rows * 6
        k += 1
    return thesis_document(''.join(out))


def text_box(i, lines):
    inner = '<w:txbxContent>' + ''.join(mh.para(t) for t in lines) + '</w:txbxContent>'
    return ('<w:p><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing>'
            '<wp:anchor simplePos="0" relativeHeight="1" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">'
            '<wp:simplePos x="0" y="0"/>'
            '<wp:positionH relativeFrom="column"><wp:posOffset>0</wp:posOffset></wp:positionH>'
            '<wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV>'
            f'<wp:extent cx="2000000" cy="600000"/><wp:wrapNone/><wp:docPr id="{i + 1}" name="文本框 {i + 1}"/>'
            '<a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
            f'<wps:wsp><wps:txbx>{inner}</wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>'
            '</wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape style="width:157pt;height:47pt">'
            f'<v:textbox>{inner}</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>')


def text_box_thesis(n):
    """Body prose where a third of the paragraphs counted stand in text boxes: a paragraph holding a
    box of two lines (written twice, as drawing and as its fallback), then three paragraphs of body."""
    out = []
    body = iter(headed_prose(0, n))
    for i in range(0, n, 6):
        out.append(text_box(i, [f'图{i // 6 + 1} 流程示意', '说明：箭头表示数据流向']))
        out.extend(next(body, '') for _ in range(3))
    return thesis_document(''.join(out))


def runs_prose(i, runs):
    """A body paragraph of `runs` runs, each with the properties Word writes on most of them."""
    words = ['第%d段正文，实验结果表明' % i, '该方法在多种条件下', '均能保持稳定的性能，', '与理论分析一致。']
    parts = (words * (runs // 4 + 1))[:runs]
    return ('<w:p><w:pPr><w:ind w:firstLineChars="200" w:firstLine="480"/></w:pPr>' +
            ''.join(f'<w:r><w:rPr><w:rFonts w:hint="eastAsia"/></w:rPr><w:t xml:space="preserve">{t}</w:t></w:r>'
                    for t in parts) + '</w:p>')


def headed(n, body):
    """n paragraphs, a chapter every 400 and a section every 40, the rest body(i)."""
    return [mh.para(f'第{i // 400 + 1}章 研究内容', 'Heading1') if i % 400 == 0 else
            mh.para(f'{i // 400 + 1}.{i % 400 // 40} 方法', 'Heading2') if i % 40 == 0 else body(i)
            for i in range(n)]


def data_table(rows, k=0):
    return ('<w:tbl><w:tblPr><w:tblW w:w="8280" w:type="dxa"/></w:tblPr>' +
            ''.join('<w:tr>' + ''.join(cell(f'{(r * 6 + c) * 0.37 + k:.2f}') for c in range(6)) + '</w:tr>'
                    for r in range(rows)) + '</w:tbl>')


def framed_table_thesis(n, frame=True):
    """2 000 paragraphs of body, then one data table of six columns holding the rest, framed in a
    table of one cell or not."""
    rows = max(1, (n - 2002) // 6)
    table = data_table(rows)
    if frame:
        table = f'<w:tbl><w:tr><w:tc>{table}<w:p/></w:tc></w:tr></w:tbl>'
    return thesis_document(''.join(headed_prose(0, 2000)) + mh.para('附录A 实验数据', 'Heading1') +
                           mh.para('表A.1 测量值') + table)


def nested_box(i, depth):
    """A text box holding a line and, below it, a box `depth - 1` deep."""
    inner = mh.para(f'框{i}') + (nested_box(i, depth - 1) if depth > 1 else '')
    return ('<w:p><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wp:inline><a:graphic>'
            '<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
            f'<wps:wsp><wps:txbx><w:txbxContent>{inner}</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp>'
            '</a:graphicData></a:graphic></wp:inline></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape>'
            f'<v:textbox><w:txbxContent>{inner}</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>'
            '</mc:AlternateContent></w:r></w:p>')


def alternate(i):
    """A paragraph written twice at body level, as a choice and as its fallback."""
    p = prose(i)
    return f'<mc:AlternateContent><mc:Choice Requires="wps">{p}</mc:Choice><mc:Fallback>{p}</mc:Fallback></mc:AlternateContent>'


def fields_para(i, k):
    field = ('<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>'
             '<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>')
    return f'<w:p><w:r><w:t>第{i}段</w:t></w:r>' + field * k + '</w:p>'


def section_para(i):
    return (f'<w:p><w:pPr><w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" '
            f'w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr></w:pPr>'
            f'<w:r><w:t>第{i}节的正文。</w:t></w:r></w:p>')


def chains_and_numbering(styles, instances):
    """Two chains of styles each based on the next, the body set in their heads, and a numbering part
    of `instances` instances of one list, a body paragraph in every 50th."""
    half = styles // 2
    st = (mh.DECL + f'<w:styles {mh.W}>' + ''.join(
        f'<w:style w:type="paragraph" w:styleId="{c}{i}"><w:basedOn w:val="{c}{i + 1}"/><w:pPr/><w:rPr/></w:style>'
        for c in 'ab' for i in range(half)) + '</w:styles>')
    numbering = (mh.DECL + f'<w:numbering {mh.W}>'
                 '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/>'
                 '<w:lvlText w:val="%1."/></w:lvl></w:abstractNum>' +
                 ''.join(f'<w:num w:numId="{i + 1}"><w:abstractNumId w:val="0"/></w:num>' for i in range(instances)) +
                 '</w:numbering>')
    body = ''.join(f'<w:p><w:pPr><w:pStyle w:val="{"ab"[i % 2]}0"/><w:numPr><w:ilvl w:val="0"/>'
                   f'<w:numId w:val="{i + 1}"/></w:numPr></w:pPr><w:r><w:t>条目{i}</w:t></w:r></w:p>'
                   for i in range(0, instances, 50))
    return thesis_document(mh.THESIS_BODY + body), st, [('word/numbering.xml', numbering)]


def empty_elements(n, part):
    """n empty elements in one paragraph of the main part, or in the styles or numbering part."""
    empties = '<a/>' * n
    if part == 'main':
        return thesis_document(mh.para('正文') + f'<w:p>{empties}</w:p>' + mh.THESIS_BODY)
    if part == 'styles':
        return thesis_document(mh.THESIS_BODY), mh.STYLES.replace('</w:styles>', empties + '</w:styles>'), []
    numbering = (mh.DECL + f'<w:numbering {mh.W}>{empties}<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0">'
                 '<w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum>'
                 '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>')
    return thesis_document(mh.THESIS_BODY), None, [('word/numbering.xml', numbering)]


def cell4(i):
    """A cell whose paragraph has four runs, as a table typed in Word has them."""
    return ('<w:tc><w:tcPr><w:tcW w:w="1380" w:type="dxa"/></w:tcPr>' + runs_prose(i, 4).replace(
        '<w:pPr><w:ind w:firstLineChars="200" w:firstLine="480"/></w:pPr>', '') + '</w:tc>')


def four_run_tables(n, frame):
    """2 000 paragraphs of body at four runs, then six-column tables of 50 rows at four runs a cell
    up to n paragraphs, all of them framed in one table of one cell or not."""
    out = [mh.para('附录A 实验数据', 'Heading1')]
    left, k = n - 2001, 0
    while left > 0:
        rows = min(50, max(1, (left - 1) // 6))
        out.append(mh.para(f'表A.{k + 1} 第{k + 1}组测量值'))
        out.append('<w:tbl><w:tblPr><w:tblW w:w="8280" w:type="dxa"/></w:tblPr>' +
                   ''.join('<w:tr>' + ''.join(cell4(r * 6 + c) for c in range(6)) + '</w:tr>' for r in range(rows)) +
                   '</w:tbl>')
        left -= 1 + rows * 6
        k += 1
    appendix = ''.join(out)
    if frame:
        appendix = f'<w:tbl><w:tr><w:tc>{appendix}<w:p/></w:tc></w:tr></w:tbl>'
    return thesis_document(''.join(headed(2000, lambda i: runs_prose(i, 4))) + appendix)


def four_run_boxes(n):
    """Body prose at four runs where a third of the paragraphs stand in text boxes of two lines."""
    out = []
    body = iter(headed(n, lambda i: runs_prose(i, 4)))
    for i in range(0, n, 6):
        out.append(text_box(i, [f'图{i // 6 + 1} 流程示意', '说明：箭头表示数据流向']))
        out.extend(next(body, '') for _ in range(3))
    return thesis_document(''.join(out))


# What each kind of thing costs, each shape made of one kind (n of it) after a short thesis: the
# limits' weights come from these, and each shape at the limit and past it shows where they stand.
KINDS = {
    'paragraphs of one run': lambda n: thesis_document(''.join(headed(n, prose))),
    'paragraphs of four runs': lambda n: thesis_document(''.join(headed(n, lambda i: runs_prose(i, 4)))),
    'paragraphs of 60 empty runs': lambda n: thesis_document(
        mh.THESIS_BODY + ''.join('<w:p>' + '<w:r/>' * 60 + '</w:p>' for _ in range(n))),
    'a section per paragraph': lambda n: thesis_document(mh.THESIS_BODY + ''.join(section_para(i) for i in range(n))),
    'cell paragraphs, unframed table': lambda n: framed_table_thesis(n, False),
    'cell paragraphs, framed table': lambda n: framed_table_thesis(n, True),
    'text boxes of two lines': lambda n: text_box_thesis(n),
    'text boxes three deep': lambda n: thesis_document(
        ''.join(headed_prose(0, 400)) + ''.join(nested_box(i, 3) for i in range(n // 6))),
    'body-level AlternateContent': lambda n: thesis_document(
        mh.THESIS_BODY + ''.join(alternate(i) for i in range(n))),
    'paragraphs of 8 fields': lambda n: thesis_document(mh.THESIS_BODY + ''.join(fields_para(i, 8) for i in range(n))),
    'styles in two chains': lambda n: chains_and_numbering(n, 0),
    'numbering instances': lambda n: chains_and_numbering(2, n),
    'numbering instances beside 9 990 styles in two chains': lambda n: chains_and_numbering(9990, n),
    'empty elements, main part': lambda n: empty_elements(n, 'main'),
    'empty elements, styles part': lambda n: empty_elements(n, 'styles'),
    'empty elements, numbering part': lambda n: empty_elements(n, 'numbering'),
    # A long thesis at four runs a paragraph, the corpus's own density, in the three shapes.
    'four runs: body prose': lambda n: thesis_document(''.join(headed(n, lambda i: runs_prose(i, 4)))),
    'four runs: data tables': lambda n: four_run_tables(n, False),
    'four runs: data tables framed in a cell': lambda n: four_run_tables(n, True),
    'four runs: a third in text boxes': four_run_boxes,
}
# Each kind at the most the limit takes (docxutils::document_cost, found by halving on the Release
# build) and a little past it; the caps on styles and lists come first for those two alone.
KIND_SIZES = {
    'paragraphs of one run': [123734, 129920],
    'paragraphs of four runs': [75124, 78880],
    'paragraphs of 60 empty runs': [31015, 32565],
    'a section per paragraph': [40191, 42200],
    'cell paragraphs, unframed table': [266080, 279384],
    'cell paragraphs, framed table': [266080, 279384],
    'text boxes of two lines': [128957, 135404],
    'text boxes three deep': [77238, 81099],
    'body-level AlternateContent': [60277, 63290],
    'paragraphs of 8 fields': [21939, 23035],
    'styles in two chains': [20000, 20001],
    'numbering instances': [50000, 50001],
    'numbering instances beside 9 990 styles in two chains': [32565, 34193],
    'empty elements, main part': [6838528, 7180454],
    'empty elements, styles part': [6441886, 6763980],
    'empty elements, numbering part': [6441886, 6763980],
    'four runs: body prose': [100000],
    'four runs: data tables': [100000],
    'four runs: data tables framed in a cell': [100000],
    'four runs: a third in text boxes': [100000],
}


THESIS_SIZES = [25000, 50000, 100000]
THESIS_SHAPES = {'body prose': prose_thesis, '2 000 body + data tables': tables_thesis,
                 'body with text boxes': text_box_thesis}


def theses(build, tmp, tools):
    """Long theses in three shapes: every tool's CPU and peak, and the peak per paragraph beyond the
    smallest size; then the copy headings-fix made of the largest thesis of each shape, read back."""
    copies = []
    for k, (shape, make) in enumerate(THESIS_SHAPES.items()):
        print(f'\nthesis, {shape}')
        print(f'{"tool":30}' + ''.join(f'{n:>24}' for n in THESIS_SIZES) + f'{"KB/paragraph":>14}')
        files = []
        for n in THESIS_SIZES:
            path = os.path.join(tmp, f'thesis{k}-{n}.docx')
            with open(path, 'wb') as f:
                f.write(mh.docx(make(n)))
            files.append(path)
        for name, cmd in tools.items():
            cells, peaks = [], []
            for path in files:
                c = cmd(path)
                dt, rss, rc, refused = run([os.path.join(build, c[0])] + c[1:])
                peaks.append(rss)
                flag = ' refused' if refused else '' if rc in (0, 1) else f' rc{rc}'
                cells.append(f'{dt:6.2f}s {rss:4d}MiB{flag}')
            per = (peaks[-1] - peaks[0]) * 1024 / (THESIS_SIZES[-1] - THESIS_SIZES[0])
            print(f'{name:30}' + ''.join(f'{c:>24}' for c in cells) + f'{per:14.1f}')
        # The copy of the largest thesis the fix accepts: a refused one leaves none.
        copy = os.path.join(tmp, f'thesis{k}-copy.docx')
        for n, path in reversed(list(zip(THESIS_SIZES, files))):
            c = tools['headings-fix'](path)
            c[2] = copy
            subprocess.run([os.path.join(build, c[0])] + c[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if os.path.exists(copy):
                break
        copies.append((f'{shape} ({n})' if os.path.exists(copy) else shape, copy))
    print('\nthe copy of the largest thesis the fix accepts, read back')
    print(f'{"tool":30}' + ''.join(f'{s:>26}' for s, _ in copies))
    for name, cmd in tools.items():
        cells = []
        for _, copy in copies:
            if not os.path.exists(copy):
                cells.append('no copy')
                continue
            c = cmd(copy)
            dt, rss, rc, refused = run([os.path.join(build, c[0])] + c[1:])
            flag = ' refused' if refused else '' if rc in (0, 1) else f' rc{rc}'
            cells.append(f'{dt:6.2f}s {rss:4d}MiB{flag}')
        print(f'{name:30}' + ''.join(f'{c:>26}' for c in cells))


def kinds(build, tmp, tools, wanted, sizes_given):
    """Each kind of thing at the sizes KIND_SIZES gives it (at the limit, past it) or those given:
    every tool's CPU and peak, 'refused' where the count turned the document away."""
    for k, (kind, make) in enumerate(KINDS.items()):
        if wanted and not any(w in kind for w in wanted):
            continue
        sizes = sizes_given or KIND_SIZES[kind]
        print(f'\nkind: {kind}')
        print(f'{"tool":30}' + ''.join(f'{n:>24}' for n in sizes))
        files = []
        for n in sizes:
            path = os.path.join(tmp, f'kind{k}-{n}.docx')
            made = make(n)
            with open(path, 'wb') as f:
                f.write(mh.docx(made[0], styles=made[1] or mh.STYLES, extra=made[2]) if isinstance(made, tuple)
                        else mh.docx(made))
            files.append(path)
        for name, cmd in tools.items():
            cells = []
            for path in files:
                c = cmd(path)
                dt, rss, rc, refused = run([os.path.join(build, c[0])] + c[1:])
                flag = ' refused' if refused else '' if rc in (0, 1) else f' rc{rc}'
                cells.append(f'{dt:6.2f}s {rss:4d}MiB{flag}')
            print(f'{name:30}' + ''.join(f'{c:>24}' for c in cells), flush=True)
        for path in files:
            os.remove(path)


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
        text = err.read()
        refused = '过多' in text or '上限' in text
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
    sizes = [int(x) for a in sys.argv[1:] if a.startswith('--sizes=') for x in a[8:].split(',')]
    if wanted and wanted[0] == 'kinds':
        kinds(build, tmp, tools, wanted[1:], sizes)
        return
    if not wanted or 'thesis' in wanted:
        theses(build, tmp, tools)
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
