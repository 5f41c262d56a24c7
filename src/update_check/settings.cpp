/*
 * Builds the online settings by running one table of names, target fields and checks over two
 * sources. For each entry the file's value is applied first and the environment's second, so the
 * later one overwrites. Both go through apply(), which stores what the check returns or records a
 * problem and leaves the field alone. Loading from disk only adds the reading and parsing in front
 * of this.
 */
#include "update_check/settings.hpp"

#include <cstdlib>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "update_check/feedback.hpp"
#include "update_check/url.hpp"

namespace dorvane::update_check {

namespace fs = std::filesystem;

namespace {

struct Entry {
  const char* name;
  std::string OnlineSettings::*field;
  // Returns the value to store, or nullopt when it is unusable.
  std::optional<std::string> (*check)(const std::string&);
};

std::optional<std::string> any_text(const std::string& v) { return v; }

// Trailing slashes go because request paths start with their own. Anything left after host and
// port, such as "/path", makes the value unusable.
std::optional<std::string> server_base(const std::string& v) {
  std::string base = v;
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto url = parse_https_url(base);
  if (!url || !url->rest.empty()) return std::nullopt;
  return base;
}

std::optional<std::string> site_address(const std::string& v) {
  if (!parse_https_url(v)) return std::nullopt;
  return v;
}

std::optional<std::string> domain_name(const std::string& v) {
  std::string d = text::lower(text::strip(v));
  auto url = parse_https_url("https://" + d);
  // The parsed host must equal the whole text, which rules out a scheme, port or path. The point
  // is required so that a single label such as "cn" cannot become the site domain.
  if (!url || url->host != d || d.find('.') == std::string::npos) return std::nullopt;
  return d;
}

// The address goes into a mailto: URL as it is, so nothing that would start a query may be in it.
std::optional<std::string> mail_address(const std::string& v) {
  std::string m = text::strip(v);
  if (!_is_valid_email(m) || m.find_first_of("?&#%/:\"<>") != std::string::npos) return std::nullopt;
  return m;
}

// A new setting needs a row here to be read at all; the name serves as the file key and, after
// DORVANE_, as the variable.
const Entry ENTRIES[] = {
    {"API_BASE", &OnlineSettings::API_BASE, server_base},
    {"OWN_HOST", &OnlineSettings::OWN_HOST, domain_name},
    {"OFFICIAL_SITE", &OnlineSettings::OFFICIAL_SITE, site_address},
    {"OFFICIAL_SITE_TEXT", &OnlineSettings::OFFICIAL_SITE_TEXT, any_text},
    {"ABOUT_SITE_TEXT", &OnlineSettings::ABOUT_SITE_TEXT, any_text},
    {"HELP_SITE_TEXT", &OnlineSettings::HELP_SITE_TEXT, any_text},
    {"WECHAT_NAME", &OnlineSettings::WECHAT_NAME, any_text},
    {"WECHAT_ID", &OnlineSettings::WECHAT_ID, any_text},
    {"MINIAPP_NAME", &OnlineSettings::MINIAPP_NAME, any_text},
    {"ABOUT_MAIL", &OnlineSettings::ABOUT_MAIL, mail_address},
    {"CA_FILE", &OnlineSettings::CA_FILE, any_text},
};

void apply(OnlineSettings& s, const Entry& e, const std::string& value, const std::string& source) {
  // Tested before the check, and reported without the value, so problems do not take up
  // undecodable bytes.
  if (!text::valid_utf8(value)) {
    s.problems.push_back(source + " 的 " + e.name + " 不是 UTF-8 文本，已忽略");
    return;
  }
  if (auto v = e.check(value)) {
    s.*e.field = *v;
  } else {
    // The field keeps what it had: after a bad environment value that is the file's value, if one
    // was accepted, else the default.
    s.problems.push_back(source + " 的 " + e.name + " 取值无效，已忽略：" + value);
  }
}

}  // namespace

OnlineSettings settings_from(const Json* file, const EnvLookup& env) {
  OnlineSettings s;
  if (file && !file->is_object()) {
    s.problems.push_back("设置文件不是 JSON 对象，已忽略");
    file = nullptr;
  }
  for (const Entry& e : ENTRIES) {
    if (file && file->contains(e.name)) {
      const Json& v = (*file)[e.name];
      if (v.is_string()) apply(s, e, v.get<std::string>(), "设置文件");
      else s.problems.push_back(std::string("设置文件的 ") + e.name + " 不是文本，已忽略");
    }
    if (env) {
      if (auto v = env(std::string("DORVANE_") + e.name)) apply(s, e, *v, "环境变量");
    }
  }
  return s;
}

std::optional<fs::path> settings_file(const std::optional<fs::path>& config_dir) {
  if (!config_dir) return std::nullopt;
  return *config_dir / "KEMMentor" / "online.json";
}

OnlineSettings load_online_settings(const std::optional<fs::path>& config_dir) {
  EnvLookup env = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  std::optional<Json> file;
  std::string problem;
  if (auto path = settings_file(config_dir); path && fs::is_regular_file(*path)) {
    try {
      file = json::loads(files::read_file(*path), "设置文件");
    } catch (const Error& e) {
      // `file` stays unset, so the environment is still applied to the defaults.
      problem = e.what();
    }
  }
  OnlineSettings s = settings_from(file ? &*file : nullptr, env);
  // Put in front, ahead of any problems the environment's values added.
  if (!problem.empty()) s.problems.insert(s.problems.begin(), problem);
  return s;
}

}  // namespace dorvane::update_check
