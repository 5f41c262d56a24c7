/*
 * Draws how a generated thesis numbers and declares its titles, then writes the titles and the
 * lines around them to match. The constructor settles two or three levels, each with a number form
 * and a way of being declared, and picks the chapters that get special treatment. styles(),
 * numbering() and heading_styles() turn those levels into definitions, which must agree with the
 * paragraphs title_as() writes. Chapters have to be written in order, since title() advances the
 * shared counters_ that typed_number() reads; finished lines leave through the caller's emit, and
 * shape() gathers the names of what was drawn.
 */
#include "support/random_layout_schemes.hpp"

#include "support/docx_fixture.hpp"

namespace dorvane::testing {

namespace {

using Form = TitleScheme::Form;
using Decl = TitleScheme::Decl;

const char* const kIndent = R"(<w:ind w:firstLineChars="200"/>)";
// numId 0 is Word's way to take away numbering that a paragraph would inherit from its style.
const char* const kNumberingOff = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="0"/></w:numPr>)";
// Serves as both the abstractNum and the num id, and the heading styles refer to it, so styles()
// and numbering() must use the same value.
constexpr int kListId = 20;

// Rank in the order theses nest the forms; the dotted forms stand only under a decimal parent.
int rank(Form f) {
  // The three top forms share rank 0, so none of them can stand under another.
  switch (f) {
    case Form::chap:
    case Form::english:
    case Form::num: return 0;
    case Form::dotted2: return 1;
    case Form::dotted3: return 2;
    case Form::cn: return 3;
    case Form::paren_cn: return 4;
    case Form::num_dot: return 5;
    case Form::paren_num: return 6;
  }
  return 0;
}

// Ranks must rise but may skip: 「一、」 can be followed directly by 「（N）」. The dotted forms look at
// the direct parent as well, because their text repeats its number.
bool may_follow(Form next, Form prev) {
  if (rank(next) <= rank(prev)) return false;
  if (next == Form::dotted2) return prev == Form::chap || prev == Form::english || prev == Form::num;
  if (next == Form::dotted3) return prev == Form::dotted2;
  return true;
}

const char* form_name(Form f) {
  switch (f) {
    case Form::chap: return "第N章";
    case Form::english: return "Chapter N";
    case Form::num: return "N";
    case Form::dotted2: return "N.N";
    case Form::dotted3: return "N.N.N";
    case Form::cn: return "一、";
    case Form::paren_cn: return "（一）";
    case Form::num_dot: return "N.";
    case Form::paren_num: return "（N）";
  }
  return "";
}

const char* decl_name(Decl d) {
  switch (d) {
    case Decl::heading: return "heading";
    case Decl::school: return "school-style";
    case Decl::school_based: return "school-based-style";
    case Decl::para_outline: return "paragraph-outline";
    case Decl::numbered: return "style-numbered";
    case Decl::numbered_typed: return "style-numbered-typed";
    case Decl::typed: return "typed";
    case Decl::typed_under_numbered: return "typed-under-numbered-style";
  }
  return "";
}

// True where the level's Heading style carries numbering, even if the title itself switches it off
// (numbered_typed) or does not use the style (typed_under_numbered).
bool numbered_style(Decl d) {
  return d == Decl::numbered || d == Decl::numbered_typed || d == Decl::typed_under_numbered;
}
// True where the paragraph has neither a style nor an outline level, so that only its text and
// look mark it as a title.
bool typed(Decl d) { return d == Decl::typed || d == Decl::typed_under_numbered; }

// Holds for 0 to 99: 0 gives an empty string, 12 gives 「十二」, 20 「二十」 and 35 「三十五」. From 100 on the
// tens would index past kDigits.
std::string chinese(int n) {
  static const char* const kDigits[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  if (n < 10) return kDigits[n];
  return std::string(n >= 20 ? kDigits[n / 10] : "") + "十" + kDigits[n % 10];
}

// Columns a reader sees: a wide character takes two.
size_t columns(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells the length of the UTF-8 character, so i must stand on a character's
    // start. 「第1章」 counts 2 + 1 + 2 = 5 columns.
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    n += len >= 3 ? 2 : 1;  // every three-byte character written here is wide
    i += len;
  }
  return n;
}

const std::vector<std::string> kWords1 = {"绪论", "相关技术", "系统设计", "实验与分析", "总结与展望", "研究方法"};
const std::vector<std::string> kEnglish1 = {"Introduction", "Related Work", "System Design", "Experiments",
                                            "Conclusions and Future Work"};
const std::vector<std::string> kWords2 = {"研究背景", "研究内容1", "问题的提出", "调查方法", "调查结果", "方案比较"};
const std::vector<std::string> kWords3 = {"数据来源", "实验设置", "评价指标", "结果讨论"};
// What a title may end with: a question, a clause and its stop, a colon.
const std::vector<std::string> kMarked = {"为什么要引入路径信息？", "本文的主要工作，以及不足。", "影响因素："};
// Holds wide characters only, so each one a loop takes from it adds exactly two columns.
const std::string kPad = "基于多源数据融合的网络流量分类方法在大规模环境中的设计实现与应用分析研究";

}  // namespace

TitleScheme::TitleScheme(std::uint64_t seed, int chapters)
    : rng_(seed * 0xD1B54A32D192ED03ULL + 991), chapters_(chapters) {
  // Repeats are weights: of ten places the chapter forms, 「N」 and 「一、」 hold two each, 「N.」 and
  // 「（一）」 one each.
  static const std::vector<Form> kTop = {Form::chap, Form::chap,    Form::english, Form::english, Form::num,
                                         Form::num,  Form::cn,      Form::cn,      Form::num_dot,  Form::paren_cn};
  std::vector<Form> forms{kTop[pick(kTop.size())]};
  const int depth = chance(40) ? 2 : 3;
  while (static_cast<int>(forms.size()) < depth) {
    std::vector<Form> next;
    for (Form f : {Form::dotted2, Form::dotted3, Form::cn, Form::paren_cn, Form::num_dot, Form::paren_num})
      if (may_follow(f, forms.back())) next.push_back(f);
    // Happens after 「（N）」, which has the highest rank: a top of 「N.」 leaves only 「（N）」 and then
    // nothing, so depth 3 ends as 2. Each top form has a possible child, hence at least two
    // levels, which the uses of levels_[1] rely on.
    if (next.empty()) break;
    // A decimal parent mostly takes the dotted chain under it.
    const bool chain = (next.front() == Form::dotted2 || next.front() == Form::dotted3) && chance(65);
    // The candidates are listed by rising rank, so a dotted form, if allowed, is at the front. It
    // can still win the open pick: under 「第N章」 with five candidates, 65% + 35% / 5 = 72%.
    forms.push_back(chain ? next.front() : next[pick(next.size())]);
  }
  static const std::vector<Decl> kDecls = {Decl::heading, Decl::heading, Decl::school, Decl::school_based,
                                           Decl::para_outline, Decl::numbered, Decl::numbered_typed,
                                           Decl::typed, Decl::typed, Decl::typed, Decl::typed_under_numbered};
  for (size_t k = 0; k < forms.size(); ++k) {
    Level l{forms[k], kDecls[pick(kDecls.size())]};
    // A list that draws the chapters' numbers mostly draws the sections' too.
    if (k > 0 && numbered_style(levels_[k - 1].decl) && chance(40)) l.decl = levels_[k - 1].decl;
    // Word counts a level only under its parents in the same list: a drawn number needs drawn
    // parents, and a style carries numbering only where its parents' styles do.
    auto parents_are = [&](bool drawn) {
      // At k = 0 there are no parents and the test holds, so the top level keeps whatever it drew.
      for (size_t j = 0; j < k; ++j)
        if (drawn ? levels_[j].decl != Decl::numbered : !numbered_style(levels_[j].decl)) return false;
      return true;
    };
    // Keeps the numbered styles an unbroken run from level 1, which numbering() counts on when it
    // stops at the first level without one. For example, a `numbered` level under a
    // `numbered_typed` one becomes typed or a plain heading.
    if ((l.decl == Decl::numbered && !parents_are(true)) || (numbered_style(l.decl) && !parents_are(false)))
      l.decl = chance(50) ? Decl::typed : Decl::heading;
    if (typed(l.decl) || l.decl == Decl::para_outline) {
      // Half-points, one row per level; 0 means that no size is written and the default stands.
      static const int kSizes[3][3] = {{32, 30, 28}, {28, 28, 0}, {24, 0, 0}};
      l.bold = chance(85);
      l.sz = kSizes[k][pick(3)];
      l.centred = chance(k == 0 ? 60 : 15);
      // A title neither bold, nor larger than 24 half-points, nor centred would look like body
      // text, so it is made bold.
      if (!l.bold && l.sz <= 24 && !l.centred) l.bold = true;
    }
    // Added after every correction, because the next level's checks read its parents from levels_.
    levels_.push_back(l);
    shape(std::string("L") + std::to_string(k + 1) + "=" + form_name(l.form));
    shape(std::string("L") + std::to_string(k + 1) + "-" + decl_name(l.decl));
    shape(std::string(form_name(l.form)) + "-" + decl_name(l.decl));
  }
  shape("depth-" + std::to_string(levels_.size()));
  // Left out over 「N.N」: Word shows %1 in the format of level 1, so 「%1.%2」 would draw 「一.1」 where
  // typed_number() gives 「1.1」. Checking level 2 is enough, since 「N.N.N」 stands only under 「N.N」.
  chinese_chapter_ = levels_[0].form == Form::chap && levels_[1].form != Form::dotted2 && chance(50);
  // When Heading1 carries numbering, the back pages' titles need a style without it, which
  // styles() then defines.
  if (levels_[0].decl == Decl::numbered || numbered_style(levels_[0].decl)) back_style_ = "Heading1Plain";
  // Level k counts in slot k - 1. All start at 0, because title() adds one before it reads the
  // number.
  counters_.assign(levels_.size() + 1, 0);

  // A contents list is a run of 第N章 lines: a short chapter is most telling among them.
  const bool chap = levels_[0].form == Form::chap;
  // Neither the first nor the last chapter: with 5 chapters the draw gives 2, 3 or 4. Below three
  // chapters there is no such place, and pick would get 0.
  if (chapters_ >= 3 && chance(chap ? 60 : 35))
    note_chapter_ = 2 + static_cast<int>(pick(static_cast<size_t>(chapters_ - 2)));
  // Levels count from 1 here and 0 means none; the first typed level that wins its draw keeps the
  // place.
  for (size_t k = 0; k < levels_.size(); ++k)
    if (typed(levels_[k].decl) && !width_title_level_ && chance(40)) width_title_level_ = static_cast<int>(k + 1);
  wide_line_ = chance(chap ? 50 : 30);
  // Declared dotted siblings: a run with a heading written at another depth, or a run with a hole.
  const Level& second = levels_[1];
  // The number must be part of the typed text to be written wrongly on purpose, so a level whose
  // numbers Word draws is left out.
  const bool declared2 = second.form == Form::dotted2 && !typed(second.decl) && second.decl != Decl::numbered;
  if (declared2 && chance(50)) sibling_chapter_ = 1 + static_cast<int>(pick(static_cast<size_t>(chapters_)));
  if (declared2 && chance(30)) {
    gap_chapter_ = 1 + static_cast<int>(pick(static_cast<size_t>(chapters_)));
    // One chapter cannot serve both, as section_lines() would mix the two cases; the sibling case
    // wins.
    if (gap_chapter_ == sibling_chapter_) gap_chapter_ = 0;
  }
  steps_ = chance(50);
  refers_ = chance(50);
  cites_ = chance(30);
  appendices_ = chance(35);
  appendix_first_ = appendices_ && chance(50);
  no_list_ = chance(15);
  if (no_list_) shape("no-reference-list");
  if (sibling_chapter_) shape("sibling-at-other-depth");
  if (gap_chapter_) shape("sibling-gap");
  if (appendices_) shape(appendix_first_ ? "appendix-first" : "appendix-after-list");
  if (chinese_chapter_) shape("第一章");
}

// Records each name once, in the order first drawn; 「Chapter N-typed」 is kept as 「ChapterN-typed」.
void TitleScheme::shape(const std::string& name) {
  std::string s;  // one word, as the layout's shapes are
  for (char c : name)
    if (c != ' ') s += c;
  for (const auto& x : shapes_)
    if (x == s) return;
  shapes_.push_back(s);
}

// Reads, for example, 「第N章 (typed) > N.N (heading)」.
std::string TitleScheme::describe() const {
  std::string s;
  for (size_t k = 0; k < levels_.size(); ++k)
    s += (k ? " > " : "") + std::string(form_name(levels_[k].form)) + " (" + decl_name(levels_[k].decl) + ")";
  return s;
}

std::string TitleScheme::styles() const {
  static const char* const kLevelNames[] = {"一", "二", "三"};
  static const int kSz[] = {32, 28, 24};
  std::string s;
  // All three levels are written even when the scheme has two: heading_styles() names three, and
  // section_lines() may use Heading3 without a third level.
  for (int k = 1; k <= 3; ++k) {
    const bool has = k <= static_cast<int>(levels_.size());
    const std::string ol = R"(<w:outlineLvl w:val=")" + std::to_string(k - 1) + R"("/>)";
    const std::string rpr = "<w:b/><w:sz w:val=\"" + std::to_string(kSz[k - 1]) + "\"/>";
    std::string numpr;
    // The style points to the list here, and numbering() points back with w:pStyle; the level
    // index must be the same on both sides.
    if (has && numbered_style(levels_[k - 1].decl))
      numpr = R"(<w:numPr><w:ilvl w:val=")" + std::to_string(k - 1) + R"("/><w:numId w:val=")" + std::to_string(kListId) +
              R"("/></w:numPr>)";
    s += style("Heading" + std::to_string(k), "heading " + std::to_string(k), numpr + ol, rpr, "paragraph", "Normal");
    // The school's own: no heading name, the level only its outline level.
    const std::string id = "LWBT" + std::to_string(k);
    s += style(id, std::string("论文") + kLevelNames[k - 1] + "级标题", ol, rpr, "paragraph", "Normal");
    // Has no outline level of its own: it takes the one of the style it is based on, which makes
    // its level visible only through that chain.
    s += style(id + "B", std::string(kLevelNames[k - 1]) + "级标题（学院）", R"(<w:jc w:val="center"/>)", "", "paragraph", id);
  }
  // Based on Heading1, so look and outline level stay and only the number goes.
  if (back_style_ != "Heading1")
    s += style(back_style_, "标题 1（无编号）", kNumberingOff, "", "paragraph", "Heading1");
  return s;
}

std::string TitleScheme::numbering() const {
  std::string lvls;
  for (size_t k = 0; k < levels_.size() && numbered_style(levels_[k].decl); ++k) {
    // `suff` has to match label(): a space after the forms that get one when typed, nothing after
    // those ending in a full-width mark.
    std::string fmt = "decimal", text, suff = "space";
    const std::string n = "%" + std::to_string(k + 1);
    switch (levels_[k].form) {
      case Form::chap: text = "第" + n + "章"; fmt = chinese_chapter_ ? "chineseCounting" : "decimal"; break;
      case Form::english: text = "Chapter " + n; break;
      case Form::num: text = n; break;
      case Form::dotted2: text = "%1.%2"; break;
      case Form::dotted3: text = "%1.%2.%3"; break;
      case Form::cn: text = n + "、"; fmt = "chineseCounting"; suff = "nothing"; break;
      case Form::paren_cn: text = "（" + n + "）"; fmt = "chineseCounting"; suff = "nothing"; break;
      case Form::num_dot: text = n + "."; break;
      case Form::paren_num: text = "（" + n + "）"; suff = "nothing"; break;
    }
    lvls += R"(<w:lvl w:ilvl=")" + std::to_string(k) + R"("><w:start w:val="1"/><w:numFmt w:val=")" + fmt +
            R"("/><w:pStyle w:val="Heading)" + std::to_string(k + 1) + R"("/><w:suff w:val=")" + suff +
            R"("/><w:lvlText w:val=")" + text + R"("/></w:lvl>)";
  }
  // Without a numbered level no style refers to the list, so no definition is written.
  if (lvls.empty()) return "";
  return R"(<w:abstractNum w:abstractNumId=")" + std::to_string(kListId) + R"("><w:multiLevelType w:val="multilevel"/>)" +
         lvls + R"(</w:abstractNum><w:num w:numId=")" + std::to_string(kListId) + R"("><w:abstractNumId w:val=")" +
         std::to_string(kListId) + R"("/></w:num>)";
}

Json TitleScheme::heading_styles() const {
  static const char* const kLevelNames[] = {"一", "二", "三"};
  Json out = Json::object();
  for (int k = 1; k <= 3; ++k) {
    // A school_based level is reported by its base style as well: 「LWBT1」, not the 「LWBT1B」 its
    // titles carry.
    const bool school = k <= static_cast<int>(levels_.size()) &&
                        (levels_[k - 1].decl == Decl::school || levels_[k - 1].decl == Decl::school_based);
    out[std::to_string(k)] =
        school ? Json{{"styleId", "LWBT" + std::to_string(k)}, {"name", std::string("论文") + kLevelNames[k - 1] + "级标题"}}
               : Json{{"styleId", "Heading" + std::to_string(k)}, {"name", "heading " + std::to_string(k)}};
  }
  return out;
}

// Reads the counters as they stand, so title() must have counted first: with 2, 1, 3 the form
// 「N.N.N」 gives 「2.1.3」. It also gives the number that Word would draw for a `numbered` level.
std::string TitleScheme::typed_number(int k) const {
  const auto c = [&](int j) { return counters_[static_cast<size_t>(j - 1)]; };
  const std::string n = std::to_string(c(k));
  switch (levels_[static_cast<size_t>(k - 1)].form) {
    case Form::chap: return "第" + (chinese_chapter_ ? chinese(c(k)) : n) + "章";
    case Form::english: return "Chapter " + n;
    case Form::num: return n;
    case Form::dotted2: return std::to_string(c(1)) + "." + n;
    case Form::dotted3: return std::to_string(c(1)) + "." + std::to_string(c(2)) + "." + n;
    case Form::cn: return chinese(c(k)) + "、";
    case Form::paren_cn: return "（" + chinese(c(k)) + "）";
    case Form::num_dot: return n + ".";
    case Form::paren_num: return "（" + n + "）";
  }
  return n;
}

std::string TitleScheme::label(int k) const {
  const Form f = levels_[static_cast<size_t>(k - 1)].form;
  const bool spaced = f == Form::chap || f == Form::english || f == Form::num || f == Form::dotted2 ||
                      f == Form::dotted3 || f == Form::num_dot;
  return typed_number(k) + (spaced ? " " : "");
}

std::string TitleScheme::words_for(int k) {
  if (chance(10)) {
    // A declared title keeps its level whatever mark ends it; a typed one ends in 「？」 or 「：」.
    const std::string& m = kMarked[pick(kMarked.size())];
    // The comparisons go by position in kMarked, so its order must stay question mark, full stop,
    // colon.
    shape(m == kMarked[0] ? "title-？" : m == kMarked[1] ? "title-。" : "title-：");
    return m;
  }
  // Only chapter titles turn English; the levels below 「Chapter N」 keep Chinese words.
  if (k == 1 && levels_[0].form == Form::english) return kEnglish1[pick(kEnglish1.size())];
  return k == 1 ? kWords1[pick(kWords1.size())] : k == 2 ? kWords2[pick(kWords2.size())] : kWords3[pick(kWords3.size())];
}

// Leaves the counters alone, so that callers can pass a number of their own, as the appendices do
// with 「附录A」. `shown` holds the number even where the paragraph leaves it to Word.
SchemeLine TitleScheme::title_as(int k, const std::string& number, const std::string& words, bool numbered_off) {
  const Level& l = levels_[static_cast<size_t>(k - 1)];
  const std::string heading = "Heading" + std::to_string(k);
  const std::string look = std::string(l.bold ? "<w:b/>" : "") + (l.sz ? "<w:sz w:val=\"" + std::to_string(l.sz) + "\"/>" : "");
  const std::string text = number + words;
  SchemeLine out{"", 'h', k, text, !typed(l.decl)};
  switch (l.decl) {
    case Decl::heading: out.xml = para(text, heading); break;
    case Decl::school: out.xml = para(text, "LWBT" + std::to_string(k)); break;
    case Decl::school_based: out.xml = para(text, "LWBT" + std::to_string(k) + "B"); break;
    case Decl::para_outline:
      // Of the drawn look only bold is used here; size and centring are for the typed titles.
      out.xml = para(text, "", R"(<w:outlineLvl w:val=")" + std::to_string(k - 1) + R"("/>)", l.bold ? "<w:b/>" : "");
      break;
    case Decl::numbered:
      // With `numbered_off` the case falls through, and the number is typed with the list switched
      // off, so it does not appear twice.
      if (!numbered_off) {
        out.xml = para(words, heading);
        break;
      }
      [[fallthrough]];
    case Decl::numbered_typed: out.xml = para(text, heading, kNumberingOff); break;
    case Decl::typed:
    case Decl::typed_under_numbered:
      out.xml = para(text, "", l.centred ? R"(<w:jc w:val="center"/>)" : "", look);
      break;
  }
  return out;
}

SchemeLine TitleScheme::title(int k, const std::string& words_in, bool allow_full_stop) {
  ++counters_[static_cast<size_t>(k - 1)];
  // Index k is level k + 1, so the deeper levels start again: 2, 3, 1 becomes 2, 4, 0 after a
  // title of level 2.
  for (size_t j = static_cast<size_t>(k); j < counters_.size(); ++j) counters_[j] = 0;
  const Level& l = levels_[static_cast<size_t>(k - 1)];
  std::string words = words_in;
  // A clause and its stop is a title only where the document declares one.
  if ((typed(l.decl) || !allow_full_stop) && !words.empty() && words.ends_with("。")) words = kWords2[0];
  std::string number = label(k);
  if (l.form == Form::num_dot && typed(l.decl) && chance(30)) number = typed_number(k);  // 「2.研究方法」
  if (k == width_title_level_ && !width_done_ && chance(50)) {
    // Exactly sixty columns: still a title.
    width_done_ = true;
    words.clear();
    // Adds wide characters while two more columns fit. 「第1章 」 takes 6 columns and gets 27
    // characters, exactly 60; 「1. 」 takes 3 and gets 28, which makes 59.
    for (size_t i = 0; columns(number + words) + 2 <= 60;) {
      const unsigned char c = static_cast<unsigned char>(kPad[i]);
      const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      words += kPad.substr(i, len);
      i = (i + len) % kPad.size();
    }
    // One narrow letter fills the column that an odd number width leaves.
    if (columns(number + words) < 60) words += "X";
    shape("title-exactly-60");
  }
  return title_as(k, number, words, false);
}

SchemeLine TitleScheme::body(const std::string& text, char kind) { return {para(text, "", kIndent), kind, 0, ""}; }

void TitleScheme::abstract_lines(const Emit& emit) {
  if (!chance(50)) return;
  shape("abstract-chapter-sentences");
  // Opens like a 「Chapter N」 title but is a sentence, hence kind 's'.
  emit(body("Chapter 1 presents the background and the aims of this study.", 's'));
  emit(body("Chapter 2 introduces the related techniques and their limits.", 's'));
  if (chance(50)) emit(body("Chapter 3 describes the design of the system.", 's'));
}

void TitleScheme::section_lines(int c, const Emit& emit, const std::function<void()>& fill) {
  const int depth = static_cast<int>(levels_.size());
  const bool siblings = c == sibling_chapter_, gap = c == gap_chapter_;
  // Both special cases need three sections: the second is rewritten deeper, the third comes after
  // the hole.
  const int n = siblings || gap ? 3 : 1 + static_cast<int>(pick(3));
  // In a sibling chapter at least one of the two holds: if `deeper` fails, `shallower` is set
  // without a draw.
  const bool deeper = siblings && chance(50), shallower = siblings && (!deeper || chance(50));
  for (int k = 1; k <= n; ++k) {
    if (gap && k == 3) {
      // 「c.1」, 「c.2」, 「c.4」: the section-gap finding names the hole.
      ++counters_[1];
      gaps_.push_back(std::to_string(counters_[0]) + "." + std::to_string(counters_[1]));
    }
    // Called even if the result is replaced below, because it moves the counter on and the next
    // sibling has to be 「c.3」.
    SchemeLine t = title(2, words_for(2));
    if (deeper && k == 2) {
      // Written a level deeper than the siblings it stands among.
      const std::string number = typed_number(2) + ".1 ";
      t = title_as(2, number, "数据预处理", false);
      shape("sibling-written-deeper");
    }
    emit(t);
    fill();
    if (steps_ && chance(40)) {
      shape("numbered-steps");
      emit(body("1. 打开软件，进入数据导入界面。"));
      emit(body("2. 选择需要分析的数据文件并导入。"));
      emit(body("3. 点击运行按钮，等待分析完成。"));
    }
    // From the second section on 「c.1」 exists, so the sentence refers to a section already
    // written.
    if (refers_ && k == 2 && levels_[1].form == Form::dotted2) {
      shape("section-reference-sentences");
      const std::string first = std::to_string(counters_[0]) + ".1";
      emit(body(chance(50) ? first + " 节已经说明，本文的研究背景来自实际工程，这里不再重复，只给出研究内容的概要。"
                           : "如 " + first + " 所述，本文的方法分为三个步骤。",
                's'));
    }
    if (depth >= 3 && chance(50)) {
      const int m = 1 + static_cast<int>(pick(2));
      for (int j = 1; j <= m; ++j) {
        emit(title(3, words_for(3)));
        fill();
      }
    }
    if (shallower && k == n) {
      // A heading of level 3 written with a number of level 2.
      const Level& l3 = levels_.size() >= 3 ? levels_[2] : levels_[1];
      const bool styled = l3.decl == Decl::heading || l3.decl == Decl::school || l3.decl == Decl::school_based;
      const std::string style = styled && levels_.size() >= 3 && l3.decl != Decl::heading
                                    ? "LWBT3" + std::string(l3.decl == Decl::school_based ? "B" : "")
                                    : "Heading3";
      // The counters are not touched; with three sections in chapter 2 the text reads 「2.5 补充说明」.
      const std::string text = std::to_string(counters_[0]) + "." + std::to_string(n + 2) + " 补充说明";
      // Heading3 may carry numbering when level 3 is numbered: this one types its number.
      emit({para(text, style, levels_.size() >= 3 && numbered_style(l3.decl) ? kNumberingOff : ""), 'h', 3, text, true});
      emit(body("本节补充说明实验中使用的参数。"));
      shape("sibling-written-shallower");
    }
  }
}

void TitleScheme::chapter(int c, const Emit& emit, const std::function<void()>& fill) {
  emit(title(1, words_for(1), c != note_chapter_));
  // One column past sixty: a bold line of the body, whatever it looks like.
  auto wide_line = [&] {
    std::string t;
    // Starting from nothing, 30 wide characters make 60 columns, and the X added below makes 61.
    for (size_t i = 0; columns(t) + 2 <= 60;) {
      const unsigned char ch = static_cast<unsigned char>(kPad[i]);
      const size_t len = ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
      t += kPad.substr(i, len);
      i = (i + len) % kPad.size();
    }
    shape("bold-line-61-columns");
    emit({para(t + "X", "", "", "<w:b/>"), 'b', 0, ""});
  };
  if (c == note_chapter_) {
    // The chapter's only line: a short note, or a line too wide for a line of a contents list.
    if (wide_line_) {
      shape("wide-line-only-chapter");
      wide_line();
    } else {
      shape("note-only-chapter");
      emit({para("注：以上数据均为实测值"), 'b', 0, ""});
    }
    // Returns before fill() and the sections, so the line above stays the chapter's only one; the
    // title has still been counted.
    return;
  }
  if (wide_line_ && typed(levels_[0].decl) && c == 1) wide_line();
  fill();
  if (cites_ && c == 1) shape("cites-sentence");
  // Begins with a name of the reference list, yet it is a sentence of the body.
  if (cites_ && c == 1) emit(body("参考文献[3]指出，该方法在大规模数据下的性能仍有不足。", 's'));
  section_lines(c, emit, fill);
}

void TitleScheme::appendices(const Emit& emit) {
  if (!appendices_) return;
  const bool dotted = levels_[1].form == Form::dotted2;
  // The condition draws anew on every pass: a = 0 passes either way, a = 1 passes in half the
  // cases, a = 2 never. So there are one or two appendices.
  for (int a = 0; a < (chance(50) ? 2 : 1); ++a) {
    const std::string letter(1, static_cast<char>('A' + a));
    SchemeLine t = title_as(1, "附录" + letter + " ", a ? "访谈提纲" : "调查问卷", true);
    // A title typed over a style that draws a chapter number switches the numbering off.
    if (levels_[0].decl == Decl::numbered || levels_[0].decl == Decl::typed_under_numbered) {
      // Replaces what title_as() wrote: typed_under_numbered would have given an unstyled line, so
      // `declared` has to be set along with the style.
      t.xml = para(t.shown, "Heading1", kNumberingOff);
      t.declared = true;
    }
    emit(t);
    SchemeLine text = body("问卷共分三个部分，分别调查用户的基本信息和使用习惯。");
    text.appendix = true;
    emit(text);
    if (dotted) {
      SchemeLine s = title_as(2, letter + ".1 ", "问卷设计", true);
      // The same rule for 「A.1」 with Heading2, tested on level 2, which may be declared
      // differently from level 1.
      if (levels_[1].decl == Decl::numbered || levels_[1].decl == Decl::typed_under_numbered) {
        s.xml = para(s.shown, "Heading2", kNumberingOff);
        s.declared = true;
      }
      emit(s);
      SchemeLine more = body("访谈围绕系统的使用体验展开。");
      more.appendix = true;
      emit(more);
    }
  }
}

}  // namespace dorvane::testing
