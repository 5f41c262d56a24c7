// Input normalisation: a .docx passes, a legacy .doc/.wps/OLE2 file is converted by LibreOffice.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <istream>
#include <vector>

#include "base/compound_file.hpp"
#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "engine/engine.hpp"

namespace dorvane::engine {

namespace fs = std::filesystem;

namespace {

// The profile setting under which LibreOffice loads no picture that a document only links to, so a
// converted package whose pictures name web addresses never makes LibreOffice fetch them.
constexpr std::string_view kNoOutsideLinks =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\">"
    "<prop oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "</oor:items>\n";

constexpr std::string_view kNotGenerated = "LibreOffice 未生成 .docx 文件，请确认文件未损坏。";

// Lower-cased extension with its dot; a name whose only dots lead it has none.
std::string extension_of(const fs::path& p) {
  const std::string name = files::to_utf8(p.filename());
  const size_t lead = name.find_first_not_of('.');
  if (lead == std::string::npos) return "";
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < lead) return "";
  return text::lower(name.substr(dot));
}

// Word writes an owner file "~$name.docx" of 162 bytes beside a document it has open; it holds
// the user's name and is no document at all.
bool looks_like_owner_file(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  if (ec) return false;
  std::ifstream in(p, std::ios::binary);
  char head[2] = {0, 0};
  in.read(head, 2);
  const bool zip_like = in.gcount() == 2 && head[0] == 'P' && head[1] == 'K';
  if (zip_like) return false;
  return size == 162 || files::to_utf8(p.filename()).starts_with("~$");
}

std::string file_url(const fs::path& dir) {
  std::string url = "file://";
  for (unsigned char c : files::to_utf8(dir)) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url.push_back(static_cast<char>(c));
    } else {
      static const char* hex = "0123456789ABCDEF";
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

}  // namespace

std::vector<fs::path> ConvJob::dirs() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return _conv_dirs;
}

process::ExitWatch* _track_conv_dir(ConvJob& job, const fs::path& out_dir) {
  std::unique_ptr<process::ExitWatch> watch;
  try {
    watch = std::make_unique<process::ExitWatch>(out_dir);
  } catch (const std::exception&) {
    // Without a watcher the folder is still removed by the clean-up, as long as the process lives.
  }
  std::lock_guard<std::mutex> hold(job.mutex_);
  job._conv_dirs.push_back(out_dir);
  job.watches_.push_back(std::move(watch));
  return job.watches_.back().get();
}

void cleanup_conv_dirs(ConvJob& job) noexcept {
  for (;;) {
    fs::path dir;
    std::unique_ptr<process::ExitWatch> watch;
    {
      std::lock_guard<std::mutex> hold(job.mutex_);
      if (job._conv_dirs.empty()) return;
      dir = std::move(job._conv_dirs.back());
      job._conv_dirs.pop_back();
      watch = std::move(job.watches_.back());
      job.watches_.pop_back();
    }
    files::remove_tree(dir);
    // The watch is dismissed only now, so a process killed during the removal still loses the folder.
  }
}

const ConvPlatform& system_conv_platform() {
  static const ConvPlatform pf{
      {"/usr/lib/libreoffice/program/soffice", "/opt/libreoffice/program/soffice"},
      &platform::com_automation(),
      &platform::script_host(),
  };
  return pf;
}

std::optional<fs::path> find_soffice(const ConvPlatform& pf) {
  for (const char* name : {"soffice", "libreoffice"}) {
    if (auto hit = process::find_program(name)) return fs::absolute(*hit);
  }
  for (const fs::path& p : pf.soffice_install_paths) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

bool _looks_like_ole2(const fs::path& path) noexcept {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char head[sizeof compound_file::kSignature];
    in.read(head, sizeof head);
    return compound_file::starts_with_signature(std::string_view(head, static_cast<size_t>(in.gcount())));
  } catch (...) {
    return false;
  }
}

bool _is_valid_docx(const fs::path& path) noexcept {
  try {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    zip::Reader z(path);
    for (const std::string& name : z.names()) {
      if (name == "word/document.xml") return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

namespace {

// What a file that is to be converted holds, judged from its bytes.
enum class Content { document, web_page, other };

// RTF as a writer leaves it: groups that close, control words of at most 32 letters with at most
// 10 digits, \'hh escapes, \binN data inside the file, no control characters in the text and
// nothing but white space after the outer group. Junk that merely begins with {\rtf fails at once.
bool reads_as_rtf(std::istream& in) {
  std::vector<char> buf(1 << 16);
  size_t len = 0, pos = 0;
  auto get = [&](int& c) {
    if (pos == len) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      len = static_cast<size_t>(in.gcount());
      pos = 0;
      if (len == 0) return false;
    }
    c = static_cast<unsigned char>(buf[pos++]);
    return true;
  };
  auto is_lower_or_upper = [](int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
  uint64_t depth = 0;
  bool closed = false;
  int c = 0;
  bool have = get(c);
  while (have) {
    if (closed) {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != 0) return false;
      have = get(c);
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 0) return false;
      closed = --depth == 0;
    } else if (c == '\\') {
      if (!get(c)) return false;
      if (is_lower_or_upper(c)) {
        std::string word;
        while (is_lower_or_upper(c) && word.size() <= 32) {
          word.push_back(static_cast<char>(c));
          if (!(have = get(c))) break;
        }
        if (word.size() > 32) return false;
        if (!have) continue;
        uint64_t param = 0;
        int digits = 0;
        if (c == '-') {
          if (!get(c) || !is_digit(c)) return false;
        }
        while (is_digit(c)) {
          if (++digits > 10) return false;
          param = param * 10 + static_cast<uint64_t>(c - '0');
          if (!(have = get(c))) break;
        }
        if (have && c == ' ') have = get(c);
        if (word == "bin" && param > 0) {
          // Raw data, which must lie inside the file; c is its first byte when there is one.
          for (uint64_t left = have ? param - 1 : param; left > 0; --left) {
            if (!get(c)) return false;
          }
          have = get(c);
        }
        continue;
      }
      if (c == '\'') {
        for (int i = 0; i < 2; ++i) {
          if (!get(c) || !std::isxdigit(c)) return false;
        }
      } else if (c < 0x20 ? c != '\r' && c != '\n' && c != '\t' : c >= 0x7F || is_digit(c)) {
        return false;  // no control symbol
      }
    } else if (c < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != '\f') {
      return false;
    }
    have = get(c);
  }
  return closed;
}

// Word's XML (WordprocessingML 2003): after an optional byte-order mark, the XML declaration and
// processing instructions, the root element is Word's wordDocument in Word's namespace. A
// document type declaration (which could name outside files) is not Word's.
bool is_word_xml(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  size_t at = 0;
  for (;;) {
    at = head.find_first_not_of(" \t\r\n", at);
    if (at == std::string_view::npos || head[at] != '<') return false;
    if (head.substr(at, 2) == "<?") {
      at = head.find("?>", at);
      if (at == std::string_view::npos) return false;
      at += 2;
    } else if (head.substr(at, 4) == "<!--") {
      at = head.find("-->", at);
      if (at == std::string_view::npos) return false;
      at += 3;
    } else {
      break;
    }
  }
  const size_t end = head.find_first_of(" \t\r\n/>", at);
  if (end == std::string_view::npos) return false;
  const std::string_view name = head.substr(at + 1, end - at - 1);
  const bool root = name == "wordDocument" || (name.ends_with(":wordDocument") && name.find(':') + 13 == name.size());
  return root && head.find("http://schemas.microsoft.com/office/word/2003/wordml") != std::string_view::npos;
}

// A web page (HTML) or web page archive (MHT), which LibreOffice reads as a web page.
bool is_web_page(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  if (head.starts_with("\xFF\xFE<") || head.starts_with(std::string_view("\xFE\xFF\0<", 4))) return true;  // UTF-16
  const std::string lowered = text::lower(std::string(head.substr(0, 4096)));
  if (lowered.starts_with("mime-version:")) return true;
  const size_t at = lowered.find_first_not_of(" \t\r\n");
  return at != std::string::npos && lowered[at] == '<' &&
         (lowered.find("<html") != std::string::npos || lowered.find("<!doctype html") != std::string::npos);
}

Content content_of(const fs::path& path) noexcept {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Content::other;
    std::string head(64 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    if (compound_file::starts_with_signature(head)) {
      in.close();
      return compound_file::Reader(path).has_stream({"WordDocument", "CONTENTS"}) ? Content::document
                                                                                   : Content::other;
    }
    if (head.starts_with("PK\x03\x04")) {
      in.close();
      zip::Reader z(path);
      for (const std::string& name : z.names()) {
        if (name.starts_with("word/")) return Content::document;
      }
      return Content::other;
    }
    if (head.starts_with("{\\rtf")) {
      in.clear();
      in.seekg(0);
      return reads_as_rtf(in) ? Content::document : Content::other;
    }
    if (is_word_xml(head)) return Content::document;
    return is_web_page(head) ? Content::web_page : Content::other;
  } catch (...) {
    return Content::other;
  }
}

}  // namespace

bool _is_word_document(const fs::path& path) noexcept { return content_of(path) == Content::document; }

namespace {

enum class Route { unchanged, legacy };

// How normalize_input treats the file at `path`; throws its refusals.
Route route_of(const std::string& path) {
  const fs::path p = files::from_utf8(path);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) throw Error("文件不存在：" + path);
  const std::string ext = extension_of(p);
  if (ext == ".docx") {
    if (looks_like_owner_file(p)) {
      throw Error("所选文件不是论文本身，而是 Word 打开文档时生成的临时锁定文件（通常以“~$”开头）：" + path +
                  "\n请关闭 Word 后选择原来的 .docx 文件。");
    }
    return Route::unchanged;
  }
  if (ext != ".doc" && ext != ".wps" && !_looks_like_ole2(p)) return Route::unchanged;
  const Content content = content_of(p);
  if (content == Content::web_page) {
    // LibreOffice would fetch every style sheet, picture and frame the page names from the network.
    throw Error("所选文件是网页（HTML/MHT）格式，只是扩展名为 " + ext + "，未作转换：" + files::shown(p) +
                "\n请用 Word 或 WPS 打开它，另存为 .docx 后再处理。");
  }
  if (content != Content::document) {
    // LibreOffice would read any bytes as plain text and the tools would check that as a thesis.
    throw Error("所选文件不是 Word 或 WPS 文档（或已损坏），未作转换：" + files::shown(p) +
                "\n请确认选对了文件；若它能用 Word 或 WPS 打开，请另存为 .docx 后再处理。");
  }
  return Route::legacy;
}

// The name LibreOffice reads a copy under: plain ASCII, the input's extension when it is one.
std::string copy_name(size_t k, const fs::path& input) {
  std::string ext = extension_of(input);
  const bool plain = ext.size() > 1 && ext.size() <= 8 &&
                     std::all_of(ext.begin() + 1, ext.end(), [](unsigned char c) { return std::isalnum(c); });
  return std::to_string(k + 1) + (plain ? ext : ".doc");
}

struct LoOutcome {
  std::optional<std::string> docx;
  std::string error;
};

// Converts every file of `paths` (legacy files, checked) by one LibreOffice call into one new
// conversion folder: copies in in/1.doc, in/2.wps…, LibreOffice writes out/1.docx…, and each result
// is moved to <k>/<input's stem>.docx. With several files, one the call failed on (an error status,
// a crash, the time-out) is converted again by a call of its own, whose failure is the one it gives
// alone.
std::vector<LoOutcome> convert_with_libreoffice(const std::vector<std::string>& paths, const fs::path& soffice,
                                                ConvJob& job, const ConvPlatform& pf) {
  const size_t n = paths.size();
  std::vector<LoOutcome> res(n);
  const fs::path out_dir = files::make_temp_dir("zuk_conv_");
  process::ExitWatch* watch = _track_conv_dir(job, out_dir);
  // A profile of its own: a LibreOffice the user has open would otherwise take the request over and
  // this call would end with status 0 and no file. It lies in the conversion folder, so the job's
  // clean-up removes it too.
  const fs::path profile = out_dir / ".lo_profile";
  // LibreOffice's own scratch folders (lu*.tmp), which a killed LibreOffice leaves behind.
  const fs::path scratch = out_dir / "tmp";
  const fs::path in_dir = out_dir / "in", lo_dir = out_dir / "out";
  for (const fs::path& d : {in_dir, lo_dir, scratch, profile, profile / "user"}) {
    std::error_code ec;
    if (!fs::create_directory(d, ec)) {
      throw Error("无法创建临时文件夹 " + files::shown(d) + "：" + files::system_reason(ec.value()));
    }
  }
  files::atomic_write(profile / "user" / "registrymodifications.xcu", std::string(kNoOutsideLinks), false, 0600);
  std::vector<std::string> argv{files::to_utf8(soffice), "-env:UserInstallation=" + file_url(profile),
                                "--headless",           "--convert-to",
                                "docx",                 "--outdir",
                                files::to_utf8(lo_dir)};
  std::vector<size_t> sent;
  for (size_t k = 0; k < n; ++k) {
    const fs::path input = files::from_utf8(paths[k]);
    const fs::path copy = in_dir / copy_name(k, input);
    std::error_code ec;
    fs::copy_file(input, copy, ec);
    if (ec) {
      res[k].error = "无法读取文件 " + files::shown(input) + "：" + files::system_reason(ec.value());
      continue;
    }
    argv.push_back(files::to_utf8(copy));
    sent.push_back(k);
  }
  if (sent.empty()) return res;

  // The first file pays for LibreOffice's start; each further one gets a quarter of that time-out.
  const auto timeout = pf.soffice_timeout + (pf.soffice_timeout / 4) * static_cast<long>(sent.size() - 1);
  process::Options opts;
  opts.timeout = timeout;
  opts.exit_watch = watch;
  for (const char* var : {"TMPDIR", "TMP", "TEMP"}) opts.extra_env[var] = files::to_utf8(scratch);
  std::string call_error;
  process::Result r;
  try {
    r = process::run(argv, opts);
    if (r.timed_out) {
      call_error = "调用 LibreOffice 失败：超过 " + std::to_string(timeout.count() / 1000) + " 秒仍未完成，已终止";
    } else if (r.exit_code != 0) {
      std::string said = !r.err.empty() ? r.err : r.out;
      said = text::slice(text::strip(text::xml_safe(said)), 0, 600);
      if (r.signal != 0 && said.empty()) said = "程序被信号 " + std::to_string(r.signal) + " 终止";
      call_error = "LibreOffice 转换失败：" + said;
    }
  } catch (const std::exception& e) {
    call_error = std::string("调用 LibreOffice 失败：") + e.what();
  }
  files::remove_tree(scratch);

  // LibreOffice names each result after its input; alone, any .docx it wrote is the one.
  std::vector<std::pair<std::string, fs::path>> written;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(lo_dir, ec)) {
    const std::string name = text::lower(files::to_utf8(e.path().filename()));
    if (name.ends_with(".docx") && e.is_regular_file(ec)) written.emplace_back(name, e.path());
  }
  std::vector<size_t> again;
  for (size_t k : sent) {
    std::optional<fs::path> made;
    const std::string want = std::to_string(k + 1) + ".docx";
    for (const auto& [name, path] : written) {
      if (!made && (sent.size() == 1 || name == want)) made = path;
    }
    if (sent.size() == 1 && !call_error.empty()) made.reset();
    // A crash or a time-out may have cut a file short: only a whole package counts.
    if (sent.size() > 1 && made && !call_error.empty() && !_is_valid_docx(*made)) made.reset();
    if (!made) {
      if (call_error.empty()) {
        res[k].error = std::string(kNotGenerated);
      } else if (sent.size() == 1) {
        res[k].error = call_error;
      } else {
        again.push_back(k);
      }
      continue;
    }
    // Named after the input, as the reports name the file they read (in UTF-8, whatever the input's name).
    const fs::path named_dir = out_dir / std::to_string(k + 1);
    const fs::path named =
        named_dir / files::from_utf8(files::shown(files::from_utf8(paths[k]).stem()) + ".docx");
    fs::create_directory(named_dir, ec);
    if (!ec) fs::rename(*made, named, ec);
    res[k].docx = files::to_utf8(ec ? *made : named);
  }
  for (size_t k : again) res[k] = convert_with_libreoffice({paths[k]}, soffice, job, pf)[0];
  return res;
}

Normalized convert_legacy_alone(const std::string& path, ConvJob& job, const ConvPlatform& pf) {
  if (auto soffice = find_soffice(pf)) {
    return {_convert_doc_to_docx(path, *soffice, job, pf), std::string(NOTE_LIBREOFFICE)};
  }
  MsAppResult ms = _convert_doc_via_ms_app(path, job, pf);
  if (ms.path && !ms.path->empty()) return {*ms.path, ms.note};
  throw Error(
      "检测到旧格式文件（.doc / .wps），自动转换未成功。\n"
      "已尝试：LibreOffice（未安装）、本机 Word/WPS（转换结果异常，产物不是合法 .docx）。\n"
      "解决办法（任选其一）：\n"
      "① 安装免费的 LibreOffice（推荐，装好后本软件会自动转换）；\n"
      "② 用 Word 或 WPS 打开该文件，手动执行「另存为 → Word 文档(.docx)」后再用本软件处理。");
}

}  // namespace

std::string _convert_doc_to_docx(const std::string& path, const fs::path& soffice, ConvJob& job,
                                 const ConvPlatform& pf) {
  LoOutcome o = convert_with_libreoffice({path}, soffice, job, pf)[0];
  if (!o.docx) throw Error(o.error);
  return *o.docx;
}

Normalized normalize_input(const std::string& path, ConvJob& job, const ConvPlatform& pf) {
  if (route_of(path) == Route::unchanged) return {path, std::nullopt};
  return convert_legacy_alone(path, job, pf);
}

std::vector<NormalizedInput> normalize_inputs(const std::vector<std::string>& paths, ConvJob& job,
                                              const ConvPlatform& pf) {
  std::vector<NormalizedInput> res(paths.size());
  std::vector<size_t> legacy;
  for (size_t i = 0; i < paths.size(); ++i) {
    try {
      if (route_of(paths[i]) == Route::unchanged) {
        res[i].normalized = Normalized{paths[i], std::nullopt};
      } else {
        legacy.push_back(i);
      }
    } catch (const std::exception& e) {
      res[i].error = e.what();
    }
  }
  const std::optional<fs::path> soffice = legacy.size() > 1 ? find_soffice(pf) : std::nullopt;
  if (!soffice) {
    // One file, or no LibreOffice: nothing to share.
    for (size_t i : legacy) {
      try {
        res[i].normalized = convert_legacy_alone(paths[i], job, pf);
      } catch (const std::exception& e) {
        res[i].error = e.what();
      }
    }
    return res;
  }
  std::vector<std::string> batch;
  for (size_t i : legacy) batch.push_back(paths[i]);
  std::vector<LoOutcome> outs;
  try {
    outs = convert_with_libreoffice(batch, *soffice, job, pf);
  } catch (const std::exception& e) {
    outs.assign(batch.size(), LoOutcome{std::nullopt, std::string("调用 LibreOffice 失败：") + e.what()});
  }
  for (size_t j = 0; j < legacy.size(); ++j) {
    if (outs[j].docx) {
      res[legacy[j]].normalized = Normalized{*outs[j].docx, std::string(NOTE_LIBREOFFICE)};
    } else {
      res[legacy[j]].error = outs[j].error;
    }
  }
  return res;
}

}  // namespace dorvane::engine
