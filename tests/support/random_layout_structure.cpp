/*
 * Makes a random thesis's chapter structure as paragraph XML, each paragraph paired with the kind
 * and level the record holds for it. The constructor decides once how chapters are numbered, and
 * chapter_title follows that choice, while the sentences and the level-3 headings are drawn afresh
 * in each call. One generator feeds all these draws, so a seed repeats a layout only when the
 * methods are called in the same order with the same arguments. The name of each special form
 * drawn is kept in a list.
 */
#include "support/random_layout_structure.hpp"

#include "support/docx_fixture.hpp"

namespace dorvane::testing {

namespace {

// firstLineChars counts hundredths of a character, so 200 indents by two characters.
const char* const kIndent = R"(<w:ind w:firstLineChars="200"/>)";
// chapter_title reads this at c - 1 before it branches, so c must stay within 1 to 4.
const std::vector<std::string> kTitles = {"绪论", "相关技术", "系统设计", "实验与分析"};
const std::vector<std::string> kNumerals = {"一", "二", "三", "四", "五"};

// The id must be one that numbering() defines: 3 draws 第%1章, 4 draws the bare number.
std::string numbered(int num_id) {
  return R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val=")" + std::to_string(num_id) + R"("/></w:numPr>)";
}

}  // namespace

LayoutStructure::LayoutStructure(std::uint64_t seed, bool mapped, int chapters)
    : rng_(seed * 0x9E3779B97F4A7C15ULL + 77), mapped_(mapped), chapters_(chapters) {
  // A mapped layout skips both draws. Otherwise 35% get Word's numbering and 20% of the remaining
  // 65%, so 13%, get titles known by their words; the two exclude each other.
  if (!mapped_ && chance(35)) {
    // pick gives 0 to chapters_ - 1, so with 4 chapters the first 1 to 4 are numbered by Word.
    // chapters_ must be at least 1.
    word_numbered_ = 1 + static_cast<int>(pick(static_cast<size_t>(chapters_)));
    plain_numbers_ = chance(40);
    shape(plain_numbers_ ? "word-numbered-chapters-%1" : "word-numbered-chapters-第%1章");
  } else if (!mapped_ && chance(20)) {
    by_words_ = true;
    shape("chapters-by-words");
  }
}

std::string LayoutStructure::styles() {
  return R"(<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="2"/></w:pPr><w:rPr><w:b/><w:sz w:val="24"/></w:rPr></w:style>)";
}

// Both lists start at 1, which keeps Word's count equal to c as long as the Word-numbered chapters
// are the first ones.
std::string LayoutStructure::numbering() {
  return R"(<w:abstractNum w:abstractNumId="3"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="第%1章"/><w:suff w:val="space"/></w:lvl></w:abstractNum>)"
         R"(<w:abstractNum w:abstractNumId="4"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1"/><w:suff w:val="space"/></w:lvl></w:abstractNum>)"
         R"(<w:num w:numId="3"><w:abstractNumId w:val="3"/></w:num><w:num w:numId="4"><w:abstractNumId w:val="4"/></w:num>)";
}

void LayoutStructure::shape(const std::string& s) {
  for (const auto& x : shapes_)
    if (x == s) return;
  shapes_.push_back(s);
}

StructureLine LayoutStructure::chapter_title(int c, const std::string& style) {
  const std::string& title = kTitles[static_cast<size_t>(c - 1)];
  const std::string n = std::to_string(c);
  // A style only the profile maps: the title carries no number a reader could go by.
  if (mapped_) return {para(title, style), kMapped, 1};
  if (c <= word_numbered_) return {para(title, style, numbered(plain_numbers_ ? 4 : 3)), kHeading, 1};
  // Past the last Word-numbered chapter the number is typed in the same form: with word_numbered_
  // at 2, chapter 3 reads 第3章 or 3.
  if (word_numbered_ > 0) return {para((plain_numbers_ ? n + " " : "第" + n + "章 ") + title, style), kHeading, 1};
  // Bold body text: only the words tell a title, and one wider than thirty Chinese characters is
  // body text then.
  const std::string st = by_words_ ? "" : style;
  const std::string rpr = by_words_ ? "<w:b/>" : "";
  // Drawing from 6 keeps case 6 away from bold body titles: at 69 columns for a one-digit chapter
  // it passes the sixty that thirty Chinese characters fill, while case 1 has 50.
  switch (pick(by_words_ ? 6 : 7)) {
    case 0:
      shape("english-title");
      return {para("Chapter " + n + " Experiments", st, "", rpr), kHeading, 1};
    case 1:
      shape("long-english-title");
      return {para("Chapter " + n + " Introduction to the Experimental Results", st, "", rpr), kHeading, 1};
    case 2:
      shape("upper-english-title");
      return {para("CHAPTER " + n + " EXPERIMENTAL RESULTS AND ANALYSIS", st, "", rpr), kHeading, 1};
    case 6:
      shape("very-long-english-title");
      return {para("Chapter " + n + " Introduction to the Experimental Results and Their Analysis", st), kHeading, 1};
    default:
      return {para("第" + n + "章 " + title, st, "", rpr), kHeading, 1};
  }
}

std::vector<StructureLine> LayoutStructure::after_title(int c) {
  std::vector<StructureLine> out;
  const std::string& x = kNumerals[static_cast<size_t>(c - 1)];
  auto sentence = [&](const std::string& t) { out.push_back({para(t, "", kIndent), kSentence, 0}); };
  if (chance(25)) {
    shape("chapter-sentence-under-title");
    switch (pick(4)) {
      case 0: sentence("第" + x + "章的正文，给出系统的结构与各模块的关系。"); break;
      case 1: sentence("本章介绍系统的总体结构与各模块的关系。"); break;
      case 2: sentence("Chapter " + std::to_string(c) + " describes the design of the system."); break;
      default: sentence("第" + x + "章介绍系统的总体设计。"); break;
    }
  }
  // The sentence names a second and a third chapter, so the thesis needs at least three.
  if (c == 1 && chapters_ >= 3 && chance(25)) {
    shape("chapters-outlined");
    sentence("本文共分" + kNumerals[static_cast<size_t>(chapters_ - 1)] + "章。第二章介绍系统的设计，第三章给出实现。");
  }
  return out;
}

std::vector<StructureLine> LayoutStructure::chapter_end(int c) {
  std::vector<StructureLine> out;
  const std::string& x = kNumerals[static_cast<size_t>(c - 1)];
  if (chance(25)) {
    shape("chapter-summary-sentence");
    out.push_back({para(chance(60) ? "第" + x + "章小结：本章给出了系统的设计。" : "本章小结：本章给出了系统的设计。", "", kIndent),
                   kSentence, 0});
  }
  // The next chapter named just above its title.
  if (c < chapters_ && chance(20)) {
    shape("next-chapter-sentence");
    // kNumerals counts from 0, so index c is the chapter after c: at the end of chapter 1 it gives
    // 二.
    out.push_back({para("第" + kNumerals[static_cast<size_t>(c)] + "章介绍系统的总体设计。", "", kIndent), kSentence, 0});
  }
  return out;
}

std::vector<StructureLine> LayoutStructure::section(int c, int k) {
  const std::string n = std::to_string(c) + "." + std::to_string(k);
  std::vector<StructureLine> out{{para(n + " 小节标题", "Heading2"), kHeading, 2}};
  // At most one level-3 heading follows, hence the fixed .1: section 3 of chapter 2 gives 2.3 and
  // then 2.3.1.
  if (chance(30)) {
    shape("heading-3");
    out.push_back({para(n + ".1 三级标题", "Heading3"), kHeading, 3});
  }
  return out;
}

}  // namespace dorvane::testing
