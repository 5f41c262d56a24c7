#include "core/docxutils/package.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/on_off.hpp"
#include "core/docxutils/parts.hpp"
#include "core/docxutils/toc.hpp"
#include "core/docxutils/on_off.hpp"

namespace dorvane::docxutils {

bool holds_drawing(pugi::xml_node run) {
  bool found = false;
  xml::scan_elements(run, [&](pugi::xml_node n) {
    const char* nm = n.name();
    if (std::strcmp(nm, "w:drawing") == 0 || std::strcmp(nm, "w:pict") == 0) {
      found = true;
      return xml::Visit::stop;
    }
    return xml::Visit::descend;
  });
  return found;
}

namespace {

std::string path_text(const fs::path& p) { return files::shown(p); }

std::string docx_error(const fs::path& path, std::string_view reason) {
  return "无法读取 Word 文档 " + path_text(path) + "：" + std::string(reason);
}

// Tells "not a ZIP at all" (an owner lock file, a renamed .doc) from a damaged archive.
enum class Head { unreadable, zip, other };
Head file_head(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Head::unreadable;
  char buf[2] = {0, 0};
  in.read(buf, 2);
  if (in.gcount() == 2 && buf[0] == 'P' && buf[1] == 'K') return Head::zip;
  return Head::other;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

Json RunProps::to_json() const {
  Json j = Json::object();
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  if (has_fonts) {
    j["ascii"] = opt(ascii);
    j["eastAsia"] = opt(eastAsia);
    j["hAnsi"] = opt(hAnsi);
  }
  if (sz.present) j["sz"] = opt(sz.value);
  if (bold) j["bold"] = *bold;
  return j;
}

bool ParaProps::empty() const {
  return !hangingChars && !leftChars && !hanging && !left && !firstLineChars.present &&
         !firstLine.present && !line.present && !before.present && !after.present &&
         !lineRule.present && !jc.present;
}

Json ParaProps::to_json() const {
  Json j = Json::object();
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  if (hangingChars) j["hangingChars"] = *hangingChars;
  if (leftChars) j["leftChars"] = *leftChars;
  if (hanging) j["hanging"] = *hanging;
  if (left) j["left"] = *left;
  if (firstLineChars.present) j["firstLineChars"] = opt(firstLineChars.value);
  if (firstLine.present) j["firstLine"] = opt(firstLine.value);
  if (line.present) j["line"] = opt(line.value);
  if (before.present) j["before"] = opt(before.value);
  if (after.present) j["after"] = opt(after.value);
  if (lineRule.present) j["lineRule"] = opt(lineRule.value);
  if (jc.present) j["jc"] = opt(jc.value);
  return j;
}

void StylesMap::put(const std::optional<std::string>& sid, StyleRecord rec) {
  if (!sid) {
    without_id_ = std::move(rec);
    return;
  }
  auto it = index_.find(*sid);
  if (it != index_.end()) {
    entries_[it->second].second = std::move(rec);
    return;
  }
  index_.emplace(*sid, entries_.size());
  entries_.emplace_back(*sid, std::move(rec));
}

const StyleRecord* StylesMap::get(std::string_view sid) const {
  auto it = index_.find(sid);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// ---------------------------------------------------------------------------------------------
// Opening

namespace {

constexpr std::string_view kMainPart = "word/document.xml";

// The member of that name regardless of ASCII case (part names are compared so), as stored, or
// nullopt.
std::optional<std::string> member_like(const zip::Reader& z, const std::string& name) {
  if (!z.has(name)) return std::nullopt;
  return z.member_name(name);
}

// A package in the strict conformance class names every element, attribute and relationship in
// other namespaces and writes some values in other forms; what the tools write (comments, styles,
// relationships) is transitional markup, which a strict package does not take. It is refused
// rather than read as a document without paragraphs.
constexpr std::string_view kStrictW = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view kStrictMainRel = "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
constexpr std::string_view kStrictReason =
    "它是「Strict Open XML 文档」格式，本程序只能处理常规的 .docx：请用 Word 打开它，"
    "「另存为 → Word 文档(.docx)」后再处理";

// Word finds the main document through the package relationship, not by its usual name: a main
// part stored elsewhere in word/ answers to word/document.xml (and its relationships to theirs),
// so that every tool reads and writes the part Word shows. One outside word/ is refused: the
// other parts are looked for in word/.
void find_main_part(zip::Reader& z) {
  std::optional<std::string> rels_name = member_like(z, "_rels/.rels");
  if (!rels_name) return;
  std::optional<xml::Document> rels = read_part(z, *rels_name);
  if (!rels) return;
  for (pugi::xml_node r : xml::children(rels->root(), "Relationship")) {
    const std::string_view type = r.attribute("Type").value();
    if (type == kStrictMainRel) throw Error(docx_error(z.path(), kStrictReason));
    if (type != "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument") continue;
    std::optional<std::string> target = resolve_target("", r.attribute("Target").value());
    if (!target) return;
    std::optional<std::string> main = member_like(z, *target);
    // One that differs only in case is the usual one: lookups ignore case.
    if (!main || member_like(z, std::string(kMainPart)) == main) return;
    const size_t slash = main->rfind('/');
    if (main->compare(0, 5, "word/") != 0 || slash != 4)
      throw Error(docx_error(z.path(), "主文档部件位于 " + text::to_valid_utf8(*main) +
                                           "，本程序只能处理 word/ 文件夹中的主文档"));
    z.alias(std::string(kMainPart), *main);
    z.alias("word/_rels/document.xml.rels", "word/_rels/" + main->substr(slash + 1) + ".rels");
    return;
  }
}

}  // namespace

zip::Reader open_docx(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw Error("文件不存在：" + path_text(path));
  if (fs::is_directory(path, ec)) throw Error(docx_error(path, "这是一个文件夹，不是 Word 文档"));
  files::require_regular_file(path);  // the probes below would block on a FIFO
  std::optional<zip::Reader> z;
  try {
    z.emplace(path);
  } catch (const Error&) {
    // The ZIP layer's own message names the file; a file that is no ZIP at all gets a plainer one.
    if (file_head(path) == Head::other) throw Error(docx_error(path, "不是有效的 .docx 文件（不是 ZIP 压缩包）"));
    throw;
  }
  // Word and LibreOffice refuse a package without its content types, and a copy of one would be
  // refused here again.
  if (!member_like(*z, "[Content_Types].xml"))
    throw Error(docx_error(path, "缺少 [Content_Types].xml（部件类型清单），不是有效的 Word 文档"));
  find_main_part(*z);
  return std::move(*z);
}

std::optional<xml::Document> read_part(const zip::Reader& z, std::string_view name) {
  return read_part(z, name, nullptr);
}

std::optional<xml::Document> read_part(const zip::Reader& z, std::string_view name, const char* count_qname) {
  // Read errors of the ZIP layer (damaged data, a member over the size limit) name the file and
  // the member already.
  std::optional<std::string> bytes = z.read_if_exists(name);
  if (!bytes) return std::nullopt;
  try {
    return xml::parse_owning(std::move(*bytes), name, count_qname);
  } catch (const Error& e) {
    throw Error(docx_error(z.path(), e.what()));
  }
}

// What one of each thing costs the dearest command line (headings-fix with both reports, or
// --no-modify), in billionths of the bound every tool is held to: 10 s of CPU and 1 GiB at the peak,
// whichever it comes nearer to. From bench/growth.py kinds, Release build; each weight is on top of
// the weights of the elements it is made of, and a tenth above what was measured, for a busy machine.
const uint64_t COST_BOUND = 1'000'000'000;

namespace cost {
constexpr uint64_t BOUND = COST_BOUND;
// A node of the main part's tree: 142 bytes with its copy (--no-modify); of the styles or numbering
// part, 151 (the fix writes styles into it and reads it again).
constexpr uint64_t ELEMENT = 146;
constexpr uint64_t PART_ELEMENT = 155;
// An empty run (210-450 bytes, 1.3-2.8 us with its element) and a piece of text, which the fixer
// reads, rewrites and records with its run: body prose at four runs a paragraph costs 12 KB a
// paragraph where one run costs 8.
constexpr uint64_t RUN = 285;
constexpr uint64_t TEXT = 830;
// A paragraph of body prose with one run comes to 8 000 (80 us, 7.9 KB): it is given its look and a
// comment. One in a table's cells (3.5 KB) or in a text box is read and written, seldom changed.
constexpr uint64_t PARAGRAPH = 6'210;
constexpr uint64_t CELL = 1'700;
constexpr uint64_t TEXT_BOX = 1'500;
// A section: 84 us each at 20 000 with both reports, 200-245 us at 50 000-100 000 (it grows faster).
constexpr uint64_t SECTION = 16'500;
constexpr uint64_t FIELD = 1'000;
// A style with its chain, about 5 KB; a list instance, 1 KB.
constexpr uint64_t STYLE = 4'100;
constexpr uint64_t NUMBERING = 750;
// A paragraph's list look is read along its style's chain once per list it names: 1.4 us a style
// (9 990 styles in two chains took 7 ms a numbered paragraph). Counted as the lesser of the list
// instances and the paragraphs that name one, times the styles.
constexpr uint64_t NUMBERED_STYLE = 140;
// Past this many runs a paragraph, their formatting is the shape's own trait, not the paragraphs'.
constexpr double SCATTERED_RUNS = 20;
}  // namespace cost

// Some rules work a character at a time: 32 MiB of digits and points in one paragraph take the
// fixer 6 s and 0.8 GB, as when a part could be no larger; a thesis has a few megabytes.
const size_t MAX_TEXT_BYTES = size_t(32) << 20;
const size_t MAX_NUMBERING_INSTANCES = 50000;
// A template has a few hundred; each costs every tool about 30 us and 3 KB (a chain of 880 000, each
// based on the next, took the fixer 26 s and 2.4 GB), beside what the paragraphs cost.
const size_t MAX_STYLES = 20000;

void refuse_over_count(const fs::path& path, size_t n, size_t limit, std::string_view part, std::string_view what,
                       std::string_view advice) {
  if (n > limit)
    throw Error(docx_error(path, std::string(part) + " 有 " + std::to_string(n) + " 个" + std::string(what) +
                                     "，超过本程序可处理的上限 " + std::to_string(limit) +
                                     " 个，处理它会耗尽内存与时间，因此不予处理。" + std::string(advice)));
}

uint64_t document_cost(const DocumentCounts& d) {
  const xml::Counted& c = d.main;
  return c.elements * cost::ELEMENT + d.part_elements * cost::PART_ELEMENT + c.paragraphs * cost::PARAGRAPH +
         c.in_cells * cost::CELL + c.in_text_boxes * cost::TEXT_BOX + c.runs * cost::RUN + c.texts * cost::TEXT +
         c.sections * cost::SECTION + c.fields * cost::FIELD + d.styles * cost::STYLE + d.numbering * cost::NUMBERING +
         uint64_t(std::min(d.numbering, c.numbered)) * d.styles * cost::NUMBERED_STYLE;
}

namespace {

std::string count_text(uint64_t n) { return std::to_string(n); }

// One kind of what a document holds, as a user names it: what it costs, how many of it alone the
// bound holds, and what to do when it is most of the cost.
struct Share {
  uint64_t cost;
  uint64_t alone;  // of this kind alone (at the document's own runs a paragraph) the bound holds
  std::string noun;
  std::string advice;
};

}  // namespace

std::optional<OverCost> over_cost(const DocumentCounts& d) {
  const xml::Counted& c = d.main;
  auto mib = [](size_t n) { return std::to_string((n + (size_t(1) << 20) - 1) >> 20) + " MiB"; };
  if (c.text_bytes > MAX_TEXT_BYTES)
    return OverCost{"word/document.xml 中的文字（含空白）共有 " + mib(c.text_bytes) + "，超过本程序可处理的上限 " +
                        mib(MAX_TEXT_BYTES),
                    "可将论文拆分为几个较小的文档，分别处理"};
  const uint64_t total = document_cost(d);
  if (total <= cost::BOUND) return std::nullopt;

  // What was counted, in the words of a user.
  const size_t paras = c.paragraphs + c.in_cells + c.in_text_boxes;
  std::string said = "word/document.xml 有 " + count_text(paras) + " 个段落";
  std::vector<std::string> where;
  if (c.in_cells) where.push_back(count_text(c.in_cells) + " 个在表格单元格中");
  if (c.in_text_boxes) where.push_back(count_text(c.in_text_boxes) + " 个在文本框中");
  if (!where.empty()) {
    said += "（其中 ";
    for (size_t i = 0; i < where.size(); ++i) said += (i ? "，" : "") + where[i];
    said += "）";
  }
  const double density = paras ? double(c.runs) / double(paras) : double(c.runs);
  char per[32];
  std::snprintf(per, sizeof per, "%.1f", density);
  said += "，文字分为 " + count_text(c.runs) + " 个格式片段（平均每个段落 " + per + " 个）";
  if (c.sections > 1) said += "，共 " + count_text(c.sections) + " 节";
  if (c.fields) said += "，含 " + count_text(c.fields) + " 个域";
  if (d.styles) said += "；word/styles.xml 有 " + count_text(d.styles) + " 个样式";
  if (d.numbering) said += "；word/numbering.xml 有 " + count_text(d.numbering) + " 个列表编号实例";

  // The runs, pieces of text and elements go with their paragraphs, unless there are far more of
  // them a paragraph than any real thesis has: then they are the shape's own trait.
  const double n = double(std::max<size_t>(paras, 1));
  const bool scattered = density > cost::SCATTERED_RUNS;
  const uint64_t run_cost = c.runs * (cost::RUN + cost::ELEMENT);
  const uint64_t field_cost = c.fields * (cost::FIELD + 5 * cost::RUN + cost::TEXT + 10 * cost::ELEMENT);
  const uint64_t section_cost = c.sections * (cost::SECTION + 3 * cost::ELEMENT);
  const size_t part_things = d.styles + d.numbering;
  const uint64_t loose = (c.elements > 100 * paras ? c.elements - 100 * paras : 0) * cost::ELEMENT +
                         (d.part_elements > 20 * part_things ? d.part_elements - 20 * part_things : 0) * cost::PART_ELEMENT;
  // What the paragraphs hold, but for what the fields and the loose elements bring.
  const uint64_t held = c.elements * cost::ELEMENT + c.texts * cost::TEXT + (scattered ? 0 : c.runs * cost::RUN);
  const uint64_t apart = loose + field_cost - c.fields * cost::FIELD;
  const double held_each = double(held > apart ? held - apart : 0) / n;
  // A style costs its own, and a walk of its chain for each list a paragraph names.
  const uint64_t style_each = cost::STYLE + uint64_t(std::min(d.numbering, c.numbered)) * cost::NUMBERED_STYLE;
  auto alone = [](double each) { return each > 0 ? uint64_t(double(cost::BOUND) / each) : 0; };
  auto in_paras = [&](size_t k, uint64_t w) { return uint64_t((double(w) + held_each) * double(k)); };
  const Share shares[] = {
      {in_paras(c.paragraphs, cost::PARAGRAPH), alone(double(cost::PARAGRAPH) + held_each), "个表格和文本框之外的段落",
       "可将论文按章拆分为几个文档，分别处理"},
      {in_paras(c.in_cells, cost::CELL), alone(double(cost::CELL) + held_each), "个表格单元格中的段落",
       "可将附录中的数据表等拆分为单独的文档，分别处理"},
      {in_paras(c.in_text_boxes, cost::TEXT_BOX), alone(double(cost::TEXT_BOX) + held_each), "个文本框中的段落",
       "可将文本框中的内容移入正文，或将论文拆分为几个文档，分别处理"},
      {scattered ? run_cost : 0, alone(cost::RUN + cost::ELEMENT), "个格式片段",
       "段落中的格式片段过于零碎：可选中这些段落，清除多余的字符格式（或粘贴为纯文本）后再处理"},
      {section_cost, alone(cost::SECTION + 3 * cost::ELEMENT), "节", "可删除多余的分节符后再处理"},
      {field_cost, alone(double(field_cost) / double(std::max<size_t>(c.fields, 1))), "个域",
       "可选中不需要更新的域，按 Ctrl+Shift+F9 将其转为普通文字后再处理"},
      {d.styles * style_each, std::min<uint64_t>(alone(double(style_each)), MAX_STYLES), "个样式",
       "可在 Word 的「样式」窗格中删除未使用的样式后再处理"},
      {d.numbering * cost::NUMBERING, alone(cost::NUMBERING), "个列表编号实例",
       "可将文档拆分为几个较小的文档，分别处理"},
      // Markup no thesis needs, as converters write it.
      {loose, alone(cost::ELEMENT), "个 XML 元素",
       "文档的内部结构异常庞大（常见于其他软件转换而来的文件）：可在 Word 中打开后另存为新的 .docx 文件再处理"},
  };
  const Share* top = std::max_element(std::begin(shares), std::end(shares),
                                      [](const Share& x, const Share& y) { return x.cost < y.cost; });
  char times[32];
  std::snprintf(times, sizeof times, "%.1f", double(total) / double(cost::BOUND));
  std::string limit = "若只有这一类内容，至多约可处理 " + count_text(top->alone) + " " + top->noun;
  if (top - shares < 3) limit += "（按这份文档平均每个段落 " + std::string(per) + " 个格式片段计）";
  if (top - shares == 6 && style_each > cost::STYLE)
    limit += "（按这份文档 " + count_text(std::min(d.numbering, c.numbered)) + " 个带列表编号的段落计）";
  return OverCost{said + "。处理它们所需的时间与内存约为本程序上限的 " + times + " 倍：" + limit, top->advice};
}

void refuse_over_cost(const fs::path& path, const DocumentCounts& d) {
  if (std::optional<OverCost> over = over_cost(d))
    throw Error(docx_error(path, over->counted + "，处理它会耗尽内存与时间，因此不予处理。" + over->advice));
}

Package load(const fs::path& path) {
  zip::Reader z = open_docx(path);
  std::optional<xml::Document> doc = read_part(z, "word/document.xml", "w:p");
  if (!doc) throw Error(docx_error(path, "缺少 word/document.xml，不是有效的 Word 文档"));
  const std::string_view root_name = doc->root().name();
  const size_t colon = root_name.find(':');
  const std::string prefix(colon == std::string_view::npos ? std::string_view() : root_name.substr(0, colon));
  const std::optional<std::string> root_ns = xml::lookup_namespace(doc->root(), prefix);
  if (root_ns == kStrictW) throw Error(docx_error(path, kStrictReason));
  const bool is_document = root_name.substr(colon == std::string_view::npos ? 0 : colon + 1) == "document" &&
                           root_ns && *root_ns == W;
  if (!is_document)
    throw Error(docx_error(path, "word/document.xml 不是 Word 正文（根元素是 " +
                                     text::to_valid_utf8(doc->root().name()) + "，应为 w:document）"));
  check_content_types(z);
  refuse_over_cost(path, {doc->counts(), 0, 0});
  return Package{std::move(z), std::move(*doc)};
}

// ---------------------------------------------------------------------------------------------
// Property maps and styles

RunProps _rpr_to_dict(pugi::xml_node rpr) {
  RunProps r;
  if (!rpr) return r;
  // One look at each child; the first of each name counts.
  pugi::xml_node f, sz, b;
  for (pugi::xml_node c = rpr.first_child(); c; c = c.next_sibling()) {
    const char* nm = c.name();
    if (nm[0] != 'w' || nm[1] != ':') continue;
    if (!f && std::strcmp(nm + 2, "rFonts") == 0) f = c;
    else if (!sz && std::strcmp(nm + 2, "sz") == 0) sz = c;
    else if (!b && std::strcmp(nm + 2, "b") == 0) b = c;
  }
  if (f) {
    r.has_fonts = true;
    r.ascii = xml::attr(f, "w:ascii");
    r.eastAsia = xml::attr(f, "w:eastAsia");
    r.hAnsi = xml::attr(f, "w:hAnsi");
  }
  if (sz) r.sz = Field<std::string>::of(xml::attr(sz, "w:val"));
  if (b) {
    r.bold = is_on(b);
  }
  return r;
}

ParaProps _ppr_to_dict(pugi::xml_node ppr) {
  ParaProps p;
  if (!ppr) return p;
  pugi::xml_node ind, sp, jc;
  for (pugi::xml_node c = ppr.first_child(); c; c = c.next_sibling()) {
    const char* nm = c.name();
    if (nm[0] != 'w' || nm[1] != ':') continue;
    if (!ind && std::strcmp(nm + 2, "ind") == 0) ind = c;
    else if (!sp && std::strcmp(nm + 2, "spacing") == 0) sp = c;
    else if (!jc && std::strcmp(nm + 2, "jc") == 0) jc = c;
  }
  if (ind) {
    if (auto hc = xml::attr_nonempty(ind, "w:hangingChars")) {
      p.hangingChars = std::move(hc);
      p.leftChars = xml::attr_nonempty(ind, "w:leftChars");
    } else if (auto h = xml::attr_nonempty(ind, "w:hanging")) {
      p.hanging = std::move(h);
      p.left = xml::attr_nonempty(ind, "w:left");
    } else {
      p.firstLineChars = Field<std::string>::of(xml::attr(ind, "w:firstLineChars"));
      p.firstLine = Field<std::string>::of(xml::attr(ind, "w:firstLine"));
    }
  }
  if (sp) {
    p.line = Field<std::string>::of(xml::attr(sp, "w:line"));
    p.before = Field<std::string>::of(xml::attr(sp, "w:before"));
    p.after = Field<std::string>::of(xml::attr(sp, "w:after"));
    p.lineRule = Field<std::string>::of(xml::attr(sp, "w:lineRule"));
  }
  if (jc) p.jc = Field<std::string>::of(xml::attr(jc, "w:val"));
  return p;
}

StylesMap styles_from_xml(pugi::xml_node styles_root) {
  StylesMap m;
  for (pugi::xml_node st = styles_root.first_child(); st; st = st.next_sibling()) {
    if (st.type() != pugi::node_element || std::strcmp(st.name(), "w:style") != 0) continue;
    std::optional<std::string> sid = xml::attr(st, "w:styleId");
    StyleRecord rec;
    if (pugi::xml_node nm = st.child("w:name")) {
      rec.name = xml::attr(nm, "w:val");
    } else {
      rec.name = sid.value_or("");
    }
    if (pugi::xml_node b = st.child("w:basedOn")) rec.basedOn = xml::attr(b, "w:val");
    rec.rPr = _rpr_to_dict(st.child("w:rPr"));
    rec.pPr = _ppr_to_dict(st.child("w:pPr"));
    m.put(sid, std::move(rec));
  }
  return m;
}

std::optional<xml::Document> read_styles_part(const zip::Reader& z) {
  std::optional<xml::Document> d = read_part(z, "word/styles.xml", "w:style");
  if (d)
    refuse_over_count(z.path(), d->counted(), MAX_STYLES, "word/styles.xml", "样式",
                      "可在 Word 的「样式」窗格中删除未使用的样式后再处理");
  return d;
}

StylesMap load_styles(const fs::path& path) {
  zip::Reader z = open_docx(path);
  std::optional<xml::Document> d = read_styles_part(z);
  if (!d) return {};
  return styles_from_xml(d->root());
}

// ---------------------------------------------------------------------------------------------
// Paragraph records

std::string para_text(pugi::xml_node p) {
  std::string out;
  xml::scan_elements(p, [&](pugi::xml_node n) {
    const char* nm = n.name();
    if (nm[0] == 'w' && nm[1] == ':' && nm[2] == 't' && nm[3] == '\0') {
      xml::append_node_text(out, n);
      return xml::Visit::skip;
    }
    return xml::Visit::descend;
  });
  return out;
}

namespace {

// The run's own w:rPr hides it.
bool hidden_by_own_rpr(pugi::xml_node r) {
  const pugi::xml_node rpr = r.child("w:rPr");
  return rpr && (is_on(rpr.child("w:vanish")) || is_on(rpr.child("w:specVanish")) || is_on(rpr.child("w:webHidden")));
}

}  // namespace

std::string visible_para_text(pugi::xml_node p) {
  std::string out;
  xml::scan_elements(p, [&](pugi::xml_node n) {
    const char* nm = n.name();
    if (std::strcmp(nm, "w:r") == 0 && hidden_by_own_rpr(n)) return xml::Visit::skip;
    if (std::strcmp(nm, "w:t") == 0) {
      xml::append_node_text(out, n);
      return xml::Visit::skip;
    }
    return xml::Visit::descend;
  });
  return out;
}

namespace {

// What the walk gathers for one paragraph before its record is built.
struct Pending {
  pugi::xml_node p;
  bool in_table = false;
  bool has_field = false;  // an instruction or a simple field: the contents-field test is worth a walk
  bool has_image = false;
  bool has_formula = false;
  pugi::xml_node first_run;
  std::string text;
  std::optional<std::string> shown;
  bool in_text_box = false;
  bool has_hyperlink = false;
};


// pugixml's own traversal is about twice as fast as stepping through the tree from outside. The
// paragraphs open on the way down form a stack (a text-box paragraph lies inside its anchor
// paragraph, and its text belongs to both); the enclosing w:tbl elements give table membership.
// Both stacks hold depths and are unwound when the walk comes back up to that depth.
struct ParagraphWalker : pugi::xml_tree_walker {
  std::vector<Pending> pending;
  ElementLists* lists = nullptr;
  std::vector<std::pair<int, size_t>> open;  // depth, index into pending
  std::vector<int> tables;                   // depths
  std::vector<int> text_boxes;               // depths of the open w:txbxContent
  size_t open_without_run = 0;
  pugi::xml_node hidden_run;                 // the run being read, where it is hidden

  // `local` names a mark that hides the run whose w:rPr holds n (w:vanish, w:specVanish, w:webHidden).
  static bool hides_run(const char* local, pugi::xml_node n) {
    if (std::strcmp(local, "vanish") != 0 && std::strcmp(local, "specVanish") != 0 && std::strcmp(local, "webHidden") != 0)
      return false;
    const pugi::xml_node rpr = n.parent();
    return std::strcmp(rpr.name(), "w:rPr") == 0 && std::strcmp(rpr.parent().name(), "w:r") == 0 &&
           is_on(n);
  }

  bool for_each(pugi::xml_node& n) override {
    if (n.type() != pugi::node_element) return true;
    const int d = depth();
    while (!open.empty() && open.back().first >= d) {
      if (!pending[open.back().second].first_run) --open_without_run;
      open.pop_back();
    }
    while (!tables.empty() && tables.back() >= d) tables.pop_back();
    while (!text_boxes.empty() && text_boxes.back() >= d) text_boxes.pop_back();

    const char* nm = n.name();
    const bool w_name = nm[0] == 'w' && nm[1] == ':';
    if (!open.empty() && (w_name ? w_picture_name(nm + 2) : is_picture_element(nm)))
      for (const auto& o : open) pending[o.second].has_image = true;
    if (!w_name) {
      if (!open.empty() && nm[0] == 'm' && (std::strcmp(nm, "m:oMath") == 0 || std::strcmp(nm, "m:oMathPara") == 0))
        for (const auto& o : open) pending[o.second].has_formula = true;
      return true;
    }
    const char* local = nm + 2;
    // Most elements are none of these: their first letter settles it without a comparison.
    const char c0 = local[0];
    if (c0 != 'p' && c0 != 't' && c0 != 'r' && c0 != 'i' && c0 != 'f' && c0 != 'o' && c0 != 'n' && c0 != 'h') {
      // A run the reader never sees (its w:rPr comes before its text) adds nothing to what a
      // quote shows.
      if (((c0 == 'v' && local[1] == 'a') || (c0 == 's' && local[1] == 'p' && local[2] == 'e') ||
           (c0 == 'w' && local[1] == 'e')) &&
          hides_run(local, n))
        hidden_run = n.parent().parent();
      return true;
    }
    // A mark of a run that shows a character no w:t holds (a tab stop's w:tab lies in w:tabs).
    auto show = [&](const char* what) {
      if (hidden_run && n.parent() == hidden_run) return;
      for (const auto& o : open) {
        Pending& pd = pending[o.second];
        if (!pd.shown) pd.shown = pd.text;
        *pd.shown += what;
      }
    };
    if (std::strcmp(local, "p") == 0) {
      open.emplace_back(d, pending.size());
      pending.push_back({n, !tables.empty(), false, false, false, {}, {}, {}, !text_boxes.empty()});
      ++open_without_run;
    } else if (std::strcmp(local, "t") == 0) {
      const bool hidden = hidden_run && n.parent() == hidden_run;
      for (const auto& o : open) {
        Pending& pd = pending[o.second];
        if (hidden && !pd.shown) pd.shown = pd.text;
        xml::append_node_text(pd.text, n);
        if (pd.shown && !hidden) xml::append_node_text(*pd.shown, n);
      }
    } else if (std::strcmp(local, "noBreakHyphen") == 0) {
      show("\u2011");
    } else if (std::strcmp(local, "tab") == 0 && std::strcmp(n.parent().name(), "w:r") == 0) {
      show(" ");
    } else if (std::strcmp(local, "r") == 0) {
      hidden_run = pugi::xml_node();  // a run is hidden only by its own w:rPr, read below it
      if (lists) lists->runs.push_back(n);
      if (open_without_run > 0 && !holds_drawing(n)) {
        for (const auto& o : open) {
          if (!pending[o.second].first_run) pending[o.second].first_run = n;
        }
        open_without_run = 0;
      }
    } else if (std::strcmp(local, "txbxContent") == 0) {
      text_boxes.push_back(d);
    } else if (std::strcmp(local, "tbl") == 0) {
      tables.push_back(d);
      if (lists) lists->tables.push_back(n);
    } else if (std::strcmp(local, "instrText") == 0 || std::strcmp(local, "fldSimple") == 0) {
      for (const auto& o : open) pending[o.second].has_field = true;
    } else if (std::strcmp(local, "object") == 0) {
      for (const auto& o : open) pending[o.second].has_formula = true;
    } else if (std::strcmp(local, "hyperlink") == 0) {
      for (const auto& o : open) pending[o.second].has_hyperlink = true;
    }
    return true;
  }
};

}  // namespace

bool w_picture_name(const char* local) {
  switch (local[0]) {
    case 'd': return std::strcmp(local, "drawing") == 0;
    case 'p': return std::strcmp(local, "pict") == 0;
    case 'i': return std::strcmp(local, "imagedata") == 0;
    case 's': return std::strcmp(local, "shape") == 0;
    default: return false;
  }
}

bool is_picture_element(std::string_view name) {
  const size_t colon = name.find(':');
  const std::string_view ln = colon == std::string_view::npos ? name : name.substr(colon + 1);
  return name == "w:drawing" || name == "w:pict" || ln == "imagedata" || ln == "shape";
}

std::string labelled_text(const Paragraph& rec) {
  const std::string_view t = text::strip_view(rec.text);
  if (!rec.label || rec.label->empty()) return std::string(t);
  return t.empty() ? *rec.label : *rec.label + " " + std::string(t);
}

std::vector<Paragraph> paragraphs(pugi::xml_node root, const StylesMap* styles_map, ElementLists* lists) {
  ParagraphWalker walker;
  if (lists) *lists = {};
  walker.lists = lists;
  if (root) root.traverse(walker);
  std::vector<Pending>& pending = walker.pending;

  // A huge id is judged each time instead of being copied into the cache.
  std::unordered_map<std::string, bool> toc_style_cache;
  auto toc_style = [&](const std::string& sid) {
    if (sid.size() > 1024) return is_toc_style_id(sid, styles_map);
    auto it = toc_style_cache.find(sid);
    if (it == toc_style_cache.end()) it = toc_style_cache.emplace(sid, is_toc_style_id(sid, styles_map)).first;
    return it->second;
  };

  std::vector<Paragraph> out;
  out.reserve(pending.size());
  for (Pending& pd : pending) {
    Paragraph& rec = out.emplace_back();
    rec.text = std::move(pd.text);
    rec.elem = pd.p;
    if (pugi::xml_node ppr = pd.p.child("w:pPr")) {
      if (pugi::xml_node ps = ppr.child("w:pStyle")) rec.style = xml::attr(ps, "w:val");
      rec.pPr = _ppr_to_dict(ppr);
    }
    if (pd.first_run) rec.rpr = _rpr_to_dict(pd.first_run.child("w:rPr"));
    rec.in_table = pd.in_table;
    rec.in_text_box = pd.in_text_box;
    rec.has_image = pd.has_image;
    rec.has_field = pd.has_field;
    rec.has_formula = pd.has_formula;
    rec.has_hyperlink = pd.has_hyperlink;
    rec.shown = std::move(pd.shown);
    rec.in_toc = (rec.style && !rec.style->empty() && toc_style(*rec.style)) ||
                 (pd.has_field && _para_has_toc_field(pd.p)) || toc_line(rec.text);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Margins and tables

namespace {

using MarginSide = std::optional<std::string> PageMargins::*;
constexpr std::pair<const char*, MarginSide> MARGIN_SIDES[] = {
    {"top", &PageMargins::top},       {"bottom", &PageMargins::bottom}, {"left", &PageMargins::left},
    {"right", &PageMargins::right},   {"header", &PageMargins::header}, {"footer", &PageMargins::footer},
    {"gutter", &PageMargins::gutter}};

using TableEdge = std::optional<std::string> TableBorders::*;
constexpr std::pair<const char*, TableEdge> TABLE_EDGES[] = {
    {"top", &TableBorders::top},         {"left", &TableBorders::left},
    {"bottom", &TableBorders::bottom},   {"right", &TableBorders::right},
    {"insideH", &TableBorders::insideH}, {"insideV", &TableBorders::insideV}};

template <class R, class Fields>
Json fields_json(const R& r, const Fields& fields) {
  Json j = Json::object();
  for (const auto& [key, field] : fields)
    if (r.*field) j[key] = *(r.*field);
  return j;
}

PageMargins read_pg_mar(pugi::xml_node pg) {
  PageMargins m;
  for (const auto& [key, side] : MARGIN_SIDES) m.*side = xml::attr(pg, std::string("w:") + key);
  return m;
}

}  // namespace

bool PageMargins::empty() const {
  return !top && !bottom && !left && !right && !header && !footer && !gutter;
}
Json PageMargins::to_json() const { return fields_json(*this, MARGIN_SIDES); }

bool TableBorders::empty() const { return !top && !left && !bottom && !right && !insideH && !insideV; }
Json TableBorders::to_json() const { return fields_json(*this, TABLE_EDGES); }

PageMargins margins(pugi::xml_node root) {
  pugi::xml_node sect = xml::first_descendant(root, "w:sectPr");
  return read_pg_mar(xml::child(sect, "w:pgMar"));
}

pugi::xml_node body_sect_pr(pugi::xml_node root) {
  // The body's own stands at its end, so the tree is walked from the end: document order
  // reversed (children last to first, each before its parent).
  auto deepest_last = [](pugi::xml_node n) {
    while (pugi::xml_node c = n.last_child()) n = c;
    return n;
  };
  for (pugi::xml_node n = root ? deepest_last(root) : pugi::xml_node(); n && n != root;) {
    if (n.type() == pugi::node_element && std::strcmp(n.name(), "w:sectPr") == 0) {
      bool in_change = false;
      for (pugi::xml_node a = n.parent(); a; a = a.parent())
        if (std::strcmp(a.name(), "w:sectPrChange") == 0 || std::strcmp(a.name(), "w:pPrChange") == 0) in_change = true;
      if (!in_change) return n;
    }
    n = n.previous_sibling() ? deepest_last(n.previous_sibling()) : n.parent();
  }
  return {};
}

PageMargins body_section_margins(pugi::xml_node root) {
  return read_pg_mar(xml::child(body_sect_pr(root), "w:pgMar"));
}

PageMargins section_margins(pugi::xml_node sect_pr) { return read_pg_mar(xml::child(sect_pr, "w:pgMar")); }

std::vector<TableBorders> tables(pugi::xml_node root) { return tables(xml::descendants(root, "w:tbl")); }

std::vector<TableBorders> tables(const std::vector<pugi::xml_node>& tbls) {
  std::vector<TableBorders> out;
  for (pugi::xml_node tbl : tbls) {
    TableBorders& edges = out.emplace_back();
    pugi::xml_node borders = xml::child(xml::child(tbl, "w:tblPr"), "w:tblBorders");
    for (const auto& [key, edge] : TABLE_EDGES) {
      auto v = xml::attr_nonempty(xml::child(borders, std::string("w:") + key), "w:val");
      if (v && *v != "none") edges.*edge = std::move(v);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// One style as a self-contained element

namespace {

void note_prefix(std::vector<std::string>& seen, std::string_view qname) {
  size_t colon = qname.find(':');
  std::string prefix = colon == std::string_view::npos ? std::string() : std::string(qname.substr(0, colon));
  if (prefix == "xml" || prefix == "xmlns") return;
  for (const std::string& s : seen) {
    if (s == prefix) return;
  }
  seen.push_back(std::move(prefix));
}

// Prefixes the element's names use, plus those its markup-compatibility attributes name: a
// reader rejects an mc:Ignorable that names an undeclared prefix.
void used_prefixes(pugi::xml_node n, std::vector<std::string>& seen) {
  auto one = [&](pugi::xml_node e) {
    note_prefix(seen, e.name());
    for (pugi::xml_attribute a : e.attributes()) {
      std::string_view an = a.name();
      if (an == "xmlns" || an.substr(0, 6) == "xmlns:") continue;
      note_prefix(seen, an);
      if (an == "mc:Ignorable" || an == "mc:MustUnderstand") {
        for (const std::string& tok : text::split_ws(a.value())) {
          if (tok != "xml" && tok != "xmlns") note_prefix(seen, tok + ":x");
        }
      } else if (an == "mc:ProcessContent" || an == "mc:PreserveElements" ||
                 an == "mc:PreserveAttributes") {
        for (const std::string& tok : text::split_ws(a.value())) {
          if (tok.find(':') != std::string::npos) note_prefix(seen, tok);
        }
      }
    }
  };
  one(n);
  xml::walk_elements(n, [&](pugi::xml_node e) {
    one(e);
    return xml::Visit::descend;
  });
}

}  // namespace

std::string style_xml_from(pugi::xml_node styles_root, std::string_view sid) {
  for (pugi::xml_node st = styles_root.first_child(); st; st = st.next_sibling()) {
    if (st.type() != pugi::node_element || std::strcmp(st.name(), "w:style") != 0) continue;
    pugi::xml_attribute id = st.attribute("w:styleId");
    if (!id || std::string_view(id.value()) != sid) continue;

    pugi::xml_document tmp;
    pugi::xml_node copy = tmp.append_copy(st);
    std::vector<std::string> prefixes;
    used_prefixes(copy, prefixes);
    std::vector<std::pair<std::string, std::string>> decls;
    for (const std::string& prefix : prefixes) {
      std::string attr_name = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
      if (copy.attribute(attr_name.c_str())) continue;
      if (auto uri = xml::lookup_namespace(st, prefix)) decls.emplace_back(attr_name, *uri);
    }
    for (auto it = decls.rbegin(); it != decls.rend(); ++it) {
      copy.prepend_attribute(it->first.c_str()).set_value(it->second.c_str());
    }
    return xml::serialize_node(copy);
  }
  return {};
}

std::string style_xml(const fs::path& path, std::string_view sid) {
  reg_ns();
  zip::Reader z = open_docx(path);
  std::optional<xml::Document> d = read_styles_part(z);
  if (!d) return {};
  return style_xml_from(d->root(), sid);
}

// ---------------------------------------------------------------------------------------------
// Fonts

const std::set<std::string, std::less<>> _CJK_FONT_NAMES = {
    // Chinese spellings
    "仿宋", "华文中宋", "华文仿宋", "华文宋体", "华文楷体", "华文黑体", "姚体", "宋体", "幼圆", "微软雅黑",
    "微软雅黑 light", "思源宋体", "思源黑体", "文泉驿", "新宋体", "方正书宋", "方正仿宋", "方正楷体",
    "方正黑体", "楷体", "琥珀", "等线", "苹方", "隶书", "黑体",
    // Latin spellings
    "dengxian", "fangsong", "fangsong gbk", "fangzheng", "fzshusong", "heiti sc", "kaiti", "kaiti sc",
    "microsoft yahei", "microsoft yahei light", "noto sans cjk", "noto serif cjk", "nsimsun",
    "pingfang sc", "pingfang tc", "simhei", "simsun", "songti sc", "source han sans",
    "source han serif", "stfangsong", "stheiti", "stkaiti", "stsong", "stxihei", "stzhongsong",
    "yahei"};

bool is_cjk_font(const std::optional<std::string>& name) {
  static const std::string_view keywords[] = {
      "song",    "hei",      "kai",   "fang",   "simsun",   "simhei",     "yahei",
      "kaiti",   "fangsong", "stzhongsong", "stkaiti", "stsong", "stxihei", "pingfang",
      "source han", "noto serif cjk", "noto sans cjk", "dengxian"};
  if (!name || name->empty()) return false;
  std::string trimmed = text::strip(*name);
  if (trimmed.empty()) return false;
  std::string low = text::lower(trimmed);
  if (_CJK_FONT_NAMES.count(low)) return true;
  for (std::string_view k : keywords) {
    if (low.find(k) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> normalize_en_font(const std::optional<std::string>& name) {
  if (is_cjk_font(name)) return std::nullopt;
  return name;
}

}  // namespace dorvane::docxutils
