#!/usr/bin/env python3
"""Writes large theses for measuring the tools' time and peak on size (too big to commit):

  bench/size_inputs.py OUT_DIR [--runs N] [--part-mib M] [--parts K]

  runs_fonts.docx       N runs (2 000 000) in paragraphs of 20, each run with its own font and size,
                        as pasted text has them (--lean: one-letter font names, more runs a MiB)
  whitespace_parts.docx K parts (4: document, styles, numbering, footnotes) of M MiB (240) of
                        white space each, with true sizes in the directory

Measure each tool on them with /usr/bin/time -v (peak resident size, user + system time).
"""
import argparse
import os
import zipfile

W = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
MAIN = 'application/vnd.openxmlformats-officedocument.wordprocessingml'
CONTENT_TYPES = (DECL +
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    f'<Override PartName="/word/document.xml" ContentType="{MAIN}.document.main+xml"/>'
    f'<Override PartName="/word/styles.xml" ContentType="{MAIN}.styles+xml"/>'
    f'<Override PartName="/word/numbering.xml" ContentType="{MAIN}.numbering+xml"/>'
    f'<Override PartName="/word/footnotes.xml" ContentType="{MAIN}.footnotes+xml"/>'
    '</Types>')
ROOT_RELS = (DECL +
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
    'officeDocument" Target="word/document.xml"/></Relationships>')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
DOC_RELS = (DECL +
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    f'<Relationship Id="rId1" Type="{REL}styles" Target="styles.xml"/>'
    f'<Relationship Id="rId2" Type="{REL}numbering" Target="numbering.xml"/>'
    f'<Relationship Id="rId3" Type="{REL}footnotes" Target="footnotes.xml"/>'
    '</Relationships>')
SECT = ('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" '
        'w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>')
STYLES = (f'<w:styles {W}>'
          '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/>'
          '<w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>{pad}</w:styles>')
NUMBERING = f'<w:numbering {W}>{{pad}}</w:numbering>'
FOOTNOTES = f'<w:footnotes {W}>{{pad}}</w:footnotes>'
FONTS = ['宋体', '黑体', '楷体', '微软雅黑', 'Times New Roman', 'Arial', 'Calibri', '仿宋']
LEAN_FONTS = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h']  # the most runs a part of a given size holds


def para(text, style=None):
    ppr = f'<w:pPr><w:pStyle w:val="{style}"/></w:pPr>' if style else ''
    return f'<w:p>{ppr}<w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p>'


HEAD = para('第1章 绪论', 'Heading1') + para('正文，这是一段正文。')
TAIL = para('参考文献', 'Heading1') + para('[1] 张三.论文题名[J].期刊名,2020,1(2):3-4.')


def write(path, parts):
    """parts: (name, iterable of str chunks); each member streamed, deflated."""
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, chunks in parts:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with z.open(info, 'w', force_zip64=True) as f:
                for c in chunks:
                    f.write(c.encode('utf-8'))


def fixed(text):
    yield DECL + text


def run_paragraphs(runs, fonts):
    yield DECL + f'<w:document {W}><w:body>' + HEAD
    per = 20
    for first in range(0, runs, per):
        out = ['<w:p>']
        for i in range(first, min(first + per, runs)):
            font = fonts[i % len(fonts)]
            if fonts is LEAN_FONTS:
                out.append(f'<w:r><w:rPr><w:rFonts w:eastAsia="{font}"/><w:sz w:val="{18 + i % 9}"/></w:rPr>'
                           '<w:t>字</w:t></w:r>')
            else:
                out.append(f'<w:r><w:rPr><w:rFonts w:ascii="{font}" w:eastAsia="{font}"/>'
                           f'<w:sz w:val="{18 + i % 9}"/></w:rPr><w:t>字</w:t></w:r>')
        out.append('</w:p>')
        yield ''.join(out)
    yield TAIL + SECT + '</w:body></w:document>'


def padded(template, mib):
    before, after = template.split('{pad}')
    yield DECL + before
    block = ' ' * (1 << 20)
    for _ in range(mib):
        yield block
    yield after


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--runs', type=int, default=2_000_000)
    ap.add_argument('--part-mib', type=int, default=240)
    ap.add_argument('--parts', type=int, default=4)
    ap.add_argument('--lean', action='store_true', help='runs with one-letter fonts: the most a part holds')
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    def common():
        return [('[Content_Types].xml', fixed(CONTENT_TYPES)), ('_rels/.rels', fixed(ROOT_RELS)),
                ('word/_rels/document.xml.rels', fixed(DOC_RELS))]
    write(os.path.join(a.out, 'runs_fonts.docx'),
          common() + [('word/document.xml', run_paragraphs(a.runs, LEAN_FONTS if a.lean else FONTS)),
                      ('word/styles.xml', padded(STYLES, 0))])
    body = f'<w:document {W}><w:body>{HEAD}{{pad}}{TAIL}{SECT}</w:body></w:document>'
    templates = [('word/document.xml', body), ('word/styles.xml', STYLES), ('word/numbering.xml', NUMBERING),
                 ('word/footnotes.xml', FOOTNOTES)]
    write(os.path.join(a.out, 'whitespace_parts.docx'),
          common() + [(name, padded(t, a.part_mib if i < a.parts else 0)) for i, (name, t) in enumerate(templates)])


if __name__ == '__main__':
    main()
