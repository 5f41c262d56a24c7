#pragma once
// Reading side of the Word document layer: open a .docx, and turn its parts into the plain
// records every tool reads (paragraphs, styles, run and paragraph properties, margins, borders).
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/field.hpp"
#include "base/json.hpp"
#include "base/xml.hpp"
#include "base/zip.hpp"

namespace dorvane::docxutils {

namespace fs = std::filesystem;

// Namespace names, and the tag prefixes that address elements by them. Prefixes are canonical
// from load on, so "w:" + "p" is the paragraph element of every document.
inline const std::string W = xml::ns::W;
inline const std::string WR = "w:";
inline const std::string WP = xml::ns::WP;
inline const std::string WPR = "wp:";
inline const std::string A = xml::ns::A;
inline const std::string AR = "a:";
inline const std::string PIC = xml::ns::PIC;
inline const std::string PICR = "pic:";
inline const std::string CT_NS = xml::ns::CT;
inline const std::string REL_NS = xml::ns::REL;
inline const std::string COMMENTS_CT =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml";
inline const std::string COMMENTS_REL =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";

inline constexpr long long EMU_PER_TWIP = 635;
inline constexpr long long EMU_PER_CM = 360000;
inline constexpr long long _DEFAULT_TEXT_WIDTH_EMU = 5277600;
inline const std::string DEFAULT_EN_FONT = "Times New Roman";

// Run-property map of one w:rPr. The three font keys come together (has_fonts), each possibly
// without a value.
struct RunProps {
  bool has_fonts = false;
  std::optional<std::string> ascii, eastAsia, hAnsi;
  Field<std::string> sz;
  std::optional<bool> bold;

  bool empty() const { return !has_fonts && !sz.present && !bold.has_value(); }
  Json to_json() const;  // keys in order, absent values as null
  bool operator==(const RunProps&) const = default;
};

// Paragraph-property map of one w:pPr; the indent is in exactly one of three shapes.
struct ParaProps {
  std::optional<std::string> hangingChars, leftChars, hanging, left;
  Field<std::string> firstLineChars, firstLine;
  Field<std::string> line, before, after, lineRule;
  Field<std::string> jc;

  bool empty() const;
  Json to_json() const;
  bool operator==(const ParaProps&) const = default;
};

struct StyleRecord {
  std::optional<std::string> name;
  std::optional<std::string> basedOn;
  RunProps rPr;
  ParaProps pPr;
};

// Style id -> record, in first-insertion order; a later style with the same id replaces the record
// and keeps the place. Styles without an id are kept apart and never reached by a lookup.
class StylesMap {
 public:
  void put(const std::optional<std::string>& sid, StyleRecord rec);
  const StyleRecord* get(std::string_view sid) const;
  bool contains(std::string_view sid) const { return get(sid) != nullptr; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<std::pair<std::string, StyleRecord>>& entries() const { return entries_; }
  const std::optional<StyleRecord>& without_id() const { return without_id_; }

 private:
  std::vector<std::pair<std::string, StyleRecord>> entries_;
  // Looked up by view: a style reference can be as long as the part that holds it.
  struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, size_t, ViewHash, std::equal_to<>> index_;
  std::optional<StyleRecord> without_id_;
};

struct Paragraph {
  std::string text;
  std::optional<std::string> style;
  RunProps rpr;
  ParaProps pPr;
  bool in_table = false;
  bool in_toc = false;
  bool in_text_box = false;  // inside a w:txbxContent (a text box's story)
  pugi::xml_node elem;  // the w:p of the tree the records were read from
  bool has_image = false;  // _has_image(elem)
  bool has_field = false;  // holds a w:instrText or w:fldSimple (a field's instruction text)
  bool has_hyperlink = false;  // holds a w:hyperlink
  bool has_formula = false;  // holds an m:oMath, m:oMathPara or w:object at any depth
  // The text as the reader sees it, where that differs from `text`: a non-breaking hyphen shows
  // 「‑」, a tab a blank, and a hidden run (w:vanish, w:specVanish, w:webHidden in its own w:rPr)
  // nothing. None when they are the same.
  std::optional<std::string> shown;
  // The label Word draws before the text from the paragraph's list numbering (「第1章」, 「1.2」),
  // without its tab or blank (label_numbered); none where it has none or it cannot be rendered.
  std::optional<std::string> label;
};

// What a quote of the paragraph shows: its `shown` text, else its text.
inline const std::string& shown_text(const Paragraph& rec) { return rec.shown ? *rec.shown : rec.text; }
// The words a reader sees as the paragraph's own, stripped: its list label, a blank and its text.
// Every structural test (a heading's level by its words, a chapter's title and number) reads these.
std::string labelled_text(const Paragraph& rec);

// The run holds a w:drawing or w:pict at any depth.
bool holds_drawing(pugi::xml_node run);

// An element that makes its paragraph hold a picture (a drawing, a VML picture or shape).
bool is_picture_element(std::string_view qname);
// The same for an element of the w: namespace, from its local part (「drawing」): asked of every element.
bool w_picture_name(const char* local);

// An open package: the ZIP reader and the parsed main document part. The caller closes z when done;
// the tree stays usable after that.
struct Package {
  zip::Reader z;
  xml::Document doc;
  pugi::xml_node root() const { return doc.root(); }
  void close() { z.close(); }
};

// Prefixes are made canonical when a part is parsed, so there is nothing left to bind; kept so that
// writers can state where the bindings matter.
inline void reg_ns() {}

// A student's file is untrusted: every failure of the functions that open a package is a
// dorvane::Error whose message names the file and the reason: "文件不存在：<path>",
// "无法读取 Word 文档 <path>：不是有效的 .docx 文件（不是 ZIP 压缩包）",
// "无法读取 Word 文档 <path>：缺少 word/document.xml，不是有效的 Word 文档",
// "… 缺少 [Content_Types].xml（部件类型清单），不是有效的 Word 文档",
// "无法读取 Word 文档 <path>：word/document.xml 不是有效的 UTF-8 文本（…）" / "… 不是有效的 XML：…",
// and the ZIP layer's own messages for damaged archives and members over the size limit.
// A main part that holds more than every tool can work through within its bound is refused too,
// before any record is read (refuse_over_cost). Nothing is returned half-read.
// A main part that the package relationship places elsewhere in word/ answers to
// word/document.xml (zip::Reader::alias), its relationships to word/_rels/document.xml.rels.
zip::Reader open_docx(const fs::path& path);
// Member `name` of an open package, parsed; nullopt when the package has no such member.
std::optional<xml::Document> read_part(const zip::Reader& z, std::string_view name);
// The same, counting as it parses (xml::Document::counts), the elements named `count_qname` among them.
std::optional<xml::Document> read_part(const zip::Reader& z, std::string_view name, const char* count_qname);

// What a thesis holds that its cost follows: the main part's counts, the styles of its styles part
// and the list instances of its numbering part.
struct DocumentCounts {
  xml::Counted main;
  size_t styles = 0, numbering = 0;
  size_t part_elements = 0;  // the elements of the styles and numbering parts
};
// What working through it costs the dearest command line, in billionths of the bound every tool is
// held to (10 s of CPU, 1 GiB): a thesis is read when it comes to at most COST_BOUND.
uint64_t document_cost(const DocumentCounts& d);
extern const uint64_t COST_BOUND;
// The bytes of text of a main part (its text nodes, white space included) up to which the same holds.
extern const size_t MAX_TEXT_BYTES;
// When the thesis costs more than the bound, or its text is past MAX_TEXT_BYTES: what was counted
// in a user's words with the limit in the same words, and advice that fits the kind that costs most.
struct OverCost {
  std::string counted, advice;
};
std::optional<OverCost> over_cost(const DocumentCounts& d);
// dorvane::Error naming the file, what over_cost says and that it is not processed.
void refuse_over_cost(const fs::path& path, const DocumentCounts& d);
// Caps on the list instances of a numbering part (a real one has a few hundred) and on the styles
// of a styles part, beside their cost.
extern const size_t MAX_NUMBERING_INSTANCES;
extern const size_t MAX_STYLES;
// word/styles.xml of an open package, refused past MAX_STYLES styles; nullopt when it has none.
std::optional<xml::Document> read_styles_part(const zip::Reader& z);
// dorvane::Error naming the part, what was counted (`what`, with how it was counted), the limit and
// what the user can do (`advice`), when its parse counted `n` > `limit` elements (read_part with
// the name to count).
void refuse_over_count(const fs::path& path, size_t n, size_t limit, std::string_view part, std::string_view what,
                       std::string_view advice);

Package load(const fs::path& path);
// Empty when the package has no word/styles.xml.
StylesMap load_styles(const fs::path& path);
StylesMap styles_from_xml(pugi::xml_node styles_root);

RunProps _rpr_to_dict(pugi::xml_node rpr);
ParaProps _ppr_to_dict(pugi::xml_node ppr);

// in_toc follows the contents rules of core/docxutils/toc.hpp.
// Elements the paragraph walk passes anyway, each list in document order: every w:r and every
// w:tbl below the root, for the statistics that want them all without a walk of their own.
struct ElementLists {
  std::vector<pugi::xml_node> runs, tables;
};
std::vector<Paragraph> paragraphs(pugi::xml_node root, const StylesMap* styles_map = nullptr,
                                  ElementLists* lists = nullptr);

// w:pgMar of a section: each side as the document states it (twips as text), when present.
struct PageMargins {
  std::optional<std::string> top, bottom, left, right, header, footer, gutter;
  bool empty() const;
  Json to_json() const;  // the present sides, in the order above
  bool operator==(const PageMargins&) const = default;
};

// The edges of a w:tbl's own borders that name a line: w:val of each, absent when missing, empty
// or "none".
struct TableBorders {
  std::optional<std::string> top, left, bottom, right, insideH, insideV;
  // "nil" is Word's explicit "no border", like "none".
  static bool drawn(const std::optional<std::string>& edge) { return edge && *edge != "nil" && *edge != "none"; }
  // A side line or an inner vertical line: no three-line table.
  bool has_vertical_lines() const { return drawn(left) || drawn(right) || drawn(insideV); }
  bool empty() const;
  Json to_json() const;  // the present edges, in the order above
  bool operator==(const TableBorders&) const = default;
};

// Margins of the first section.
PageMargins margins(pugi::xml_node root);
// The same for the body's section: the last w:sectPr that is not the old state kept by a tracked
// change. The margin pass writes this one, so the margin check reads it.
// The last w:sectPr in document order outside a change record (w:sectPrChange, w:pPrChange): the
// body's own section; an empty node when there is none.
pugi::xml_node body_sect_pr(pugi::xml_node root);
PageMargins body_section_margins(pugi::xml_node root);
// The w:pgMar of one w:sectPr (an empty node gives none). The section that holds the body is
// core/docxutils/sections.hpp's.
PageMargins section_margins(pugi::xml_node sect_pr);
// One record per w:tbl in document order.
std::vector<TableBorders> tables(pugi::xml_node root);
// The same for the w:tbl elements given (those of ElementLists).
std::vector<TableBorders> tables(const std::vector<pugi::xml_node>& tbls);

// The first w:style with that id as one self-contained element: it declares on itself every
// namespace it uses (also those its mc:Ignorable names). Empty when absent or without styles part.
std::string style_xml(const fs::path& path, std::string_view sid);
std::string style_xml_from(pugi::xml_node styles_root, std::string_view sid);

// Lower-case names of Chinese fonts (the exact-name half of is_cjk_font).
extern const std::set<std::string, std::less<>> _CJK_FONT_NAMES;

bool is_cjk_font(const std::optional<std::string>& name);
std::optional<std::string> normalize_en_font(const std::optional<std::string>& name);

// The paragraph text as records give it: every w:t below, in document order.
std::string para_text(pugi::xml_node p);
// The same without the text of runs hidden by their own w:rPr (w:vanish, w:specVanish,
// w:webHidden): what a quote of the paragraph shows, as Paragraph::shown leaves them out.
std::string visible_para_text(pugi::xml_node p);

}  // namespace dorvane::docxutils
