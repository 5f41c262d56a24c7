#pragma once
// Line breaking for the window's own Chinese texts. Tk breaks a label's text at blanks only: a
// Chinese sentence then breaks at the blank of "4 篇" and a line may start with "：" or "。".
// Here lines break between Chinese words (ICU's dictionary: 重新|处理, never 处|理) and at blanks
// between Latin words, never before closing punctuation or after opening punctuation, never inside
// a quoted name (「…」, “…”, 《…》), between a number and the unit after it (6 磅) or before a
// bracketed unit (行距(倍)). A file name is one unit with its blanks and brackets (「学位 论文
// (硕士).docx」) and a path breaks after a "/" or "\" only; a unit wider than a line breaks after
// a separator, else at a blank inside it, else where it must. Plain text in, text with "\n" out;
// tested without a display.
#include <functional>
#include <string>

namespace dorvane::gui {

// The width in pixels that `text` takes (Tk's "font measure").
using Measure = std::function<int(const std::string& text)>;

// `text` with line breaks added so that no line is wider than `width` where a break allows it;
// its own "\n" are kept.
std::string wrap_text(const std::string& text, int width, const Measure& measure);
// The same for lines that list values (「字体 黑体，字号 四号，行距 1.25 倍」): a line breaks after a
// "，" or "；" where the next value does not fit, so that each value stays whole; a value wider
// than a line breaks as wrap_text breaks it.
std::string wrap_list(const std::string& text, int width, const Measure& measure);

}  // namespace dorvane::gui
