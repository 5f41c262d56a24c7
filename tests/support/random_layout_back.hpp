#pragma once
// The random layouts' back pages (致谢, the author's publications, a résumé, appendices with
// sub-headings and a table) and text boxes holding body text and captions, kept apart from the
// chapters' and lists' generator that random_layout.cpp holds.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/random_layout.hpp"

namespace dorvane::testing {

// How the generator takes what is made here: `add` appends XML holding paragraphs with one role
// letter each (random_layout's roles), `next` is the index the next paragraph gets.
struct LayoutSink {
  std::mt19937_64& rng;
  std::function<void(const std::string& xml, const std::string& roles)> add;
  std::function<size_t()> next;
  std::function<void(const std::string&)> shape;
};

// Where the back pages stand and whether there is a reference list: 致谢 and some of the other
// pages (「publications」, 「resume」, 「appendix」) in random order, another page than 致谢 first now
// and then; a page before the list now and then (the list after the publications page or an
// appendix), with a heading of the list's name over prose before it; a thesis without a list.
struct BackPlan {
  bool list = true;
  bool same_named = false;  // 「References」 or 「参考文献」 over prose before the pages
  std::vector<std::string> before, after;  // the pages before the list and after it
};
BackPlan plan_back(std::mt19937_64& rng);
// The page of `kind` (its title in `title_style` or, but for 致谢, now and then in the body's), its
// lines recorded in out.back_pages.
void add_back_page(LayoutSink& sink, RandomLayout& out, const std::string& kind, const std::string& title_style);
// A heading of the list's name (「References」, 「参考文献」) over a paragraph of prose: a section about
// the references, no list.
void add_same_named_heading(LayoutSink& sink, const std::string& title_style);
// A paragraph holding a text box with a body paragraph and a caption of chapter `chapter`,
// recorded in out.text_boxes.
void add_text_box(LayoutSink& sink, RandomLayout& out, int chapter);
// The requirements the profile holds for the back pages, drawn at random: 致谢's title and text
// (always, so that another page given its look shows), an appendix's title now and then.
void add_back_requirements(std::mt19937_64& rng, Json& profile);

}  // namespace dorvane::testing
