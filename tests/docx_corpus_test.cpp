// The Word document layer on the real documents of the corpus: reading every package, copying it
// unchanged, and annotating each thesis so that other readers (python-docx, LibreOffice) accept it.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/process.hpp"
#include "base/zip.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/writer.hpp"
#include "support/corpus.hpp"
#include "support/soffice.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using namespace docxutils;

const std::vector<std::string> kWordExtensions = {".docx", ".dotx", ".dotm", ".docm"};
// An Office owner file that carries a .docx name but is no ZIP package. The loops over the corpus
// skip it by this name, and EdgeFiles checks that loading it fails.
const char* kLockFile = "word-owner-lockfile.docx";
const char* kCommentText = "测试批注：请检查本段格式。";

// Dereferences corpus_dir() unchecked, so call it only once a test has made sure that the corpus
// is there.
std::string rel_name(const fs::path& p) { return fs::relative(p, *testing::corpus_dir()).string(); }

// The paragraphs of a main document part seen by plain pugixml, without our namespace handling:
// the text of every w:t below and whether a w:tbl encloses it.
struct RawPara {
  std::string text;
  bool in_table;
};

// Walks the tree in document order, so a paragraph nested in another (a text box, say) gets its
// own record after the outer one, and the outer record's text holds the nested text too. The
// records are compared by index with those of paragraphs(), so both must keep this order.
std::vector<RawPara> raw_paragraphs(const std::string& bytes) {
  pugi::xml_document d;
  // parse_ws_pcdata keeps text nodes made of blanks alone; without it a w:t holding one space
  // would read as empty and the texts would differ.
  EXPECT_TRUE(d.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata));
  pugi::xml_node root = d.document_element();
  std::string prefix = "w";
  for (pugi::xml_attribute a : root.attributes()) {
    std::string n = a.name();
    // The rfind at position 0 is a "starts with" test. "xmlns:w" gives the prefix "w" (six
    // characters cut off), a bare "xmlns" gives an empty one, and then q("p") is "p" instead of
    // "w:p".
    if (std::string(a.value()) == W && n.rfind("xmlns", 0) == 0) prefix = n == "xmlns" ? "" : n.substr(6);
  }
  auto q = [&](const char* local) { return prefix.empty() ? std::string(local) : prefix + ":" + local; };
  const std::string p_name = q("p"), t_name = q("t"), tbl_name = q("tbl");

  std::vector<RawPara> out;
  // A local struct cannot capture the variables around it, so the work is handed in as a
  // std::function. Returning true from for_each keeps the traversal going; false would end it at
  // that node.
  struct Walker : pugi::xml_tree_walker {
    std::function<void(pugi::xml_node)> f;
    bool for_each(pugi::xml_node& n) override {
      if (n.type() == pugi::node_element) f(n);
      return true;
    }
  } walker;
  walker.f = [&](pugi::xml_node n) {
    if (p_name != n.name()) return;
    RawPara rp{"", false};
    // Looks at every ancestor, not just the parent, since a table cell, a row and perhaps a
    // content control stand between the paragraph and its w:tbl.
    for (pugi::xml_node a = n.parent(); a; a = a.parent()) rp.in_table |= tbl_name == a.name();
    struct Texts : pugi::xml_tree_walker {
      std::string name, text;
      bool for_each(pugi::xml_node& t) override {
        if (t.type() == pugi::node_element && name == t.name()) {
          for (pugi::xml_node c : t.children()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
          }
        }
        return true;
      }
    } texts;
    texts.name = t_name;
    n.traverse(texts);
    rp.text = texts.text;
    out.push_back(std::move(rp));
  };
  root.traverse(walker);
  return out;
}

TEST(DocxCorpus, EveryPackageLoadsWithOneRecordPerParagraph) {
  DORVANE_CORPUS_DIR_OR_SKIP(dir);
  std::vector<fs::path> files = testing::corpus_files(kWordExtensions);
  ASSERT_FALSE(files.empty());
  size_t checked = 0;
  for (const fs::path& p : files) {
    if (p.filename() == kLockFile) continue;
    SCOPED_TRACE(rel_name(p));
    Package pkg = load(p);
    StylesMap sm = load_styles(p);
    std::vector<Paragraph> ps = paragraphs(pkg.root(), &sm);
    std::vector<RawPara> raw = raw_paragraphs(zip::Reader(p).read("word/document.xml"));
    // Must stop the test on a mismatch: the loop below indexes raw by the positions of ps.
    ASSERT_EQ(ps.size(), raw.size());
    for (size_t i = 0; i < ps.size(); ++i) {
      ASSERT_EQ(ps[i].text, raw[i].text) << "paragraph " << i;
      ASSERT_EQ(ps[i].in_table, raw[i].in_table) << "paragraph " << i;
    }
    EXPECT_NO_THROW(comments(p));
    EXPECT_NO_THROW(tables(pkg.root()));
    pkg.close();
    ++checked;
  }
  // A floor on the files really compared, the lock file not counted, so that a corpus found only
  // in part does not pass.
  EXPECT_GE(checked, 14u);
}

// With an empty PartMap no member is replaced, so each must arrive in the same order with its
// method, time stamp and compressed bytes as they were. Equal raw bytes show more than equal
// content: unpacking and packing again could change them.
TEST(DocxCorpus, EmptyMapCopyKeepsMembersAndCompressedBytes) {
  DORVANE_CORPUS_DIR_OR_SKIP(dir);
  const fs::path out_dir = testing::scratch_dir("corpus-copy");
  for (const fs::path& p : testing::corpus_files(kWordExtensions)) {
    if (p.filename() == kLockFile) continue;
    SCOPED_TRACE(rel_name(p));
    const fs::path dst = out_dir / ("复制_" + p.filename().string());
    write_docx_files(p, dst, PartMap());
    std::vector<zip::EntryInfo> a = zip::entries(p), b = zip::entries(dst);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].name, b[i].name);
      EXPECT_EQ(a[i].method, b[i].method) << a[i].name;
      EXPECT_EQ(a[i].dos_date, b[i].dos_date) << a[i].name;
      EXPECT_EQ(a[i].dos_time, b[i].dos_time) << a[i].name;
      // Compared inside EXPECT_TRUE so that a failure prints the member's name and not two blocks
      // of binary data.
      EXPECT_TRUE(zip::raw_compressed(p, a[i].name) == zip::raw_compressed(dst, b[i].name)) << a[i].name;
    }
  }
}

TEST(DocxCorpus, EdgeFiles) {
  DORVANE_CORPUS_FILE_OR_SKIP(lock, std::string("edge/") + kLockFile);
  try {
    load(lock);
    // FAIL() returns from the test, so the empty-body checks below run only when load throws.
    FAIL() << "the owner lock file loaded";
  } catch (const Error& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find(files::to_utf8(lock)), std::string::npos) << msg;
    EXPECT_NE(msg.find("不是 ZIP 压缩包"), std::string::npos) << msg;
  }
  // Word keeps one empty paragraph in an empty body: one record without text, nothing else.
  DORVANE_CORPUS_FILE_OR_SKIP(empty, "edge/empty-body.docx");
  Package pkg = load(empty);
  StylesMap sm = load_styles(empty);
  std::vector<Paragraph> ps = paragraphs(pkg.root(), &sm);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].text, "");
  EXPECT_TRUE(ps[0].rpr.empty());
  EXPECT_FALSE(ps[0].in_toc);
  EXPECT_TRUE(comments(empty).empty());
  // With no comments the highest id is -1, so the "highest plus one" used in annotate_theses
  // starts at 0.
  EXPECT_EQ(max_comment_id(pkg.z), -1);
}

// Annotates the first paragraph with text outside tables of every thesis.
std::vector<fs::path> annotate_theses(const fs::path& out_dir) {
  std::vector<fs::path> outs;
  for (const fs::path& p : testing::corpus_files({".docx"}, "theses")) {
    Package pkg = load(p);
    std::vector<Paragraph> ps = paragraphs(pkg.root());
    // Points into ps, which must stay alive and unchanged until the marker is added.
    const Paragraph* target = nullptr;
    for (const Paragraph& rec : ps) {
      if (!rec.in_table && !rec.text.empty()) {
        target = &rec;
        break;
      }
    }
    // An EXPECT and a continue, because gtest's ASSERT macros work only in functions that return
    // void.
    EXPECT_NE(target, nullptr) << p;
    if (!target) continue;
    PartMap m;
    xml::Document croot = ensure_comments_part(pkg.z, m);
    // One above the highest id in use keeps the new comment's id unique. The call changes both
    // trees, the document's through target->elem and the comments' through croot, so both are
    // serialized only after it.
    add_comment_marker(target->elem, max_comment_id(pkg.z) + 1, kCommentText, croot.root(), "Dorvane·导师版", "Do");
    m.set("word/document.xml", to_doc_xml(pkg.root()));
    m.set("word/comments.xml", to_doc_xml(croot));
    const fs::path dst = out_dir / (p.stem().string() + "_批注副本.docx");
    write_docx_files(p, dst, m);
    outs.push_back(dst);
  }
  return outs;
}

TEST(DocxCorpus, AnnotatedThesesOpenInOtherReaders) {
  DORVANE_CORPUS_DIR_OR_SKIP(dir);
  const fs::path out_dir = testing::scratch_dir("corpus-annotate");
  std::vector<fs::path> outs = annotate_theses(out_dir);
  ASSERT_FALSE(outs.empty());

  // Our own reader sees the new comment after those already there.
  for (const fs::path& o : outs) {
    std::vector<CommentRec> cs = comments(o);
    ASSERT_FALSE(cs.empty()) << o;
    // Relies on the new comment being appended: the last record must be ours even where the thesis
    // already had comments.
    EXPECT_EQ(cs.back().text, kCommentText) << o;
  }

  // For each path the script opens the document in python-docx, then checks in the raw XML that
  // our text is among the comments and that the last comment's id is referenced from the body. It
  // prints one OK line per file and exits with 1 at the first failure.
  const char* script = R"(
import sys, zipfile, docx
import xml.etree.ElementTree as ET
W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
want = sys.argv[1]
for path in sys.argv[2:]:
    d = docx.Document(path)
    with zipfile.ZipFile(path) as z:
        comments = ET.fromstring(z.read('word/comments.xml'))
        body = ET.fromstring(z.read('word/document.xml'))
    texts = [''.join(t.text or '' for t in c.iter(W + 't')) for c in comments.iter(W + 'comment')]
    refs = [r.get(W + 'id') for r in body.iter(W + 'commentReference')]
    last = [c for c in comments.iter(W + 'comment')][-1].get(W + 'id')
    if want not in texts or last not in refs:
        print('FAIL', path, texts[-3:], refs[-3:])
        sys.exit(1)
    print('OK', path, len(d.paragraphs))
)";
  // After -c Python puts "-c" itself in sys.argv[0], so the comment text is argv[1] and the paths
  // start at argv[2].
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script, kCommentText};
  for (const fs::path& o : outs) argv.push_back(files::to_utf8(o));
  if (!fs::exists("/usr/bin/python3")) {
    // A missing interpreter fails the test but does not end it, so the LibreOffice part still
    // runs.
    ADD_FAILURE() << "/usr/bin/python3 is missing";
  } else {
    process::Options opts;
    opts.timeout = std::chrono::seconds(300);
    process::Result r = process::run(argv, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // One line of output per file: with 14 theses the script must print 14 line ends.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(outs.size())) << r.out << r.err;
  }

  // LibreOffice converts every annotated thesis in one run (one profile folder of its own).
  const fs::path lo_dir = testing::scratch_dir("lo-txt");
  const auto converted = testing::soffice_convert(outs, testing::kSofficeOpenCheck, lo_dir);
  if (!converted) {
    // Prints a note and returns instead of calling GTEST_SKIP, which would report the whole test
    // as skipped although the checks above ran.
    std::cout << "[ SKIPPED  ] LibreOffice (soffice) is not installed; opening in LibreOffice not checked\n";
    return;
  }
  const process::Result& r = *converted;
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const fs::path& o : outs) {
    fs::path txt = lo_dir / (o.stem().string() + ".txt");
    // The existence test comes first because file_size throws on a missing file. The size limit
    // catches an export that was written but holds next to no text.
    EXPECT_TRUE(fs::exists(txt) && fs::file_size(txt) > 1000) << txt << "\n" << r.out << r.err;
  }
}

}  // namespace
}  // namespace dorvane
