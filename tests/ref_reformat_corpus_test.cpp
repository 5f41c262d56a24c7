// ref-reformat as a program: over small documents, and over the real theses of the corpus, whose
// copies must open in python-docx and LibreOffice and keep every paragraph outside the list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/package.hpp"
#include "core/ref_reformat/parse.hpp"
#include "core/ref_reformat/writeback.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"
#include "support/soffice.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the built program with `args` behind its own path, which must come first in the argument
// vector. `args` is taken by value so that it can be extended here. Each run is bounded at two
// minutes.
process::Result ref_reformat(std::vector<std::string> args) {
  args.insert(args.begin(), files::to_utf8(testing::tool_path("ref-reformat")));
  process::Options opts;
  opts.timeout = std::chrono::seconds(120);
  return process::run(args, opts);
}

// Runs the program four times: no arguments, a good rewrite, output equal to input, and a document
// without a list. The first and third exit with 1, the other two with 0.
TEST(RefReformatProgram, UsageReportAndNoListOnSmallDocuments) {
  process::Result usage = ref_reformat({});
  EXPECT_EQ(usage.exit_code, 1);
  EXPECT_EQ(usage.out, "用法: ref-reformat 输入.docx [-o 输出.docx]\n");

  // The file names hold Chinese characters and a space, so these runs also check that such paths
  // survive as arguments and come back intact in the report.
  const fs::path dir = testing::scratch_dir("ref-prog");
  const fs::path src = testing::DocxBuilder()
                           .body(testing::para("参考文献"))
                           .body(testing::para("[1] 作者. 题名[J]. 刊名, 2020."))
                           .write(dir / "论文 一.docx");
  const fs::path dst = dir / "输出 一.docx";
  process::Result r = ref_reformat({files::to_utf8(src), "-o", files::to_utf8(dst)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Only the head and the tail of the report are pinned; the advice between them may change
  // without breaking this test.
  EXPECT_THAT(r.out, StartsWith("# 参考文献重排报告（GB/T 7714）\n\n✅ [1] (置信度 1.0)\n"));
  EXPECT_THAT(r.out, ::testing::EndsWith("\n\n\n已写出重排后文档 -> " + files::to_utf8(dst) + "\n"));
  EXPECT_TRUE(fs::exists(dst));

  process::Result same = ref_reformat({files::to_utf8(src), "-o", files::to_utf8(src)});
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_THAT(same.err, HasSubstr("输出文件不能与输入文件相同"));

  // Finding no list is not an error: the exit code is 0 and no copy is written, so a caller can't
  // take 0 to mean that the output exists.
  const fs::path empty = testing::DocxBuilder().body(testing::para("正文")).write(dir / "空.docx");
  process::Result none = ref_reformat({files::to_utf8(empty), "-o", files::to_utf8(dir / "空2.docx")});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "未检测到参考文献区。\n");
  EXPECT_FALSE(fs::exists(dir / "空2.docx"));
}

struct Thesis {
  const char* file;
  size_t entries;      // entries of its reference list
  bool auto_numbered;  // Word numbers them; else each is typed as "[n] …"
};

// For a new row, `entries` must match both the program's report and locate_refs, and the shown
// numbers must run from 1 to `entries` without a gap.
const Thesis kTheses[] = {
    {"theses/ahnu-2015-hand-formatted.docx", 7, false}, {"theses/zutxs-2018.docx", 20, false},
    {"theses/swjtu-2023-full.docx", 35, true},          {"theses/fudan-2023.docx", 35, true},
    {"theses/njxz-2018-final.docx", 14, true},          {"theses/pku-2018-with-advisor-comments.docx", 13, true},
};

struct Loaded {
  docxutils::Package pkg;
  docxutils::StylesMap styles;
  std::vector<docxutils::Paragraph> paras;
};

// The paragraphs are read before the package and styles are moved into the result, since reading
// needs both.
Loaded load_records(const fs::path& docx) {
  docxutils::Package pkg = docxutils::load(docx);
  docxutils::StylesMap styles = docxutils::load_styles(docx);
  auto paras = docxutils::paragraphs(pkg.root(), &styles);
  return {std::move(pkg), std::move(styles), std::move(paras)};
}

TEST(RefReformatCorpus, RewritesTypedListsAndLeavesTheRestAlone) {
  if (!testing::corpus_dir()) GTEST_SKIP() << "corpus absent (set DORVANE_CORPUS)";
  const fs::path dir = testing::scratch_dir("ref-corpus");
  std::vector<fs::path> written;
  for (const Thesis& t : kTheses) {
    SCOPED_TRACE(t.file);
    auto src_opt = testing::corpus_file(t.file);
    // A thesis missing from the corpus is passed over, so a partial corpus still tests what it
    // has.
    if (!src_opt) continue;
    const fs::path src = *src_opt;
    const fs::path dst = dir / (src.stem().string() + "_refs.docx");
    process::Result r = ref_reformat({files::to_utf8(src), "-o", files::to_utf8(dst)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("# 参考文献重排报告（GB/T 7714）\n"));
    EXPECT_THAT(r.out, HasSubstr("已写出重排后文档 -> " + files::to_utf8(dst)));
    // A list Word numbers is said so; its entries go by the numbers Word shows, as typed ones do.
    EXPECT_EQ(r.out.find(ref_reformat::AUTO_NUMBERED_SHOWN_NOTE) != std::string::npos, t.auto_numbered);
    // Counts the report's confidence lines. Together with the search for each number below, this
    // catches both a lost entry and an extra one.
    size_t listed = 0;
    for (const std::string& line : text::splitlines(r.out))
      if (line.find(" (置信度 ") != std::string::npos) ++listed;
    EXPECT_EQ(listed, t.entries);
    for (size_t n = 1; n <= t.entries; ++n) EXPECT_THAT(r.out, HasSubstr(" [" + std::to_string(n) + "] ("));
    ASSERT_TRUE(fs::exists(dst));
    written.push_back(dst);

    // Outside the list every paragraph reads as before; a joined line's paragraph is gone or empty.
    const Loaded in = load_records(src), out = load_records(dst);
    const auto& before = in.paras;
    const auto& after = out.paras;
    // Also keeps the unsigned subtraction for `gone` from wrapping.
    ASSERT_LE(after.size(), before.size());
    const docxutils::DocFormat fmt = docxutils::load_doc_format(in.pkg.z);
    const docxutils::NodeSet numbered = ref_reformat::_numbered_paragraphs(fmt, in.pkg.root());
    // The list is located again here in the source, so the positions in `loc` index `before`, not
    // `after`.
    auto located = ref_reformat::locate_refs(docxutils::read_records(before, fmt, in.styles, docxutils::general_view()));
    ASSERT_EQ(located.size(), t.entries);
    // Word's numbering stays, and no typed number is added to it.
    EXPECT_EQ(ref_reformat::_numbered_paragraphs(docxutils::load_doc_format(out.pkg.z), out.pkg.root()).size(),
              numbered.size());
    std::set<size_t> entry_paras, joined;
    for (const auto& loc : located) {
      entry_paras.insert(loc.para);
      joined.insert(loc.continuation.begin(), loc.continuation.end());
    }
    // The joined lines that are gone: as many as the copy has paragraphs fewer.
    size_t gone = before.size() - after.size(), joined_left = joined.size();
    ASSERT_LE(gone, joined_left);
    // `i` walks the source and `j` the copy; `j` stands still when a joined line was removed.
    size_t j = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      if (joined.count(i)) {
        // A joined line is gone if all those still left must be, or if the copy's next paragraph
        // has text. With two joined lines and gone = 1, an empty paragraph at the first keeps it
        // (1 is not 2); at the second 1 equals 1, so it is gone. The count matters where a blank
        // paragraph follows the list, which the text test alone would take for the joined line.
        const bool removed = gone == joined_left-- || (j < after.size() && !after[j].text.empty());
        if (removed) {
          --gone;
        } else {
          ASSERT_LT(j, after.size());
          EXPECT_EQ(after[j++].text, "") << "joined line " << i;
        }
        continue;
      }
      ASSERT_LT(j, after.size()) << "paragraph " << i;
      // An entry's wording may change, so only its start is checked: a typed one still opens with
      // "[", a Word-numbered one must not gain it.
      if (entry_paras.count(i))
        EXPECT_EQ(text::starts_with(text::lstrip(after[j].text), "["), !t.auto_numbered) << after[j].text;
      else
        EXPECT_EQ(before[i].text, after[j].text) << "paragraph " << i;
      ++j;
    }
    // Nothing may be left over at the end of the copy.
    EXPECT_EQ(j, after.size());
  }
  if (written.empty()) return;

  // Other people's readers open every copy.
  std::vector<std::string> py = {"/usr/bin/python3", "-c",
                                 "import sys, docx\nfor p in sys.argv[1:]:\n    docx.Document(p)\n"};
  // One Python process opens all copies; an exception on any of them gives a non-zero exit code.
  for (const auto& p : written) py.push_back(files::to_utf8(p));
  process::Result pr = process::run(py);
  EXPECT_EQ(pr.exit_code, 0) << pr.err;

  const fs::path lo_dir = testing::scratch_dir("ref-lo-txt");
  const auto converted = testing::soffice_convert({written.begin(), written.end()}, testing::kSofficeOpenCheck, lo_dir);
  // Prints and returns because GTEST_SKIP would mark the whole test as skipped, though the checks
  // above have run.
  if (!converted) {
    std::cout << "[  SKIPPED ] LibreOffice check: soffice absent\n";
    return;
  }
  const process::Result& lr = *converted;
  ASSERT_FALSE(lr.timed_out) << "LibreOffice did not finish";
  EXPECT_EQ(lr.exit_code, 0) << lr.err;
  for (const auto& p : written) {
    fs::path txt = lo_dir / (p.stem().string() + ".txt");
    // Existence is tested first because file_size throws on a missing file. The size floor catches
    // a conversion that yields next to no text.
    EXPECT_TRUE(fs::exists(txt) && fs::file_size(txt) > 1000) << txt;
  }
}

}  // namespace
}  // namespace dorvane
