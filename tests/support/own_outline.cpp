/*
 * Reads three parts of the package into pugixml trees, closes the archive, and turns styles and
 * numbering into lookup tables. One pass over the paragraphs then resolves style, outline level,
 * list label and text for each. The pass must follow the order of the paragraphs, because the list
 * counters carry over from one to the next.
 */
#include "support/own_outline.hpp"

#include <zip.h>

#include <map>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>

namespace dorvane::testing {

namespace {

// Reads a whole part into a string. A part the package lacks gives "", which parse() leaves as an
// empty tree, so a document without word/numbering.xml simply gets no labels.
std::string member(zip_t* za, const char* name) {
  zip_stat_t st;
  if (zip_stat(za, name, 0, &st) != 0) return "";
  zip_file_t* f = zip_fopen(za, name, 0);
  if (!f) throw std::runtime_error(std::string("cannot open ") + name);
  std::string data(st.size, '\0');
  const zip_int64_t n = zip_fread(f, data.data(), st.size);
  zip_fclose(f);
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) throw std::runtime_error(std::string("cannot read ") + name);
  return data;
}

// pugixml reports an empty buffer as an error, hence the early return. parse_ws_pcdata keeps text
// made only of blanks, so a run holding a single space is not lost.
void parse(pugi::xml_document& doc, const std::string& data) {
  if (data.empty()) return;
  if (!doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata))
    throw std::runtime_error("bad XML");
}

// Keeps "not set" apart from an explicit 0, since outline level 0 is the top heading and numId 0
// turns numbering off.
std::optional<int> int_attr(pugi::xml_node n, const char* name = "w:val") {
  if (!n) return std::nullopt;
  pugi::xml_attribute a = n.attribute(name);
  if (!a) return std::nullopt;
  return a.as_int();
}

// An unset optional means that the style says nothing and the search goes on along its based_on
// chain.
struct Style {
  std::string based_on, name;
  std::optional<int> outline, num_id, ilvl;
};

// The initial values stand when w:lvl lacks the element in question.
struct Lvl {
  int start = 1;
  std::string fmt = "decimal", text, suff = "tab", pstyle;
};

// Covers 0 to 99: 10 gives 十, 12 gives 十二, 20 gives 二十 and 35 gives 三十五. Numbers outside that
// range come out in plain digits.
std::string chinese(int n) {
  static const char* const kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  if (n < 0) return std::to_string(n);
  if (n < 10) return kDigits[n];
  if (n < 100) return std::string(n >= 20 ? kDigits[n / 10] : "") + "十" + (n % 10 ? kDigits[n % 10] : "");
  return std::to_string(n);
}

// Letters repeat after 26 instead of forming pairs: 26 is Z, 27 is AA, 28 is BB. Formats not named
// here fall through to decimal.
std::string counter(int n, const std::string& fmt) {
  if (fmt == "chineseCounting" || fmt == "chineseCountingThousand" || fmt == "ideographTraditional") return chinese(n);
  if ((fmt == "upperLetter" || fmt == "lowerLetter") && n >= 1) {
    const char base = fmt == "upperLetter" ? 'A' : 'a';
    return std::string(static_cast<size_t>((n - 1) / 26 + 1), static_cast<char>(base + (n - 1) % 26));
  }
  if (fmt == "none") return "";
  return std::to_string(n);
}

// The paragraph's own text: its runs', not those of paragraphs nested in it (a text box's).
void collect_text(pugi::xml_node n, std::string& out) {
  for (pugi::xml_node c : n.children()) {
    const std::string_view name = c.name();
    // Nested paragraphs get an entry of their own in own_outline(), so taking their text here
    // would count it twice.
    if (name == "w:p" || name == "w:txbxContent") continue;
    if (name == "w:r") {
      if (c.child("w:rPr").child("w:vanish")) {
        pugi::xml_node v = c.child("w:rPr").child("w:vanish");
        // A w:vanish without w:val hides the run, hence the default "true"; "0" and "false" show
        // it again.
        const std::string val = v.attribute("w:val").as_string("true");
        if (val != "0" && val != "false") continue;
      }
      for (pugi::xml_node t : c.children()) {
        const std::string_view tn = t.name();
        if (tn == "w:t") out += t.text().get();
        else if (tn == "w:pict" || tn == "w:drawing" || tn == "mc:AlternateContent") continue;
      }
      continue;
    }
    // Containers such as w:hyperlink or w:sdtContent are entered, so the runs inside them count as
    // the paragraph's own.
    collect_text(c, out);
  }
}

}  // namespace

std::string without_blanks(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Works on UTF-8 bytes. The ASCII blanks never occur inside a multibyte character, so dropping
    // them byte by byte keeps the rest intact.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // U+3000, the ideographic space.
    if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        static_cast<unsigned char>(s[i + 2]) == 0x80) {
      i += 2;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::vector<OwnParagraph> own_outline(const std::filesystem::path& docx) {
  int err = 0;
  zip_t* za = zip_open(docx.c_str(), ZIP_RDONLY, &err);
  if (!za) throw std::runtime_error("cannot open " + docx.string());
  pugi::xml_document document, styles_doc, numbering_doc;
  try {
    // load_buffer copies its input, so the temporary string may go once the call returns.
    parse(document, member(za, "word/document.xml"));
    parse(styles_doc, member(za, "word/styles.xml"));
    parse(numbering_doc, member(za, "word/numbering.xml"));
  } catch (...) {
    // The handle is a plain C pointer and has to be closed before the exception leaves.
    zip_close(za);
    throw;
  }
  zip_close(za);

  std::map<std::string, Style> styles;
  std::string default_style;
  for (pugi::xml_node s : styles_doc.child("w:styles").children("w:style")) {
    if (std::string_view(s.attribute("w:type").as_string()) != "paragraph") continue;
    Style st;
    st.based_on = s.child("w:basedOn").attribute("w:val").as_string();
    st.name = s.child("w:name").attribute("w:val").as_string();
    const pugi::xml_node ppr = s.child("w:pPr");
    st.outline = int_attr(ppr.child("w:outlineLvl"));
    st.num_id = int_attr(ppr.child("w:numPr").child("w:numId"));
    st.ilvl = int_attr(ppr.child("w:numPr").child("w:ilvl"));
    const std::string id = s.attribute("w:styleId").as_string();
    // Remembered for paragraphs that name no style.
    if (s.attribute("w:default").as_bool()) default_style = id;
    styles[id] = st;
  }
  // The chain from a style up, nearest first; a loop ends it.
  auto chain = [&](const std::string& id) {
    // The pointers lead into the styles map, which no longer changes from here on. The limit of 32
    // stops styles based on each other.
    std::vector<const Style*> out;
    std::string at = id;
    while (!at.empty() && out.size() < 32) {
      auto it = styles.find(at);
      if (it == styles.end()) break;
      out.push_back(&it->second);
      at = it->second.based_on;
    }
    return out;
  };

  std::map<int, std::map<int, Lvl>> abstracts;
  for (pugi::xml_node a : numbering_doc.child("w:numbering").children("w:abstractNum")) {
    auto& lvls = abstracts[a.attribute("w:abstractNumId").as_int()];
    for (pugi::xml_node l : a.children("w:lvl")) {
      Lvl v;
      v.start = int_attr(l.child("w:start")).value_or(1);
      if (l.child("w:numFmt")) v.fmt = l.child("w:numFmt").attribute("w:val").as_string();
      v.text = l.child("w:lvlText").attribute("w:val").as_string();
      if (l.child("w:suff")) v.suff = l.child("w:suff").attribute("w:val").as_string();
      v.pstyle = l.child("w:pStyle").attribute("w:val").as_string();
      lvls[l.attribute("w:ilvl").as_int()] = v;
    }
  }
  struct Num {
    int abstract = -1;
    std::map<int, int> start_override;
  };
  std::map<int, Num> nums;
  for (pugi::xml_node n : numbering_doc.child("w:numbering").children("w:num")) {
    Num num;
    num.abstract = int_attr(n.child("w:abstractNumId")).value_or(-1);
    for (pugi::xml_node o : n.children("w:lvlOverride"))
      if (auto s = int_attr(o.child("w:startOverride"))) num.start_override[o.attribute("w:ilvl").as_int()] = *s;
    nums[n.attribute("w:numId").as_int()] = num;
  }
  std::map<int, std::map<int, int>> counters;  // numId -> level -> last number drawn

  std::vector<OwnParagraph> out;
  const pugi::xml_node body = document.child("w:document").child("w:body");
  for (pugi::xpath_node x : body.select_nodes(".//w:p")) {
    const pugi::xml_node p = x.node();
    const pugi::xml_node ppr = p.child("w:pPr");
    OwnParagraph o;
    o.style = ppr.child("w:pStyle") ? ppr.child("w:pStyle").attribute("w:val").as_string() : default_style;
    const std::vector<const Style*> ch = chain(o.style);
    std::optional<int> ol = int_attr(ppr.child("w:outlineLvl"));
    // The chain runs nearest first, so the first outline level found wins and later ones are
    // ignored.
    for (const Style* s : ch)
      if (!ol && s->outline) ol = s->outline;
    if (!ol && !ch.empty()) {
      const std::string& name = ch.front()->name;
      // Only the paragraph's own style name is tested: "heading 3" has 9 characters and its last
      // gives 2, which becomes level 3 below.
      if (name.size() == 9 && name.starts_with("heading ") && name[8] >= '1' && name[8] <= '9') ol = name[8] - '1';
    }
    // Stored levels 0 to 8 become 1 to 9; a stored 9 is body text and gives 0.
    o.level = ol && *ol >= 0 && *ol < 9 ? *ol + 1 : 0;

    std::optional<int> num_id = int_attr(ppr.child("w:numPr").child("w:numId"));
    std::optional<int> ilvl = int_attr(ppr.child("w:numPr").child("w:ilvl"));
    if (!num_id)
      for (const Style* s : ch)
        if (s->num_id) {
          num_id = s->num_id;
          if (!ilvl) ilvl = s->ilvl;
          break;
        }
    // A numId of 0 set on the paragraph has already kept the style chain from being searched, and
    // here it yields no label.
    if (num_id && *num_id != 0 && nums.count(*num_id) && abstracts.count(nums[*num_id].abstract)) {
      const Num& num = nums[*num_id];
      const auto& lvls = abstracts[num.abstract];
      // Without a level of its own the paragraph takes the one whose w:pStyle names its style,
      // else level 0.
      if (!ilvl)
        for (const auto& [k, v] : lvls)
          if (v.pstyle == o.style) ilvl = k;
      const int k = ilvl.value_or(0);
      if (lvls.count(k)) {
        auto& c = counters[*num_id];
        auto start = [&](int j) {
          auto it = num.start_override.find(j);
          if (it != num.start_override.end()) return it->second;
          auto l = lvls.find(j);
          return l == lvls.end() ? 1 : l->second.start;
        };
        // The first paragraph at a level draws the start value, later ones add 1.
        c[k] = c.count(k) ? c[k] + 1 : start(k);
        // Deeper counters are dropped so they start afresh: with level 0 at 2 and level 1 at 3, a
        // new level 0 paragraph leaves only level 0 at 3.
        for (auto it = c.begin(); it != c.end();) it = it->first > k ? c.erase(it) : std::next(it);
        const Lvl& lv = lvls.at(k);
        std::string label;
        for (size_t i = 0; i < lv.text.size(); ++i) {
          if (lv.text[i] == '%' && i + 1 < lv.text.size() && lv.text[i + 1] >= '1' && lv.text[i + 1] <= '9') {
            const int j = lv.text[i + 1] - '1';
            // A level not drawn yet shows its start value without being stored. With counters 2
            // and 1 the text "%1.%2" gives "2.1".
            const int v = c.count(j) ? c[j] : start(j);
            auto l = lvls.find(j);
            label += counter(v, l == lvls.end() ? "decimal" : l->second.fmt);
            ++i;
          } else {
            label += lv.text[i];
          }
        }
        o.label = label + (lv.suff == "space" ? " " : lv.suff == "nothing" ? "" : "\t");
      }
    }
    collect_text(p, o.text);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace dorvane::testing
