#pragma once
// Records read as a run reads a thesis, for tests that hold records (made by hand or read from a
// tree) rather than a loaded thesis. Converts to the reading, so a temporary can be handed to a
// consumer: check_punct(ReadRecords(recs({...}))).
// ReadThesis: a package built from XML snippets, written, loaded and read as a run reads it.
#include <string>
#include <utility>
#include <vector>

#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/thesis.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::testing {

class ReadRecords {
 public:
  explicit ReadRecords(std::vector<docxutils::Paragraph> records,
                       docxutils::ReadingView view = docxutils::general_view(),
                       const docxutils::DocFormat* fmt = nullptr)
      : paras_(std::move(records)),
        fmt_(fmt ? fmt : &own_fmt_),
        styles_(fmt_->styles_doc ? docxutils::styles_from_xml(fmt_->styles_doc->root()) : docxutils::StylesMap()),
        rd_(docxutils::read_records(paras_, *fmt_, styles_, std::move(view))) {}
  ReadRecords(const ReadRecords&) = delete;
  ReadRecords& operator=(const ReadRecords&) = delete;

  operator const docxutils::Reading&() const { return rd_; }
  const docxutils::Reading& reading() const { return rd_; }
  const std::vector<docxutils::Paragraph>& paras() const { return paras_; }

 private:
  std::vector<docxutils::Paragraph> paras_;
  docxutils::DocFormat own_fmt_;
  const docxutils::DocFormat* fmt_;
  docxutils::StylesMap styles_;
  docxutils::Reading rd_;
};

// The package `b` builds, written to a scratch folder, loaded by the program's reader (styles,
// theme and numbering parts included) and read under the view `view_of` gives for it
// (format_profile::reading_view(profile, t.styles), say): what every check and pass sees.
class ReadThesis {
 public:
  template <class ViewOf>
  ReadThesis(const DocxBuilder& b, ViewOf&& view_of)
      : t_(docxutils::load_thesis(b.write(scratch_dir("read_thesis") / "t.docx"))), rd_(docxutils::read_thesis(t_, view_of(t_))) {}
  explicit ReadThesis(const DocxBuilder& b)
      : ReadThesis(b, [](const docxutils::Thesis&) { return docxutils::general_view(); }) {}
  ReadThesis(const ReadThesis&) = delete;
  ReadThesis& operator=(const ReadThesis&) = delete;

  operator const docxutils::Reading&() const { return rd_; }
  const docxutils::Reading& reading() const { return rd_; }
  const docxutils::Thesis& thesis() const { return t_; }
  const docxutils::DocFormat& format() const { return rd_.format(); }
  // The reading's section index (the tree has one where it has a paragraph).
  const docxutils::SectionIndex& sections() const { return rd_.sections(); }
  // The w:p of paragraph i, in document order.
  pugi::xml_node para(size_t i) const { return t_.paras.at(i).elem; }

 private:
  docxutils::Thesis t_;
  docxutils::Reading rd_;
};

}  // namespace dorvane::testing
