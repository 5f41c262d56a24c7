#pragma once
// The HTTP side of the loopback web host: cpp-httplib on 127.0.0.1 at a port the system assigns.
// Each connection is served on a thread of its own, up to a cap; a connection beyond it whose whole
// head has arrived takes the place of the one that has waited longest for a head (past a grace),
// any other is answered 503 at once. Reads and writes have time-outs, a request head a deadline and a size limit, and a
// head that breaks HTTP/1.1's framing (a line not ended by CR LF, a control character, a folded or
// nameless header line) is refused before the handler sees it.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace dorvane::api_server {

struct HttpLimits {
  size_t max_connections = 256;              // served at once; the next one is answered 503
  size_t max_head = 16 * 1024;               // request line and headers, in bytes; beyond: 431
  // For a whole head: a new connection's from its opening, a later request's from its first byte;
  // then 408. Slow clients hold a connection this long at most.
  std::chrono::seconds head_deadline{4};
  // At the cap, a connection still waiting for its head this long gives its place to a newcomer
  // whose whole head has arrived.
  std::chrono::milliseconds head_grace{1000};
  std::chrono::seconds read_timeout{5};      // a read or write that waits longer ends the connection
  std::chrono::seconds write_timeout{5};
  std::chrono::seconds keep_alive{5};        // an idle connection waits this long for its next request
  size_t max_dropped = 256 * 1024;           // of what a refused client sent already, read before the close
};

// Answers one request; it sets the status. An answer of 400 and up other than 404, every answer
// to a request that carries a body (the host reads none) and one to HTTP/1.0 without keep-alive
// end the connection after them.
using RequestHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Bound on construction (dorvane::Error when no port can be had); serves `handler` from start()
// until stop() or destruction, which end every open connection and wait for their threads.
class HttpHost {
 public:
  explicit HttpHost(HttpLimits limits = {});
  ~HttpHost();
  HttpHost(const HttpHost&) = delete;
  HttpHost& operator=(const HttpHost&) = delete;

  int port() const;
  void start(RequestHandler handler);
  void stop();

  class Server;

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

}  // namespace dorvane::api_server
