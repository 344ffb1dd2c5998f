#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace nivlet {

// A certificate authority made with openssl for one test, and a server certificate it
// issued for 127.0.0.1.
struct TestCa {
    // Null when openssl failed (the reason is on standard error).
    static std::unique_ptr<TestCa> make(const std::filesystem::path& folder);
    std::filesystem::path caFile;      // trust this
    std::filesystem::path serverCert;  // the server's chain
    std::filesystem::path serverKey;
};

// python3's http.server behind ssl on 127.0.0.1, serving |routes| (see https_server.py).
class HttpsServer {
  public:
    static std::unique_ptr<HttpsServer> start(const TestCa& ca, const nlohmann::json& routes,
                                              const std::filesystem::path& folder);
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    // The requests seen so far, one JSON object each ({"path", "headers"}).
    std::vector<nlohmann::json> requests() const;

  private:
    std::unique_ptr<ChildProcess> child_;
    std::filesystem::path log_;
    int port_ = 0;
};

}  // namespace nivlet
