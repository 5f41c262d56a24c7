/*
 * Answers HTTPS requests from a table the test fills, with the server on a background thread. A
 * test calls reply() for its paths, points the client at base() with ca_file() as trusted CA, then
 * reads arrived(). The handler runs on the server's threads and the test on its own, so one mutex
 * guards both the reply table and the record.
 */
#pragma once
// A loopback HTTPS server for tests of the online services: a self-signed certificate for
// "localhost" and 127.0.0.1 made with the openssl program, canned replies by path, and a record
// of what arrived. Include only where CPPHTTPLIB_OPENSSL_SUPPORT is defined.
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "support/corpus.hpp"

namespace dorvane::testing {

// Not explicit, so a bare status converts: reply("/x", 503) sends an empty body at once.
struct CannedReply {
  CannedReply(int status_ = 200, std::string body_ = "", std::string content_type_ = "application/json",
              std::string location_ = "", std::chrono::milliseconds delay_ = {})
      : status(status_), body(std::move(body_)), content_type(std::move(content_type_)),
        location(std::move(location_)), delay(delay_) {}
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::string location;  // a Location header, for redirects
  std::chrono::milliseconds delay{0};
};

struct ArrivedRequest {
  std::string method, path, query, body, content_type, user_agent;
};

// The certificate and key, made once per test program; cert doubles as the trusted CA file.
struct TestCertificate {
  std::filesystem::path cert, key;
  // The static local is initialised once even when threads race here; if openssl fails, the
  // exception leaves it unset and the next call tries again.
  static const TestCertificate& get() {
    static const TestCertificate made = [] {
      std::filesystem::path dir = scratch_dir("https-cert");
      TestCertificate c{dir / "cert.pem", dir / "key.pem"};
      process::Result r = process::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", c.key.string(), "-out",
                                        c.cert.string(), "-days", "2", "-subj", "/CN=localhost", "-addext",
                                        "subjectAltName=DNS:localhost,IP:127.0.0.1"});
      if (r.exit_code != 0) throw std::runtime_error("openssl req failed: " + r.err);
      return c;
    }();
    return made;
  }
};

class LoopbackHttps {
 public:
  LoopbackHttps()
      : server_(TestCertificate::get().cert.c_str(), TestCertificate::get().key.c_str()) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      CannedReply reply;
      {
        std::lock_guard<std::mutex> lock(mu_);
        std::string query;
        // Rebuilt from the parsed parameters, so order and escaping may differ from the request
        // line.
        for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
        // Recorded before the lookup, so a request that ends in 404 shows up too.
        arrived_.push_back({req.method, req.path, query, req.body, req.get_header_value("Content-Type"),
                            req.get_header_value("User-Agent")});
        auto it = replies_.find(req.path);
        if (it == replies_.end()) {
          res.status = 404;
          res.set_content("{\"error\": \"not found\"}", "application/json");
          return;
        }
        // Copied out so that the lock is free during the delay; a slow reply then does not hold up
        // arrived().
        reply = it->second;
      }
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      res.status = reply.status;
      if (!reply.location.empty()) res.set_header("Location", reply.location);
      res.set_content(reply.body, reply.content_type.c_str());
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    // Bound before the thread starts, so port_ is settled when the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits at most 500 x 10 ms = 5 s for the server to run.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~LoopbackHttps() {
    // stop() ends the listen call; the join must come before the members the handler uses are
    // destroyed.
    server_.stop();
    thread_.join();
  }
  LoopbackHttps(const LoopbackHttps&) = delete;
  LoopbackHttps& operator=(const LoopbackHttps&) = delete;

  int port() const { return port_; }
  // The server as an address with the name the certificate carries.
  std::string base(const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(port_);
  }
  static std::string ca_file() { return TestCertificate::get().cert.string(); }

  void reply(const std::string& path, CannedReply r) {
    std::lock_guard<std::mutex> lock(mu_);
    replies_[path] = std::move(r);
  }
  std::vector<ArrivedRequest> arrived() {
    std::lock_guard<std::mutex> lock(mu_);
    return arrived_;
  }
  void forget() {
    std::lock_guard<std::mutex> lock(mu_);
    arrived_.clear();
    replies_.clear();
  }

 private:
  httplib::SSLServer server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, CannedReply> replies_;
  std::vector<ArrivedRequest> arrived_;
};

}  // namespace dorvane::testing
