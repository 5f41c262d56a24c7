#pragma once
// Records read as a run reads a thesis, for tests that hold records (made by hand or read from a
// tree) rather than a loaded thesis. Converts to the reading, so a temporary can be handed to a
// consumer: check_punct(ReadRecords(recs({...}))).
#include <utility>
#include <vector>

#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"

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

}  // namespace dorvane::testing
