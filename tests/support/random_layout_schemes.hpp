#pragma once
// Title schemes for the seeded random layouts, drawn as a grammar: a document nests some of the
// numbering forms 第N章 / Chapter N / N, N.N, N.N.N, 一、, （一）, N., （N） in the order theses rank
// them (the dotted forms only under a decimal parent), and declares each level its own way: Heading
// n, a school style 「论文X级标题」 whose level is only its own w:outlineLvl (or a style based on it),
// the paragraph's own w:outlineLvl, Word's list numbering in the style (the number drawn by Word, or
// typed under the numbering switched off), or typed in the body style with a title's look (bold,
// larger, centred; under a heading style that carries numbering now and then). Around the titles: a
// title exactly sixty columns wide and a bold body line one column wider, titles ending in 「？」,
// 「。」, 「：」, sentences that open with or name a section number, numbered steps, 「参考文献[n]指出」,
// a chapter whose only line is a short note, a heading written shallower or deeper than its level
// among three declared siblings, a hole in a run of declared siblings, 「Chapter N presents…」 in the
// abstract and appendices 附录X. Draws from a generator of its own.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace dorvane::testing {

// One paragraph a scheme writes: its XML, what the record says of it (random_layout_structure.hpp's
// kinds) and its level (0 body). A title carries the text a reader sees, Word's label included.
struct SchemeLine {
  std::string xml;
  char kind = 'b';
  int level = 0;
  std::string shown;
  bool declared = false;  // by a style, the paragraph's outline level or Word's numbering
  bool appendix = false;  // a line of an appendix's text
};

class TitleScheme {
 public:
  TitleScheme(std::uint64_t seed, int chapters);

  // The heading styles (they replace the layout's Heading1/Heading2 and Heading3), the school's and
  // the unnumbered level-1 style back pages take; the list definitions they use.
  std::string styles() const;
  std::string numbering() const;
  // A level-1 style that draws no number: for 参考文献, 致谢 and the other back pages.
  std::string back_title_style() const { return back_style_; }
  // The profile's heading map: the style each level is declared by, else Heading n.
  Json heading_styles() const;

  using Emit = std::function<void(const SchemeLine&)>;
  // English sentences of the abstract that open with 「Chapter N」.
  void abstract_lines(const Emit& emit);
  // Chapter c (1-based) with its sections; `fill` adds one of the layout's own body items.
  void chapter(int c, const Emit& emit, const std::function<void()>& fill);
  // 附录A (and 附录B) with a section each, level 1 and 2.
  void appendices(const Emit& emit);
  bool appendix_first() const { return appendix_first_; }
  bool has_appendices() const { return appendices_; }
  // Now and then a thesis without a reference list: its back pages come right after the chapters.
  bool has_list() const { return !no_list_; }

  // The holes in runs of declared siblings (「2.3」): what the section-gap finding names.
  const std::vector<std::string>& gaps() const { return gaps_; }
  // The forms by level and how each is declared, for a failing seed's message.
  std::string describe() const;
  const std::vector<std::string>& shapes() const { return shapes_; }

  enum class Form { chap, english, num, dotted2, dotted3, cn, paren_cn, num_dot, paren_num };
  enum class Decl { heading, school, school_based, para_outline, numbered, numbered_typed, typed, typed_under_numbered };

 private:
  struct Level {
    Form form;
    Decl decl;
    bool bold = true, centred = false;
    int sz = 0;  // half-points; 0 the body's
  };
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  void shape(const std::string& s);

  // The number of level k (1-based) as typed, with the counters of levels 1..k.
  std::string typed_number(int k) const;
  std::string label(int k) const;  // what Word draws for level k, the suffix included
  // A title of level k with `words`, counted already.
  SchemeLine title(int k, const std::string& words, bool allow_full_stop = true);
  SchemeLine title_as(int k, const std::string& number, const std::string& words, bool numbered_off);
  SchemeLine body(const std::string& text, char kind = 'b');
  std::string words_for(int k);
  void section_lines(int c, const Emit& emit, const std::function<void()>& fill);

  std::mt19937_64 rng_;
  int chapters_;
  std::vector<Level> levels_;  // levels_[k-1]
  bool chinese_chapter_ = false;  // 第一章 rather than 第1章
  std::vector<int> counters_;
  int note_chapter_ = 0;      // the chapter whose only line is a short note
  int width_title_level_ = 0;  // a typed level one of whose titles is exactly sixty columns
  bool width_done_ = false;
  bool wide_line_ = false;    // a bold body line of sixty-one columns under a typed title
  int sibling_chapter_ = 0;   // three declared siblings, one of them written at another depth
  int gap_chapter_ = 0;       // declared siblings with a hole
  bool steps_ = false, refers_ = false, cites_ = false;
  bool appendices_ = false, appendix_first_ = false, no_list_ = false;
  std::string back_style_ = "Heading1";
  std::vector<std::string> gaps_;
  std::vector<std::string> shapes_;
};

}  // namespace dorvane::testing
