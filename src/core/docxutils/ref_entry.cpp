/*
 * Entry text is read with patterns and the JSON requirement by key; the only state kept between
 * calls is the compiled patterns. The digit count of the leading number picks a tier,
 * _ref_entry_spec_for_text writes that tier into a copy of the spec, and such a copy can be read
 * by hanging_requirement and indent_requirement, which give numbers in Word's units. Address
 * masking is a round trip: mask_addresses swaps addresses for placeholders, publication_year
 * searches the masked text, and unmask needs the spans of that same masking.
 */
#include "core/docxutils/ref_entry.hpp"

#include <cstring>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/values.hpp"

namespace dorvane::docxutils {

// The pattern takes at most four digits and asks nothing of what follows, so 「[12] 」 gives 2 and
// 「12345」 gives 4. Absent text is read as empty and has no number.
std::optional<int> _ref_number_digits(const std::optional<std::string>& text) {
  static const re::Regex rx(_REF_NUM_RE);
  const std::string t = text ? text::lstrip(*text) : "";
  auto m = rx.match(t);
  if (!m) return std::nullopt;
  return static_cast<int>(text::length(m->group(1)));
}

// A centimetre is about 567 twips, so hanging_cm 0.74 gives 419.58, rounded to 420. Zero is a
// valid requirement; a negative hanging_cm is dropped and hanging_chars is tried next.
std::optional<HangingReq> hanging_requirement(const Json& spec) {
  auto read = [&](const char* key, double scale) -> std::optional<long long> {
    if (!_present(spec, key)) return std::nullopt;
    std::optional<long long> v = _safe_round(_num(spec[key], 0) * scale);
    return v && *v >= 0 ? v : std::nullopt;
  };
  if (auto tw = read("hanging_cm", 567)) return HangingReq{false, *tw};
  if (auto ch = read("hanging_chars", 100)) return HangingReq{true, *ch};
  return std::nullopt;
}

IndentRequirement indent_requirement(const Json& spec) {
  IndentRequirement r;
  if (const auto h = hanging_requirement(spec)) {
    r.kind = IndentRequirement::Kind::hanging;
    r.hanging = *h;
    return r;
  }
  if (!spec.is_object()) return r;
  // Presence and type are tested before the value is read, so an absent or wrongly typed field
  // counts as not given.
  const bool type_none = spec.contains("indent_type") && spec["indent_type"].is_string() && spec["indent_type"] == "none";
  const bool chars_zero =
      spec.contains("indent_chars") && spec["indent_chars"].is_number() && spec["indent_chars"].get<double>() == 0;
  if (_is_set(spec, "indent_chars") && !type_none) {
    const double n = _num(spec["indent_chars"], 0);
    // One character is 100 hundredths, or 240 twips at 12 pt: indent_chars 2 gives 200 and 480. A
    // negative count fails the test below and leaves the kind at keep.
    const auto ch = _safe_trunc(n * 100), tw = _safe_trunc(n * 240);
    if (ch && tw && *ch >= 0 && *tw >= 0) {
      r.kind = IndentRequirement::Kind::first_line;
      r.first_hundredths = *ch;
      r.first_twips = *tw;
      return r;
    }
  }
  if (type_none || chars_zero) r.kind = IndentRequirement::Kind::none;
  return r;
}

Json _ref_entry_spec_for_text(const std::optional<std::string>& text, const Json& base_spec,
                              std::optional<long long> shown_number) {
  if (!base_spec.is_object()) return base_spec;
  auto it = base_spec.find("hanging_tiers");
  if (it == base_spec.end() || !it->is_array() || it->empty()) return base_spec;
  const Json& tiers = *it;
  std::optional<int> digits = _ref_number_digits(text);
  // The number in the text goes first; the shown one stands in only where the text has none, 12
  // counting as two digits.
  if (!digits && shown_number && *shown_number > 0) digits = static_cast<int>(std::to_string(*shown_number).size());
  // Without a number the first tier applies; with one that no tier names, the last does. Tiers are
  // therefore expected in rising order of digits: with tiers for 1 and 2, entry 150 takes the
  // second.
  const Json* chosen = &tiers.front();
  if (digits) {
    chosen = &tiers.back();
    for (const Json& t : tiers) {
      if (t.is_object() && t.contains("digits") && t["digits"].is_number() && t["digits"].get<double>() == *digits) {
        chosen = &t;
        break;
      }
    }
  }
  Json copy = base_spec;
  // Both base values go, since a hanging_cm left over from the base would win over the tier's
  // chars in hanging_requirement.
  copy.erase("hanging_cm");
  copy.erase("hanging_chars");
  if (chosen->is_object() && chosen->contains("chars") && !(*chosen)["chars"].is_null()) {
    copy["hanging_chars"] = (*chosen)["chars"];
  } else {
    // A tier with neither chars nor cm leaves a JSON null here, not the base's value.
    copy["hanging_cm"] = chosen->is_object() && chosen->contains("cm") ? (*chosen)["cm"] : Json();
  }
  return copy;
}

bool breaks_lines_by_hand(pugi::xml_node p) {
  bool found = false;
  xml::walk_elements(p, [&](pugi::xml_node n) {
    const char* name = n.name();
    // Asked of every entry: the letter after the prefix settles most elements without a comparison.
    if (name[0] != 'w' || name[1] != ':') return xml::Visit::descend;
    switch (name[2]) {
      case 'p':
        // Nested paragraphs, pictures, drawings and text boxes hold lines of their own, so their
        // breaks do not count for this paragraph.
        return std::strcmp(name, "w:p") == 0 || std::strcmp(name, "w:pict") == 0 ? xml::Visit::skip : xml::Visit::descend;
      case 't': return std::strcmp(name, "w:txbxContent") == 0 ? xml::Visit::skip : xml::Visit::descend;
      case 'd': return std::strcmp(name, "w:drawing") == 0 ? xml::Visit::skip : xml::Visit::descend;
      case 'c': found = std::strcmp(name, "w:cr") == 0; break;
      case 'b':
        // A w:br without a type is a text-wrapping break; page and column breaks are not counted.
        found = std::strcmp(name, "w:br") == 0 && xml::attr(n, "w:type").value_or("textWrapping") == "textWrapping";
        break;
      default: break;
    }
    return found ? xml::Visit::stop : xml::Visit::descend;
  });
  return found;
}

Json _ref_spec_for_broken_lines(const Json& spec) {
  if (!spec.is_object()) return spec;
  Json copy = spec;
  // The tiers have to go too, or _ref_entry_spec_for_text would write a hanging indent back from
  // them. With all five keys gone, indent_requirement answers keep.
  for (const char* k : {"hanging_cm", "hanging_chars", "hanging_tiers", "indent_type", "indent_chars"}) copy.erase(k);
  if (_is_set(copy, "align") && (_align(copy["align"]) == "both" || copy["align"] == "distribute")) copy["align"] = "left";
  return copy;
}

namespace {
constexpr char32_t kMaskBase = 0x100000;  // plane-16 private use, U+100000 on: UTF-8 lead byte F4
}  // namespace

MaskedText mask_addresses(std::string_view s) {
  MaskedText m;
  // Every address holds one of these (a DOI 「10.」 and a slash); most entries hold none, and the
  // pattern is costly to build and run.
  auto has = [&](std::string_view piece) { return s.find(piece) != std::string_view::npos; };
  // These pieces must cover every alternative of the pattern below: an address form added there
  // without its piece here would never be masked.
  const bool may_hold = has("://") || has("www.") || has("@") || has("arXiv:") || has("abs/") || (has("10.") && has("/"));
  // In UTF-8 the byte F4 leads only code points from U+100000 up, so one byte search finds any
  // character that could be mistaken for a placeholder. Such text comes back unchanged with no
  // spans, and unmask then leaves it alone.
  if (!may_hold || has("\xF4")) {
    m.text = std::string(s);
    return m;
  }
  static const re::Regex address(
      R"((?:(?:https?|ftp)://|www\.)[^\s，。；、“”"<>（）【】]+|(?:arXiv:|abs/)\d{4}\.\d{4,5}(?:v\d+)?|(?i:doi:\s*)?10\.\d{4,9}/[^\s，。；、“”"<>]+|[A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+)");
  m.text = address.sub(
      [&](const re::Match& hit) {
        std::string span = hit.group();
        std::string tail;
        // A full stop, comma or closing bracket after the address belongs to the entry.
        while (!span.empty() && std::string_view(".,;:)]").find(span.back()) != std::string_view::npos) {
          tail.insert(tail.begin(), span.back());
          span.pop_back();
        }
        std::string out;
        // The placeholder encodes the span's index, so it is made before the push: the first
        // address becomes U+100000, the second U+100001.
        text::append_cp(out, kMaskBase + static_cast<char32_t>(m.spans.size()));
        m.spans.push_back(std::move(span));
        return out + tail;
      },
      s);
  return m;
}

std::string unmask(std::string_view s, const std::vector<std::string>& spans) {
  if (spans.empty()) return std::string(s);
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = text::next_cp(s, pos);
    // The span is found by the character's value, not its position, so placeholders may have been
    // moved or dropped in between. Code points outside the range are copied as they are.
    if (c >= kMaskBase && c < kMaskBase + spans.size())
      out += spans[c - kMaskBase];
    else
      text::append_cp(out, c);
  }
  return out;
}

const re::Regex& type_mark_re() {
  static const re::Regex r(R"(\[((?:J|M|C|D|N|R|S|P|G|Z|K|EB)(?:/[A-Z]{1,3})*)\][ ]*(//)?)");
  return r;
}

std::optional<std::string> publication_year(std::string_view entry_text) {
  static const re::Regex year(R"((?:19|20)\d{2})");
  auto find = [](std::string_view t) -> std::optional<std::string> {
    // In 「2001太空漫游[M]. 北京, 2018」 the search starts after the mark and finds 2018, not the title's
    // 2001.
    if (auto mark = type_mark_re().search(t)) t = t.substr(mark->end());
    if (auto y = year.search(t)) return y->group();
    return std::nullopt;
  };
  // Masking takes text away and never adds a year: only a year found may be an address's.
  std::optional<std::string> found = find(entry_text);
  if (!found) return found;
  const MaskedText m = mask_addresses(entry_text);
  return m.spans.empty() ? found : find(m.text);
}

}  // namespace dorvane::docxutils
