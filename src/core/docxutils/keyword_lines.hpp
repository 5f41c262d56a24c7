#pragma once
// A keyword line's label (「关键词：」, 「Key words:」) and its words in runs: which runs show which,
// and the run cut where one shows both, so each side can take the look its own requirement asks.
#include <vector>

#include <pugixml.hpp>

#include "base/json.hpp"

namespace dorvane::docxutils {

struct KeywordRuns {
  std::vector<pugi::xml_node> label, words;
};
// The text runs (text_runs) of paragraph `p` by where their text stands; a run that holds the
// label's end and words after it is in both. A line without a label has word runs only.
KeywordRuns keyword_runs(pugi::xml_node p);

// Cuts the run that holds both the label's end and words after it in two at that end: the second
// run takes the first's properties. True where a run was cut.
bool split_at_keyword_label(pugi::xml_node p);

// The label's requirement with the font of its own script (Chinese, or Latin where `latin`) and the
// size it leaves unsaid taken from the line's: a keyword line is one font and size unless the label
// is said to differ (「关键词名称需要加粗……楷体5号字」 asks a 楷体 五号 label in bold). Empty where
// `label` is.
Json label_requirement_over_line(const Json& label, const Json& line, bool latin);

}  // namespace dorvane::docxutils
