#pragma once
// The maker's identity and server: where feedback and the version question go, which site a
// download page must be on, and the contact data the About and Help windows show. Built-in
// defaults, then the settings file, then the environment (each later source wins):
//   file        <XDG config folder>/KEMMentor/online.json, an object with the names below as keys
//   environment DORVANE_<name>, for example DORVANE_API_BASE, DORVANE_OWN_HOST, DORVANE_CA_FILE
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace dorvane::update_check {

struct OnlineSettings {
  // Base address of the maker's server (https, scheme and host, no trailing slash).
  std::string API_BASE = "https://api.dorvane.example";
  // The maker's site domain, lower case: a download page must be on it or on a subdomain.
  std::string OWN_HOST = "dorvane.example";
  std::string OFFICIAL_SITE = "https://www.dorvane.example";
  std::string OFFICIAL_SITE_TEXT = "官网：www.dorvane.example";
  std::string ABOUT_SITE_TEXT = "访问官网 www.dorvane.example";
  std::string HELP_SITE_TEXT = "更多教程与更新，请访问官网 www.dorvane.example";
  std::string WECHAT_NAME = "Dorvane论文格式";
  std::string WECHAT_ID = "dorvane_mentor";
  std::string MINIAPP_NAME = "Dorvane格式助手";
  std::string ABOUT_MAIL = "support@dorvane.example";
  // A PEM file of trust anchors used instead of the system's (a private server, the tests);
  // empty: the system's. Certificates are verified in every case.
  std::string CA_FILE;
  // What was wrong with the settings file or a value (kept out of the way: the defaults apply).
  std::vector<std::string> problems;
};

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Applies a parsed settings file and the environment to the defaults. Values of the wrong type or
// shape are left at their default and named in `problems`.
OnlineSettings settings_from(const Json* file, const EnvLookup& env);

// The settings file of this user, or nullopt without a configuration folder.
std::optional<std::filesystem::path> settings_file(const std::optional<std::filesystem::path>& config_dir);

// Reads the settings file (when it exists) and the process environment.
OnlineSettings load_online_settings(const std::optional<std::filesystem::path>& config_dir);

}  // namespace dorvane::update_check
