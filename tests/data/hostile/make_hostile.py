#!/usr/bin/env python3
"""Writes the hostile documents: broken or malicious .docx packages that every tool must answer
with a clear error or a sound result, in bounded time and memory.

  make_hostile.py          the small files, into this folder (committed with this script)
  make_hostile.py --big D [NAME]  the large ones (zip bombs), or only NAME, into folder D, at
                                 test time
"""
import io
import os
import struct
import sys
import zipfile
import warnings
import zlib

W = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

CONTENT_TYPES = (DECL +
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
    '<Override PartName="/word/comments.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"/>'
    '</Types>')
ROOT_RELS = (DECL +
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
    '</Relationships>')
DOC_RELS = (DECL +
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
    '<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="comments.xml"/>'
    '</Relationships>')
SECT = ('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" '
        'w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>')


def para(text, style=None):
    ppr = f'<w:pPr><w:pStyle w:val="{style}"/></w:pPr>' if style else ''
    return f'<w:p>{ppr}<w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p>'


def document(body, prolog=''):
    return DECL + prolog + f'<w:document {W}><w:body>{body}{SECT}</w:body></w:document>'


THESIS_BODY = (para('第1章 绪论', 'Heading1') + para('正文，这是一段正文。') +
               para('参考文献', 'Heading1') + para('[1] 张三. 论文题名[J]. 期刊名, 2020, 1(2): 3-4.'))
STYLES = (DECL + f'<w:styles {W}>'
          '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/>'
          '<w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style></w:styles>')


def package(members, method=zipfile.ZIP_DEFLATED):
    """Bytes of a ZIP with the given (name, bytes-or-str) members in order."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', method) as z:
        for name, data in members:
            if isinstance(data, str):
                data = data.encode('utf-8')
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, data)
    return buf.getvalue()


def docx(document_xml, styles=STYLES, comments=None, extra=()):
    members = [('[Content_Types].xml', CONTENT_TYPES), ('_rels/.rels', ROOT_RELS),
               ('word/document.xml', document_xml), ('word/_rels/document.xml.rels', DOC_RELS)]
    if styles is not None:
        members.append(('word/styles.xml', styles))
    if comments is not None:
        members.append(('word/comments.xml', comments))
    members.extend(extra)
    return package(members)


def raw_package(entries, comment=b'', at=0):
    """Bytes of a ZIP written record by record, for what zipfile will not write. Each entry is a
    dict: name, data, optional method (8), external attributes `ext`, extra fields `cextra` and
    `lextra`, and `central` / `local` dicts that override crc, csize, usize, name or method in
    that record only. `at`: where in the file the bytes will start (the offsets count from the
    file's start)."""
    out, cd = b'', b''
    for e in entries:
        name = e['name'].encode() if isinstance(e['name'], str) else e['name']
        data = e['data'].encode() if isinstance(e['data'], str) else e['data']
        method = e.get('method', 8)
        if method == 8:
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            comp = c.compress(data) + c.flush()
        else:
            comp = data
        base = {'crc': zlib.crc32(data), 'csize': len(comp), 'usize': len(data), 'name': name, 'method': method}
        loc = dict(base, **e.get('local', {}))
        cen = dict(base, **e.get('central', {}))
        lextra, cextra = e.get('lextra', b''), e.get('cextra', b'')
        offset = at + len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, loc['method'], 0, 0x5821, loc['crc'],
                           loc['csize'], loc['usize'], len(loc['name']), len(lextra)) + loc['name'] + lextra + comp
        cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031e, 20, 0, cen['method'], 0, 0x5821, cen['crc'],
                          cen['csize'], cen['usize'], len(cen['name']), len(cextra), 0, 0, 0, e.get('ext', 0o100644 << 16),
                          offset) + cen['name'] + cextra
    n = len(entries)
    return out + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n, n, len(cd), at + len(out), len(comment)) + comment


def docx_entries(document_xml, content_types=CONTENT_TYPES, root_rels=ROOT_RELS, main='word/document.xml'):
    rels_name = main.rsplit('/', 1)[0] + '/_rels/' + main.rsplit('/', 1)[1] + '.rels'
    entries = [{'name': '[Content_Types].xml', 'data': content_types}, {'name': '_rels/.rels', 'data': root_rels},
               {'name': main, 'data': document_xml},
               {'name': rels_name, 'data': DOC_RELS.replace(DOC_RELS[DOC_RELS.index('<Relationship Id="rId4"'):DOC_RELS.index('</Relationships>')], '')},
               {'name': 'word/styles.xml', 'data': STYLES}]
    return [e for e in entries if e['data'] is not None]


def patch_central_sizes(data, member, comp=None, size=None):
    """Rewrites the sizes the central directory records for `member` (the local header keeps the
    truth)."""
    name = member.encode()
    pos = data.rfind(b'PK\x01\x02')
    out = bytearray(data)
    while pos >= 0:
        nlen = struct.unpack_from('<H', out, pos + 28)[0]
        if bytes(out[pos + 46:pos + 46 + nlen]) == name:
            if comp is not None:
                struct.pack_into('<I', out, pos + 20, comp)
            if size is not None:
                struct.pack_into('<I', out, pos + 24, size)
        pos = data.rfind(b'PK\x01\x02', 0, pos)
    return bytes(out)


def patch_central(data, member, offset, fmt, value, local=False):
    """Rewrites one field of `member`'s central record (and of its local header when `local`:
    the local field sits 34 bytes before the central one's place, see the ZIP layout)."""
    name = member.encode()
    out = bytearray(data)
    pos = data.rfind(b'PK\x01\x02')
    while pos >= 0:
        nlen = struct.unpack_from('<H', out, pos + 28)[0]
        if bytes(out[pos + 46:pos + 46 + nlen]) == name:
            struct.pack_into(fmt, out, pos + offset, value)
            if local:
                loc = struct.unpack_from('<I', out, pos + 42)[0]
                struct.pack_into(fmt, out, loc + offset - 2, value)
        pos = data.rfind(b'PK\x01\x02', 0, pos)
    return bytes(out)


def overlapping_entries(copies):
    """One local entry behind `copies` central records with different names: a reader that trusts
    the directory inflates the same data again and again."""
    base = docx(document(THESIS_BODY), extra=[('customXml/item.xml', '<a>' + 'x' * 20000 + '</a>')])
    cd = base.rfind(b'PK\x01\x02')
    while True:  # the record of customXml/item.xml
        nlen = struct.unpack_from('<H', base, cd + 28)[0]
        if base[cd + 46:cd + 46 + nlen] == b'customXml/item.xml':
            break
        cd = base.rfind(b'PK\x01\x02', 0, cd)
    record = base[cd:cd + 46 + nlen]
    eocd = base.rfind(b'PK\x05\x06')
    cd_off = struct.unpack_from('<I', base, eocd + 16)[0]
    cd_size = struct.unpack_from('<I', base, eocd + 12)[0]
    count = struct.unpack_from('<H', base, eocd + 10)[0]
    extra = b''
    for i in range(copies):
        nm = f'customXml/copy{i:05d}.xml'.encode()
        r = bytearray(record[:46]) + nm
        struct.pack_into('<H', r, 28, len(nm))
        extra += bytes(r)
    body = base[:cd_off + cd_size] + extra
    tail = bytearray(base[eocd:])
    struct.pack_into('<H', tail, 8, count + copies)
    struct.pack_into('<H', tail, 10, count + copies)
    struct.pack_into('<I', tail, 12, cd_size + len(extra))
    return body + bytes(tail)


def small_files():
    files = {}
    thesis = docx(document(THESIS_BODY))
    files['truncated.docx'] = thesis[:len(thesis) // 2]
    files['truncated_tail.docx'] = thesis[:-10]

    lol = ('<!DOCTYPE w:document [<!ENTITY a "lollollollol">' +
           ''.join(f'<!ENTITY {chr(98 + i)} "{("&" + chr(97 + i) + ";") * 10}">' for i in range(9)) + ']>')
    files['entity_nested.docx'] = docx(
        DECL + lol + f'<w:document {W}><w:body>{para("&j;")}{SECT}</w:body></w:document>')
    quad = '<!DOCTYPE w:document [<!ENTITY x "' + 'x' * 50000 + '">]>'
    files['entity_quadratic.docx'] = docx(
        DECL + quad + f'<w:document {W}><w:body>{para("&x;" * 20000)}{SECT}</w:body></w:document>')
    files['entity_external.docx'] = docx(
        DECL + '<!DOCTYPE w:document [<!ENTITY e SYSTEM "file:///etc/passwd">]>' +
        f'<w:document {W}><w:body>{para("&e;")}{SECT}</w:body></w:document>')

    # The central directory claims sizes the data do not have.
    files['lying_sizes_small.docx'] = patch_central_sizes(thesis, 'word/document.xml', size=10)
    files['lying_sizes_huge.docx'] = patch_central_sizes(thesis, 'word/document.xml', size=0xFFFFFFF0)
    files['lying_comp_size.docx'] = patch_central_sizes(thesis, 'word/document.xml', comp=0x7FFFFFFF)

    files['duplicate_members.docx'] = package([
        ('[Content_Types].xml', CONTENT_TYPES), ('_rels/.rels', ROOT_RELS),
        ('word/document.xml', document(para('第一份正文'))),
        ('word/document.xml', document(THESIS_BODY)),
        ('word/styles.xml', STYLES), ('word/styles.xml', STYLES.replace('Heading1', 'Heading2'))])

    bad = document(para('正文XX')).encode('utf-8').replace(b'XX', b'\xff\xfe\xc3\x28\xed\xa0\x80')
    files['invalid_utf8.docx'] = docx(bad)

    depth = 10000
    files['deep_nesting.docx'] = docx(document('<w:sdt><w:sdtContent>' * (depth // 2) + para('深处') +
                                               '</w:sdtContent></w:sdt>' * (depth // 2)))
    cell = '<w:tbl><w:tr><w:tc>'
    files['deep_tables.docx'] = docx(document(cell * (depth // 3) + para('表中') +
                                              '</w:tc></w:tr></w:tbl>' * (depth // 3)))
    files['deep_runs.docx'] = docx(document('<w:p>' + '<w:hyperlink>' * depth + '<w:r><w:t>链接</w:t></w:r>' +
                                            '</w:hyperlink>' * depth + '</w:p>'))

    big_attr = 'x' * (50 << 20)
    files['huge_attribute.docx'] = docx(document(
        f'<w:p><w:pPr><w:pStyle w:val="{big_attr}"/></w:pPr><w:r><w:rPr>'
        f'<w:rFonts w:eastAsia="{big_attr[:1 << 20]}"/></w:rPr><w:t>正文</w:t></w:r></w:p>' + THESIS_BODY))
    files['huge_paragraph.docx'] = docx(document(para('正文，' * ((5 << 20) // 9)) + THESIS_BODY))
    files['huge_reference.docx'] = docx(document(
        para('参考文献', 'Heading1') + para('[1] ' + '作者, ' * 400000 + '题名[J]. 刊, 2020.')))

    comments = (DECL + f'<w:comments {W}>' + ''.join(
        f'<w:comment w:id="{cid}" w:author="学校" w:initials="X">{para("一级标题：黑体 三号")}</w:comment>'
        for cid in ['abc', '', '-1', '1e5', '99999999999999999999999', '０１', ' 3 ', '0x10']) + '</w:comments>')
    refs = ''.join(f'<w:p><w:commentRangeStart w:id="{cid}"/><w:r><w:t>标题{i}</w:t></w:r>'
                   f'<w:commentRangeEnd w:id="{cid}"/><w:r><w:commentReference w:id="{cid}"/></w:r></w:p>'
                   for i, cid in enumerate(['abc', '-1', '99999999999999999999999']))
    files['comment_ids_not_numbers.docx'] = docx(document(refs + THESIS_BODY), comments=comments)

    cycle = (DECL + f'<w:styles {W}>' +
             ''.join(f'<w:style w:type="paragraph" w:styleId="{sid}"><w:name w:val="{name}"/>'
                     f'<w:basedOn w:val="{base}"/><w:rPr><w:sz w:val="24"/></w:rPr></w:style>'
                     for sid, name, base in [('Heading1', 'heading 1', 'Heading2'),
                                             ('Heading2', 'heading 2', 'Heading1'),
                                             ('Self', 'Self', 'Self'), ('a', 'Normal', 'b'),
                                             ('b', 'Body', 'c'), ('c', 'Body2', 'a')]) + '</w:styles>')
    files['styles_basedon_cycle.docx'] = docx(document(
        para('第1章 绪论', 'Heading1') + para('1.1 背景', 'Heading2') + para('正文', 'Self') + para('正文二', 'a') +
        THESIS_BODY), styles=cycle)

    # --- second round: the package as Word reads it -------------------------------------------
    # Comments in a part of another name, found only through the document's relationship.
    elsewhere_rels = DOC_RELS.replace('Target="comments.xml"', 'Target="notes/remarks.xml"')
    elsewhere_ct = CONTENT_TYPES.replace('/word/comments.xml', '/word/notes/remarks.xml')
    remarks = (DECL + f'<w:comments {W}><w:comment w:id="0" w:author="学校" w:initials="X">'
               f'{para("一级标题：黑体 三号 居中")}</w:comment></w:comments>')
    marked = ('<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:commentRangeStart w:id="0"/>'
              '<w:r><w:t>第1章 绪论</w:t></w:r><w:commentRangeEnd w:id="0"/>'
              '<w:r><w:commentReference w:id="0"/></w:r></w:p>')
    files['comments_elsewhere.docx'] = package([
        ('[Content_Types].xml', elsewhere_ct), ('_rels/.rels', ROOT_RELS),
        ('word/document.xml', document(marked + para('正文，这是一段正文。') + para('参考文献', 'Heading1') +
                                       para('[1] 张三.论文题名[J].期刊名,2020,1(2):3-4.'))),
        ('word/_rels/document.xml.rels', elsewhere_rels), ('word/styles.xml', STYLES),
        ('word/notes/remarks.xml', remarks)])
    files['duplicate_names_case.docx'] = package([
        ('[Content_Types].xml', CONTENT_TYPES), ('_rels/.rels', ROOT_RELS),
        ('word/document.xml', document(THESIS_BODY)), ('word/_rels/document.xml.rels', DOC_RELS),
        ('word/styles.xml', STYLES), ('word/Styles.xml', STYLES.replace('Heading1', 'Heading2'))])
    files['overlapping_entries.docx'] = overlapping_entries(3000)
    picture = ('word/media/image1.bin', b'\x89PNG\r\n\x1a\n' + bytes(range(256)) * 40)
    with_picture = docx(document(THESIS_BODY), extra=[picture])
    files['bad_crc.docx'] = patch_central(with_picture, 'word/media/image1.bin', 16, '<I', 0x12345678, local=True)
    files['bad_method.docx'] = patch_central(with_picture, 'word/media/image1.bin', 10, '<H', 12, local=True)
    files['encrypted_member.docx'] = patch_central(with_picture, 'word/document.xml', 8, '<H', 0x0001, local=True)
    files['lying_content_types.docx'] = package([
        ('[Content_Types].xml', CONTENT_TYPES.replace(
            'wordprocessingml.document.main+xml', 'wordprocessingml.comments+xml')),
        ('_rels/.rels', ROOT_RELS), ('word/document.xml', document(THESIS_BODY)),
        ('word/_rels/document.xml.rels', DOC_RELS), ('word/styles.xml', STYLES)])
    files['lying_comments_type.docx'] = package([
        ('[Content_Types].xml', CONTENT_TYPES.replace('wordprocessingml.comments+xml', 'wordprocessingml.styles+xml')),
        ('_rels/.rels', ROOT_RELS), ('word/document.xml', document(THESIS_BODY)),
        ('word/_rels/document.xml.rels', DOC_RELS), ('word/styles.xml', STYLES), ('word/comments.xml', remarks)])
    files['duplicate_attribute.docx'] = docx(document(
        '<w:p><w:pPr><w:pStyle w:val="Heading1" w:val="Heading2"/></w:pPr><w:r><w:t>第1章 绪论</w:t></w:r></w:p>' +
        THESIS_BODY))
    files['root_not_document.docx'] = docx(DECL + f'<w:styles {W}><w:body>{THESIS_BODY}</w:body></w:styles>')
    files['root_foreign_namespace.docx'] = docx(
        DECL + f'<w:document xmlns:w="urn:not-word"><w:body>{THESIS_BODY}</w:body></w:document>')
    max_ids = (DECL + f'<w:comments {W}>' + ''.join(
        f'<w:comment w:id="{cid}" w:author="学校" w:initials="X">{para("一级标题：黑体 三号")}</w:comment>'
        for cid in ['9223372036854775807', '2147483647']) + '</w:comments>')
    files['comment_id_max.docx'] = docx(document(
        '<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:commentRangeStart w:id="9223372036854775807"/>'
        '<w:r><w:t>绪论</w:t></w:r><w:commentRangeEnd w:id="9223372036854775807"/>'
        '<w:r><w:commentReference w:id="9223372036854775807"/></w:r></w:p>' + THESIS_BODY), comments=max_ids)

    # --- third round: the package as Word, LibreOffice and Python's zipfile read it --------------
    long_body = ''.join(para(f'正文第{i}段，这是论文的一段正文。') for i in range(40)) + THESIS_BODY
    shadow_doc = document(para('影子') + para('影子') + para('影子'))
    # A Unicode path field (with the raw name's checksum) that names the main part: others read the
    # raw name zz/x.xml and the real document after it.
    shadow_field = struct.pack('<HHB', 0x7075, 5 + len(b'word/document.xml'), 1) + \
        struct.pack('<I', zlib.crc32(b'zz/x.xml')) + b'word/document.xml'
    files['unicode_path_shadow.docx'] = raw_package(
        [{'name': 'zz/x.xml', 'data': shadow_doc, 'cextra': shadow_field, 'lextra': shadow_field}] +
        docx_entries(document(long_body)))
    files['concatenated.docx'] = raw_package(docx_entries(shadow_doc)) + raw_package(docx_entries(document(long_body)))
    wrap = struct.pack('<HHQ', 1, 8, (1 << 64) - 256)
    files['zip64_size_wraps.docx'] = raw_package(
        docx_entries(document(THESIS_BODY))[:4] +
        [{'name': 'word/styles.xml', 'data': STYLES, 'central': {'csize': 0xFFFFFFFF}, 'cextra': wrap,
          'local': {'csize': 0xFFFFFFFF, 'usize': 0xFFFFFFFF},
          'lextra': struct.pack('<HHQQ', 1, 16, len(STYLES.encode()), (1 << 64) - 256)}])
    files['size_lies_one_byte.docx'] = raw_package(
        [dict(e, central={'usize': len(e['data'].encode()) + 1}, local={'usize': len(e['data'].encode()) + 1})
         for e in docx_entries(document(long_body))])
    files['zip64_field_damaged.docx'] = raw_package(
        docx_entries(document(THESIS_BODY))[:4] +
        [{'name': 'word/styles.xml', 'data': STYLES, 'central': {'usize': 0xFFFFFFFF}}])
    files['local_name_differs.docx'] = raw_package(
        [dict(e, local={'name': b'word/other.xml'}) if e['name'] == 'word/document.xml' else e
         for e in docx_entries(document(THESIS_BODY))])
    files['main_part_elsewhere.docx'] = raw_package(docx_entries(
        document(long_body), content_types=CONTENT_TYPES.replace('/word/document.xml', '/word/main.xml'),
        root_rels=ROOT_RELS.replace('Target="word/document.xml"', 'Target="word/main.xml"'), main='word/main.xml'))
    files['no_content_types.docx'] = raw_package(docx_entries(document(long_body), content_types=None))
    files['gbk_comment.docx'] = raw_package(docx_entries(document(long_body)), comment='论文评阅'.encode('gbk'))
    files['symlink_member.docx'] = raw_package(
        docx_entries(document(long_body)) + [{'name': 'customXml/link', 'data': '/etc/passwd', 'ext': 0o120777 << 16}])

    # --- fourth round ------------------------------------------------------------------------------
    # The archive comment of the real end record holds a whole second archive, end record last: a
    # reader that takes the last end record reads the shadow.
    real = raw_package(docx_entries(document(long_body)))
    shadow = raw_package(docx_entries(shadow_doc), at=len(real))
    files['end_record_in_comment.docx'] = real[:-2] + struct.pack('<H', len(shadow)) + shadow
    # The main part in another case than its relationship names it, its relationships part not; a
    # reference to rewrite, so that the reformatter writes comments and their relationship.
    case_body = long_body.replace('[1] 张三. 论文题名[J]. 期刊名, 2020, 1(2): 3-4.', '[1] 张三.论文题名[J].期刊名,2020,1(2):3-4.')
    files['main_part_case.docx'] = raw_package(
        [dict(e, name='word/Document.xml') if e['name'] == 'word/document.xml' else e
         for e in docx_entries(document(case_body))])

    # --- second round: cost in every dimension -----------------------------------------------
    deep = 100000
    files['deep_tables_100k.docx'] = docx(document('<w:tbl><w:tr><w:tc>' * deep + para('表中') +
                                                   '</w:tc></w:tr></w:tbl>' * deep))
    digits = '1.' * (1 << 20) + '1'
    files['digit_point_paragraphs.docx'] = docx(document(
        ''.join(para(digits, 'Heading1' if i % 2 else None) for i in range(4)) + THESIS_BODY))
    runs = '<w:r><w:t>字</w:t></w:r>' * 2000000
    files['many_runs.docx'] = docx(document(
        '<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr>' + runs + '</w:p>' + THESIS_BODY))
    return files


MC = 'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'


def chains_beside_lists(styles, instances):
    """Two chains of styles each based on the next, and a numbering part of `instances` instances of
    one list, a paragraph set in a chain's head in every 50th."""
    st = (DECL + f'<w:styles {W}>' + ''.join(
        f'<w:style w:type="paragraph" w:styleId="{c}{i}"><w:basedOn w:val="{c}{i + 1}"/><w:pPr/><w:rPr/></w:style>'
        for c in 'ab' for i in range(styles // 2)) + '</w:styles>')
    numbering = (DECL + f'<w:numbering {W}><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0">'
                 '<w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum>' +
                 ''.join(f'<w:num w:numId="{i + 1}"><w:abstractNumId w:val="0"/></w:num>' for i in range(instances)) +
                 '</w:numbering>')
    body = ''.join(f'<w:p><w:pPr><w:pStyle w:val="{"ab"[i % 2]}0"/><w:numPr><w:ilvl w:val="0"/>'
                   f'<w:numId w:val="{i + 1}"/></w:numPr></w:pPr><w:r><w:t>条目{i}</w:t></w:r></w:p>'
                   for i in range(0, instances, 50))
    return document(THESIS_BODY + body), st, [('word/numbering.xml', numbering)]


FIELD = ('<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>'
         '<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>')
COSTLY = {
    'empty_runs_over_cost.docx': lambda: document(THESIS_BODY + ('<w:p>' + '<w:r/>' * 60 + '</w:p>') * 100000),
    'sections_over_cost.docx': lambda: document(THESIS_BODY + ''.join(
        f'<w:p><w:pPr>{SECT}</w:pPr><w:r><w:t>第{i}节</w:t></w:r></w:p>' for i in range(100000))),
    'alternate_over_cost.docx': lambda: document(THESIS_BODY + ''.join(
        f'<mc:AlternateContent {MC}><mc:Choice Requires="wps"><w:p><w:r><w:t>第{i}段</w:t></w:r></w:p></mc:Choice>'
        f'<mc:Fallback><w:p><w:r><w:t>第{i}段</w:t></w:r></w:p></mc:Fallback></mc:AlternateContent>' for i in range(100000))),
    'fields_over_cost.docx': lambda: document(THESIS_BODY + ''.join(
        f'<w:p><w:r><w:t>第{i}段</w:t></w:r>' + FIELD * 8 + '</w:p>' for i in range(45000))),
    'chains_lists_over_cost.docx': lambda: chains_beside_lists(9990, 50000),
    'elements_over_cost.docx': lambda: document(para('正文') + '<w:p>' + '<a/>' * 7_950_000 + '</w:p>' + THESIS_BODY),
    'style_elements_over_cost.docx': lambda: (document(THESIS_BODY),
                                              STYLES.replace('</w:styles>', '<a/>' * 7_950_000 + '</w:styles>'), []),
}


def big_files(only=None):
    files = {}
    # Inflates past the 256 MiB member cap: once with honest sizes, once with a central directory
    # that claims a small member, so only the cap while inflating can stop it.
    size = (256 << 20) + (1 << 20)
    bomb = DECL + f'<w:document {W}><w:body><w:p><w:r><w:t>' + ' ' * size + '</w:t></w:r></w:p></w:body></w:document>'
    if only in (None, 'zip_bomb.docx', 'zip_bomb_lying.docx'):
        honest = docx(bomb)
        files['zip_bomb.docx'] = honest
        files['zip_bomb_lying.docx'] = patch_central_sizes(honest, 'word/document.xml', size=4096)
    # Many members under the member cap whose sum passes the reader's total.
    if only in (None, 'zip_bomb_total.docx'):
        part = ' ' * (200 << 20)
        files['zip_bomb_total.docx'] = docx(document(para('正文')),
                                            extra=[(f'customXml/item{i}.xml', part) for i in range(6)])
    # White space with true sizes: one part just past the cap on a part the tools hold in memory
    # (96 MiB, src/base/zip.hpp), and three parts under it that every tool reads when it opens a
    # package, whose sum passes the cap on all one reader holds (128 MiB).
    if only in (None, 'part_over_cap.docx'):
        files['part_over_cap.docx'] = docx(document(para('正文') + ' ' * (96 << 20) + THESIS_BODY))
    # Under the caps, past what a main part may hold: text (white space counts, 32 MiB), and tags
    # and attributes (8 million; a tree costs its nodes, not its bytes).
    if only in (None, 'text_over_cap.docx'):
        files['text_over_cap.docx'] = docx(document(para('正文') + ' ' * (32 << 20) + THESIS_BODY))
    # Shapes under every cap on bytes and tags that cost past every tool's bound, each by one kind
    # of thing, each refused for what it holds: empty runs, sections, paragraphs written twice as
    # alternate content, fields (45 000 paragraphs of 8: 50 000 pass the cap on tags), styles in long
    # chains beside many lists, empty elements.
    for name, make in COSTLY.items():
        if only in (None, name):
            made = make()
            files[name] = docx(made[0], styles=made[1], extra=made[2]) if isinstance(made, tuple) else docx(made)
    if only in (None, 'markup_over_cap.docx'):
        files['markup_over_cap.docx'] = docx(document(para('正文') + '<w:p>' + '<a/>' * 8_000_000 + '</w:p>' + THESIS_BODY))
    if only in (None, 'styles_over_cap.docx'):
        chain_doc, chain_styles = style_chain(20001)
        files['styles_over_cap.docx'] = docx(chain_doc, styles=chain_styles)
    if only in (None, 'parts_over_total.docx'):
        pad = ' ' * (43 << 20)
        files['parts_over_total.docx'] = package([
            ('[Content_Types].xml', CONTENT_TYPES.replace('</Types>', pad + '</Types>')),
            ('_rels/.rels', ROOT_RELS.replace('</Relationships>', pad + '</Relationships>')),
            ('word/document.xml', document(para('正文') + pad + THESIS_BODY)),
            ('word/_rels/document.xml.rels', DOC_RELS), ('word/styles.xml', STYLES)])
    # A numbering part that every tool reads, once under both caps (25 MiB of 28 in all: a reader
    # that counted each read of it twice would call it a bomb), once over the cap on one part.
    for name, mib in (('numbering_under_caps.docx', 25), ('numbering_over_cap.docx', 97)):
        if only in (None, name):
            numbering = (DECL + f'<w:numbering {W}>' + ' ' * (mib << 20) +
                         '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/>'
                         '<w:lvlText w:val="%1."/></w:lvl></w:abstractNum>'
                         '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>')
            files[name] = docx(document(THESIS_BODY), extra=[('word/numbering.xml', numbering)])
    # Nesting and heading counts at n, 2n and 4n, so that a run shows how the cost grows.
    for name in GROWTH_NAMES:
        if only in (None, name):
            files[name] = growth_file(name)
    if only is not None and only not in files and growth_file(only) is not None:
        files[only] = growth_file(only)
    return {k: v for k, v in files.items() if only in (None, k)}


def nested(n, open_tag, close_tag, text):
    """n levels, a paragraph at each."""
    return document((open_tag + para(text)) * n + close_tag * n)


def many_declarations(n):
    """n namespace declarations on one paragraph, each of its own namespace."""
    decls = ''.join(f' xmlns:n{i}="urn:x-dorvane:{i}"' for i in range(n))
    return document(f'<w:p{decls}><w:r><w:t>声明</w:t></w:r></w:p>' + THESIS_BODY)


def headings(n):
    """n level-1 headings of 440 bytes each: 75 000 of them fill a main part to its cap (32 MiB)."""
    return document(''.join(
        '<w:p><w:pPr><w:pStyle w:val="Heading1"/><w:spacing w:before="240" w:after="240" w:line="360" '
        'w:lineRule="auto"/><w:jc w:val="center"/><w:outlineLvl w:val="0"/></w:pPr>'
        f'<w:bookmarkStart w:id="{i}" w:name="_Toc{i:08d}"/><w:r><w:rPr><w:rFonts w:ascii="Times New Roman" '
        f'w:eastAsia="黑体"/><w:b/><w:sz w:val="32"/></w:rPr><w:t xml:space="preserve">第{i + 1:05d}章 标题</w:t></w:r>'
        f'<w:bookmarkEnd w:id="{i}"/></w:p>'
        for i in range(n)))


def style_chain(n):
    """n paragraph styles, each based on the next: 20 000 are as many as a styles part may hold. The
    body's paragraphs are set in the first, so each reads the longest chain."""
    styles = (DECL + f'<w:styles {W}>' + ''.join(
        f'<w:style w:type="paragraph" w:styleId="s{i}"><w:basedOn w:val="s{i + 1}"/><w:pPr/><w:rPr/></w:style>'
        for i in range(n)) + '</w:styles>')
    return document(THESIS_BODY.replace('<w:p>', '<w:p><w:pPr><w:pStyle w:val="s0"/></w:pPr>')), styles


GROWTH_MAKERS = {
    'nested_tables': lambda n: nested(n, '<w:tbl><w:tr><w:tc>', '</w:tc></w:tr></w:tbl>', '表中'),
    'nested_controls': lambda n: nested(n, '<w:sdt><w:sdtContent>', '</w:sdtContent></w:sdt>', '控件中'),
    'many_headings': headings,
    'many_declarations': many_declarations,
    'style_chain': style_chain,
}
GROWTH_NAMES = [f'{kind}_{n * k}.docx' for kind, n in
                (('nested_tables', 5000), ('nested_controls', 5000), ('many_headings', 2000),
                 ('many_declarations', 12500)) for k in (1, 2, 4)]


def growth_file(name):
    """The document a name such as nested_tables_5000.docx or many_headings_75000.docx names, or None."""
    kind, _, rest = name.rpartition('_')
    if kind not in GROWTH_MAKERS or not rest.endswith('.docx') or not rest[:-5].isdigit():
        return None
    made = GROWTH_MAKERS[kind](int(rest[:-5]))
    return docx(*made) if isinstance(made, tuple) else docx(made)


def main():
    warnings.simplefilter('ignore')  # duplicate member names are the point
    if len(sys.argv) in (3, 4) and sys.argv[1] == '--big':
        out, files = sys.argv[2], big_files(sys.argv[3] if len(sys.argv) == 4 else None)
    elif len(sys.argv) == 1:
        out, files = os.path.dirname(os.path.abspath(__file__)), small_files()
    else:
        sys.exit('用法: make_hostile.py [--big 目录]')
    os.makedirs(out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
