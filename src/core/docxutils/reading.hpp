#pragma once
// The reading of a thesis: made once per run from the loaded thesis and the profile's view, and
// handed to every step (profile extraction, checks, statistics, every fix pass, the reference
// rewrite). Where a chapter opens, where a list ends and where the body ends are decided here
// and nowhere else, so no step can see another document than its neighbour.
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/docxutils/captions.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/headings.hpp"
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
  front,              // cover and front pages, before the first chapter's heading (in_front)
  unplaced,           // before a body no chapter heading opens: neither front matter nor body
  contents,           // a contents line
  chapter,            // the first chapter's heading
  body,               // between the first chapter and the body's end (headings and prose alike)
  reference_heading,  // the heading of a reference list
  entry,              // the first (or only) line of an entry of a reference list
  rest,               // the broken-off rest of the entry above it (Reading::rest_of names that entry)
  list_line,          // a group label or a note inside a reference list
  back,               // the back matter: from the body's end on, outside the reference lists
};

// Made only by read_thesis/read_records and not changed afterwards: every answer below is the
// thesis as it was read, before any step changed its tree.
struct Reading {
  // The records: every w:p of the tree in order.
  const std::vector<Paragraph>& records() const { return *paras_; }
  const DocFormat& format() const { return *fmt_; }
  const StylesMap& style_map() const { return *styles_; }
  // w:document of the tree, also where its body has no paragraph; empty for records read
  // without a tree.
  pugi::xml_node root() const { return root_; }
  const ReadingView& view() const { return view_; }

  const std::vector<pugi::xml_node>& nodes() const { return nodes_; }  // the records' paragraphs
  const NodeSet& tbl_ps() const { return tbl_ps_; }                   // paragraphs inside a table
  const NodeSet& text_box() const { return text_box_; }               // paragraphs inside a text box
  bool styled_chapters() const { return styled_chapters_; }          // chapters known from outline levels
  const std::set<std::string>& contents_bookmarks() const { return contents_bookmarks_; }
  const Regions& regions() const { return regions_; }                 // first chapter, reference lists and starts
  const std::vector<size_t>& ref_entries() const { return ref_entries_; }  // the entry lines of every list, in order
  // The paragraph that ends the list under the reference heading, when one does.
  std::optional<size_t> ref_end() const { return ref_end_; }
  const std::set<size_t>& demoted() const { return demoted_; }        // clustered 第X章 lines: a typed contents list
  const CaptionTargets& cap_targets() const { return cap_targets_; }
  // The section of every paragraph without a walk (an index over no body for records read
  // without a tree).
  const SectionIndex& sections() const { return *sections_; }

  // Paragraph i lies in the body: after the first chapter's heading, before the body's end and in
  // no reference list (in_body_region).
  bool in_body(size_t i) const { return in_body_region(i, regions_); }
  // Paragraph i is the first chapter's heading or lies in the body: where headings are the thesis's.
  bool in_chapters(size_t i) const { return (regions_.first_chap && i == *regions_.first_chap) || in_body(i); }
  // Paragraph i is the heading or a line of a reference list, up to the paragraph that ends it.
  bool in_list(size_t i) const { return in_reference_list(i, regions_); }
  // Paragraph i is past the body's end or in a reference list: no prose of the thesis's text,
  // whatever the front matter before the first chapter holds.
  bool past_body_or_in_list(size_t i) const {
    const std::optional<size_t> end = body_end();
    return (end && i >= *end) || in_list(i);
  }
  // Where the front matter ends: the first chapter's heading, where the thesis has one; none
  // where no chapter heading was found (the body is then read from its first content paragraph).
  std::optional<size_t> front_end() const {
    return regions_.first_chap_fallback ? std::nullopt : regions_.first_chap;
  }
  // Paragraph i lies in the front matter: cover, declarations, abstracts and contents.
  bool in_front(size_t i) const {
    const std::optional<size_t> end = front_end();
    return end && i < *end;
  }
  // The cover's paragraphs, up to the paragraph the body is read from (cover_paras).
  const NodeSet& cover() const { return cover_; }
  // Every page under its own title, front and back (structural_sections); a page whose kind the
  // profile has no rule for is listed too, so that its lines are no other page's.
  const std::vector<StructuralSection>& pages() const { return pages_; }
  // Where the body ends: the back matter's first title, else the last list's heading unless
  // chapters follow it; none when the body runs to the document's end (regions' body_end).
  std::optional<size_t> body_end() const { return docxutils::body_end(regions_); }
  bool in_text_box(pugi::xml_node p) const { return text_box_.count(p) != 0; }
  // The heading level the view gives paragraph i: the profile's map first, else its style and
  // words (ParagraphHeadings::level).
  std::optional<int> heading_level(size_t i) const { return heads_->level(i); }
  // Paragraph i is a heading of the thesis at this level (ParagraphHeadings::heading): the check
  // judges it and the fix formats it by its level's rule.
  std::optional<int> heading(size_t i) const { return heads_->heading(i); }
  // Paragraph i has a heading level but reads as body text (ParagraphHeadings::reads_as_body).
  bool reads_as_body(size_t i) const { return heads_->reads_as_body(i); }
  // The words paragraph i shows: its list label and its text (labelled_text).
  std::string_view words(size_t i) const { return heads_->words(i); }
  // What paragraph i is to the thesis's structure: a line of a reference list by its list, else a
  // contents line, the first chapter, the body or the back matter by the regions.
  Role role(size_t i) const;
  // The first line of the entry paragraph i is the broken-off rest of; none for any other.
  std::optional<size_t> rest_of(size_t i) const;
  // The headings of the paragraphs through the view, as the lists were found with them: where a
  // chapter opens is headings().chapter_title(i), the first chapter's title and every chapter's
  // title after it.
  const ParagraphHeadings& headings() const { return *heads_; }
  // Whether paragraph i is no body prose (is_non_prose_line of its record's stripped text), decided
  // once: the checks and the punctuation scan ask it of the same paragraphs, and the answer is dear
  // for a line with code's marks. A reading is used by one thread at a time.
  bool non_prose(size_t i) const;
  // Paragraph i is a line of a contents list: in a contents style (none the profile names as a
  // heading style), in a contents field, a line with a leader and a page number, or a line whose
  // words read as a contents entry (is_toc_residue) and that is no title of the thesis. Every step
  // that leaves contents lines alone asks this; role(i) says contents for it.
  bool contents_line(size_t i) const;

  // Every section of the document, in order.
  const std::vector<BodySection>& all_sections() const { return doc_sections_.all; }
  // The sections of the thesis's pages, from the first chapter's to the document's end: the
  // margins a profile requires are theirs (document_sections).
  std::span<const BodySection> body_sections() const;
  // The sections before them: the cover's and the front matter's, which no fix changes.
  std::span<const BodySection> front_sections() const;
  // The section of the first chapter (else the document's last); empty without a w:sectPr.
  pugi::xml_node body_sect() const;
  // The section paragraph i lies in: its page size, orientation and margins. An empty section
  // (no w:sectPr) where the document has none.
  const BodySection& section(size_t i) const;
  // Section s (one of all_sections) holds the thesis's pages and takes the profile's margins.
  bool takes_profile_margins(const BodySection& s) const;

 private:
  Reading(const std::vector<Paragraph>& records, const DocFormat& fmt, const StylesMap& styles, ReadingView view)
      : paras_(&records), fmt_(&fmt), styles_(&styles), view_(std::move(view)) {}
  friend Reading read_records(const std::vector<Paragraph>&, const DocFormat&, const StylesMap&, ReadingView);
  friend Reading read_thesis(const Thesis&, ReadingView);
  // Every answer, from the constructor's inputs and `root`, the records' tree.
  void read(pugi::xml_node root);

  // Never null: set from references by the one constructor.
  const std::vector<Paragraph>* paras_;
  const DocFormat* fmt_;
  const StylesMap* styles_;
  pugi::xml_node root_;
  ReadingView view_;
  std::vector<pugi::xml_node> nodes_;
  NodeSet tbl_ps_;
  NodeSet text_box_;
  bool styled_chapters_ = false;
  std::set<std::string> contents_bookmarks_;
  Regions regions_;
  std::vector<size_t> ref_entries_;
  std::optional<size_t> ref_end_;
  std::set<size_t> demoted_;
  CaptionTargets cap_targets_;
  NodeSet cover_;
  std::vector<StructuralSection> pages_;
  // Shared so that the index stays where it is when the reading is moved.
  std::shared_ptr<const SectionIndex> sections_;
  std::optional<ParagraphHeadings> heads_;  // made before the lists, which ask it too
  DocumentSections doc_sections_;
  mutable std::vector<signed char> non_prose_;  // by paragraph index: -1 not asked yet
  mutable std::vector<signed char> contents_;   // the same for contents_line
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
