#pragma once
// The reading of a thesis: made once per run from the loaded thesis and the profile's view, and
// handed to every step (profile extraction, checks, statistics, every fix pass, the reference
// rewrite). Where a chapter opens, where a list ends and where the body ends are decided here
// and nowhere else, so no step can see another document than its neighbour.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/docxutils/captions.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reference_list.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/sections.hpp"

namespace dorvane::docxutils {

struct Thesis;

// What a profile says about the thesis's headings. Both fields are always given: a tool without
// a profile passes general_view(), never nothing.
struct ReadingView {
  StyleLevels levels;                  // style id -> heading level, from the profile's heading map
  std::set<std::string> heading_sids;  // the profile's heading style ids
};
// The general rules: headings by outline level, style name and words alone.
ReadingView general_view();

// What a paragraph is to the thesis's structure.
enum class Role : unsigned char {
  front,              // cover and front pages, before the first chapter
  contents,           // a contents line
  chapter,            // the first chapter's heading
  body,               // between the first chapter and the body's end (headings and prose alike)
  reference_heading,  // the heading of a reference list
  entry,              // a line of an entry of a reference list
  list_line,          // a group label or a note inside a reference list
  back,               // the back matter: from the body's end on, outside the reference lists
};

struct Reading {
  const std::vector<Paragraph>* paras = nullptr;  // the records: every w:p of the tree in order
  const DocFormat* fmt = nullptr;
  const StylesMap* styles = nullptr;
  pugi::xml_node root;  // w:document; empty for records read without a tree
  ReadingView view;

  std::vector<pugi::xml_node> nodes;  // the records' paragraphs
  NodeSet tbl_ps;                     // paragraphs inside a table
  NodeSet text_box;                   // paragraphs inside a text box
  bool styled_chapters = false;       // chapters known from outline levels
  std::set<std::string> contents_bookmarks;
  Regions regions;                    // first chapter, reference lists and starts
  std::vector<size_t> ref_entries;    // the entry lines of every list, in order
  std::optional<size_t> ref_end;      // the paragraph that ends the last list, when one does
  std::set<size_t> demoted;           // clustered 第X章 lines: a typed contents list
  CaptionTargets cap_targets;
  std::vector<Role> roles;            // by paragraph index

  // Sections. The index answers section_of for every paragraph without a walk.
  std::shared_ptr<const SectionIndex> sections;
  pugi::xml_node body_sect;  // the section of the first chapter (else the document's last)
  // Every section that holds body pages, from the first chapter's to the body's end: the margins a
  // profile requires are theirs.
  std::vector<BodySection> body_sections;

  const std::vector<Paragraph>& records() const { return *paras; }
  const DocFormat& format() const { return *fmt; }
  const StylesMap& style_map() const { return *styles; }
  bool in_body(size_t i) const { return in_body_region(i, regions); }
  // Where the body ends: the reference heading, or the back matter's first title before it.
  std::optional<size_t> body_end() const { return docxutils::body_end(regions); }
  bool in_text_box(pugi::xml_node p) const { return text_box.count(p) != 0; }
  // The heading level the view gives paragraph i: the profile's map first, else its style and words.
  std::optional<int> heading_level(size_t i, std::string_view stripped_text) const;
  std::optional<int> heading_level(pugi::xml_node p, std::string_view stripped_text) const;
  // Whether paragraph i is no body prose (is_non_prose_line of its record's stripped text), decided
  // once: the checks and the punctuation scan ask it of the same paragraphs, and the answer is dear
  // for a line with code's marks. A reading is used by one thread at a time.
  bool non_prose(size_t i) const;

 private:
  mutable std::vector<signed char> non_prose_;  // by paragraph index: -1 not asked yet
};

// The margins of the body's section.
PageMargins body_margins(const Reading& rd);

// The reading of a loaded thesis. It refers into `t`, which must outlive it.
Reading read_thesis(const Thesis& t, ReadingView view);
// The reading of paragraph records (those of a template, or made by a test): `records` are every
// w:p of one tree in order, or records without a tree. Refers into its arguments.
Reading read_records(const std::vector<Paragraph>& records, const DocFormat& fmt, const StylesMap& styles,
                     ReadingView view);

}  // namespace dorvane::docxutils
