#pragma once
// The outline of a thesis, read from the document as a whole: the titles it declares (a style's or
// a paragraph's own outline level, the profile's heading map) keep their levels; the typed titles
// are grouped by the form of their numbers, and the order in which this document nests its forms
// gives their levels. A typed line is a title when its number runs on in its form, its look stands
// apart from the body's and it has a title's shape. One walk over the paragraphs, each paragraph's
// evidence read once. Pure; any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::docxutils {

// How a title's number is written. The forms a document uses for its titles, and their nesting, are
// its own; nothing here ranks them.
enum class TitleForm : std::uint8_t {
  none,
  chapter,       // 第N章, 第N篇, 第N编, Chapter N
  part,          // 第N节
  number,        // 「1 绪论」: a number and a blank, a colon or a tab
  dotted2,       // 1.1
  dotted3,       // 1.1.1
  dotted4,       // 1.1.1.1
  number_dot,    // 「1. 调查方法」, 「2.研究方法」, 「1．」
  number_comma,  // 「1、」
  number_paren,  // 「（1）」, 「(1)」, 「1）」
  cn_comma,      // 「一、」
  cn_paren,      // 「（一）」
  appendix,      // 附录A, 附录1, 附录一
  count_
};

// The number a line opens with, as a title's number: its form, its numbers (1..4 of them, the last
// its place among its siblings) and where the words after it begin (bytes). Form none where the
// line opens with no such number, or where the number is named in a sentence (「1.1 节已经说明…」,
// 「第3章，」, 「2.1 和 2.2」).
struct TitleNumber {
  TitleForm form = TitleForm::none;
  int nums[4] = {0, 0, 0, 0};
  int depth = 0;
  size_t name_at = 0;
  int last() const { return depth > 0 ? nums[depth - 1] : 0; }
};
TitleNumber title_number(std::string_view stripped_words);

// A typed line has a title's shape: no wider than sixty columns (text::columns), no sentence (it
// ends in no 「。」 or 「；」, holds no 「。」 and at most one comma).
bool title_shape(std::string_view stripped_words);

// A paragraph declared a title is plainly body text, and only then made body: a body-length
// passage (wider than sixty columns) of several clauses that opens with no title number. The mark
// that ends it says nothing.
bool plainly_body(std::string_view stripped_words);

// What sets a line apart from the body's text: bold, a size larger than the body's, centred.
struct Look {
  bool bold = false;
  std::optional<long long> size;
  bool centred = false;
};
Look look_of(const DocFormat& fmt, pugi::xml_node p);
// The body's look: what most body-length passages of `records` show (a few of them are read).
Look body_look(const std::vector<Paragraph>& records, const DocFormat& fmt);
bool stands_apart(const Look& line, const Look& body);

struct OutlineInputs {
  const std::vector<Paragraph>& records;
  const DocFormat& fmt;
  // The level paragraph i declares (ParagraphHeadings::styled); the words it shows (labelled).
  std::function<std::optional<int>(size_t)> declared;
  std::function<std::string_view(size_t)> words;
  // Lines that stand in a typed contents list (chapter_cluster): no titles.
  const std::vector<bool>& contents_run;
  // The document's chapters are declared: a typed number of a list's form (1., 1、, （1）, 一、,
  // （一）, a bare 「1 」) among them is a list item, no title, unless the declared titles use it.
  bool declared_chapters;
  const Look& body;
};

// By paragraph: the title level (1..9) the outline gives it, or none.
std::vector<std::optional<int>> read_outline(const OutlineInputs& in);

}  // namespace dorvane::docxutils
