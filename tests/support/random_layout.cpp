/*
 * Generates a thesis-like .docx from a seed, together with the answers a test compares against and
 * a matching profile. Gen collects the body XML and, in step with it, records for each paragraph;
 * random_layout() decides the features, adds the pieces in document order, writes the package and
 * copies the records out. The draws in Gen come from one generator, so adding, removing or
 * reordering a draw changes what the same seed gives afterwards. Positions are taken from
 * roles.size(), so they must be noted before the paragraph they point at is added.
 */
#include "support/random_layout.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "support/docx_fixture.hpp"
#include "support/random_layout_back.hpp"
#include "support/random_layout_refs.hpp"
#include "support/random_layout_schemes.hpp"
#include "support/random_layout_structure.hpp"
#include "support/random_layout_years.hpp"

namespace dorvane::testing {

namespace {

// w:sz counts half points, so 24 is 12 pt. The styles below are based on this one.
const char* const kNormalStyle =
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:rPr><w:sz w:val="24"/></w:rPr></w:style>)";
// These go into the package with or without a title scheme. ref_list() builds the RefNum names
// from the numbering id, so a new numbering used that way needs a style here too.
const char* const kStyles =
    R"(<w:style w:type="paragraph" w:styleId="ChapTitle"><w:name w:val="章标题"/><w:basedOn w:val="Normal"/><w:pPr><w:jc w:val="center"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="RefEntry"><w:name w:val="参考文献条目"/><w:basedOn w:val="Normal"/><w:pPr><w:ind w:left="420" w:hanging="420"/></w:pPr></w:style>)"
    // Lists numbered through their paragraph style: a rest under such an entry switches the
    // numbering off (numId 0), as Word writes it.
    R"(<w:style w:type="paragraph" w:styleId="RefNum1"><w:name w:val="编号列表1"/><w:basedOn w:val="Normal"/><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="RefNum2"><w:name w:val="编号列表2"/><w:basedOn w:val="Normal"/><w:pPr><w:numPr><w:numId w:val="2"/></w:numPr></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="RefNum9"><w:name w:val="编号列表9"/><w:basedOn w:val="Normal"/><w:pPr><w:numPr><w:numId w:val="9"/></w:numPr></w:pPr></w:style>)"
    R"(<w:style w:type="character" w:styleId="FootnoteReference"><w:name w:val="footnote reference"/><w:rPr><w:vertAlign w:val="superscript"/></w:rPr></w:style>)";

// A title scheme writes heading styles of its own.
const char* const kHeadingStyles =
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:sz w:val="28"/></w:rPr></w:style>)";

// The three numberings share one "[%1]" definition. Lists at chapter ends use 2, and the list at
// the end uses 1 or 9, so their counts stay apart.
const char* const kNumbering =
    R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="[%1]"/><w:pPr><w:ind w:left="420" w:hanging="420"/></w:pPr></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="1"/></w:lvlOverride></w:num>)"
    // A list that shows [8] first: its entries cross from one digit to two.
    R"(<w:num w:numId="9"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="8"/></w:lvlOverride></w:num>)";

// Sizes are in twentieths of a point: 11906 by 16838 is A4. The same properties serve the last
// section and the breaks inside the body.
const char* const kSect =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1797" w:bottom="1440" w:left="1797" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>)";

// Counted in hundredths of a character, so 200 is an indent of two characters.
const char* const kIndent = R"(<w:ind w:firstLineChars="200"/>)";

const std::vector<std::string> kProse = {
    "本文研究网络流量的分类方法，提出一种新的检测框架，并在真实数据上验证其效果。",
    "实验在三台服务器上进行，每组实验重复五次，取平均值作为结果。",
    "现有方法在大规模数据下的性能仍有明显不足，需要进一步改进。",
};
// Chinese sentences with ASCII commas and stops.
const std::vector<std::string> kHalfWidth = {
    "本文提出了一种新的检测方法, 实验表明效果良好.",
    "该模型结构简单, 训练速度快, 适合部署在边缘设备上.",
};
const std::vector<std::string> kEnglish = {
    "The results show that the method works well. Further work is needed.",
    "This chapter describes the design of the system and its main modules.",
};
const std::vector<std::string> kShort = {"本章小结。", "实验数据来源说明", "注：以上数据均为实测值", "表格说明"};
const std::vector<std::string> kLaterHeading = {"References", "Bibliography", "参考文献"};

// Holds the growing document and its records. The roles, kinds, levels and outline members have
// one item for each recorded paragraph and stay equally long only while text enters through add().
struct Gen {
  std::mt19937_64 rng;
  std::string body;
  std::string roles;  // one letter a paragraph of the body, in order: e entry, r an entry's rest, o other
  std::string kinds;  // RandomLayout::kinds
  std::vector<int> levels;
  std::vector<int> outline;  // RandomLayout::outline
  std::string ref_heading_style = "Heading1";
  std::string footnotes;
  std::vector<std::string> shapes;
  // One counter serves all of them, so an id is not used twice; starting at 100 keeps clear of the
  // reserved footnote ids -1 and 0.
  int ids = 100;  // bookmark, control and note ids
  // Runs on across lists, which keeps the generated authors and titles distinct within a document.
  int entry_no = 0;
  bool style_numbered = false;  // Word numbers the lists through their paragraph style
  RandomLayout* out = nullptr;  // where the back pages and text boxes are recorded
  int yearless = 0;  // entries written without a year
  std::map<int, int> shown_of;  // by numbering: the number Word showed last

  explicit Gen(std::uint64_t seed) : rng(seed) {}

  // What random_layout_back adds goes through here.
  LayoutSink sink() {
    // The callbacks capture this, so a sink must not outlive its Gen or be used after the Gen has
    // moved.
    return {rng, [this](const std::string& xml, const std::string& r) { add(xml, r); }, [this] { return roles.size(); },
            [this](const std::string& s) { shape(s); }};
  }

  // Takes one draw whatever the percentage, so chance(0) also moves the generator on. The standard
  // leaves the distribution's algorithm open, so a seed may give another document under another
  // standard library.
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; }
  // n must be at least 1; with 0 the upper bound n - 1 would wrap round to the largest size_t.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  template <class T>
  const T& any(const std::vector<T>& v) {
    return v[pick(v.size())];
  }
  // Keeps the first mention of each name, so the final list has no duplicates and follows the
  // order of first use.
  void shape(const std::string& s) {
    for (const auto& x : shapes)
      if (x == s) return;
    shapes.push_back(s);
  }

  std::string r(const std::string& t) { return run(t); }
  // paragraph_roles needs exactly one letter for each recorded paragraph in xml: a table with two
  // one-paragraph cells passes "oo". The kind and level apply to all of them. A wrong count would
  // shift the records of everything that follows.
  void add(const std::string& xml, const std::string& paragraph_roles, char kind = kUnrecorded, int level = 0) {
    body += xml;
    roles += paragraph_roles;
    kinds += std::string(paragraph_roles.size(), kind);
    levels.insert(levels.end(), paragraph_roles.size(), level);
    // A heading or mapped title gets its level, body text and anything that is not 'o' get 0, and
    // an 'o' of another kind gets -1. A level 2 heading thus adds 2, an entry 0, and a reference
    // heading added without a kind -1.
    for (char r : paragraph_roles)
      outline.push_back(kind == kHeading || kind == kMapped ? level
                        : kind == kBody || kind == kSentence || r != 'o' ? 0
                                                                         : -1);
  }
  void add(const StructureLine& l) { add(l.xml, "o", l.kind, l.level); }

  // An inline object or a piece of markup inside a paragraph's line, with the text around it.
  std::string inline_piece() {
    // Taken before the choice, so a number is used up even by pieces that carry no id.
    const int id = ids++;
    switch (pick(11)) {
      case 0: shape("sym"); return R"(<w:r><w:sym w:font="Symbol" w:char="F061"/></w:r>)";
      case 1: shape("noBreakHyphen"); return "<w:r><w:noBreakHyphen/></w:r>";
      case 2: shape("softHyphen"); return "<w:r><w:softHyphen/></w:r>";
      case 3: shape("tab"); return "<w:r><w:tab/></w:r>";
      case 4:
        shape("ruby");
        return R"(<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val="distributeSpace"/><w:hps w:val="10"/><w:hpsRaise w:val="18"/><w:hpsBaseText w:val="21"/><w:lid w:val="zh-CN"/></w:rubyPr><w:rt><w:r><w:t>tài</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>钛</w:t></w:r></w:rubyBase></w:ruby></w:r>)";
      case 5: {
        // The note's text goes to the footnotes string and the reference into the paragraph, tied
        // by the same id. random_layout() writes the footnotes part only if this string has
        // content.
        shape("footnote");
        footnotes += R"(<w:footnote w:id=")" + std::to_string(id) + R"("><w:p><w:r><w:t>脚注内容。</w:t></w:r></w:p></w:footnote>)";
        return R"(<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id=")" +
               std::to_string(id) + R"("/></w:r>)";
      }
      case 6: shape("math"); return "<m:oMath><m:r><m:t>x+y</m:t></m:r></m:oMath>";
      case 7:
        shape("bookmark");
        return R"(<w:bookmarkStart w:id=")" + std::to_string(id) + R"(" w:name="_Ref)" + std::to_string(id) + R"("/>)" +
               r("标记") + R"(<w:bookmarkEnd w:id=")" + std::to_string(id) + R"("/>)";
      case 8: shape("simple-field"); return R"(<w:fldSimple w:instr=" PAGE "><w:r><w:t>3</w:t></w:r></w:fldSimple>)";
      // A complex field is a sequence of runs: begin, instruction, separator, the shown result and
      // end. Only the result is text for a reader.
      case 9:
        shape("complex-field");
        return R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> REF _Ref1 \h </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>)" +
               r("图1") + R"(<w:r><w:fldChar w:fldCharType="end"/></w:r>)";
      // Reached only for 10, which is then split evenly between a link and a control.
      default:
        if (chance(50)) {
          shape("hyperlink");
          return R"(<w:hyperlink w:anchor="_Ref1">)" + r("见上文") + "</w:hyperlink>";
        }
        shape("run-control");
        return R"(<w:sdt><w:sdtPr><w:id w:val=")" + std::to_string(id) + R"("/></w:sdtPr><w:sdtContent>)" + r("控件文字") +
               "</w:sdtContent></w:sdt>";
    }
  }

  // A paragraph holding `text`, with an inline piece cut into it now and then.
  // Entries take pieces only after their typed number (`from`, in bytes).
  std::string with_pieces(const std::string& text, std::string_view style, std::string_view ppr, int percent,
                          size_t from = 1) {
    // w:pStyle has to come first inside w:pPr, so the style goes ahead of the caller's properties.
    std::string ppr_xml;
    if (!style.empty()) ppr_xml += R"(<w:pStyle w:val=")" + std::string(style) + R"("/>)";
    ppr_xml += ppr;
    std::string inner;
    if (chance(percent)) {
      // Cut at a code point boundary somewhere inside.
      std::vector<size_t> cuts;
      // Never between an entry's last part and its closing stop, nor inside a number: a year cut
      // by a field's text is no year.
      auto digit = [&](size_t k) { return text[k] >= '0' && text[k] <= '9'; };
      // Starting at 1 or later keeps text[k - 1] valid. For a typed entry such as "[3] 作者" the
      // caller passes 4, the first byte after the blank, and the bound then also leaves out the
      // position before the last byte.
      for (size_t k = std::max<size_t>(from, 1); k + (from > 1 ? 1 : 0) < text.size(); ++k)
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80 && !(digit(k - 1) && digit(k))) cuts.push_back(k);
      // With no possible cut the piece goes to the end and the run after it is empty.
      const size_t at = cuts.empty() ? text.size() : any(cuts);
      inner = r(text.substr(0, at)) + inline_piece() + r(text.substr(at));
    } else {
      inner = r(text);
    }
    return "<w:p>" + (ppr_xml.empty() ? std::string() : "<w:pPr>" + ppr_xml + "</w:pPr>") + inner + "</w:p>";
  }

  // Section properties inside a paragraph end the section with that paragraph. With empty text it
  // has no run but is still a paragraph, so callers pass a role letter for it.
  std::string sect_para(const std::string& text) {
    shape("section-break");
    return std::string("<w:p><w:pPr>") + kSect + "</w:pPr>" + (text.empty() ? "" : r(text)) + "</w:p>";
  }

  // The wrapper is no paragraph itself, so the role letters are those of inner alone.
  std::string block_control(const std::string& inner) {
    shape("block-control");
    return R"(<w:sdt><w:sdtPr><w:id w:val=")" + std::to_string(ids++) + R"("/></w:sdtPr><w:sdtContent>)" + inner +
           "</w:sdtContent></w:sdt>";
  }

  // One row with a single cell for each string. A cell must hold a paragraph, so each string has
  // to be a complete w:p.
  std::string table(const std::vector<std::string>& cells) {
    shape("table");
    std::string t = R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="8000"/></w:tblGrid>)";
    for (const std::string& c : cells)
      t += R"(<w:tr><w:tc><w:tcPr><w:tcW w:w="8000" w:type="dxa"/></w:tcPr>)" + c + "</w:tc></w:tr>";
    return t + "</w:tbl>";
  }

  std::string prose_text() {
    // Of ten draws six give ordinary prose, two half-width punctuation and two English.
    const size_t k = pick(10);
    if (k < 6) return any(kProse);
    if (k < 8) {
      shape("half-width-prose");
      return any(kHalfWidth);
    }
    shape("english-prose");
    return any(kEnglish);
  }

  void chapter_body(int chapter, LayoutStructure& st) {
    for (const StructureLine& l : st.after_title(chapter)) add(l);
    // One to three items. Seven of the thirteen draws, 5 to 11, end in the last branch as ordinary
    // prose.
    const int n = 1 + static_cast<int>(pick(3));
    for (int k = 0; k < n; ++k) {
      const size_t what = pick(13);
      if (what == 0) {
        for (const StructureLine& l : st.section(chapter, k + 1)) add(l);
      } else if (what == 1) {
        add(table({para("表格内容一"), para("表格内容二")}), "oo");
      } else if (what == 2) {
        add(block_control(with_pieces(prose_text(), "", kIndent, 40)), "o", kBody);
      } else if (what == 3) {
        add(sect_para(chance(50) ? prose_text() : ""), "o", kBody);
      } else if (what == 12) {
        // The text box writes its record through *out, so out must be set before the first chapter
        // is built.
        LayoutSink s = sink();
        add_text_box(s, *out, chapter);
      } else if (what == 4) {
        shape("short-line");
        add(para(any(kShort), "", chance(50) ? kIndent : ""), "o", kBody);
      } else {
        add(with_pieces(prose_text(), "", kIndent, 40), "o", kBody);
      }
    }
    for (const StructureLine& l : st.chapter_end(chapter)) add(l);
  }

  // One of the body items a title scheme puts between its titles.
  void scheme_body_item(int chapter) {
    // The same kinds of item as in chapter_body(), but without sections and section breaks. Draws
    // 4 to 11 give prose.
    const size_t what = pick(12);
    if (what == 0) {
      add(table({para("表格内容一"), para("表格内容二")}), "oo");
    } else if (what == 1) {
      add(block_control(with_pieces(prose_text(), "", kIndent, 40)), "o", kBody);
    } else if (what == 2) {
      LayoutSink s = sink();
      add_text_box(s, *out, chapter);
    } else if (what == 3) {
      shape("short-line");
      add(para(any(kShort), "", chance(50) ? kIndent : ""), "o", kBody);
    } else {
      add(with_pieces(prose_text(), "", kIndent, 40), "o", kBody);
    }
  }

  // The text of an entry, numbered k: well spaced, or in need of the rewrite.
  std::string entry_body(int k) {
    // Names end in a letter, as names do: a digit before a stop reads as a decimal point.
    const std::string n = std::to_string(k) + std::string(1, static_cast<char>('a' + k % 26));
    // For k = 27 the suffix is "27b", since 27 % 26 is 1. Cases 2 and 4 are the ones written
    // without blanks after their punctuation. Each of the five carries a year, which the count of
    // yearless entries relies on.
    switch (pick(5)) {
      case 0: return "作者" + n + ", 作者乙. 论文题目" + n + "[J]. 某学报, 2020, 12(3): 45-50.";
      case 1: return "作者" + n + ". 书名" + n + "[M]. 北京: 科学出版社, 2015.";
      case 2: return "作者" + n + ",作者乙.论文题目" + n + "[J].某学报,2020,12(3):45-50.";
      case 3: return "Smith J" + n + ", Doe K. Deep learning for image recognition[C]//Proceedings of CVPR. IEEE, 2016: 770-778.";
      default: return "作者" + n + ".网页题名" + n + "[EB/OL].(2020-01-05)[2021-03-01].http://www.example.com/a" + n + ".html.";
    }
  }

  // A reference list under `heading`: its entries and the lines among and after them.
  void ref_list(const std::string& heading, bool word_numbered, int num_id, bool end_broken = false) {
    // The index of the heading paragraph, noted before the heading is added.
    out->lists.push_back(roles.size());
    add(para(heading, chance(30) ? ref_heading_style : ""), "o");
    if (chance(15)) {
      // Whatever stands between the heading and the first entry: a lead-in, a sentence, lines.
      shape("lead-in");
      static const std::vector<std::vector<std::string>> leads = {
          {"本文引用的主要文献如下："},
          {"本文引用的主要文献如下。"},
          {"本文共引用文献若干篇，按正文中出现的先后顺序编号排列。"},
          {"说明一", "说明二", "说明三", "本文引用的主要文献如下："},
      };
      for (const std::string& l : leads[pick(leads.size())]) add(para(l), "o");
    }
    const bool ref_style = chance(50);
    // Numbered through the style, an entry carries no w:numPr of its own; otherwise numpr() below
    // puts it on the paragraph.
    const bool by_style = word_numbered && style_numbered;
    const std::string style = by_style ? "RefNum" + std::to_string(num_id) : ref_style ? "RefEntry" : "";
    // A line in the entries' style that opens no entry: under a list numbered by its style, its
    // numbering switched off.
    const std::string unnumbered = by_style ? R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="0"/></w:numPr>)" : "";
    if (chance(10)) {
      shape("note-before-entries");
      add(layout_refs::note_line(rng, style, unnumbered), "o");
    }
    auto numpr = [&] {
      return word_numbered && !by_style
                 ? R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val=")" + std::to_string(num_id) + R"("/></w:numPr>)"
                 : std::string();
    };
    // The number Word shows on the next entry of the list: lists of one numbering count on.
    int& shown = shown_of.try_emplace(num_id, num_id == 9 ? 7 : 0).first->second;
    // Gives numbers to the entries added since from; rests and other lines get none. It must run
    // once for each batch, with from taken before the batch was added. The count starts at 0, or
    // at 7 for numbering 9, so the first entry shows 1 or 8.
    auto numbered = [&](size_t from) {
      if (!word_numbered) return;
      for (size_t i = from; i < roles.size(); ++i)
        if (roles[i] == 'e') out->word_numbers[i] = ++shown;
    };
    if (chance(15)) {
      // The list held in a table, an entry to a row.
      shape("table-list");
      std::vector<std::string> rows;
      const int n = 2 + static_cast<int>(pick(3));
      for (int k = 0; k < n; ++k) {
        const std::string t = entry_body(++entry_no);
        // Pieces are switched off with 0 percent. In this shape the list ends with the table, so
        // nothing follows the rows.
        rows.push_back(with_pieces(word_numbered ? t : "[" + std::to_string(k + 1) + "] " + t, style, numpr(), 0));
      }
      const size_t at = roles.size();
      add(table(rows), std::string(rows.size(), 'e'));
      numbered(at);
      return;
    }
    if (chance(10)) {
      // Entries typed into one paragraph, parted by manual breaks.
      shape("br-entries");
      // The numbers are typed here even if Word numbers the list, so the paragraph takes no list
      // numbering and is not passed to numbered(). It counts as a single 'e' although it holds two
      // to four entries, and the ordinary entries still follow it.
      std::string inner;
      const int n = 2 + static_cast<int>(pick(3));
      for (int k = 0; k < n; ++k) {
        if (k) inner += "<w:r><w:br/></w:r>";
        inner += r("[" + std::to_string(k + 1) + "] " + entry_body(++entry_no));
      }
      add("<w:p>" + (!ref_style ? std::string() : R"(<w:pPr><w:pStyle w:val="RefEntry"/></w:pPr>)") + inner + "</w:p>", "e");
    }
    // Two to five entries.
    const int n = 2 + static_cast<int>(pick(4));
    for (int k = 1; k <= n; ++k) {
      std::string t = entry_body(++entry_no);
      // Not the last: what follows a list has no place in this shape.
      const std::optional<std::string> no_year = k < n ? yearless_entry(rng, 15, entry_no) : std::nullopt;
      if (no_year) {
        shape("yearless");
        t = *no_year;
        ++yearless;
      }
      const std::string first = word_numbered ? t : "[" + std::to_string(k) + "] " + t;
      const size_t at = roles.size();
      if (end_broken && k == n) {
        // Broken off inside a part, the next chapter's title right under it.
        shape("title-under-broken-entry");
        // This entry replaces the one in t and has no year, so it is counted. no_year cannot be
        // set here as well, because it is drawn only for k < n, so nothing is counted twice.
        const std::string m = std::to_string(entry_no) + "b";
        add(para((word_numbered ? "" : "[" + std::to_string(k) + "] ") + "作者" + m + ". 书名" + m + "[M]. 北京:", style, numpr()), "e");
        ++yearless;
        numbered(at);
        break;
      }
      // A yearless entry is forced to 9, the plain form. Otherwise 10 to 13 take a prepared piece,
      // 0 to 2 the special forms below and 3 to 9 the plain one.
      const size_t what = no_year ? 9 : pick(14);
      bool broken_inside = false;  // the entry breaks off inside a part: any plain line would join it
      if (what >= 10) {
        const layout_refs::EntryPiece piece =
            layout_refs::entry_piece(rng, entry_no, word_numbered ? "" : "[" + std::to_string(k) + "] ", style, numpr(),
                                     unnumbered);
        // Each string in xml is one paragraph and has its letter at the same place in roles.
        for (size_t p = 0; p < piece.xml.size(); ++p) add(piece.xml[p], std::string(1, piece.roles[p]));
        for (const std::string& s : piece.shapes) shape(s);
        broken_inside = piece.broken_inside;
        if (piece.yearless) ++yearless;
      } else if (what == 0) {
        // Broken over two paragraphs, in the middle of a part.
        shape("broken-entry");
        std::vector<size_t> cuts;
        // The cut lies in the middle third and on a code point boundary: for 90 bytes it is sought
        // from 30 to 59.
        for (size_t c = first.size() / 3; c < first.size() * 2 / 3; ++c)
          if ((static_cast<unsigned char>(first[c]) & 0xC0) != 0x80) cuts.push_back(c);
        const size_t cut = any(cuts);
        add(para(first.substr(0, cut), style, numpr()), "e");
        // The second half has its numbering switched off, or Word would count it as a new entry.
        // Its role 'r' ties it to the entry before it.
        add(para(first.substr(cut), style, unnumbered), "r");
      } else if (what == 1) {
        add(block_control(with_pieces(first, style, numpr(), 30, first.find(' ') + 1)), "e");
      } else if (what == 2) {
        // Built by hand because para() puts the style and extra properties in separate arguments,
        // while here numbering and section properties share one w:pPr.
        add("<w:p><w:pPr>" + (style.empty() ? std::string() : R"(<w:pStyle w:val=")" + style + R"("/>)") + numpr() + kSect +
                "</w:pPr>" + r(first) + "</w:p>", "e");
        shape("section-break");
      } else {
        add(with_pieces(first, style, numpr(), 30, first.find(' ') + 1), "e");
      }
      numbered(at);
      // A line that joins no entry, right after a whole or an incomplete one.
      if (what < 10 && !no_year && k < n && chance(10)) {
        shape("entry-without-number");
        // Role 'u' marks a line that looks like an entry but has no number; like 'o' it belongs to
        // no entry in entry_of.
        add(layout_refs::unnumbered_entry(entry_no, style, unnumbered), "u");
      } else if (no_year) {
        // An entry without a year stands alone, so the year finding counts it exactly.
      } else if (broken_inside || chance(15)) {
        // After an entry broken off inside a part this branch is certain, so the plain lines of
        // the next branch never follow one.
        const layout_refs::StrayLine line = layout_refs::stray_line(rng, style, !broken_inside, unnumbered);
        shape(line.shape);
        add(line.xml, "o");
      } else if (chance(20)) {
        // A line among or after the entries, in the entries' own look.
        const size_t line = pick(5);
        // Draws 3 and 4 both give a short line.
        const std::string text = line == 0   ? any(kEnglish)
                                 : line == 1 ? any(kHalfWidth)
                                 : line == 2 ? any(kProse)
                                             : any(kShort);
        shape(line == 0 ? "english-in-list" : line == 1 ? "half-width-in-list" : line == 2 ? "prose-in-list" : "short-in-list");
        add(chance(20) ? sect_para(text) : para(text, style, unnumbered), "o");
      } else if (chance(8)) {
        shape("note-between-entries");
        add(layout_refs::note_line(rng, style, unnumbered), "o");
      }
    }
  }
};

}  // namespace

RandomLayout random_layout(std::uint64_t seed, const std::filesystem::path& dir, const LayoutOptions& options) {
  Gen g(seed);
  RandomLayout out;
  g.out = &out;
  out.seed = seed;
  // The draw comes first in the condition, so it is taken with title schemes too and the later
  // draws stay in step. The choices of style_numbered and from_eight below work the other way and
  // draw only for lists that Word numbers.
  out.mapped = g.chance(40) && !options.title_schemes;
  if (out.mapped) g.shape("mapped");
  std::string chap_style = out.mapped ? "ChapTitle" : "Heading1";
  const bool word_numbered = g.chance(40);
  g.shape(word_numbered ? "word-numbered" : "typed");
  g.style_numbered = word_numbered && g.chance(50);
  if (g.style_numbered) g.shape("style-numbered");
  // Lists have at least two entries in the ordinary shape, so the numbers run 8, 9 and, with a
  // third, 10.
  const bool from_eight = word_numbered && g.chance(40);
  if (from_eight) g.shape("numbered-from-8");
  // Entries of one and of two digits, each its own hanging indent.
  const bool tiers = g.chance(50);
  if (tiers) g.shape("hanging-tiers");

  g.add(para("某某大学硕士学位论文"), "o");
  g.add(para("摘要", ""), "o");
  g.add(para(g.any(kProse), "", kIndent), "o");
  const bool abstract_break = g.chance(60);
  const int chapters = 2 + static_cast<int>(g.pick(3));
  LayoutSink sink = g.sink();
  BackPlan plan = plan_back(g.rng);
  std::optional<TitleScheme> ts;
  // The title and appendix positions are read before add() so that they name the line itself and
  // not the one after it.
  const TitleScheme::Emit emit = [&](const SchemeLine& l) {
    if (l.kind == kHeading) out.titles.push_back({g.roles.size(), l.level, l.shown, l.declared});
    if (l.appendix) out.appendix_lines.push_back(g.roles.size());
    g.add(l.xml, "o", l.kind, l.level);
  };
  if (options.title_schemes) {
    ts.emplace(seed, chapters);
    chap_style = g.ref_heading_style = ts->back_title_style();
    ts->abstract_lines(emit);
    // The scheme places its own appendices and says whether the thesis has a list.
    std::erase(plan.before, "appendix");
    std::erase(plan.after, "appendix");
    plan.list = ts->has_list();
    // Without a list, pages planned before it have no place, so they join the back pages and
    // plan.before is emptied. A heading of the same name is dropped as well unless there is a list
    // with pages before it.
    if (!plan.list) plan.after.insert(plan.after.end(), plan.before.begin(), plan.before.end());
    if (!plan.list || plan.before.empty()) {
      plan.before.clear();
      plan.same_named = false;
    }
  }
  if (abstract_break) g.add(g.sect_para(""), "o");
  const bool list_each = plan.list && g.chance(30);
  if (list_each) g.shape("list-each-chapter");
  out.two_lists = list_each;
  LayoutStructure st(seed, out.mapped, chapters);
  // Made ahead of the loop, since the end of a chapter has to look at the title that comes next.
  std::vector<StructureLine> titles;
  if (!ts)
    for (int c = 1; c <= chapters; ++c) titles.push_back(st.chapter_title(c, chap_style));
  for (int c = 1; c <= chapters; ++c) {
    if (ts) {
      // The scheme places its titles itself and calls back for body items between them, so
      // chapter_body() is not used on this path.
      ts->chapter(c, emit, [&] { g.scheme_body_item(c); });
      for (const StructureLine& l : st.chapter_end(c)) g.add(l);
      // The last chapter gets no list here; the one at the end of the thesis follows it.
      if (list_each && c < chapters) g.ref_list("参考文献", word_numbered, 2);
      continue;
    }
    const StructureLine& title = titles[static_cast<size_t>(c - 1)];
    g.add(g.chance(10) ? g.block_control(title.xml) : title.xml, "o", title.kind, title.level);
    g.chapter_body(c, st);
    // A list at the end of each chapter; the next title, typed in the body's style, may stand
    // right under an entry broken off inside a part.
    if (list_each && c < chapters) {
      // Titles count from 0 and chapters from 1, so index c is the next chapter. A title with
      // neither style nor numbering looks like body text, and only such a title may stand directly
      // under a broken entry.
      const std::string& next = titles[static_cast<size_t>(c)].xml;
      const bool typed_next = next.find("<w:pStyle") == std::string::npos && next.find("<w:numPr") == std::string::npos;
      g.ref_list("参考文献", word_numbered, 2, typed_next && g.chance(50));
    }
  }
  if (!plan.list) g.shape("no-list");
  if (plan.same_named) add_same_named_heading(sink, chap_style);
  for (const std::string& kind : plan.before) add_back_page(sink, out, kind, chap_style);
  if (!plan.before.empty()) g.shape("list-after-" + plan.before.front());
  // A scheme puts its appendices on one side of the list: here, or after it further down.
  if (ts && ts->appendix_first()) ts->appendices(emit);
  if (plan.list) {
    // Numbering 2 is left to the chapter lists, so this list starts at 1, or at 8 with numbering
    // 9, whatever came before.
    g.ref_list("参考文献", word_numbered, from_eight ? 9 : 1);
    if (g.chance(40)) {
      g.shape("body-after-list");
      g.add(para(g.any(kProse), "", kIndent), "o");
    }
    if (g.chance(30)) {
      g.shape("later-heading");
      g.add(para(g.any(kLaterHeading), g.chance(50) ? chap_style : ""), "o");
      g.add(para(g.prose_text(), "", kIndent), "o");
    }
  }
  if (ts && !ts->appendix_first()) ts->appendices(emit);
  if (plan.after.front() != "ack") g.shape(plan.after.front() + "-first");
  for (const std::string& kind : plan.after) add_back_page(sink, out, kind, chap_style);

  DocxBuilder b;
  // A scheme brings its own headings. Without one the built-in headings and the styles of the
  // chapter structure are added, so a style id is defined by one source only.
  b.styles(ts ? kNormalStyle + ts->styles() + kStyles
              : kNormalStyle + std::string(kHeadingStyles) + kStyles + LayoutStructure::styles())
      .numbering(kNumbering + LayoutStructure::numbering() + (ts ? ts->numbering() : ""))
      .body(g.body)
      .sect_pr(kSect);
  // The two separator notes with ids -1 and 0 belong to a footnotes part as Word writes it and
  // stand before the generated notes.
  if (!g.footnotes.empty())
    b.footnotes(R"(<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>)"
                R"(<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>)" +
                g.footnotes);
  // The seed is in the name, so repeating a seed in the same directory replaces the file.
  out.path = b.write(dir / ("layout-" + std::to_string(seed) + ".docx"));
  out.roles = g.roles;
  // Numbers entries from 0 over the whole document, and a rest shares the number of its entry: the
  // roles "oereuo" give -1, 0, 0, 1, -1, -1.
  int entry = -1;
  for (char role : out.roles) {
    if (role == 'e') ++entry;
    out.entry_of.push_back(role == 'o' || role == 'u' ? -1 : entry);
  }
  out.kinds = g.kinds;
  out.levels = g.levels;
  out.outline = g.outline;
  if (ts) {
    out.scheme = ts->describe();
    out.gaps = ts->gaps();
    // The shapes of the scheme and the structure must be merged before the names are joined below;
    // shape() drops repeats.
    for (const std::string& s : ts->shapes()) g.shape(s);
  }
  for (const std::string& s : st.shapes()) g.shape(s);
  out.entries_without_year = g.yearless;
  for (const std::string& s : g.shapes) out.shapes += (out.shapes.empty() ? "" : " ") + s;

  // The sz values are half points, so 32 is 16 pt and 21 is 10.5 pt.
  out.profile = Json::parse(R"({"spec": {"page": {"top_cm": 2.5, "bottom_cm": 2.5, "left_cm": 2.5, "right_cm": 2.5}},
      "levels": {"1": {"zh_font": "黑体", "sz": 32, "size": "三号", "align": "center"},
                 "2": {"zh_font": "黑体", "sz": 28, "size": "四号"},
                 "3": {"zh_font": "黑体", "sz": 24, "size": "小四"},
                 "body": {"zh_font": "宋体", "sz": 24, "size": "小四", "indent_chars": 2, "indent_type": "first"},
                 "reference": {"zh_font": "宋体", "sz": 21, "size": "五号", "align": "justify", "hanging_cm": 0.74}}})");
  // The tiers give a hanging indent by the digits of the entry's number: [9] takes 0.74 cm and
  // [10] takes 1.06 cm.
  if (tiers)
    out.profile["levels"]["reference"]["hanging_tiers"] =
        Json::parse(R"([{"digits": 1, "cm": 0.74}, {"digits": 2, "cm": 1.06}, {"digits": 3, "cm": 1.27}])");
  // Points level 1 at the style the chapter titles really use, ChapTitle in a mapped layout.
  out.profile["headingStyles"]["1"] = {{"styleId", chap_style}, {"name", out.mapped ? "章标题" : "heading 1"}};
  out.profile["headingStyles"]["2"] = {{"styleId", "Heading2"}, {"name", "heading 2"}};
  add_back_requirements(g.rng, out.profile);
  out.profile["headingStyles"]["3"] = {{"styleId", "Heading3"}, {"name", "heading 3"}};
  // Replaces the whole object, including the three levels set just above.
  if (ts) out.profile["headingStyles"] = ts->heading_styles();
  return out;
}

}  // namespace dorvane::testing
