#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "engine/engine.hpp"
#include "support/corpus.hpp"
#include "support/soffice.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kOle2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    dir_ = testing::scratch_dir("convert");
    fs::create_directories(dir_ / "bin");
    docx_ = testing::DocxBuilder().body(testing::para("正文")).write(dir_ / "valid.docx");
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    cleanup_conv_dirs(job_);
  }
  fs::path write(const std::string& name, const std::string& data) {
    fs::path p = dir_ / files::from_utf8(name);
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
  // A stand-in LibreOffice: `body` is shell text run with the seven-element argument vector;
  // $ARGS holds the arguments one a line.
  fs::path fake_soffice(const std::string& name, const std::string& body) {
    fs::path p = dir_ / "bin" / name;
    std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                            (dir_ / "args.txt").string() + "'\n" + body + "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  std::vector<std::string> fake_args() { return text::splitlines(files::read_file(dir_ / "args.txt")); }
  // A platform where LibreOffice is only where PATH says.
  ConvPlatform only_path() const {
    ConvPlatform pf = system_conv_platform();
    pf.soffice_install_paths.clear();
    return pf;
  }
  std::string converted_by_copy() const { return "/bin/cp '" + docx_.string() + "' \"$6/converted.DOCX\""; }

  fs::path dir_, docx_;
  std::string old_path_;
  ConvJob job_;
};

TEST_F(ConvertTest, WhatPassesUnchanged) {
  struct Case {
    std::string name, data;
  };
  const std::vector<Case> cases = {
      {"论文.DOCX", files::read_file(docx_)},
      {"论文.Docx", "not even a zip, but no owner file either, so the tools will say so"},
      {"notes.txt", "plain text"},
      {"short.bin", "\xD0\xCF\x11"},
      {"模板.dotx", files::read_file(docx_)},
      {".doc", "a name whose only dot leads it has no extension"},
  };
  for (const Case& c : cases) {
    const std::string p = files::to_utf8(write(c.name, c.data));
    Normalized n = normalize_input(p, job_);
    EXPECT_EQ(n.docx_path, p);
    EXPECT_EQ(n.note, std::nullopt) << c.name;
  }
  EXPECT_TRUE(job_.dirs().empty()) << "no conversion folder for files that pass";
}

TEST_F(ConvertTest, MissingFolderAndOwnerFile) {
  for (const std::string& p : {files::to_utf8(dir_ / "不存在.doc"), files::to_utf8(dir_ / "bin")}) {
    try {
      normalize_input(p, job_);
      ADD_FAILURE() << p;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "文件不存在：" + p);
    }
  }
  std::string owner(162, '\0');
  owner[0] = 6;
  for (const char* name : {"owner.docx", "~$论文.docx"}) {
    const fs::path p = write(name, std::string(name) == "owner.docx" ? owner : std::string("\x06zhang"));
    try {
      normalize_input(files::to_utf8(p), job_);
      ADD_FAILURE() << name;
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("临时锁定文件"));
    }
  }
}

TEST_F(ConvertTest, SignatureAndValidityTests) {
  EXPECT_TRUE(_looks_like_ole2(write("a.dat", kOle2 + "rest")));
  EXPECT_FALSE(_looks_like_ole2(write("b.dat", kOle2.substr(0, 7))));
  EXPECT_FALSE(_looks_like_ole2(dir_ / "missing"));
  EXPECT_TRUE(_is_valid_docx(docx_));
  const fs::path upper = testing::DocxBuilder()
                             .omit("word/document.xml")
                             .member("Word/Document.xml", "<x/>")
                             .write(dir_ / "upper.docx");
  EXPECT_FALSE(_is_valid_docx(upper)) << "the member name is matched exactly";
  EXPECT_FALSE(_is_valid_docx(write("c.docx", "PK\x03\x04 broken")));
  EXPECT_FALSE(_is_valid_docx(dir_ / "missing"));
  EXPECT_FALSE(_is_valid_docx(dir_));
}

TEST_F(ConvertTest, LibreOfficeArgumentsAndTheConvertedFile) {
  const fs::path soffice = fake_soffice("soffice", converted_by_copy());
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  // A .dat with the signature converts, and so does a .doc holding a .docx: the extension decides.
  const fs::path dat = write("-旧 论文.dat", kOle2 + "x");
  const fs::path doc = write("新.doc", files::read_file(docx_));
  for (const fs::path& in : {dat, doc}) {
    const std::string before = files::read_file(in);
    Normalized n = normalize_input(files::to_utf8(in), job_, only_path());
    EXPECT_EQ(n.note, std::string(NOTE_LIBREOFFICE));
    EXPECT_TRUE(n.docx_path.ends_with("/converted.DOCX")) << "an upper-case .DOCX is taken";
    EXPECT_TRUE(_is_valid_docx(files::from_utf8(n.docx_path)));
    EXPECT_EQ(files::read_file(in), before) << "the user's file is only read";

    const fs::path folder = job_.dirs().back();
    EXPECT_THAT(folder.filename().string(), StartsWith("zuk_conv_"));
    EXPECT_EQ(folder.parent_path(), files::temp_root());
    const std::vector<std::string> args = fake_args();
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[0], "-env:UserInstallation=" + std::string("file://") + (folder / ".lo_profile").string());
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end() - 2),
              (std::vector<std::string>{"--headless", "--convert-to", "docx", "--outdir"}));
    EXPECT_EQ(args[5], folder.string());
    EXPECT_EQ(args[6], files::to_utf8(in)) << "absolute, so a leading '-' is no option";
  }
  EXPECT_EQ(job_.dirs().size(), 2u);
  (void)soffice;
}

TEST_F(ConvertTest, LibreOfficeFailures) {
  const std::string long_err(2000, 'e');
  struct Case {
    std::string body, want;
  };
  const std::vector<Case> cases = {
      {"exit 1", "LibreOffice 转换失败："},
      {"printf '  out only  '; exit 3", "LibreOffice 转换失败：out only"},
      {"printf 'ignored'; printf '  " + long_err + "' >&2; exit 1", "LibreOffice 转换失败：" + long_err.substr(0, 600)},
      {"exit 0", "LibreOffice 未生成 .docx 文件，请确认文件未损坏。"},
      {"/bin/mkdir \"$6/folder.docx\"; exit 0", "LibreOffice 未生成 .docx 文件，请确认文件未损坏。"},
  };
  const fs::path in = write("x.doc", kOle2);
  for (const Case& c : cases) {
    const fs::path soffice = fake_soffice("soffice", c.body);
    try {
      _convert_doc_to_docx(files::to_utf8(in), soffice, job_);
      ADD_FAILURE() << c.body;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.want) << c.body;
    }
  }
  EXPECT_EQ(job_.dirs().size(), cases.size()) << "a failed conversion's folder is remembered too";

  ConvPlatform quick = only_path();
  quick.soffice_timeout = std::chrono::milliseconds(500);
  const fs::path hanging = fake_soffice("soffice", "/bin/sleep 60 & /bin/sleep 60");
  try {
    _convert_doc_to_docx(files::to_utf8(in), hanging, job_, quick);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), StartsWith("调用 LibreOffice 失败："));
  }
  try {
    _convert_doc_to_docx(files::to_utf8(in), dir_ / "bin" / "nothing", job_);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), StartsWith("调用 LibreOffice 失败："));
  }
}

TEST_F(ConvertTest, FindingLibreOffice) {
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  EXPECT_EQ(find_soffice(only_path()), std::nullopt);
  const fs::path lo = fake_soffice("libreoffice", "exit 0");
  EXPECT_EQ(find_soffice(only_path()), lo);
  const fs::path so = fake_soffice("soffice", "exit 0");
  ConvPlatform with_install = only_path();
  with_install.soffice_install_paths = {dir_ / "valid.docx"};
  EXPECT_EQ(find_soffice(with_install), so) << "the search path wins over an install path";
  fs::remove(so);
  fs::remove(lo);
  EXPECT_EQ(find_soffice(with_install), dir_ / "valid.docx");
}

TEST_F(ConvertTest, WithoutLibreOfficeTheWordRouteAndItsFailure) {
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  const fs::path in = write("旧.wps", "anything");
  try {
    normalize_input(files::to_utf8(in), job_, only_path());
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), StartsWith("调用本机 Word/WPS 转换失败：")) << "no cscript.exe on this platform";
  }
  ASSERT_EQ(job_.dirs().size(), 1u);
  EXPECT_TRUE(fs::exists(job_.dirs()[0] / "_convert.vbs"));
}

TEST_F(ConvertTest, EachJobCleansUpItsOwnFolders) {
  const fs::path soffice = fake_soffice("soffice", converted_by_copy());
  const fs::path in = write("a.doc", kOle2);
  ConvJob other;
  const std::string mine = _convert_doc_to_docx(files::to_utf8(in), soffice, job_);
  const std::string theirs = _convert_doc_to_docx(files::to_utf8(in), soffice, other);
  cleanup_conv_dirs(job_);
  EXPECT_FALSE(fs::exists(files::from_utf8(mine)));
  EXPECT_TRUE(fs::exists(files::from_utf8(theirs))) << "another job's file is still being read";
  EXPECT_TRUE(job_.dirs().empty());
  cleanup_conv_dirs(job_);  // nothing left: nothing happens
  files::remove_tree(other.dirs()[0]);
  cleanup_conv_dirs(other);  // a folder already gone is passed over
  EXPECT_TRUE(other.dirs().empty());
}

// ---- real LibreOffice on the corpus --------------------------------------------------------------

TEST_F(ConvertTest, CorpusLegacyFilesConvertForReal) {
  const auto legacy = testing::corpus_files({".doc", ".wps"}, "legacy");
  if (legacy.empty()) GTEST_SKIP() << "corpus legacy files absent (set DORVANE_CORPUS)";
  if (!find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
  testing::SofficeLock lock;  // the conversions below start the real soffice
  for (const fs::path& doc : legacy) {
    // Copied under a name that begins with "-" and holds a space, so the argument handling is real.
    const fs::path copy = dir_ / files::from_utf8("-旧 " + files::to_utf8(doc.filename()));
    fs::copy_file(doc, copy);
    Normalized n = normalize_input(files::to_utf8(copy), job_);
    EXPECT_EQ(n.note, std::string(NOTE_LIBREOFFICE)) << doc;
    ASSERT_TRUE(_is_valid_docx(files::from_utf8(n.docx_path))) << doc;
    EXPECT_EQ(files::read_file(copy), files::read_file(doc));
    const std::string report = run_check(n.docx_path);
    EXPECT_THAT(report, StartsWith("# ")) << doc;
  }
  // A template converted from .doc still yields its profile.
  DORVANE_CORPUS_FILE_OR_SKIP(tpl, "legacy/dlnu-professional-master-template-comments.doc");
  Normalized n = normalize_input(files::to_utf8(tpl), job_);
  const std::string profile = run_build_profile(n.docx_path, files::to_utf8(dir_ / "画像.json"));
  EXPECT_THAT(profile, HasSubstr("\"")) << profile;
}

TEST_F(ConvertTest, CorpusDocxPassesAndTheOwnerFileIsRefused) {
  DORVANE_CORPUS_FILE_OR_SKIP(thesis, "theses/zutxs-2018.docx");
  DORVANE_CORPUS_FILE_OR_SKIP(owner, "edge/word-owner-lockfile.docx");
  Normalized n = normalize_input(files::to_utf8(thesis), job_);
  EXPECT_EQ(n.docx_path, files::to_utf8(thesis));
  EXPECT_EQ(n.note, std::nullopt);
  try {
    normalize_input(files::to_utf8(owner), job_);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("临时锁定文件"));
    EXPECT_THAT(e.what(), HasSubstr(files::to_utf8(owner)));
  }
}

}  // namespace
}  // namespace dorvane::engine
