#!/usr/bin/env python3
"""Writes the two bundled sample documents (a school template with requirement comments, and a short thesis
with typical formatting faults). Run from anywhere; the files land beside this script. Everything in them is
made up for the demo."""
import os
import zipfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
FIXED = (1980, 1, 1, 0, 0, 0)  # reproducible bytes

CT = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
      '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/>'
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
      '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
      '{extra}</Types>')
ROOT_RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
             '</Relationships>')
DOC_RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
            '{extra}</Relationships>')


def rpr(font=None, size=None, bold=False):
    parts = []
    if font:
        parts.append(f'<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="{font}"/>')
    if bold:
        parts.append('<w:b/>')
    if size:
        parts.append(f'<w:sz w:val="{size}"/><w:szCs w:val="{size}"/>')
    return f'<w:rPr>{"".join(parts)}</w:rPr>' if parts else ''


def para(text, style=None, jc=None, first_line_chars=None, font=None, size=None, bold=False,
         comment=None, before=None, after=None, line=None, hanging=None):
    ppr = []
    if style:
        ppr.append(f'<w:pStyle w:val="{style}"/>')
    if before is not None or after is not None or line is not None:
        attrs = ''
        if before is not None:
            attrs += f' w:before="{before}"'
        if after is not None:
            attrs += f' w:after="{after}"'
        if line is not None:
            attrs += f' w:line="{line}" w:lineRule="auto"'
        ppr.append(f'<w:spacing{attrs}/>')
    if first_line_chars is not None:
        ppr.append(f'<w:ind w:firstLineChars="{first_line_chars}"/>')
    if hanging is not None:
        ppr.append(f'<w:ind w:left="{hanging}" w:hanging="{hanging}"/>')
    if jc:
        ppr.append(f'<w:jc w:val="{jc}"/>')
    out = '<w:p>'
    if ppr:
        out += f'<w:pPr>{"".join(ppr)}</w:pPr>'
    if comment is not None:
        out += f'<w:commentRangeStart w:id="{comment}"/>'
    out += f'<w:r>{rpr(font, size, bold)}<w:t xml:space="preserve">{escape(text)}</w:t></w:r>'
    if comment is not None:
        out += (f'<w:commentRangeEnd w:id="{comment}"/><w:r><w:rPr><w:rStyle w:val="CommentReference"/></w:rPr>'
                f'<w:commentReference w:id="{comment}"/></w:r>')
    return out + '</w:p>'


def document(body, margins):
    top, bottom, left, right = margins
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<w:document xmlns:w="{W}" xmlns:r="{R}"><w:body>{"".join(body)}'
            f'<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="{top}" w:right="{right}" '
            f'w:bottom="{bottom}" w:left="{left}" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>'
            '</w:body></w:document>')


def heading_style(sid, name, level, font, size, jc=None, before=0, after=0):
    jc_xml = f'<w:jc w:val="{jc}"/>' if jc else ''
    return (f'<w:style w:type="paragraph" w:styleId="{sid}"><w:name w:val="{name}"/>'
            '<w:basedOn w:val="a"/><w:next w:val="a"/><w:qFormat/>'
            f'<w:pPr><w:keepNext/><w:spacing w:before="{before}" w:after="{after}"/>{jc_xml}'
            f'<w:outlineLvl w:val="{level - 1}"/></w:pPr>'
            f'{rpr(font, size, bold=True)}</w:style>')


def styles():
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<w:styles xmlns:w="{W}">'
            '<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体" '
            'w:hAnsi="Times New Roman"/><w:sz w:val="24"/></w:rPr></w:rPrDefault></w:docDefaults>'
            '<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:qFormat/>'
            '<w:pPr><w:spacing w:line="360" w:lineRule="auto"/><w:ind w:firstLineChars="200"/><w:jc w:val="both"/></w:pPr>'
            f'{rpr("宋体", 24)}</w:style>'
            + heading_style('1', 'heading 1', 1, '黑体', 32, 'center', 480, 360)
            + heading_style('2', 'heading 2', 2, '黑体', 28, None, 240, 120)
            + heading_style('3', 'heading 3', 3, '黑体', 24, None, 120, 120)
            + '<w:style w:type="character" w:styleId="CommentReference"><w:name w:val="annotation reference"/>'
              '<w:rPr><w:sz w:val="21"/></w:rPr></w:style>'
            + '</w:styles>')


def comments(items):
    out = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           f'<w:comments xmlns:w="{W}">')
    for cid, text in items:
        out += (f'<w:comment w:id="{cid}" w:author="教务处" w:date="2026-01-01T00:00:00Z" w:initials="JW">'
                f'<w:p><w:r><w:t xml:space="preserve">{escape(text)}</w:t></w:r></w:p></w:comment>')
    return out + '</w:comments>'


def write(path, members):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, FIXED)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode('utf-8'))


def template():
    notes = [
        (0, '一级标题：黑体三号，加粗，居中，段前24磅，段后18磅，大纲级别1级。'),
        (1, '二级标题：黑体四号，加粗，左对齐，段前12磅，段后6磅，大纲级别2级。'),
        (2, '三级标题：黑体小四号，加粗，段前6磅，段后6磅，大纲级别3级。'),
        (3, '正文：中文宋体小四号，英文Times New Roman，首行缩进2字符，1.5倍行距。'),
        (4, '摘要标题：黑体三号，居中。摘要正文宋体小四号。'),
        (5, '参考文献：宋体五号，悬挂缩进2字符，按GB/T 7714著录。'),
        (6, '页边距：上2.5cm，下2.5cm，左3cm，右2.5cm。'),
    ]
    body = [
        para('（学校名称）本科毕业论文模板', jc='center', font='黑体', size=36, bold=True),
        para('摘  要', style='1', comment=4),
        para('摘要正文示例。', first_line_chars=200),
        para('关键词：关键词一；关键词二', first_line_chars=0),
        para('第1章 绪论', style='1', comment=0),
        para('1.1 研究背景', style='2', comment=1),
        para('1.1.1 国内研究现状', style='3', comment=2),
        para('正文示例段落，宋体小四号，首行缩进两个字符。', first_line_chars=200, comment=3),
        para('参考文献', style='1'),
        para('[1] 作者. 题名[J]. 刊名, 2020, 1(2): 3-4.', hanging=420, font='宋体', size=21, comment=5),
        para('致谢', style='1', comment=6),
    ]
    write(os.path.join(HERE, '示例模板.docx'), [
        ('[Content_Types].xml', CT.format(extra='<Override PartName="/word/comments.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"/>')),
        ('_rels/.rels', ROOT_RELS),
        ('word/document.xml', document(body, (1418, 1418, 1701, 1418))),
        ('word/styles.xml', styles()),
        ('word/_rels/document.xml.rels', DOC_RELS.format(extra='<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="comments.xml"/>')),
        ('word/comments.xml', comments(notes)),
    ])


# A table drawn with every grid line (a three-line table is what schools ask for).
TABLE = ('<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/><w:tblBorders>'
         + ''.join(f'<w:{e} w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
                   for e in ('top', 'left', 'bottom', 'right', 'insideH', 'insideV'))
         + '</w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w="4000"/><w:gridCol w:w="4000"/></w:tblGrid>'
         + ''.join('<w:tr>' + ''.join(f'<w:tc><w:tcPr><w:tcW w:w="4000" w:type="dxa"/></w:tcPr>{para(c)}</w:tc>'
                                      for c in row) + '</w:tr>'
                   for row in (('类别', '数量'), ('建筑', '2000'), ('人物', '3000')))
         + '</w:tbl>')


def thesis():
    body = [
        para('基于深度学习的校园图像识别研究', jc='center', font='黑体', size=36, bold=True),
        para('作者：张三    指导教师：李四', jc='center'),
        para('摘要', jc='center', font='黑体', size=28, bold=True),
        para('本文研究了校园场景中的图像识别问题,提出了一种改进的卷积网络;实验表明,方法有效.', first_line_chars=200),
        para('关键词:图像识别;卷积网络;校园', first_line_chars=0),
        para('目录', jc='center', font='黑体', size=32),
        para('第1章 绪论......1'),
        para('1.1 研究背景......1'),
        para('参考文献......9'),
        para('第1章 绪论', style='1'),
        para('1.1 研究背景', font='宋体', size=28, bold=True),
        para('近年来,深度学习在图像识别领域取得了很大进展(见文献[1]).校园场景具有目标多样、光照变化大等特点.',
             font='宋体', size=21),
        para('1.2 研究内容', style='2'),
        para('本文的主要工作包括:数据集构建、模型设计与实验分析.', first_line_chars=200, font='宋体', size=24),
        para('1.2.1 数据集构建', style='3'),
        para('数据来自校园监控与手机拍摄,共计5000张图片.', first_line_chars=200),
        para('图1-1 数据集示例', jc='center', font='宋体', size=21),
        para('表1-1 数据集统计', jc='center', font='宋体', size=21),
        TABLE,
        para('第2章 方法', style='1'),
        para('2.1 网络结构', style='2'),
        para('网络由卷积层、池化层和全连接层组成;训练使用随机梯度下降.', first_line_chars=200),
        para('参考文献', style='1'),
        para('[1] 张三,李四.深度学习综述[J].计算机学报,2020,43(1):1-20.', font='宋体', size=24),
        para('[2] LeCun Y, Bengio Y, Hinton G. Deep learning[J]. Nature, 2015, 521(7553): 436-444.'),
        para('[4] 王五.校园视觉数据集构建方法[M].北京:科学出版社.'),
        para('致谢', style='1'),
        para('感谢导师的悉心指导.', first_line_chars=200),
    ]
    write(os.path.join(HERE, '示例论文.docx'), [
        ('[Content_Types].xml', CT.format(extra='')),
        ('_rels/.rels', ROOT_RELS),
        ('word/document.xml', document(body, (1440, 1440, 1800, 1800))),
        ('word/styles.xml', styles()),
        ('word/_rels/document.xml.rels', DOC_RELS.format(extra='')),
    ])


if __name__ == '__main__':
    template()
    thesis()
