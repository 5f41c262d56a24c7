/*
 * Draws the paragraphs of one reference-list entry, or a single line to stand among the entries,
 * as WordprocessingML strings with labels saying what was drawn. entry_piece picks one of the cuts
 * that cuts_of builds for the entry and writes it broken in two, cut short or whole; the other
 * public functions return one paragraph each. Only constant tables and a regex outlive a call, so
 * a result depends on the arguments and on how far the caller's rng has moved.
 */
#include "support/random_layout_refs.hpp"

#include "base/regex.hpp"

#include "support/docx_fixture.hpp"

namespace dorvane::testing::layout_refs {

namespace {

// n must be at least 1: with 0, n - 1 wraps round to the largest size_t and the index would lie
// outside any table.
size_t pick(std::mt19937_64& rng, size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
// Draws 0 to 99, so 25 holds for the values 0 to 24, 0 never holds and 100 always does.
bool chance(std::mt19937_64& rng, int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; }

// An entry's text cut in two: the first line, the rest, and whether the cut is inside a part.
struct Cut {
  std::string first, rest, shape;
  // Copied to broken_inside when the first line stands alone.
  bool inside = false;
};

// The ways entry k breaks over two paragraphs. Names end in a letter, as names do.
std::vector<Cut> cuts_of(int k) {
  // k = 3 gives 「3d」 and k = 27 gives 「27b」, so an entry's author and title carry its own number.
  // A negative k could push the letter outside a to z.
  const std::string n = std::to_string(k) + std::string(1, static_cast<char>('a' + k % 26));
  const std::string j = "作者" + n + ", 作者乙. 论文题目" + n + "[J]. 某学报";
  const std::string m = "作者" + n + ". 书名" + n + "[M]. ";
  const std::string eb = "作者" + n + ". 网页题名" + n + "[EB/OL]. (2020-01-05)";
  const std::string addr = "http://www.example.com/a" + n + ".html.";
  return {
      {j + ",", "2020, 12(3): 45-50.", "rest-after-comma", true},
      {"作者" + n + ", 作者乙. 论文", "题目" + n + "[J]. 某学报, 2020, 12(3): 45-50.", "rest-of-title", false},
      {j + ".", "2020, 12(3): 45-50.", "rest-opens-with-year", false},
      {j + ", 2020, 12(3)", ": 45-50.", "rest-with-pages", false},
      {j + ", 2020, 12(3): 45-50.", "DOI: 10.1000/xyz.2020." + n + ".", "rest-opens-with-doi", false},
      {m + "北京:", "科学出版社, 2015.", "rest-after-colon", true},
      {m, "北京: 科学出版社, 2015.", "rest-with-publisher", false},
      {"Smith J" + n + ", Doe K. Deep learning for image recognition[C]//", "Proceedings of CVPR. IEEE, 2016: 770-778.",
       "rest-after-slashes", true},
      {eb + "[2021-03-01].", addr, "rest-opens-with-address", false},
      {eb + ".", "[2021-03-01]. " + addr, "rest-opens-with-access-date", false},
      {"作者" + n + ". 章节" + n + "[M]//李四. 某书: 副题.", "2020: 1-5.", "rest-of-contribution", false},
      {"Knuth D" + n + ". The art of computer programming: Vol. 1.",
       "Fundamental algorithms[M]. 3rd ed. Reading, MA: Addison-Wesley, 1997.", "rest-after-volume", false},
  };
}

// Takes off one ASCII stop at the very end: 「2015.」 becomes 「2015」, while text ending in a comma,
// a space or 「。」 comes back as it was.
std::string without_stop(const std::string& t) {
  return !t.empty() && t.back() == '.' ? t.substr(0, t.size() - 1) : t;
}

// The style stands before the numbering because the schema of w:pPr fixes that order.
std::string ppr_of(const std::string& style, const std::string& numpr) {
  std::string inner = style.empty() ? std::string() : R"(<w:pStyle w:val=")" + style + R"("/>)";
  inner += numpr;
  return inner.empty() ? std::string() : "<w:pPr>" + inner + "</w:pPr>";
}

}  // namespace

EntryPiece entry_piece(std::mt19937_64& rng, int k, const std::string& number, const std::string& style,
                       const std::string& numpr, const std::string& unnumbered) {
  EntryPiece out;
  const std::vector<Cut> cuts = cuts_of(k);
  const Cut& c = cuts[pick(rng, cuts.size())];
  // An entry without its final stop: the student's usual entry.
  const bool no_stop = chance(rng, 50);
  if (no_stop) out.shapes.push_back("entry-without-stop");
  // One draw of ten settles the kind: 0 to 5 breaks the entry in two, 6 and 7 keep the first line
  // alone, 8 hides a run and 9 sets a subscript.
  const size_t what = pick(rng, 10);
  std::string first = number + c.first;
  // Only the rest loses its stop here, because the entry ends there; a stop at the cut stays in
  // `first`.
  std::string rest = no_stop ? without_stop(c.rest) : c.rest;
  if (what < 6) {
    // Broken over two paragraphs, now and then with an empty one between.
    out.shapes.push_back(c.shape);
    out.xml.push_back("<w:p>" + ppr_of(style, numpr) + run(first) + "</w:p>");
    out.roles += 'e';
    if (chance(rng, 25)) {
      out.shapes.push_back("empty-inside-entry");
      out.xml.push_back("<w:p>" + ppr_of(style, unnumbered) + "</w:p>");
      out.roles += 'o';
    }
    // `unnumbered` and not `numpr`: with the list's numbering the rest would get a number of its
    // own and look like the next entry.
    out.xml.push_back("<w:p>" + ppr_of(style, unnumbered) + run(rest) + "</w:p>");
    out.roles += 'r';
    return out;
  }
  if (what < 8) {
    // The first line alone: an entry that lacks its later parts.
    out.shapes.push_back("incomplete-entry");
    out.broken_inside = c.inside;
    static const re::Regex year(R"((19|20)\d{2})");
    // Tested on the first line, as nothing else of the entry is written: 「[M]. 北京:」 holds no year,
    // 「某学报, 2020, 12(3)」 does.
    out.yearless = !year.search(first);
    out.xml.push_back("<w:p>" + ppr_of(style, numpr) + run(no_stop ? without_stop(first) : first) + "</w:p>");
    out.roles += 'e';
    return out;
  }
  // A whole entry holding hidden text or a sub- or superscript run.
  const bool hidden = what == 8;
  out.shapes.push_back(hidden ? "hidden-run" : "script-run");
  const std::string piece = hidden ? R"(<w:r><w:rPr><w:vanish/></w:rPr><w:t>)" + kHiddenNote + "</w:t></w:r>"
                                   : R"(<w:r><w:rPr><w:vertAlign w:val="subscript"/></w:rPr><w:t>2</w:t></w:r>)";
  const std::string whole = no_stop ? without_stop(c.first + " " + c.rest) : c.first + " " + c.rest;
  // The odd run stands between H and O, so the subscript case reads 「H2O」, and the hidden one
  // shows 「HO」 while its note still lies in the XML.
  out.xml.push_back("<w:p>" + ppr_of(style, numpr) + run(number + "作者甲. H") + piece + run("O " + whole) + "</w:p>");
  out.roles += 'e';
  return out;
}

StrayLine stray_line(std::mt19937_64& rng, const std::string& style, bool complete_above, const std::string& unnumbered) {
  struct Line {
    const char* text;
    const char* shape;
    bool body_look;
  };
  static const std::vector<Line> never = {
      {"本文的实验数据来自2019年公开的数据集。", "sentence-zh-year", false},
      {"现有方法在大规模数据下的性能仍有明显不足。", "sentence-zh", false},
      {"本文在3.1节给出了方法, 效果良好.", "sentence-half-width-number", false},
      {"The data were collected in 2019 at three sites.", "sentence-en-year", false},
      {"This chapter describes the design of the system.", "sentence-en", false},
      {"表3-1 实验结果统计", "caption", false},
      {"图2-1 系统结构图", "caption", false},
      {"续表3-1", "continued-table", false},
      {"续表", "continued-table", false},
      {"实验数据来源说明", "body-look-line", true},
  };
  // Plain lines that hold no part an entry may lack: only a broken-off entry would take them.
  static const std::vector<Line> plain = {{"Available online", "plain-line", false}, {"实验数据来源说明", "plain-line", false}};
  // The draw for a plain line is made only when `complete_above` holds, so the flag also changes
  // how many numbers are taken from rng.
  const Line& l = complete_above && chance(rng, 25) ? plain[pick(rng, plain.size())] : never[pick(rng, never.size())];
  // A body-look line ignores `style` and `unnumbered`: its first-line indent of two characters is
  // all that sets it apart from the entries.
  const std::string ppr = l.body_look ? R"(<w:pPr><w:ind w:firstLineChars="200"/></w:pPr>)" : ppr_of(style, unnumbered);
  return {"<w:p>" + ppr + run(l.text) + "</w:p>", l.shape};
}

std::string note_line(std::mt19937_64& rng, const std::string& style, const std::string& unnumbered) {
  // Each holds a part of an entry (a year, an address), and no sentence's stop.
  static const std::vector<std::string> notes = {"注：以下文献按2015年版国家标准著录", "注：带*号者为2020年以后发表的文献",
                                                 "注：电子文献的网址见 http://www.example.com/list",
                                                 "说明：外文文献按作者姓氏排列, 共12篇"};
  return "<w:p>" + ppr_of(style, unnumbered) + run(notes[pick(rng, notes.size())]) + "</w:p>";
}

std::string unnumbered_entry(int k, const std::string& style, const std::string& unnumbered) {
  const std::string n = std::to_string(k) + "u";
  return "<w:p>" + ppr_of(style, unnumbered) + run("作者" + n + ". 书名" + n + "[M]. 北京: 科学出版社, 2016.") + "</w:p>";
}

}  // namespace dorvane::testing::layout_refs
