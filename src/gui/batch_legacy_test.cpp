// A batch's legacy theses: normalised together before the first step, each failure on its own row.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "gui/batch.hpp"
#include "support/corpus.hpp"
#include "support/soffice.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<report_docx::Row>;

// Drives run_batch with a fake engine whose grouped normalisation rejects one of three theses, and
// follows the results by index into the rows.
TEST(BatchLegacy, TheInputsAreNormalisedTogetherAndAFailureEndsOnlyItsRow) {
  const fs::path dir = testing::scratch_dir("batch_legacy");
  std::vector<std::vector<std::string>> calls;
  FlowEngine e;
  e.normalize_input = [](const std::string& p, engine::ConvJob&) -> engine::Normalized {
    // run_batch may come here only when the grouped call returned no entry for a thesis; here it
    // returns one for each path, so a call is a failure.
    ADD_FAILURE() << "normalised alone: " << p;
    return {p, std::nullopt};
  };
  e.normalize_inputs = [&](const std::vector<std::string>& paths, engine::ConvJob&) {
    calls.push_back(paths);
    std::vector<engine::NormalizedInput> out;
    for (const std::string& p : paths) {
      engine::NormalizedInput n;
      if (text::contains(p, "坏")) {
        n.error = "LibreOffice 未生成 .docx 文件，请确认文件未损坏。";
      } else {
        // The added ".docx" makes the converted path differ from the source, which lets the test
        // tell below which of the two was checked.
        n.normalized = engine::Normalized{p + ".docx", std::string(engine::NOTE_LIBREOFFICE)};
      }
      out.push_back(n);
    }
    return out;
  };
  std::vector<std::string> checked;
  e.run_check = [&](const std::string& p, const std::string&) {
    checked.push_back(p);
    return std::string("# 报告\n");
  };
  e.md_to_docx = [](const std::string& md, const std::string& out) { files::atomic_write(files::from_utf8(out), md); };

  BatchRequest r;
  r.theses = {dir / "甲.doc", dir / "坏.doc", dir / "乙.wps"};
  r.out_dir = dir;
  r.mode = "check";
  engine::ConvJob job;
  std::vector<std::string> debug;
  // status and stopped stay empty, so this run also passes through the tests run_batch makes
  // before calling them.
  const BatchOutcome o = run_batch(e, r, job, {{}, [&](const std::string& t) { debug.push_back(t); }});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{files::to_utf8(r.theses[0]), files::to_utf8(r.theses[1]),
                                                files::to_utf8(r.theses[2])}));
  // The failed thesis keeps its number 2 and its place between the others.
  EXPECT_EQ(o.rows, (Rows{{"1", "甲.doc", "格式检查", "检查报告：甲_格式检查报告.docx", "检查报告已生成"},
                          {"2", "坏.doc", "格式检查", "（处理失败）", "错误：LibreOffice 未生成 .docx 文件，请确认文件未损坏。"},
                          {"3", "乙.wps", "格式检查", "检查报告：乙_格式检查报告.docx", "检查报告已生成"}}));
  // Two entries, not three: the rejected thesis skips its check, and a check batch does not check
  // a second time for the statistics.
  EXPECT_EQ(checked, (std::vector<std::string>{files::to_utf8(r.theses[0]) + ".docx", files::to_utf8(r.theses[2]) + ".docx"}))
      << "each thesis is checked in its converted copy";
  EXPECT_EQ(std::count(debug.begin(), debug.end(), std::string(engine::NOTE_LIBREOFFICE)), 2);
}

// The batch as the window runs it, with the real LibreOffice, over copies made here: each corpus
// legacy file, the first again as .wps beside it (the same stem) and under a name that is no
// UTF-8, a copy whose every byte after its header, allocation table and directory is garbage (it
// passes as a Word file, LibreOffice cannot load it), and plain text named .doc.
TEST(BatchLegacy, CorpusLegacyThesesNeedOneLibreOfficeCallAndABrokenCopyFailsAlone) {
  const auto legacy = testing::corpus_files({".doc", ".wps"}, "legacy");
  if (legacy.empty()) GTEST_SKIP() << "corpus legacy files absent (set DORVANE_CORPUS)";
  if (!engine::find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
  const fs::path dir = testing::scratch_dir("batch_legacy_corpus");
  std::vector<fs::path> theses, sources;
  // theses and sources grow together, so index i names a copy and its origin. The two broken files
  // further down are added to theses alone.
  const auto copy = [&](const fs::path& from, const fs::path& name) {
    theses.push_back(dir / name);
    sources.push_back(from);
    fs::copy_file(from, theses.back());
  };
  for (const fs::path& doc : legacy) copy(doc, doc.filename());
  // The same stem as the first file forces batch_bases to add the extension, so the outputs of
  // both can exist side by side.
  copy(legacy[0], legacy[0].stem().string() + ".wps");
  copy(legacy[0], std::string("\xC2\xDB\xCE\xC4.doc"));
  // Marks the border between the theses expected to succeed and the two broken ones, which sit at
  // good and good + 1.
  const std::size_t good = theses.size();
  std::string garbled = files::read_file(legacy[0]);
  // The first 3 * 512 = 1536 bytes stay as they were. The rest depends on the index alone, so each
  // run gets the same garbage: at i = 1536 the product 12163584 shifted by 3 is 1520448, whose low
  // byte is 64.
  for (std::size_t i = 3 * 512; i < garbled.size(); ++i) garbled[i] = static_cast<char>((i * 7919) >> 3);
  files::atomic_write(dir / "损坏.doc", garbled);
  theses.push_back(dir / "损坏.doc");
  files::atomic_write(dir / "文本.doc", "第一章 绪论\n正文。\n");
  theses.push_back(dir / "文本.doc");

  BatchRequest r;
  r.theses = theses;
  r.out_dir = dir / "out";
  fs::create_directory(r.out_dir);
  r.mode = "check";
  engine::ConvJob job;
  std::vector<std::string> debug;
  BatchOutcome o;
  {
    // The lock is held just for the run; the inner scope releases it before the results are
    // examined.
    testing::SofficeLock lock;
    o = run_batch(engine_flows(), r, job, {{}, [&](const std::string& t) { debug.push_back(t); }});
  }
  // Counted before cleanup_conv_dirs at the end of the test.
  EXPECT_EQ(job.dirs().size(), 1u) << "one LibreOffice call for the whole batch";
  ASSERT_EQ(o.rows.size(), theses.size());
  const std::vector<std::string> bases = batch_bases(theses);
  for (std::size_t i = 0; i < good; ++i) {
    SCOPED_TRACE(files::shown(theses[i]));
    // The expected names come from batch_bases, so this checks that rows and files use the same
    // bases; the naming rules have their own test.
    EXPECT_EQ(o.rows[i][3], "检查报告：" + bases[i] + "_格式检查报告.docx") << o.rows[i][4];
    EXPECT_TRUE(fs::is_regular_file(r.out_dir / files::from_utf8(bases[i] + "_格式检查报告.docx")));
    EXPECT_EQ(files::read_file(theses[i]), files::read_file(sources[i])) << "the input is only read";
  }
  EXPECT_EQ(o.rows[good][4], "错误：LibreOffice 未生成 .docx 文件，请确认文件未损坏。");
  EXPECT_TRUE(text::starts_with(o.rows[good + 1][4], "错误：所选文件不是 Word 或 WPS 文档")) << o.rows[good + 1][4];
  // One note for each converted thesis and none for the broken two, whose rows end before the note
  // is logged.
  EXPECT_EQ(static_cast<std::size_t>(std::count(debug.begin(), debug.end(), std::string(engine::NOTE_LIBREOFFICE))),
            good);
  engine::cleanup_conv_dirs(job);
  files::remove_tree(dir);
}

}  // namespace
}  // namespace dorvane::gui
