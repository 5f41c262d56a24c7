// The fixer on the real theses with a profile made from a real template: the copies open in
// python-docx and LibreOffice, keep every picture and table, and the object passes leave records.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/format_profile/extract.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/soffice.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

// Runs fix over each thesis twice, once with changes allowed and once annotating only, and
// compares the pictures and tables of every copy with its source. The loop collects the copies'
// paths in outs, and both open checks afterwards work from that list. python-docx gets all copies
// in one process, LibreOffice just the modified ones.
struct Counts {
  size_t pictures = 0, tables = 0;
};
// Adds up both picture forms, DrawingML and the older VML, so a picture stored in both ways counts
// twice; source and copy are counted alike, so equality still holds. Pictures in headers and
// footers lie in other parts of the package and are not counted.
Counts count_objects(const fs::path& docx) {
  zip::Reader z(docx);
  xml::Document d = xml::parse(z.read("word/document.xml"), "word/document.xml");
  Counts c;
  c.pictures = xml::descendants(d.root(), "w:drawing").size() + xml::descendants(d.root(), "w:pict").size();
  c.tables = xml::descendants(d.root(), "w:tbl").size();
  return c;
}

TEST(FixPassesObjectsCorpus, ThesesWithTemplateProfile) {
  DORVANE_CORPUS_FILE_OR_SKIP(tmpl, "templates/dlnu-professional-master-template-comments.docx");
  Json base_profile = format_profile::extract(tmpl);
  // The template states no margins in a form the extractor reads; give the ones a reviewer would.
  base_profile["spec"]["page"] = Json::parse(R"({"top_cm":2.5,"bottom_cm":2.5,"left_cm":3.0,"right_cm":2.5})");
  const auto theses = testing::corpus_files({".docx"}, "theses");
  ASSERT_FALSE(theses.empty());
  const fs::path out_dir = testing::scratch_dir("fix-objects");
  std::vector<fs::path> outs;
  for (const fs::path& src : theses) {
    for (bool modify : {true, false}) {
      // A fresh copy for each run, so nothing fix may do to its profile argument reaches the next
      // mode or thesis.
      Json profile = base_profile;
      headings_fix::FixContext fx;
      fx.modify = modify;
      std::ostringstream err;
      // The _fixed suffix is what the LibreOffice part below searches for, so the two must change
      // together.
      const fs::path dst = out_dir / (src.stem().string() + (modify ? "_fixed.docx" : "_annotated.docx"));
      const headings_fix::FixResult r = headings_fix::fix(src, dst, profile, fx, err);
      std::map<std::string, int> by_kind;
      for (const auto* list : {&r.applied, &r.low_conf})
        for (const headings_fix::Change& c : *list) ++by_kind[c.kind];
      std::cout << "[ counts   ] " << src.filename().string() << (modify ? " modify:" : " annotate:");
      for (const auto& [k, n] : by_kind) std::cout << " " << k << "=" << n;
      std::cout << "\n";
      if (!err.str().empty()) std::cout << "[ stderr   ] " << err.str();
      if (!modify) {
        // by_kind covers both lists, so an annotating run may neither apply nor merely suggest
        // these kinds; count looks a kind up without inserting it.
        for (const char* k : {"image", "margin", "punctuation", "numbering"}) EXPECT_EQ(by_kind.count(k), 0u) << k;
      }
      const Counts a = count_objects(src), b = count_objects(dst);
      EXPECT_EQ(a.pictures, b.pictures) << dst;
      EXPECT_EQ(a.tables, b.tables) << dst;
      outs.push_back(dst);
    }
  }

  if (fs::exists("/usr/bin/python3")) {
    const std::string script = R"(
import sys, docx
for p in sys.argv[1:]:
    d = docx.Document(p)
    print('OK', len(d.paragraphs), len(d.inline_shapes), len(d.tables))
)";
    // With -c, the paths start at sys.argv[1]. A file that fails to open raises and ends the
    // process with a non-zero code.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    for (const fs::path& o : outs) argv.push_back(files::to_utf8(o));
    process::Options opts;
    opts.timeout = std::chrono::seconds(300);
    const process::Result r = process::run(argv, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  } else {
    ADD_FAILURE() << "/usr/bin/python3 is missing";
  }

  const fs::path lo_dir = testing::scratch_dir("lo-txt-objects");
  std::vector<fs::path> fixed;
  for (const fs::path& o : outs)
    if (o.string().find("_fixed") != std::string::npos) fixed.push_back(o);
  const auto converted = testing::soffice_convert(fixed, testing::kSofficeOpenCheck, lo_dir);
  if (!converted) {
    std::cout << "[ SKIPPED  ] LibreOffice (soffice) is not installed; opening in LibreOffice not checked\n";
    return;
  }
  const process::Result& r = *converted;
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const fs::path& o : outs) {
    if (o.string().find("_fixed") == std::string::npos) continue;
    const fs::path txt = lo_dir / (o.stem().string() + ".txt");
    // The existence test must come first, because file_size throws on a path that is not there.
    EXPECT_TRUE(fs::exists(txt) && fs::file_size(txt) > 1000) << txt << "\n" << r.out << r.err;
  }
}

}  // namespace
}  // namespace dorvane
