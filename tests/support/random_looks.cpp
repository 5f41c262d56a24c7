/*
 * Lays random formatting over an existing docx: it reads three XML parts from the zip, changes
 * them in memory and puts them back under the same names. Styles are changed first, then single
 * paragraphs and runs, with put keeping one element of each name at its schema place. The draws
 * depend on the layout's seed and on the styles and text met, so the same package gets the same
 * looks. The file on disk changes when zip_close succeeds; an error before that discards the
 * edits. The returned string lists what was laid, separated by spaces.
 */
#include "support/random_looks.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <pugixml.hpp>

namespace dorvane::testing {

namespace {

// Gives an empty string for a member the package does not have, which the caller relies on for the
// numbering part.
std::string read_member(zip_t* z, const char* name) {
  const zip_int64_t i = zip_name_locate(z, name, 0);
  if (i < 0) return "";
  zip_stat_t st;
  zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
  zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
  std::string data(st.size, '\0');
  const zip_int64_t n = zip_fread(f, data.data(), st.size);
  zip_fclose(f);
  // zip_fread returns the bytes it got, or a negative number on failure, so a short read is
  // trimmed and a failed one becomes empty.
  data.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return data;
}

// Raw format adds no indentation, which would otherwise come back as text between elements. The
// parse drops the XML declaration and save writes a new one.
std::string text_of(const pugi::xml_document& d) {
  std::ostringstream s;
  d.save(s, "", pugi::format_raw, pugi::encoding_utf8);
  return s.str();
}

// The schema's order of the properties laid here (CT_PPr, CT_RPr): each goes in before the first
// child that comes after it.
const std::vector<std::string> kPprOrder = {"w:pStyle", "w:keepNext", "w:keepLines", "w:pageBreakBefore", "w:framePr",
                                            "w:widowControl", "w:numPr", "w:suppressLineNumbers", "w:pBdr", "w:shd",
                                            "w:tabs", "w:suppressAutoHyphens", "w:kinsoku", "w:wordWrap",
                                            "w:overflowPunct", "w:topLinePunct", "w:autoSpaceDE", "w:autoSpaceDN",
                                            "w:bidi", "w:adjustRightInd", "w:snapToGrid", "w:spacing", "w:ind",
                                            "w:contextualSpacing", "w:mirrorIndents", "w:suppressOverlap", "w:jc",
                                            "w:textDirection", "w:textAlignment", "w:textboxTightWrap",
                                            "w:outlineLvl", "w:divId", "w:cnfStyle", "w:rPr", "w:sectPr", "w:pPrChange"};
// Kept apart from the paragraph list because w:shd, w:spacing and w:snapToGrid occur in both at
// different places.
const std::vector<std::string> kRprOrder = {"w:rStyle", "w:rFonts", "w:b", "w:bCs", "w:i", "w:iCs", "w:caps",
                                            "w:smallCaps", "w:strike", "w:dstrike", "w:outline", "w:shadow",
                                            "w:emboss", "w:imprint", "w:noProof", "w:snapToGrid", "w:vanish",
                                            "w:webHidden", "w:color", "w:spacing", "w:w", "w:kern", "w:position",
                                            "w:sz", "w:szCs", "w:highlight", "w:u", "w:effect", "w:bdr", "w:shd",
                                            "w:fitText", "w:vertAlign", "w:rtl", "w:cs", "w:em", "w:lang",
                                            "w:eastAsianLayout", "w:specVanish", "w:oMath"};

// A name not in the list ranks past the end, so put places listed elements before it.
size_t rank(const std::vector<std::string>& order, const char* name) {
  return static_cast<size_t>(std::find(order.begin(), order.end(), name) - order.begin());
}

// Sets `xml` (one element) on `pr` in place of any of its name, at its schema place.
void put(pugi::xml_node pr, const std::vector<std::string>& order, const std::string& xml) {
  // The fragment declares no namespace for w:, which pugixml accepts because it treats the prefix
  // as part of the name. The element belongs to this local document, so it has to be copied into
  // the target.
  pugi::xml_document d;
  d.load_string(xml.c_str());
  const pugi::xml_node e = d.first_child();
  while (pugi::xml_node old = pr.child(e.name())) pr.remove_child(old);
  const size_t r = rank(order, e.name());
  // For example w:i (rank 4) put among w:b (2) and w:sz (23) passes w:b and lands before w:sz.
  for (pugi::xml_node c = pr.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && rank(order, c.name()) > r) {
      pr.insert_copy_before(e, c);
      return;
    }
  // Reached when no child ranks later, an empty parent included.
  pr.append_copy(e);
}

// A style's w:pPr or w:rPr (CT_Style: w:pPr before w:rPr, both after the names and links).
pugi::xml_node style_pr(pugi::xml_node st, const char* name) {
  if (pugi::xml_node c = st.child(name)) return c;
  // A new w:pPr must go ahead of a w:rPr that is already there; appending it would break the
  // schema's order.
  if (std::strcmp(name, "w:pPr") == 0)
    if (pugi::xml_node r = st.child("w:rPr")) return st.insert_child_before(name, r);
  return st.append_child(name);
}

}  // namespace

std::string add_unusual_looks(const RandomLayout& layout) {
  std::mt19937_64 rng(layout.seed * 0x9E3779B97F4A7C15ull + 86);
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
  auto any = [&](const std::vector<std::string>& v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
  int err = 0;
  // Without the create flag a missing file is an error, not a new empty archive.
  zip_t* z = zip_open(layout.path.string().c_str(), 0, &err);
  if (!z) throw std::runtime_error("cannot open " + layout.path.string());
  pugi::xml_document styles, doc, numbering;
  const std::string styles_in = read_member(z, "word/styles.xml"), doc_in = read_member(z, "word/document.xml"),
                    num_in = read_member(z, "word/numbering.xml");
  // parse_ws_pcdata keeps text made of spaces alone, such as a run holding one blank; pugixml
  // drops it by default and the thesis's text would change.
  styles.load_string(styles_in.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
  doc.load_string(doc_in.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
  numbering.load_string(num_in.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
  std::string said;
  auto say = [&](const std::string& s) { said += (said.empty() ? "" : " ") + s; };

  // A list of chapter and section labels, for the heading styles that draw one.
  if (pugi::xml_node root = numbering.document_element()) {
    // The x element is a wrapper that holds the two definitions side by side; its children are
    // copied and it is left behind.
    pugi::xml_document add;
    add.load_string(
        R"(<x xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:abstractNum w:abstractNumId="86"><w:multiLevelType w:val="multilevel"/>)"
        R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="第%1章"/><w:suff w:val="space"/></w:lvl>)"
        R"(<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1.%2"/><w:suff w:val="space"/><w:pPr><w:ind w:left="567" w:hanging="567"/></w:pPr></w:lvl>)"
        R"(</w:abstractNum><w:num w:numId="86"><w:abstractNumId w:val="86"/></w:num></x>)");
    // Abstract definitions go before the first w:num.
    pugi::xml_node first_num = root.child("w:num");
    pugi::xml_node abs = add.first_child().child("w:abstractNum");
    if (first_num) root.insert_copy_before(abs, first_num);
    else root.append_copy(abs);
    // The w:num links id 86, which the heading styles name below, to the abstract list. The
    // layout's own lists must not use 86.
    root.append_copy(add.first_child().child("w:num"));
  }

  // Position and size are in half-points, so -4 lowers by 2 pt and 30 is 15 pt; w:w is a
  // percentage. Some entries share a name, and a later draw then replaces the earlier one.
  const std::vector<std::string> run_looks = {
      R"(<w:w w:val="80"/>)",         R"(<w:w w:val="150"/>)",          R"(<w:position w:val="-4"/>)",
      R"(<w:position w:val="6"/>)",   R"(<w:em w:val="comma"/>)",       R"(<w:em w:val="dot"/>)",
      R"(<w:lang w:val="en-GB" w:eastAsia="zh-TW"/>)", R"(<w:lang w:eastAsia="ja-JP"/>)",
      R"(<w:vertAlign w:val="superscript"/>)", R"(<w:kern w:val="2"/>)", R"(<w:i/>)", R"(<w:iCs/>)",
      R"(<w:b w:val="0"/>)",          R"(<w:b/>)",                      R"(<w:sz w:val="30"/>)",
      R"(<w:eastAsianLayout w:id="1" w:combine="1"/>)", R"(<w:caps/>)"};
  // Indents and spacing are in twentieths of a point: 420 is 21 pt, 240 is 12 pt.
  const std::vector<std::string> para_looks = {R"(<w:keepNext/>)", R"(<w:keepLines/>)", R"(<w:jc w:val="right"/>)",
                                               R"(<w:ind w:left="420"/>)", R"(<w:spacing w:before="240" w:after="120"/>)",
                                               R"(<w:pageBreakBefore/>)", R"(<w:widowControl w:val="0"/>)"};
  for (pugi::xml_node st = styles.document_element().child("w:style"); st; st = st.next_sibling("w:style")) {
    const std::string id = st.attribute("w:styleId").value();
    const bool heading = id == "Heading1" || id == "Heading2" || id == "Heading3" || id == "ChapTitle";
    if (!heading && id != "Normal") continue;
    // A style that fails this draw gets nothing at all, the separate italic, keep-with-next and
    // numbering draws below included.
    if (!chance(heading ? 80 : 25)) continue;
    // One to five draws for a heading style, one or two for Normal. Repeats and skipped draws are
    // not made up for, so fewer looks may stay.
    const int n_run = 1 + std::uniform_int_distribution<int>(0, heading ? 4 : 1)(rng);
    for (int k = 0; k < n_run; ++k) {
      const std::string x = any(run_looks);
      if (!heading && x.find("vertAlign") != std::string::npos) continue;  // a whole thesis in superscript says little
      put(style_pr(st, "w:rPr"), kRprOrder, x);
      say(id + ":" + x.substr(1, x.find(' ') - 1));
    }
    const int n_para = std::uniform_int_distribution<int>(0, 2)(rng);
    for (int k = 0; k < n_para; ++k) {
      const std::string x = any(para_looks);
      // Styles based on Normal inherit from it, so a page break there would start a new page at
      // nearly every paragraph.
      if (!heading && x.find("pageBreak") != std::string::npos) continue;
      put(style_pr(st, "w:pPr"), kPprOrder, x);
      // Cuts the element's name out for the trace: in <w:keepNext/> the slash is at 11, so ten
      // characters from 1 give w:keepNext.
      say(id + ":" + x.substr(1, x.find_first_of(" /") - 1));
    }
    // Italic and keep-with-next, the looks a school's requirement never names, on their own odds.
    if (heading && chance(30)) {
      put(style_pr(st, "w:rPr"), kRprOrder, "<w:i/>");
      say(id + ":w:i");
    }
    if (heading && chance(30)) {
      put(style_pr(st, "w:pPr"), kPprOrder, "<w:keepNext/>");
      say(id + ":w:keepNext");
    }
    // Heading1 takes list level 0 (第%1章) and Heading2 level 1 (%1.%2). With the 80% draw above,
    // that makes 28% and 20% of the layouts.
    if ((id == "Heading1" && chance(35)) || (id == "Heading2" && chance(25))) {
      put(style_pr(st, "w:pPr"), kPprOrder,
          std::string(R"(<w:numPr><w:ilvl w:val=")") + (id == "Heading1" ? "0" : "1") + R"("/><w:numId w:val="86"/></w:numPr>)");
      say(id + ":numPr");
    }
  }

  // Paragraphs and runs with looks of their own.
  for (pugi::xpath_node xn : doc.select_nodes("//w:p[w:r/w:t]")) {
    pugi::xml_node p = xn.node();
    if (chance(6)) {
      pugi::xml_node ppr = p.child("w:pPr");
      // The schema wants w:pPr as the paragraph's first child, hence prepend; w:rPr in a run
      // likewise.
      if (!ppr) ppr = p.prepend_child("w:pPr");
      put(ppr, kPprOrder, "<w:keepNext/>");
      say("p-keepNext");
    }
    for (pugi::xml_node r = p.child("w:r"); r; r = r.next_sibling("w:r")) {
      const std::string t = r.child("w:t").text().get();
      // Looking at single bytes is enough: in UTF-8 every byte of a Chinese character is above the
      // ASCII range and cannot pass for a letter.
      const bool latin = std::any_of(t.begin(), t.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
      // The 12% is drawn for runs with a Latin letter only, and the whole run turns italic,
      // Chinese text in it included.
      if (!latin || !chance(12)) continue;
      pugi::xml_node rpr = r.child("w:rPr");
      if (!rpr) rpr = r.prepend_child("w:rPr");
      put(rpr, kRprOrder, "<w:i/>");
      say("r-italic");
    }
  }

  // These strings must live until zip_close: the sources below point into them without a copy and
  // are read when the archive is written.
  const std::string styles_out = text_of(styles), doc_out = text_of(doc), num_out = text_of(numbering);
  for (const auto& [name, data] : std::vector<std::pair<const char*, const std::string*>>{
           {"word/styles.xml", &styles_out}, {"word/document.xml", &doc_out}, {"word/numbering.xml", &num_out}}) {
    // Without this a package that had no numbering part would gain one holding a bare XML
    // declaration.
    if (name == std::string("word/numbering.xml") && num_in.empty()) continue;
    zip_source_t* src = zip_source_buffer(z, data->data(), data->size(), 0);
    if (!src || zip_file_add(z, name, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      // zip_file_add takes over the source when it succeeds; after a failure it is still ours to
      // free.
      if (src) zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("cannot rewrite " + layout.path.string());
    }
  }
  if (zip_close(z) != 0) throw std::runtime_error("cannot write " + layout.path.string());
  return said;
}

}  // namespace dorvane::testing
