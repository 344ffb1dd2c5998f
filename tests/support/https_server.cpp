/*
 * Makes a short-lived certificate authority and server certificate with openssl, then runs a
 * Python HTTPS server with them as a child process. TestCa::make() has to succeed first, because
 * HttpsServer::start() passes its files to the server. The child reports its port on standard
 * output and is given a log path, which requests() reads afresh on each call.
 */
#include "support/https_server.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <iostream>

namespace nivlet {

namespace fs = std::filesystem;

namespace {

// True only for a normal exit with code 0. On a timeout the child is still running, and its
// destructor kills it on return.
bool run(const std::vector<std::string>& argv) {
    auto child = ChildProcess::start(argv);
    if (!child)
        return false;
    const auto status = child->wait(60);
    // The order matters: the exit code has meaning only after WIFEXITED holds, and death by a
    // signal fails there.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        std::cerr << argv[0] << " failed: " << child->err() << "\n";
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<TestCa> TestCa::make(const fs::path& folder) {
    auto ca = std::make_unique<TestCa>();
    ca->caFile = folder / "ca.pem";
    ca->serverCert = folder / "server.pem";
    ca->serverKey = folder / "server.key";
    const auto caKey = folder / "ca.key";
    const auto csr = folder / "server.csr";
    const auto ext = folder / "server.ext";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // openssl reads it. The name is an IP entry because url() addresses the server by IP.
    std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\n"
                          "basicConstraints=critical,CA:FALSE\n"
                          "extendedKeyUsage=serverAuth\n";
    const std::string curve = "ec_paramgen_curve:prime256v1";
    // Three steps, each needing the files of the one before: the self-signed authority, the
    // server's key and request, then the certificate signed by the authority. The first failure
    // skips the rest.
    if (!run({"/usr/bin/openssl",
              "req",
              "-x509",
              "-newkey",
              "ec",
              "-pkeyopt",
              curve,
              "-nodes",
              "-keyout",
              caKey,
              "-out",
              ca->caFile,
              "-days",
              "2",
              "-subj",
              "/CN=Nivlet Test CA",
              "-addext",
              "basicConstraints=critical,CA:TRUE",
              "-addext",
              "keyUsage=critical,keyCertSign"}) ||
        !run({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
              ca->serverKey, "-out", csr, "-subj", "/CN=127.0.0.1"}) ||
        !run({"/usr/bin/openssl", "x509", "-req", "-in", csr, "-CA", ca->caFile, "-CAkey", caKey,
              "-CAcreateserial", "-out", ca->serverCert, "-days", "2", "-extfile", ext})) {
        return nullptr;
    }
    return ca;
}

std::unique_ptr<HttpsServer> HttpsServer::start(const TestCa& ca, const nlohmann::json& routes,
                                                const fs::path& folder) {
    auto server = std::unique_ptr<HttpsServer>(new HttpsServer());
    const auto routesFile = folder / "routes.json";
    // Written and closed before the child starts, as the child gets just the path.
    std::ofstream(routesFile) << routes.dump();
    server->log_ = folder / "requests.log";
    server->child_ = ChildProcess::start(
        {"/usr/bin/python3", std::string(NIVLET_SOURCE_DIR) + "/tests/support/https_server.py",
         ca.serverCert, ca.serverKey, routesFile, server->log_});
    if (!server->child_)
        return nullptr;
    // The first line is both the sign that the server is up and its port. Without one in 30
    // seconds, returning destroys |server| and with it the child.
    const auto line = server->child_->readLine(30);
    if (!line) {
        std::cerr << "https_server.py did not start: " << server->child_->err() << "\n";
        return nullptr;
    }
    // Throws if the line does not start with a number.
    server->port_ = std::stoi(*line);
    return server;
}

std::string HttpsServer::url(const std::string& path) const {
    // Nothing is put between port and path, so |path| must begin with a slash.
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<nlohmann::json> HttpsServer::requests() const {
    // A log that cannot be opened gives an empty list. Parsing is told not to throw, so a
    // malformed line becomes a discarded JSON value in its place.
    std::vector<nlohmann::json> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

}  // namespace nivlet
