/*
 * Keeps the look of paragraphs and text runs that get new styles. One call, made before the
 * changes, notes what each paragraph and run sets itself and what the styles below give it; a
 * later call reads the same chains in the copy, compares them and writes each lost look back as
 * direct formatting. Looks that a requirement named, or that the paragraph or run sets itself
 * before or after, are left alone. Both calls share one cache, which numbers the properties and
 * reads each combination of styles once. The format given to the first call must outlive the
 * second.
 */
#include "core/headings_fix/keep_looks.hpp"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/text.hpp"
#include "core/docxutils/on_off.hpp"
#include "core/docxutils/schema.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/run_writer.hpp"

namespace dorvane::headings_fix {

// Bits are added with OR, so several writers can each name what they set on one paragraph. They
// only hold keep_shown back from those properties; without a place to record them, the call does
// nothing.
void name_looks(const FixContext& ctx, pugi::xml_node p, unsigned bits) {
  if (ctx.named && p && bits) ctx.named->by_para[p] |= bits;
}

namespace {

using Key = unsigned;

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The on/off properties of w:rPr and w:pPr, and those on where nothing sets them.
bool toggle(std::string_view n, bool& on_by_default) {
  static constexpr std::string_view kOff[] = {
      "w:b",          "w:bCs",           "w:i",          "w:iCs",           "w:caps",        "w:smallCaps",
      "w:strike",     "w:dstrike",       "w:outline",    "w:shadow",        "w:emboss",      "w:imprint",
      "w:noProof",    "w:vanish",        "w:webHidden",  "w:rtl",           "w:cs",          "w:specVanish",
      "w:oMath",      "w:keepNext",      "w:keepLines",  "w:pageBreakBefore", "w:suppressLineNumbers",
      "w:suppressAutoHyphens", "w:widowControl", "w:contextualSpacing", "w:mirrorIndents", "w:suppressOverlap",
      "w:bidi",       "w:topLinePunct"};
  static constexpr std::string_view kOn[] = {"w:snapToGrid",    "w:kinsoku",     "w:wordWrap",      "w:overflowPunct",
                                             "w:autoSpaceDE",   "w:autoSpaceDN", "w:adjustRightInd"};
  // The flag is written for an unknown name too, as false, so a caller may rely on it only when
  // the function returns true.
  on_by_default = std::find(std::begin(kOn), std::end(kOn), n) != std::end(kOn);
  return on_by_default || std::find(std::begin(kOff), std::end(kOff), n) != std::end(kOff);
}

// An element the style chain does not give as a look of its own: the style reference, the
// paragraph mark's run, revision marks, the section; the list numbering and the fonts are read
// apart.
bool passed_over(const char* n, bool run) {
  static constexpr const char* kPara[] = {"w:pStyle", "w:rPr", "w:sectPr", "w:pPrChange", "w:numPr", "w:cnfStyle", "w:divId"};
  static constexpr const char* kRun[] = {"w:rStyle", "w:rFonts", "w:rPrChange", "w:ins", "w:del", "w:moveFrom", "w:moveTo"};
  if (run) {
    for (const char* k : kRun)
      if (is(n, k)) return true;
    return false;
  }
  for (const char* k : kPara)
    if (is(n, k)) return true;
  return false;
}

// Elements whose attributes Word takes one by one from the nearest element that sets each.
bool by_attribute(const char* n, bool run) { return run ? is(n, "w:lang") : is(n, "w:ind") || is(n, "w:spacing"); }

// What a reader sees of one attribute of such an element; "" where it shows nothing.
std::string attr_words(std::string_view elem, std::string_view attr, std::string_view v) {
  if (elem == "w:lang") return std::string(v);
  // The rule goes with its line: readers that take a line without a rule differ on what it means.
  if (attr == "w:lineRule" || attr == "w:line") return std::string(v);
  // The suffix has 11 letters, so the attribute must have something before it, as in
  // w:beforeAutospacing. An off value reads like an absent attribute.
  if (attr.size() > 11 && attr.substr(attr.size() - 11) == "Autospacing")
    return docxutils::off_value(std::optional<std::string_view>(v)) ? "" : "on";
  // Zero shows nothing, so w:left="0" equals no w:left at all. Text that is no number counts as 1
  // here and is kept as it stands, so it can still differ.
  return text::to_int(std::string(v)).value_or(1) == 0 ? "" : std::string(v);
}

// What a reader sees of a whole element, in words equal exactly where the look is the same; ""
// where it shows nothing.
std::string words(pugi::xml_node e) {
  const std::string_view n = e.name();
  bool on_by_default = false;
  if (toggle(n, on_by_default)) {
    // Only a departure from the default has words: w:b with val 0 gives "", while w:snapToGrid
    // with val 0 gives "off".
    const bool on = docxutils::is_on(e);
    return on == on_by_default ? "" : on ? "on" : "off";
  }
  const std::string val(xml::attr_view(e, "w:val").value_or(""));
  // A neutral value counts as nothing only when it is the element's sole attribute; with a second
  // one the element may still show something and is compared in full below.
  auto lone = [&] { return e.first_attribute() && !e.first_attribute().next_attribute(); };
  if ((n == "w:vertAlign" && val == "baseline") || (n == "w:em" && val == "none") ||
      ((n == "w:position" || n == "w:kern") && text::to_int(val).value_or(1) == 0) ||
      (n == "w:w" && val == "100") || (n == "w:jc" && (val == "left" || val == "start")) ||
      (n == "w:outlineLvl" && val == "9") || (n == "w:textAlignment" && val == "auto"))
    if (lone()) return "";
  if (n == "w:eastAsianLayout") {
    auto off = [&](const char* a) { return !e.attribute(a) || docxutils::off_value(xml::attr_view(e, a)); };
    if (off("w:combine") && off("w:vert")) return "";
  }
  if (n == "w:tabs") {
    // Stops are sorted by their words, so the same stops listed in another order give the same
    // look.
    std::vector<std::string> stops;
    for (pugi::xml_node t = e.first_child(); t; t = t.next_sibling())
      if (t.type() == pugi::node_element) stops.push_back(docxutils::shown_prop(t));
    std::sort(stops.begin(), stops.end());
    return text::join(stops, ";");
  }
  return docxutils::shown_prop(e);
}

// What stands for "nothing" where the thesis showed nothing and the copy would show `now`; false
// where no value says it (a language).
bool write_neutral(pugi::xml_node e, pugi::xml_node now) {
  const std::string_view n = e.name();
  bool on_by_default = false;
  if (toggle(n, on_by_default)) {
    // The value is written out, because a toggle element without w:val means on.
    xml::set_attr(e, "w:val", on_by_default ? "1" : "0");
    return true;
  }
  // w:spacing here is the letter spacing of a run; a paragraph's w:spacing is handled attribute by
  // attribute and gets its zeros from neutral_attr.
  static const std::map<std::string_view, const char*> kNone = {
      {"w:color", "auto"},  {"w:u", "none"},         {"w:highlight", "none"},   {"w:spacing", "0"},
      {"w:bdr", "nil"},     {"w:vertAlign", "baseline"}, {"w:position", "0"},   {"w:w", "100"},
      {"w:kern", "0"},      {"w:em", "none"},        {"w:jc", "left"},          {"w:outlineLvl", "9"},
      {"w:textAlignment", "auto"}, {"w:effect", "none"}};
  if (auto it = kNone.find(n); it != kNone.end()) {
    xml::set_attr(e, "w:val", it->second);
    return true;
  }
  if (n == "w:eastAsianLayout") {
    xml::set_attr(e, "w:combine", "0");
    xml::set_attr(e, "w:vert", "0");
    return true;
  }
  if (n == "w:shd") {
    xml::set_attr(e, "w:val", "clear");
    xml::set_attr(e, "w:color", "auto");
    xml::set_attr(e, "w:fill", "auto");
    return true;
  }
  if (n == "w:pBdr") {
    // Borders are switched off side by side, and only those the copy would show: with a top border
    // alone in `now`, one nil top is written.
    for (pugi::xml_node side = now.first_child(); side; side = side.next_sibling())
      if (side.type() == pugi::node_element) xml::set_attr(e.append_child(side.name()), "w:val", "nil");
    return true;
  }
  if (n == "w:tabs") {
    // An inherited stop goes away only through a "clear" at the same position, so a stop at 4200
    // is answered by a clear at 4200. Stops that are themselves clears need no answer.
    for (pugi::xml_node t = now.first_child(); t; t = t.next_sibling())
      if (t.type() == pugi::node_element && xml::attr_view(t, "w:val") != "clear") {
        pugi::xml_node c = e.append_child("w:tab");
        xml::set_attr(c, "w:val", "clear");
        xml::set_attr(c, "w:pos", xml::attr(t, "w:pos").value_or("0"));
      }
    return true;
  }
  // The caller has already inserted `e` and takes it out again on false, so no empty element stays
  // behind.
  return false;
}

// Used where the thesis had no setting for the attribute and the copy has one. The final "0"
// serves indents, space before and after and their switches; an unknown language attribute gives
// nothing, and nothing is then written.
std::optional<std::string> neutral_attr(std::string_view elem, std::string_view attr) {
  // Where nothing sets a language the reader's is the application's: Chinese Word's.
  if (elem == "w:lang") {
    if (attr == "w:eastAsia") return "zh-CN";
    if (attr == "w:val") return "en-US";
    if (attr == "w:bidi") return "ar-SA";
    return std::nullopt;
  }
  if (attr == "w:lineRule") return "auto";
  // With the rule "auto" the line counts in 240ths, so 240 is single spacing.
  if (attr == "w:line") return "240";
  return "0";
}

// The property's name bit, where a requirement can name it.
unsigned named_bit(std::string_view elem, std::string_view attr, bool run) {
  if (run) {
    // The complex-script twins are written with them, and then kept as the run's own; a
    // requirement met without a write names none of them.
    if (elem == "w:b") return kNamedBold;
    if (elem == "w:sz") return kNamedSize;
    return 0;
  }
  if (elem == "w:jc") return kNamedJc;
  if (elem == "w:pageBreakBefore") return kNamedPageBreak;
  if (elem == "w:outlineLvl") return kNamedStyle;
  if (elem == "w:ind") {
    // Missing the first letter, the search catches w:firstLine and w:hanging as well as their
    // Chars forms. Whatever is neither first-line nor left falls to the right side.
    if (attr.find("irstLine") != std::string_view::npos || attr.find("anging") != std::string_view::npos) return kNamedIndFirst;
    if (attr.find("left") != std::string_view::npos || attr.find("start") != std::string_view::npos) return kNamedIndLeft;
    return kNamedIndRight;
  }
  if (elem == "w:spacing") {
    // The prefix also takes in w:beforeLines and w:beforeAutospacing, so a requirement on the
    // space before protects all three.
    if (attr.rfind("w:before", 0) == 0) return kNamedBefore;
    if (attr.rfind("w:after", 0) == 0) return kNamedAfter;
    return kNamedLine;
  }
  // With no bit, no requirement can hold the property back, and a lost look is restored unless the
  // paragraph or run sets it itself.
  return 0;
}

}  // namespace

struct LookKey {
  std::string elem, attr;  // attr empty: the element whole
  unsigned named = 0;
};

// `node` is a handle into the tree it was read from, not a copy. put_back copies from it later, so
// that tree must still exist then.
struct ChainEntry {
  unsigned key;
  pugi::xml_node node;  // the element that shows it
  std::string words;
};

// What a run shows below its own properties, or a paragraph below its own.
struct ChainLook {
  // Sorted, with one entry to a key; the merge in diff depends on both.
  std::vector<ChainEntry> entries;  // by key
  std::optional<std::string> east_asia, ascii;                      // a run's fonts
  std::optional<std::pair<std::string, std::string>> numbering;     // a paragraph's list (numId, ilvl)
};

// `was` is null where the thesis had no setting, and a neutral value is then needed; `now` is null
// where the copy has none.
struct ChainDiff {
  unsigned key;
  pugi::xml_node was, now;
};

// Property numbers are shared by the thesis's chains and the copy's, since comparing two looks by
// key works only if a key means the same in both. The chains themselves are kept apart, one set to
// a format.
struct LookCache {
  using Key = unsigned;
  std::vector<LookKey> keys;
  std::unordered_map<std::string, Key> ids;
  std::string scratch;

  // The number is the position in `keys` and never changes once given. The prefix keeps a run's
  // property apart from a paragraph's of the same name: "rw:spacing" is letter spacing,
  // "pw:spacing@w:line" a line height. `scratch` is reused so that a lookup need not build a new
  // string.
  Key id(const char* elem, const char* attr, bool run) {
    scratch.assign(run ? "r" : "p");
    scratch += elem;
    if (attr) {
      scratch += '@';
      scratch += attr;
    }
    if (auto it = ids.find(scratch); it != ids.end()) return it->second;
    const Key k = static_cast<Key>(keys.size());
    keys.push_back({elem, attr ? attr : "", named_bit(elem, attr ? attr : "", run)});
    ids.emplace(scratch, k);
    return k;
  }

  // The keys `pr` sets itself, sorted.
  std::vector<Key> own_keys(pugi::xml_node pr, bool run) {
    // A property counts as set even when its value shows nothing, as an own zero also hides what
    // lies below. A null `pr` gives an empty list.
    std::vector<Key> out;
    for (pugi::xml_node c = pr.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || passed_over(c.name(), run)) continue;
      if (by_attribute(c.name(), run)) {
        for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) out.push_back(id(c.name(), a.name(), run));
      } else {
        out.push_back(id(c.name(), nullptr, run));
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The nearest setting of each key over `chain`, nearest first.
  std::vector<ChainEntry> entries(const std::vector<pugi::xml_node>& chain, bool run) {
    std::vector<ChainEntry> out;
    for (pugi::xml_node pr : chain)
      for (pugi::xml_node c = pr.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || passed_over(c.name(), run)) continue;
        if (by_attribute(c.name(), run)) {
          for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute())
            out.push_back({id(c.name(), a.name(), run), c, attr_words(c.name(), a.name(), a.value())});
        } else {
          out.push_back({id(c.name(), nullptr, run), c, words(c)});
        }
      }
    // The stable sort keeps the chain's order within a key, so the erase that follows leaves the
    // nearest setting. With jc "center" in a style and "left" in its base, "center" stays.
    std::stable_sort(out.begin(), out.end(), [](const ChainEntry& a, const ChainEntry& b) { return a.key < b.key; });
    out.erase(std::unique(out.begin(), out.end(), [](const ChainEntry& a, const ChainEntry& b) { return a.key == b.key; }), out.end());
    return out;
  }

  // The chains of one format, each read once.
  struct Chains {
    const docxutils::DocFormat* f = nullptr;
    std::unordered_map<std::string, ChainLook> runs, paras;  // node-based: the references stay put
    // Keyed by the addresses of two looks, which is sound because the maps above never move their
    // elements.
    std::map<std::pair<const ChainLook*, const ChainLook*>, std::vector<ChainDiff>> diffs;
  };
  Chains before;

  // An id longer than every style's names none: all such ids read alike, and none is copied.
  static void add_key(std::string& key, const docxutils::DocFormat& f, std::optional<std::string_view> v) {
    // The sign tells a missing value from an empty one, and the line break keeps neighbouring
    // parts from running together.
    key += v ? '+' : '-';
    if (v) key += v->size() > f.longest_style_id ? std::string_view("\x01") : *v;
    key += '\n';
  }

  // Two runs share an answer when paragraph style and run style agree, so their own properties
  // must not enter it: they are dropped from the front of the chain. `own_rpr` has to be the w:rPr
  // of `r`, or null.
  const ChainLook& run_look(Chains& c, pugi::xml_node p, pugi::xml_node r, pugi::xml_node own_rpr) {
    const docxutils::DocFormat& f = *c.f;
    std::string key;
    add_key(key, f, xml::attr_view(xml::child(xml::child(p, "w:pPr"), "w:pStyle"), "w:val"));
    add_key(key, f, xml::attr_view(xml::child(own_rpr, "w:rStyle"), "w:val"));
    auto [it, fresh] = c.runs.try_emplace(std::move(key));
    if (!fresh) return it->second;
    std::vector<pugi::xml_node> chain = docxutils::run_rpr_chain(f, p, r);
    if (own_rpr && !chain.empty()) chain.erase(chain.begin());
    ChainLook& l = it->second;
    l.entries = entries(chain, true);
    for (pugi::xml_node pr : chain) {
      // The chain runs from nearest to farthest, so the first link that yields a font decides,
      // separately for each slot.
      const pugi::xml_node rf = xml::child(pr, "w:rFonts");
      if (!l.east_asia) l.east_asia = docxutils::rfonts_slot(f, rf, true);
      if (!l.ascii) l.ascii = docxutils::rfonts_slot(f, rf, false);
    }
    return l;
  }

  // The list number and level belong to the key because a list level brings indents of its own
  // into the chain. A call made after w:numPr was written therefore finds another look than one
  // made before.
  const ChainLook& para_look(Chains& c, pugi::xml_node p, pugi::xml_node ppr) {
    const docxutils::DocFormat& f = *c.f;
    const pugi::xml_node num = xml::child(ppr, "w:numPr");
    std::string key;
    add_key(key, f, xml::attr_view(xml::child(ppr, "w:pStyle"), "w:val"));
    add_key(key, f, xml::attr_view(xml::child(num, "w:numId"), "w:val"));
    add_key(key, f, xml::attr_view(xml::child(num, "w:ilvl"), "w:val"));
    auto [it, fresh] = c.paras.try_emplace(std::move(key));
    if (!fresh) return it->second;
    std::vector<pugi::xml_node> chain = docxutils::ppr_chain(f, p);
    // The front is dropped only when it is the paragraph's own w:pPr, so a style in that place is
    // not lost.
    if (ppr && !chain.empty() && chain.front() == ppr) chain.erase(chain.begin());
    it->second.entries = entries(chain, false);
    it->second.numbering = docxutils::list_numbering(f, p);
    return it->second;
  }

  // The keys whose look differs between `was` and `now`, with the elements that show each.
  const std::vector<ChainDiff>& diff(Chains& c, const ChainLook& was, const ChainLook& now) {
    auto [it, fresh] = c.diffs.try_emplace({&was, &now});
    // The same look on both sides cannot differ, and its empty list is returned at once. This is
    // the usual way out when the copy keeps the thesis's styles and the paragraph its style.
    if (!fresh || &was == &now) return it->second;
    static const std::string none;
    auto a = was.entries.begin(), b = now.entries.begin();
    while (a != was.entries.end() || b != now.entries.end()) {
      // Merges the two sorted lists; on an equal key both sides are taken. Keys 1, 3 against 3, 4
      // give 1 from `was`, then 3 from both, then 4 from `now`.
      const bool take_a = b == now.entries.end() || (a != was.entries.end() && a->key <= b->key);
      const bool take_b = a == was.entries.end() || (b != now.entries.end() && b->key <= a->key);
      const Key k = take_a ? a->key : b->key;
      const std::string& wa = take_a ? a->words : none;
      const std::string& wb = take_b ? b->words : none;
      // A missing entry has empty words, so a setting that shows nothing equals no setting and is
      // not reported.
      if (wa != wb) it->second.push_back({k, take_a ? a->node : pugi::xml_node(), take_b ? b->node : pugi::xml_node()});
      if (take_a) ++a;
      if (take_b) ++b;
    }
    return it->second;
  }
};

// Defined here, below LookCache, because the std::unique_ptr holding the cache needs the complete
// type to destroy it.
ShownLooks::ShownLooks() = default;
ShownLooks::~ShownLooks() = default;
ShownLooks::ShownLooks(ShownLooks&&) noexcept = default;
ShownLooks& ShownLooks::operator=(ShownLooks&&) noexcept = default;

namespace {

// The run's own words for one font slot, the same wherever they are equal.
std::string slot_words(pugi::xml_node rfonts, const char* plain, const char* theme) {
  // No w:rFonts gives the same "|" as one without these attributes; keep_fonts tests for exactly
  // that to learn that the run leaves the slot to its styles.
  if (!rfonts) return "|";
  std::string out(xml::attr_view(rfonts, plain).value_or(""));
  out += '|';
  out += xml::attr_view(rfonts, theme).value_or("");
  return out;
}

// w:rPr has to be the first child of a run, hence the prepend. It is called only when something is
// about to be written, so untouched runs gain no empty element.
pugi::xml_node rpr_of(pugi::xml_node r) {
  pugi::xml_node rpr = xml::child(r, "w:rPr");
  return rpr ? rpr : r.prepend_child("w:rPr");
}

// Puts the look `d` describes back on `pr` (a w:pPr or w:rPr whose children follow `seq`).
void put_back(pugi::xml_node pr, const std::vector<std::string_view>& seq, const LookKey& k, const ChainDiff& d) {
  // A whole element is copied from where the thesis showed it, or replaced by a neutral one if
  // there was none.
  if (k.attr.empty()) {
    if (d.was) {
      xml::insert_copy_in_order(pr, d.was, seq);
      return;
    }
    pugi::xml_node e = xml::insert_in_order(pr, k.elem, seq);
    if (!write_neutral(e, d.now)) pr.remove_child(e);
    return;
  }
  // Only this one attribute is written, so others already on the element, such as w:left beside a
  // restored w:right, stay.
  std::optional<std::string> v = d.was ? xml::attr(d.was, k.attr.c_str()) : neutral_attr(k.elem, k.attr);
  if (!v) return;
  pugi::xml_node e = xml::child(pr, k.elem.c_str());
  if (!e) e = xml::insert_in_order(pr, k.elem, seq);
  xml::set_attr(e, k.attr, *v);
}

bool holds(const std::vector<Key>& sorted, Key k) { return std::binary_search(sorted.begin(), sorted.end(), k); }

void keep_fonts(const docxutils::DocFormat& f, pugi::xml_node r, const ChainLook& now, const ChainLook& was_below,
                const ShownRun& was, unsigned named) {
  const pugi::xml_node own = xml::child(xml::child(r, "w:rPr"), "w:rFonts");
  std::optional<std::string> east_asia = docxutils::rfonts_slot(f, own, true);
  if (!east_asia) east_asia = now.east_asia;
  std::optional<std::string> ascii = docxutils::rfonts_slot(f, own, false);
  if (!ascii) ascii = now.ascii;
  // Where the thesis's styles gave no font there is nothing to put back, so the answer is false
  // whatever the copy shows.
  auto differs = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return b && (!a || !docxutils::same_font(*a, *b));
  };
  auto fonts_of = [&] {
    pugi::xml_node rpr = rpr_of(r);
    pugi::xml_node rf = xml::child(rpr, "w:rFonts");
    return rf ? rf : xml::insert_in_order(rpr, "w:rFonts", docxutils::_RPR_SEQ);
  };
  // A slot the run set itself shows the same while its words are the same.
  if (!(named & kNamedZhFont) && was.east_asia_own == "|" && slot_words(own, "w:eastAsia", "w:eastAsiaTheme") == "|" &&
      differs(east_asia, was_below.east_asia)) {
    pugi::xml_node rf = fonts_of();
    rf.remove_attribute("w:eastAsiaTheme");
    xml::set_attr(rf, "w:eastAsia", *was_below.east_asia);
  }
  if (!(named & kNamedEnFont) && was.ascii_own == "|" && slot_words(own, "w:ascii", "w:asciiTheme") == "|" &&
      differs(ascii, was_below.ascii)) {
    pugi::xml_node rf = fonts_of();
    // The test above does not look at w:hAnsiTheme, and a theme attribute takes precedence over
    // the plain one, so it must go for w:hAnsi to show.
    for (const char* a : {"w:asciiTheme", "w:hAnsiTheme"}) rf.remove_attribute(a);
    xml::set_attr(rf, "w:ascii", *was_below.ascii);
    xml::set_attr(rf, "w:hAnsi", *was_below.ascii);
  }
}

}  // namespace

// Has to run before the styles or paragraphs change. `below` points into the cache, which is held
// by pointer, so the result can be moved without breaking those links.
ShownLooks read_shown(const docxutils::DocFormat& f, const std::vector<pugi::xml_node>& paras) {
  ShownLooks out;
  out.cache = std::make_unique<LookCache>();
  LookCache& c = *out.cache;
  c.before.f = &f;
  out.paras.reserve(paras.size());
  for (pugi::xml_node p : paras) {
    ShownPara sp;
    sp.p = p;
    const pugi::xml_node ppr = xml::child(p, "w:pPr");
    sp.own = c.own_keys(ppr, false);
    // Presence alone counts, so a w:numPr that switches numbering off is also the paragraph's own.
    sp.own_numbering = static_cast<bool>(xml::child(ppr, "w:numPr"));
    sp.below = &c.para_look(c.before, p, ppr);
    for (pugi::xml_node r : docxutils::text_runs(p)) {
      ShownRun sr;
      sr.run = r;
      const pugi::xml_node own = xml::child(r, "w:rPr");
      sr.own = c.own_keys(own, true);
      sr.below = &c.run_look(c.before, p, r, own);
      const pugi::xml_node fonts = xml::child(own, "w:rFonts");
      sr.east_asia_own = slot_words(fonts, "w:eastAsia", "w:eastAsiaTheme");
      sr.ascii_own = slot_words(fonts, "w:ascii", "w:asciiTheme");
      sp.runs.push_back(std::move(sr));
    }
    out.paras.push_back(std::move(sp));
  }
  return out;
}

std::vector<std::pair<pugi::xml_node, std::string>> keep_shown(const ShownLooks& before,
                                                                const docxutils::DocFormat& copy_fmt,
                                                                const NamedLooks* named) {
  std::vector<std::pair<pugi::xml_node, std::string>> switched_off;
  if (!before.cache) return switched_off;
  LookCache& c = *before.cache;
  LookCache::Chains fresh;
  fresh.f = &copy_fmt;
  // Where the copy keeps the thesis's styles, a chain reads as it did and its answer is shared.
  LookCache::Chains& now_chains = &copy_fmt == c.before.f ? c.before : fresh;
  for (const ShownPara& sp : before.paras) {
    const pugi::xml_node p = sp.p;
    // A paragraph taken out of the tree since the first reading has no parent and is passed over.
    if (!p.parent()) continue;
    unsigned names = 0;
    if (named)
      if (auto it = named->by_para.find(p); it != named->by_para.end()) names = it->second;
    const ChainLook& was = *sp.below;
    pugi::xml_node ppr = xml::child(p, "w:pPr");
    // The numbering first: the list level's indent is part of the chain read below.
    if (!sp.own_numbering && !xml::child(ppr, "w:numPr") && !(names & kNamedNumbering)) {
      const std::optional<std::pair<std::string, std::string>> now = docxutils::list_numbering(copy_fmt, p);
      if (now != was.numbering) {
        ppr = _ensure_ppr(p);
        pugi::xml_node np = xml::insert_in_order(ppr, "w:numPr", docxutils::_PPR_SEQ);
        // Without a list in the thesis, numId 0 is written, which switches the style's numbering
        // off. Those paragraphs are returned with their style id, empty when they name no style.
        xml::set_attr(np.append_child("w:ilvl"), "w:val", was.numbering ? was.numbering->second : "0");
        xml::set_attr(np.append_child("w:numId"), "w:val", was.numbering ? was.numbering->first : "0");
        if (!was.numbering)
          switched_off.emplace_back(p, xml::attr(xml::child(ppr, "w:pStyle"), "w:val").value_or(""));
      }
    }
    const ChainLook& now = c.para_look(now_chains, p, ppr);
    if (const std::vector<ChainDiff>& d = c.diff(now_chains, was, now); !d.empty()) {
      const std::vector<Key> own_now = c.own_keys(ppr, false);
      for (const ChainDiff& x : d) {
        const LookKey& k = c.keys[x.key];
        // Three reasons to leave a property alone: a requirement names it, the paragraph set it
        // itself in the thesis so the style's value never showed, or the copy now sets it itself.
        if ((k.named & names) || holds(sp.own, x.key) || holds(own_now, x.key)) continue;
        put_back(_ensure_ppr(p), docxutils::_PPR_SEQ, k, x);
      }
    }
    if (sp.runs.empty()) continue;
    std::unordered_map<pugi::xml_node, const ShownRun*, docxutils::NodeHash> by_node;
    for (const ShownRun& r : sp.runs) by_node.emplace(r.run, &r);
    // A run that was not there at the first reading takes the look of the known run before it, or
    // of the paragraph's first one when it stands ahead of them all. A run split in two thus keeps
    // one look.
    const ShownRun* last = &sp.runs.front();
    for (pugi::xml_node r : docxutils::text_runs(p)) {
      if (auto it = by_node.find(r); it != by_node.end()) last = it->second;
      const pugi::xml_node own = xml::child(r, "w:rPr");
      const ChainLook& run_was = *last->below;
      const ChainLook& run_now = c.run_look(now_chains, p, r, own);
      if (const std::vector<ChainDiff>& d = c.diff(now_chains, run_was, run_now); !d.empty()) {
        const std::vector<Key> own_now = c.own_keys(own, true);
        for (const ChainDiff& x : d) {
          const LookKey& k = c.keys[x.key];
          if ((k.named & names) || holds(last->own, x.key) || holds(own_now, x.key)) continue;
          put_back(rpr_of(r), docxutils::_RPR_SEQ, k, x);
        }
      }
      // Called for each run even when no property differs, because fonts are not among the
      // compared entries.
      keep_fonts(copy_fmt, r, run_now, run_was, *last, names);
    }
  }
  return switched_off;
}

}  // namespace dorvane::headings_fix
