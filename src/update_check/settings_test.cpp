/*
 * Covers the order of the sources, the checks on values and the reading from disk. The first test
 * feeds settings_from a JSON object and a map in place of the environment, so the process's own
 * variables play no part. The second goes through real files in a scratch folder.
 */
#include "update_check/settings.hpp"

#include <gtest/gtest.h>

#include <map>

#include "base/files.hpp"
#include "support/corpus.hpp"

namespace dorvane::update_check {
namespace {

namespace fs = std::filesystem;

TEST(OnlineSettings, FileThenEnvironmentWithChecks) {
  std::map<std::string, std::string> env = {{"DORVANE_API_BASE", "https://api.school.example/"},
                                            {"DORVANE_OWN_HOST", "http://evil.example"},
                                            {"DORVANE_CA_FILE", "/etc/ca.pem"}};
  // Captures the map by reference, so the loop at the end can change a variable and look it up
  // again.
  EnvLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  Json file = {{"API_BASE", "https://file.example"}, {"OWN_HOST", "School.Example"}, {"ABOUT_MAIL", "a@b.cn?cc=x@y.cn"},
               {"WECHAT_NAME", "某公众号"}, {"OFFICIAL_SITE", "file:///etc"}, {"WECHAT_ID", 5}};
  OnlineSettings s = settings_from(&file, lookup);
  EXPECT_EQ(s.API_BASE, "https://api.school.example");  // the environment wins; the slash goes
  EXPECT_EQ(s.OWN_HOST, "school.example");              // an address is not a domain
  EXPECT_EQ(s.CA_FILE, "/etc/ca.pem");
  EXPECT_EQ(s.WECHAT_NAME, "某公众号");
  EXPECT_EQ(s.ABOUT_MAIL, OnlineSettings{}.ABOUT_MAIL);
  EXPECT_EQ(s.OFFICIAL_SITE, OnlineSettings{}.OFFICIAL_SITE);
  EXPECT_EQ(s.WECHAT_ID, OnlineSettings{}.WECHAT_ID);
  // The four are the file's ABOUT_MAIL, OFFICIAL_SITE and WECHAT_ID and the environment's
  // OWN_HOST.
  EXPECT_EQ(s.problems.size(), 4u);

  // One fault each: no TLS, a path, a user name, no scheme. Without a file the default has to
  // remain.
  for (const char* bad : {"http://api.example", "https://api.example/path", "https://u@api.example", "api.example"}) {
    env["DORVANE_API_BASE"] = bad;
    EXPECT_EQ(settings_from(nullptr, lookup).API_BASE, OnlineSettings{}.API_BASE) << bad;
  }
}

TEST(OnlineSettings, FromTheConfigFolder) {
  fs::path config = testing::scratch_dir("online-settings");
  EXPECT_EQ(settings_file(config), config / "KEMMentor" / "online.json");
  EXPECT_FALSE(settings_file(std::nullopt));
  files::atomic_write(config / "KEMMentor" / "online.json", R"({"WECHAT_ID": "id_1"})", true);
  EXPECT_EQ(load_online_settings(config).WECHAT_ID, "id_1");
  // Replaces the good file with one that does not parse; loading must still return, with the
  // default ID and a recorded problem.
  files::atomic_write(config / "KEMMentor" / "online.json", "{broken");
  OnlineSettings s = load_online_settings(config);
  EXPECT_EQ(s.WECHAT_ID, OnlineSettings{}.WECHAT_ID);
  ASSERT_FALSE(s.problems.empty());
}

}  // namespace
}  // namespace dorvane::update_check
