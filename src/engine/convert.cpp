// Input normalisation: a .docx passes, a legacy .doc/.wps/OLE2 file is converted by LibreOffice.
#include <sys/stat.h>

#include <fstream>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "engine/engine.hpp"

namespace dorvane::engine {

namespace fs = std::filesystem;

namespace {

constexpr unsigned char _OLE2_MAGIC[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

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

void _track_conv_dir(ConvJob& job, const fs::path& out_dir) {
  std::lock_guard<std::mutex> hold(job.mutex_);
  job._conv_dirs.push_back(out_dir);
}

void cleanup_conv_dirs(ConvJob& job) noexcept {
  for (;;) {
    fs::path dir;
    {
      std::lock_guard<std::mutex> hold(job.mutex_);
      if (job._conv_dirs.empty()) return;
      dir = std::move(job._conv_dirs.back());
      job._conv_dirs.pop_back();
    }
    files::remove_tree(dir);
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
    char head[8];
    in.read(head, 8);
    return in.gcount() == 8 && std::equal(head, head + 8, reinterpret_cast<const char*>(_OLE2_MAGIC));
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

std::string _convert_doc_to_docx(const std::string& path, const fs::path& soffice, ConvJob& job,
                                 const ConvPlatform& pf) {
  const fs::path out_dir = files::make_temp_dir("zuk_conv_");
  _track_conv_dir(job, out_dir);
  // A profile of its own: a LibreOffice the user has open would otherwise take the request over and
  // this call would end with status 0 and no file. It lies in the conversion folder, so the
  // job's clean-up removes it too.
  const fs::path profile = out_dir / ".lo_profile";
  // Absolute, so a file name beginning with "-" cannot read as an option.
  const fs::path input = fs::absolute(files::from_utf8(path));
  std::vector<std::string> argv{files::to_utf8(soffice), "-env:UserInstallation=" + file_url(profile),
                                "--headless",           "--convert-to",
                                "docx",                 "--outdir",
                                files::to_utf8(out_dir), files::to_utf8(input)};
  process::Options opts;
  opts.timeout = pf.soffice_timeout;
  process::Result r;
  try {
    r = process::run(argv, opts);
  } catch (const std::exception& e) {
    throw Error(std::string("调用 LibreOffice 失败：") + e.what());
  }
  if (r.timed_out) {
    throw Error("调用 LibreOffice 失败：超过 " + std::to_string(pf.soffice_timeout.count() / 1000) +
                " 秒仍未完成，已终止");
  }
  if (r.exit_code != 0) {
    std::string said = !r.err.empty() ? r.err : r.out;
    said = text::slice(text::strip(text::xml_safe(said)), 0, 600);
    if (r.signal != 0 && said.empty()) said = "程序被信号 " + std::to_string(r.signal) + " 终止";
    throw Error("LibreOffice 转换失败：" + said);
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(out_dir, ec)) {
    const std::string name = files::to_utf8(e.path().filename());
    if (text::lower(name).ends_with(".docx") && e.is_regular_file(ec)) return files::to_utf8(e.path());
  }
  throw Error("LibreOffice 未生成 .docx 文件，请确认文件未损坏。");
}

Normalized normalize_input(const std::string& path, ConvJob& job, const ConvPlatform& pf) {
  const fs::path p = files::from_utf8(path);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) throw Error("文件不存在：" + path);
  const std::string ext = extension_of(p);
  if (ext == ".docx") {
    if (looks_like_owner_file(p)) {
      throw Error("所选文件不是论文本身，而是 Word 打开文档时生成的临时锁定文件（通常以“~$”开头）：" + path +
                  "\n请关闭 Word 后选择原来的 .docx 文件。");
    }
    return {path, std::nullopt};
  }
  if (ext != ".doc" && ext != ".wps" && !_looks_like_ole2(p)) return {path, std::nullopt};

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

}  // namespace dorvane::engine
