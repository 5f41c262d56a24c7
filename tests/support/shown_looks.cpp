/*
 * Works out how each paragraph of a .docx looks, straight from its XML, as plain strings a test
 * can compare. shown_looks copies the parts out of the archive, parses them and indexes styles,
 * list levels and theme fonts in one Styles record. For each paragraph it merges property layers
 * farthest first, so a later merge overwrites an earlier one, then element_words and groups turn
 * the winners into words. Runs are resolved before indents, because an indent in characters needs
 * the first run's size. same_shown and record_dimension rely on the key and value forms written
 * here, so those must change together.
 */
#include "support/shown_looks.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>

#include <pugixml.hpp>

namespace dorvane::testing {

namespace {

// Copies one archive member into a string of its own, so the result outlives the archive handle. A
// missing member and a failed read both come back as nullopt; the caller decides which parts it
// can do without.
std::optional<std::string> member(zip_t* z, const char* name) {
  const zip_int64_t i = zip_name_locate(z, name, 0);
  if (i < 0) return std::nullopt;
  zip_stat_t st;
  if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) return std::nullopt;
  zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
  if (!f) return std::nullopt;
  std::string data(st.size, '\0');
  const zip_int64_t n = zip_fread(f, data.data(), st.size);
  zip_fclose(f);
  if (n < 0) return std::nullopt;
  // zip_fread reports how much it delivered, which may be less than the size asked for; the cut
  // drops the unused zero bytes.
  data.resize(static_cast<size_t>(n));
  return data;
}

// Elements by local name: a document may bind the WordprocessingML namespace to any prefix.
const char* local(const char* qname) {
  const char* c = std::strchr(qname, ':');
  return c ? c + 1 : qname;
}
// A null node has type node_null and so matches no name, which lets callers test the result of a
// failed lookup.
bool named(pugi::xml_node n, const char* name) { return n.type() == pugi::node_element && std::strcmp(local(n.name()), name) == 0; }
// The first child of that name, or a null node. pugixml's null nodes have no children or
// attributes, so kid(kid(x, "pPrDefault"), "pPr") needs no check in between.
pugi::xml_node kid(pugi::xml_node n, const char* name) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (named(c, name)) return c;
  return {};
}
// An absent attribute and an empty one both read as ""; use has where the difference matters.
std::string val(pugi::xml_node n, const char* attr = "val") {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (std::strcmp(local(a.name()), attr) == 0) return a.value();
  return "";
}
bool has(pugi::xml_node n, const char* attr) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (std::strcmp(local(a.name()), attr) == 0) return true;
  return false;
}

// An on/off element counts as on by being there: <w:b/> is on, <w:b w:val="0"/> is off, and a
// value other than the three tested is on.
bool on(pugi::xml_node e) {
  if (!has(e, "val")) return true;
  const std::string v = val(e);
  return !(v == "0" || v == "false" || v == "off");
}

// Treated as off when absent, so an explicit off reads as "" and compares equal to no element at
// all.
const std::set<std::string> kOffToggles = {
    "b",       "bCs",        "i",          "iCs",       "caps",          "smallCaps",        "strike",
    "dstrike", "outline",    "shadow",     "emboss",    "imprint",       "noProof",          "vanish",
    "webHidden", "rtl",      "cs",         "specVanish", "oMath",        "keepNext",         "keepLines",
    "pageBreakBefore", "suppressLineNumbers", "suppressAutoHyphens", "widowControl", "contextualSpacing",
    "mirrorIndents", "suppressOverlap", "bidi", "topLinePunct"};
// Treated as on when absent: here the explicit off is what shows, and on reads as "".
const std::set<std::string> kOnToggles = {"snapToGrid",  "kinsoku",     "wordWrap",      "overflowPunct",
                                          "autoSpaceDE", "autoSpaceDN", "adjustRightInd"};

// The words of a whole element: its attributes and children, sorted; "" where it shows nothing.
std::string element_words(pugi::xml_node e) {
  const std::string n = local(e.name());
  if (kOffToggles.count(n)) return on(e) ? "on" : "";
  if (kOnToggles.count(n)) return on(e) ? "" : "off";
  const std::string v = val(e);
  // Values of w:val that leave the text as it would be without the element. A missing w:val reads
  // as "", hence the empty entries. "spacing" here is a run's character spacing, since merge takes
  // a paragraph's w:spacing apart by attribute.
  static const std::map<std::string, std::set<std::string>> kNothing = {
      {"vertAlign", {"baseline"}}, {"position", {"0"}}, {"w", {"100"}},     {"kern", {"0"}},
      {"em", {"none"}},            {"jc", {"left", "start"}}, {"outlineLvl", {"9"}}, {"textAlignment", {"auto"}},
      {"u", {"none", ""}},         {"highlight", {"none", ""}}, {"spacing", {"0", ""}}, {"bdr", {"nil", "none"}},
      {"effect", {"none"}}};
  if (auto it = kNothing.find(n); it != kNothing.end() && it->second.count(v)) {
    // Another attribute may carry meaning of its own, so <w:u w:val="none"/> reads as "" but <w:u
    // w:val="none" w:color="FF0000"/> keeps its words.
    bool others = false;
    for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute())
      others = others || std::strcmp(local(a.name()), "val") != 0;
    if (!others) return "";
  }
  if (n == "color" && (v.empty() || v == "auto") && !has(e, "themeColor")) return "";
  if (n == "eastAsianLayout") {
    // An attribute that is missing counts as off too; the element shows nothing when both of its
    // effects are off.
    auto off = [&](const char* a) {
      const std::string x = val(e, a);
      return !has(e, a) || x == "0" || x == "false" || x == "off";
    };
    if (off("combine") && off("vert")) return "";
  }
  if (n == "shd" && (v.empty() || v == "clear" || v == "nil") && (val(e, "fill").empty() || val(e, "fill") == "auto") &&
      !has(e, "themeFill"))
    return "";
  // Whatever is left is spelled out in full: <w:sz w:val="24"/> gives "val=24", a form shown_looks
  // parses again to get the character size.
  std::vector<std::string> parts;
  for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute())
    parts.push_back(std::string(local(a.name())) + "=" + a.value());
  // Children are described recursively. A w:pBdr without attributes whose sides are all cleared
  // adds no parts and ends as "", the same as no borders.
  for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string w = element_words(c);
    // A border side or a tab stop that clears shows nothing.
    if ((n == "pBdr" && (val(c) == "nil" || val(c) == "none")) || (n == "tabs" && val(c) == "clear")) continue;
    parts.push_back(std::string(local(c.name())) + "{" + w + "}");
  }
  // Sorting makes the words independent of the order in the file: themeColor before or after val
  // gives "themeColor=accent1 val=FF0000" either way.
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

// Lookup tables over the parsed parts. The nodes are handles into the pugixml documents, not
// copies, so those documents must outlive this record.
struct Styles {
  std::map<std::string, pugi::xml_node> by_id;
  std::string default_para;
  pugi::xml_node ppr_default, rpr_default;
  // numId -> (abstract's levels by ilvl)
  std::map<std::string, std::map<std::string, pugi::xml_node>> levels;
  std::map<std::string, std::string> theme;  // "majorEastAsia" -> typeface …
};

// The styles from `id` up its basedOn chain, base first.
std::vector<pugi::xml_node> chain(const Styles& s, std::string id) {
  std::vector<pugi::xml_node> out;
  std::set<std::string> seen;
  // Stops at a style without basedOn, at an id no style defines, or at one already visited; the
  // last keeps a basedOn loop from running forever. An empty starting id gives an empty chain.
  while (!id.empty() && !seen.count(id)) {
    seen.insert(id);
    auto it = s.by_id.find(id);
    if (it == s.by_id.end()) break;
    out.push_back(it->second);
    id = val(kid(it->second, "basedOn"));
  }
  // Collected nearest first; merge lets the last caller win, so the base has to come first.
  std::reverse(out.begin(), out.end());
  return out;
}

// Merges the children of `pr` (a w:pPr or w:rPr) into `into`, nearer over farther.
void merge(std::map<std::string, pugi::xml_node>& into, std::map<std::string, std::string>& attrs, pugi::xml_node pr,
           bool run) {
  // Nearer wins purely by call order: callers pass the farthest layer first. An element taken
  // whole replaces the earlier one of its name, while one taken by attribute replaces just the
  // attributes it sets. A null `pr` adds nothing.
  for (pugi::xml_node c = pr.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string n = local(c.name());
    // Children that name a style, hold another property set or record a change, rather than being
    // a property to compare here.
    static const std::set<std::string> kParaSkip = {"pStyle", "rPr", "sectPr", "pPrChange", "cnfStyle", "divId"};
    static const std::set<std::string> kRunSkip = {"rStyle", "rPrChange", "ins", "del", "moveFrom", "moveTo"};
    if ((run ? kRunSkip : kParaSkip).count(n)) continue;
    // Kept out of `into`, so the list does not also appear as "p/w:numPr"; shown_looks reports it
    // under "p/numbering".
    if (n == "numPr") {
      if (pugi::xml_node id = kid(c, "numId")) attrs["numId"] = val(id);
      if (pugi::xml_node l = kid(c, "ilvl")) attrs["ilvl"] = val(l);
      continue;
    }
    // w:spacing is split by attribute for a paragraph and taken whole for a run. With w:left set
    // in a style and w:firstLine on the paragraph, both survive as "ind@left" and "ind@firstLine".
    const bool by_attr = run ? (n == "lang" || n == "rFonts") : (n == "ind" || n == "spacing");
    if (by_attr) {
      if (n == "rFonts") {
        // Each slot from the nearest w:rFonts that names it; a theme font wins in its element.
        for (const char* slot : {"eastAsia", "ascii", "hAnsi"}) {
          // The "theme:" prefix marks a reference that font resolves later, so
          // asciiTheme="minorHAnsi" is stored as "theme:minorHAnsi". A slot the element does not
          // name keeps its value from a farther layer.
          const std::string theme = std::string(slot) + "Theme";
          if (has(c, theme.c_str())) attrs["rFonts/" + std::string(slot)] = "theme:" + val(c, theme.c_str());
          else if (has(c, slot)) attrs["rFonts/" + std::string(slot)] = val(c, slot);
        }
        continue;
      }
      for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute())
        attrs[n + "@" + local(a.name())] = a.value();
      continue;
    }
    into[n] = c;
  }
}

std::string num(const std::map<std::string, std::string>& a, const std::string& k) {
  auto it = a.find(k);
  return it == a.end() ? "" : it->second;
}
// Empty, "0" and text that does not start with a number all count as zero. numId "0", which means
// no list, is caught by this as well.
bool nonzero(const std::string& v) { return !v.empty() && std::strtoll(v.c_str(), nullptr, 10) != 0; }

// The indent and spacing groups as Word takes them: characters over twips, hanging over first line,
// lines over points, automatic spacing over both.
// An indent in characters is in twips `char_twips` (the first text run's size) apiece.
void groups(const std::map<std::string, std::string>& a, long long char_twips, std::map<std::string, std::string>& out) {
  // The first key in the order with a nonzero value wins, so an explicit zero falls through to the
  // next key. The sign puts hanging and first-line indents on one scale, with hanging negative.
  auto pick = [&](std::initializer_list<std::pair<const char*, int>> order) {
    for (const auto& [k, sign] : order)
      if (nonzero(num(a, k))) {
        // Word counts these in hundredths of a character: firstLineChars="200" at 240 twips a
        // character gives "c200@480", and hangingChars="100" gives "c-100@-240". A plain twips
        // value stays a bare number such as "480".
        const long long v = sign * std::strtoll(num(a, k).c_str(), nullptr, 10);
        // In characters, with what they come to at the run's size.
        if (std::string(k).find("Chars") != std::string::npos)
          return "c" + std::to_string(v) + "@" + std::to_string(v * char_twips / 100);
        return std::to_string(v);
      }
    return std::string();
  };
  out["p/w:ind/first"] = pick({{"ind@hangingChars", -1}, {"ind@hanging", -1}, {"ind@firstLineChars", 1}, {"ind@firstLine", 1}});
  out["p/w:ind/left"] = pick({{"ind@leftChars", 1}, {"ind@startChars", 1}, {"ind@left", 1}, {"ind@start", 1}});
  out["p/w:ind/right"] = pick({{"ind@rightChars", 1}, {"ind@endChars", 1}, {"ind@right", 1}, {"ind@end", 1}});
  for (const char* side : {"before", "after"}) {
    const std::string s(side);
    // Automatic spacing is tested first, then lines, then twips. The "l" prefix keeps
    // beforeLines="100" from comparing equal to before="100".
    const std::string autos = num(a, "spacing@" + s + "Autospacing");
    std::string v;
    if (!autos.empty() && autos != "0" && autos != "false" && autos != "off") v = "auto";
    else if (nonzero(num(a, "spacing@" + s + "Lines"))) v = "l" + num(a, "spacing@" + s + "Lines");
    else if (nonzero(num(a, "spacing@" + s))) v = num(a, "spacing@" + s);
    out["p/w:spacing/" + s] = v;
  }
  // Single spacing, 240 with the auto rule, reads as "" like no setting at all; 300 without a rule
  // gives "300/auto", and 240 with exact stays "240/exact".
  std::string line = num(a, "spacing@line"), rule = num(a, "spacing@lineRule");
  if (rule.empty()) rule = "auto";
  out["p/w:spacing/line"] = (line.empty() || line == "240") && rule == "auto" ? "" : line + "/" + rule;
}

bool cjk_text(const std::string& t) {
  // U+3000..U+9FFF and U+FF00..U+FFEF start with 0xE3..0xE9 or 0xEF 0xBC..0xBF in UTF-8.
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    // Scanning byte by byte is sound because UTF-8 continuation bytes lie in 0x80..0xBF and cannot
    // be taken for one of these lead bytes.
    const unsigned char c = static_cast<unsigned char>(t[i]), d = static_cast<unsigned char>(t[i + 1]);
    if ((c >= 0xE3 && c <= 0xE9) || (c == 0xEF && d >= 0xBC && d <= 0xBF)) return true;
  }
  return false;
}
// Hebrew, Arabic, Syriac, Thaana (U+0590..U+07BF: lead bytes 0xD6..0xDE) and Thai (U+0E00..).
bool complex_text(const std::string& t) {
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]), d = static_cast<unsigned char>(t[i + 1]);
    if ((c >= 0xD6 && c <= 0xDE) || (c == 0xE0 && d >= 0xB8 && d <= 0xB9)) return true;
  }
  return false;
}
bool latin_text(const std::string& t) {
  return std::any_of(t.begin(), t.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::string font(const Styles& s, const std::string& v) {
  // A literal name is cut at its first semicolon. A theme reference the theme does not define is
  // returned with its prefix, so it still differs from a real font name.
  if (v.rfind("theme:", 0) != 0) return v.substr(0, v.find(';'));
  auto it = s.theme.find(v.substr(6));
  return it == s.theme.end() ? v : it->second;
}

// A paragraph's text runs: w:r holding text of its own, not inside a nested paragraph.
void text_runs(pugi::xml_node n, std::vector<std::pair<pugi::xml_node, std::string>>& out) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (named(c, "p") || named(c, "pPr") || named(c, "txbxContent")) continue;
    // Other elements, such as w:hyperlink or w:ins, are searched for runs inside them. Deleted
    // text sits in w:delText rather than w:t, so it adds nothing.
    if (named(c, "r")) {
      std::string t;
      for (pugi::xml_node x = c.first_child(); x; x = x.next_sibling())
        if (named(x, "t")) t += x.text().get();
      // Blanks show no look of their own (the fix may take a leading one away).
      if (t.find_first_not_of(" \t\xC2\xA0\xE3\x80") != std::string::npos) out.emplace_back(c, t);
      continue;
    }
    text_runs(c, out);
  }
}

// Collects nested paragraphs too, each after the one that holds it. Since text_runs skips them,
// text in a text box counts for its inner paragraph alone.
void all_paras(pugi::xml_node n, std::vector<pugi::xml_node>& out) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (named(c, "p")) out.push_back(c);
    all_paras(c, out);
  }
}

}  // namespace

std::vector<ShownParaLook> shown_looks(const std::filesystem::path& docx) {
  int err = 0;
  zip_t* z = zip_open(docx.string().c_str(), ZIP_RDONLY, &err);
  if (!z) throw std::runtime_error("cannot open " + docx.string());
  const std::optional<std::string> doc_xml = member(z, "word/document.xml"), styles_xml = member(z, "word/styles.xml"),
                                   num_xml = member(z, "word/numbering.xml"), theme_xml = member(z, "word/theme/theme1.xml");
  // The parts are copies by now, so the archive can be closed before the parsing.
  zip_close(z);
  if (!doc_xml) throw std::runtime_error("no document part in " + docx.string());
  // Declared ahead of `s` and kept to the end of the function, because the style, level and
  // paragraph nodes all point into these documents.
  pugi::xml_document doc, sd, nd, td;
  // By default pugixml drops text that is nothing but white space; this flag keeps a w:t holding a
  // single blank between two words.
  doc.load_buffer(doc_xml->data(), doc_xml->size(), pugi::parse_default | pugi::parse_ws_pcdata);
  Styles s;
  if (styles_xml && sd.load_buffer(styles_xml->data(), styles_xml->size())) {
    pugi::xml_node root = sd.document_element();
    for (pugi::xml_node st = root.first_child(); st; st = st.next_sibling()) {
      if (named(st, "docDefaults")) {
        s.ppr_default = kid(kid(st, "pPrDefault"), "pPr");
        s.rpr_default = kid(kid(st, "rPrDefault"), "rPr");
      }
      if (!named(st, "style")) continue;
      const std::string id = val(st, "styleId");
      // The first definition of an id is the one Word takes.
      s.by_id.emplace(id, st);
      // If no paragraph style is marked as default, default_para stays empty and chain returns no
      // styles for it.
      const std::string d = val(st, "default");
      if (val(st, "type") == "paragraph" && (d == "1" || d == "true" || d == "on") && s.default_para.empty()) s.default_para = id;
    }
  }
  if (num_xml && nd.load_buffer(num_xml->data(), num_xml->size())) {
    // All abstract definitions are gathered before any w:num is resolved, so their order in the
    // part does not matter. A w:num whose abstract is missing gets no entry, and its paragraphs
    // read as unnumbered.
    std::map<std::string, pugi::xml_node> abstracts;
    pugi::xml_node root = nd.document_element();
    for (pugi::xml_node a = root.first_child(); a; a = a.next_sibling())
      if (named(a, "abstractNum")) abstracts.emplace(val(a, "abstractNumId"), a);
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
      if (!named(n, "num")) continue;
      auto it = abstracts.find(val(kid(n, "abstractNumId")));
      if (it == abstracts.end()) continue;
      auto& lv = s.levels[val(n, "numId")];
      for (pugi::xml_node l = it->second.first_child(); l; l = l.next_sibling())
        if (named(l, "lvl")) lv.emplace(val(l, "ilvl"), l);
    }
  }
  if (theme_xml && td.load_buffer(theme_xml->data(), theme_xml->size())) {
    for (const char* which : {"major", "minor"}) {
      pugi::xml_node f;
      for (const pugi::xpath_node& n : td.select_nodes((std::string("//*[local-name()='") + which + "Font']").c_str())) f = n.node();
      if (!f) continue;
      // Themes often leave the East Asian typeface empty and list fonts by script instead; then
      // the one for Hans, simplified Chinese, stands in.
      std::string ea = val(kid(f, "ea"), "typeface");
      if (ea.empty())
        for (pugi::xml_node c = f.first_child(); c; c = c.next_sibling())
          if (named(c, "font") && val(c, "script") == "Hans") ea = val(c, "typeface");
      const std::string latin = val(kid(f, "latin"), "typeface");
      const std::string w(which);
      s.theme[w + "EastAsia"] = ea;
      s.theme[w + "HAnsi"] = latin;
      s.theme[w + "Ascii"] = latin;
    }
  }

  std::vector<pugi::xml_node> paras;
  all_paras(doc.document_element(), paras);
  std::vector<ShownParaLook> out;
  for (pugi::xml_node p : paras) {
    ShownParaLook look;
    const pugi::xml_node ppr = kid(p, "pPr");
    std::string sid = val(kid(ppr, "pStyle"));
    // A paragraph that names no style, or one that is not defined, takes the default paragraph
    // style.
    if (!s.by_id.count(sid)) sid = s.default_para;
    const std::vector<pugi::xml_node> styles = chain(s, sid);
    // The paragraph: defaults, styles, the list level its numbering names, its own.
    // Lowest first: the defaults, the styles from the base, its own. The list level's properties
    // come right under the element that names the list: a style's own indent outranks the level
    // of a list the style brings, the level outranks the style where the paragraph names it.
    std::vector<pugi::xml_node> layers = {s.ppr_default};
    for (pugi::xml_node st : styles) layers.push_back(kid(st, "pPr"));
    layers.push_back(ppr);
    std::string num_id, ilvl;
    size_t names_list = 0;
    // Walks from the nearest layer to the farthest. numId and ilvl are looked up separately, so a
    // paragraph may set the level of a list its style names. A nearest numId of "0" ends the
    // search too and switches the style's list off.
    for (size_t k = layers.size(); k-- > 0;) {
      const pugi::xml_node np = kid(layers[k], "numPr");
      if (num_id.empty() && kid(np, "numId")) {
        num_id = val(kid(np, "numId"));
        names_list = k;
      }
      if (ilvl.empty() && kid(np, "ilvl")) ilvl = val(kid(np, "ilvl"));
    }
    if (ilvl.empty()) ilvl = "0";
    // With defaults at 0, two styles at 1 and 2 and the paragraph at 3, a list named by the
    // paragraph puts the level at 3, over both styles. One named by the base style puts it at 1,
    // under that style's own properties.
    if (nonzero(num_id))
      if (auto lv = s.levels.find(num_id); lv != s.levels.end())
        if (auto l = lv->second.find(ilvl); l != lv->second.end())
          layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(names_list), kid(l->second, "pPr"));
    std::map<std::string, pugi::xml_node> el;
    std::map<std::string, std::string> at;
    for (pugi::xml_node pr : layers) merge(el, at, pr, false);
    for (const auto& [k, e] : el) look.props["p/w:" + k] = element_words(e);
    look.props["p/numbering"] = nonzero(num_id) && s.levels.count(num_id) ? num_id + "/" + ilvl : "";

    std::vector<std::pair<pugi::xml_node, std::string>> runs;
    text_runs(p, runs);
    std::map<std::string, std::vector<std::string>> seqs;
    std::set<std::string> keys;
    std::vector<std::map<std::string, std::string>> per_run;
    // Layers for a run, farthest first: defaults, the paragraph's style chain, the character
    // style's chain, the run's own properties.
    for (const auto& [r, t] : runs) {
      look.text += t;
      std::map<std::string, pugi::xml_node> rel;
      std::map<std::string, std::string> rat;
      merge(rel, rat, s.rpr_default, true);
      for (pugi::xml_node st : styles) merge(rel, rat, kid(st, "rPr"), true);
      const pugi::xml_node rpr = kid(r, "rPr");
      for (pugi::xml_node st : chain(s, val(kid(rpr, "rStyle")))) merge(rel, rat, kid(st, "rPr"), true);
      merge(rel, rat, rpr, true);
      // Where nothing sets a language the application's shows: Chinese Word's.
      rat.try_emplace("lang@val", "en-US");
      rat.try_emplace("lang@eastAsia", "zh-CN");
      rat.try_emplace("lang@bidi", "ar-SA");
      std::map<std::string, std::string> v;
      for (const auto& [k, e] : rel)
        // The complex-script bold and size show on complex-script text only.
        if ((k != "bCs" && k != "szCs") || complex_text(t)) v["r/w:" + k] = element_words(e);
      for (const auto& [k, x] : rat) {
        if (k.rfind("rFonts/", 0) == 0) {
          // A run without text that a font applies to leaves the key out, so the font it merely
          // inherits is not reported.
          const bool ea = k == "rFonts/eastAsia";
          if (ea ? cjk_text(t) : latin_text(t)) v["r/w:" + k] = font(s, x);
        } else {
          v["r/w:" + k] = x;
        }
      }
      // The union over all runs: a property that one run sets is then listed for every run of the
      // paragraph.
      for (const auto& [k, x] : v) keys.insert(k);
      per_run.push_back(std::move(v));
    }
    long long char_twips = 210;  // 五号 where no run tells
    // w:sz is in half-points and a half-point is 10 twips, so "val=24" gives 240 twips a
    // character.
    if (!per_run.empty())
      if (auto it = per_run.front().find("r/w:sz"); it != per_run.front().end() && it->second.rfind("val=", 0) == 0)
        char_twips = std::strtoll(it->second.c_str() + 4, nullptr, 10) * 10;
    groups(at, char_twips, look.props);
    for (const std::string& k : keys) {
      std::string seq, last;
      bool first = true;
      // A run without the key counts as "": a Chinese run in 黑体, a Latin one and another Chinese
      // one in 黑体 give "[黑体][][黑体]" for the East Asian font.
      for (const auto& v : per_run) {
        auto it = v.find(k);
        const std::string x = it == v.end() ? "" : it->second;
        if (first || x != last) seq += "[" + x + "]";
        last = x;
        first = false;
      }
      look.props[k] = seq;
    }
    out.push_back(std::move(look));
  }
  return out;
}

bool same_shown(const std::string& key, const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (key.rfind("p/w:ind/", 0) != 0) return false;
  // An indent in characters and one in twips look alike where they come to the same.
  auto twips = [](const std::string& v) { return v.find('@') == std::string::npos ? v : v.substr(v.find('@') + 1); };
  // The leading "c" is what groups writes for an indent in characters. Two such values are
  // compared by their character count, so "c200@480" equals "c200@420"; against plain twips the
  // part after "@" decides, so "c200@480" equals "480".
  const bool ca = !a.empty() && a[0] == 'c', cb = !b.empty() && b[0] == 'c';
  if (ca && cb) return a.substr(0, a.find('@')) == b.substr(0, b.find('@'));
  return ca != cb && twips(a) == twips(b);
}

std::string record_dimension(const std::string& key) {
  // Several keys may share a dimension, as w:b and w:bCs do under "bold", so one reported change
  // can account for more than one differing key.
  static const std::map<std::string, std::string> kDims = {
      {"r/w:b", "bold"},          {"r/w:bCs", "bold"},           {"r/w:sz", "size"},
      {"r/w:szCs", "size"},       {"r/w:rFonts/eastAsia", "zh_font"}, {"r/w:rFonts/ascii", "en_font"},
      {"r/w:rFonts/hAnsi", "en_font"}, {"p/w:jc", "jc"},         {"p/w:ind/first", "first"},
      {"p/w:ind/left", "left"},   {"p/w:ind/right", "right"},    {"p/w:spacing/before", "before"},
      {"p/w:spacing/after", "after"}, {"p/w:spacing/line", "line"}, {"p/w:pageBreakBefore", "page_break"},
      {"p/w:outlineLvl", "outline"}, {"p/w:snapToGrid", "grid"}};
  auto it = kDims.find(key);
  return it == kDims.end() ? "" : it->second;
}

}  // namespace dorvane::testing
