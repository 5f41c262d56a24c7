#include "core/docxutils/headings.hpp"

#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/outline.hpp"
#include "core/docxutils/reference_list.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::docxutils {

namespace {

constexpr signed char kUnasked = -2, kNone = -1;

std::optional<int> known(signed char v) { return v == kNone ? std::nullopt : std::optional<int>(v); }

signed char stored(std::optional<int> lv) { return lv ? static_cast<signed char>(*lv) : kNone; }

}  // namespace

ParagraphHeadings::ParagraphHeadings(const std::vector<Paragraph>& records, const DocFormat& fmt, StyleLevels levels)
    : records_(&records), fmt_(&fmt), levels_(std::move(levels)) {
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].label) {
      labelled_.resize(records.size());
      labelled_[i] = labelled_text(records[i]);
    }
  styled_.assign(records.size(), kUnasked);
  // Chapters declared by their outline level (has_styled_chapters): without a map that is the
  // declared level itself, read once.
  if (levels_.empty()) {
    for (size_t i = 0; i < records.size() && fmt.has_styles() && !styled_chapters_; ++i) {
      if (!records[i].elem || styled(i) != 1) continue;
      const std::string_view t = text::strip_view(records[i].text);
      styled_chapters_ = !t.empty() && !is_structural_title(t) && !classify_structural_title(t);
    }
  } else {
    std::vector<pugi::xml_node> nodes;
    nodes.reserve(records.size());
    for (const Paragraph& p : records) nodes.push_back(p.elem);
    styled_chapters_ = has_styled_chapters(fmt, nodes);
  }
  const Look body = body_look(records, fmt);
  demoted_ = chapter_cluster(
                 records, [this](size_t j) { return styled(j).has_value(); },
                 [&](size_t j) { return stands_apart(look_of(fmt, records[j].elem), body); })
                 .demote;
  // A title whose style declares it a chapter is one however close the next stands (a chapter that
  // holds only a table): a typed contents list is no heading.
  std::erase_if(demoted_, [&](size_t i) { return styled(i) == 1; });
  bookmarks_ = docxutils::contents_bookmarks(records);
  std::vector<bool> contents_run(records.size());
  for (size_t i : demoted_) contents_run[i] = true;
  // A back page or an appendix declared a chapter's level (附录A over a style that draws chapter
  // numbers, 攻读学位期间发表的论文 in Heading 1) declares no chapter: typed chapters stand beside it.
  bool declared_chapters = false;
  for (size_t i = 0; i < records.size() && !declared_chapters && (styled_chapters_ || !levels_.empty()); ++i)
    if (styled(i) == 1) {
      const std::string_view t = words(i);
      declared_chapters = !t.empty() && !is_structural_title(t) && !classify_structural_title(t) &&
                          !is_back_matter_title(t);
    }
  const std::vector<std::optional<int>> outline =
      read_outline({records, fmt, [this](size_t j) { return styled(j); }, [this](size_t j) { return words(j); },
                    contents_run, declared_chapters, body});
  level_.resize(outline.size());
  for (size_t i = 0; i < outline.size(); ++i) level_[i] = stored(outline[i]);
}

std::optional<int> ParagraphHeadings::styled(size_t i) const {
  if (i >= styled_.size()) return std::nullopt;
  signed char& v = styled_[i];
  if (v == kUnasked) {
    const Paragraph& p = (*records_)[i];
    std::optional<int> lv;
    if (const auto it = p.style && !levels_.empty() ? levels_.find(*p.style) : levels_.end(); it != levels_.end())
      lv = it->second;
    else if (p.elem)
      lv = outline_level(*fmt_, p.elem);
    else if (p.style)
      lv = heading_style_id_level(*p.style);  // a record without its element knows its style's id
    v = stored(lv);
  }
  return known(v);
}

std::optional<int> ParagraphHeadings::level(size_t i) const {
  return i < level_.size() ? known(level_[i]) : std::nullopt;
}

std::string_view ParagraphHeadings::words(size_t i) const {
  if (i < labelled_.size() && (*records_)[i].label) return labelled_[i];
  return i < records_->size() ? text::strip_view((*records_)[i].text) : std::string_view();
}

bool ParagraphHeadings::reads_as_body(size_t i) const {
  // Only a declared title can read as body: the outline gives a typed line no level unless it has
  // a title's shape.
  return level(i) && styled(i) && plainly_body(words(i)) && !listed_in_contents((*records_)[i].elem, bookmarks_);
}

std::optional<int> ParagraphHeadings::heading(size_t i) const {
  const std::optional<int> lv = level(i);
  if (!lv || words(i).empty() || demoted_.count(i) || reads_as_body(i)) return std::nullopt;
  return lv;
}

bool ParagraphHeadings::chapter_title(size_t i) const {
  if (i >= records_->size()) return false;
  const Paragraph& p = (*records_)[i];
  // A clustered 第X章 line (demoted) after the first chapter is a short chapter's title: it keeps
  // no heading's look, but its chapter opens there.
  if (p.in_table || p.in_toc) return false;
  const std::string_view t = words(i);
  // 「附录A」 from a numbered heading style: the title is its number alone.
  if (t.empty()) return styled(i) == 1 && p.elem && is_list_item(*fmt_, p.elem);
  // 「结论」 or 「附录」 in a chapter style opens a part of its own, though it is no numbered heading.
  if (styled(i) == 1 && (is_structural_title(t) || classify_structural_title(t))) return true;
  return level(i) == 1 && !reads_as_body(i);
}

}  // namespace dorvane::docxutils
