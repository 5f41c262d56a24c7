#pragma once
// The random layouts' back pages (致谢, the author's publications, a résumé, appendices with
// sub-headings and a table) and text boxes holding body text and captions, kept apart from the
// chapters' and lists' generator that random_layout.cpp holds.
#include <cstdint>
#include <functional>
#include <random>
#include <string>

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

// 致谢 in `title_style` and its text, then, in random order, some of the other back pages, each
// recorded in out.back_pages.
void add_back_pages(LayoutSink& sink, RandomLayout& out, const std::string& title_style);
// A paragraph holding a text box with a body paragraph and a caption of chapter `chapter`,
// recorded in out.text_boxes.
void add_text_box(LayoutSink& sink, RandomLayout& out, int chapter);
// The requirements the profile holds for the back pages, drawn at random: 致谢's title and text
// (always, so that another page given its look shows), an appendix's title now and then.
void add_back_requirements(std::mt19937_64& rng, Json& profile);

}  // namespace dorvane::testing
