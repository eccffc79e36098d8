#include "LoopbackServers.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zentrel::versioncheck::test {

namespace {

using zentrel::testing::ChildProcess;

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::run(argv, {}, std::chrono::seconds(30));
}

}  // namespace

LoopbackServers::LoopbackServers() {
    std::filesystem::create_directories(m_folder / "www");
    if (!makeCertificates()) {
        m_error = "openssl could not make the test certificates";
        return;
    }
    trustedPort = startServer(m_trusted, "trusted.log", "server.pem", "server.key");
    untrustedPort = startServer(m_untrusted, "untrusted.log", "rogue.pem", "rogue.key");
    plainPort = startServer(m_plain, "plain.log", "", "");
    if (trustedPort == 0 || untrustedPort == 0 || plainPort == 0) {
        m_error = "a loopback server did not start";
    }
}

LoopbackServers::~LoopbackServers() {
    m_trusted.stop();
    m_untrusted.stop();
    m_plain.stop();
}

bool LoopbackServers::makeCertificates() {
    const std::string dir = m_folder.text() + "/";
    const std::vector<std::string> ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                      "-nodes"};
    auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    {
        std::ofstream ext(dir + "server.ext");
        ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
               "extendedKeyUsage=serverAuth\n";
    }
    return openssl(with({"req", "-x509"},
                        with(ec, {"-keyout", dir + "ca.key", "-out", dir + "ca.pem", "-days", "2",
                                  "-subj", "/CN=Zentrel test authority", "-addext",
                                  "basicConstraints=critical,CA:TRUE", "-addext",
                                  "keyUsage=critical,keyCertSign"}))) == 0 &&
           openssl(with({"req"}, with(ec, {"-keyout", dir + "server.key", "-out",
                                           dir + "server.csr", "-subj", "/CN=127.0.0.1"}))) == 0 &&
           openssl({"x509", "-req", "-in", dir + "server.csr", "-CA", dir + "ca.pem", "-CAkey",
                    dir + "ca.key", "-CAcreateserial", "-out", dir + "server.pem", "-days", "2",
                    "-extfile", dir + "server.ext"}) == 0 &&
           openssl(with({"req", "-x509"},
                        with(ec, {"-keyout", dir + "rogue.key", "-out", dir + "rogue.pem", "-days",
                                  "2", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1"}))) == 0;
}

int LoopbackServers::startServer(ChildProcess& process, const std::string& log,
                                 const std::string& cert, const std::string& key) {
    int ready[2];
    if (::pipe(ready) != 0) return 0;
    std::vector<std::string> argv{"python3", ZENTREL_VERSION_SERVER,
                                  "--root",  (m_folder / "www").string(),
                                  "--log",   (m_folder / log).string()};
    if (!cert.empty()) {
        argv.insert(argv.end(),
                    {"--cert", (m_folder / cert).string(), "--key", (m_folder / key).string()});
    }
    ChildProcess::Options options;
    options.passFd = ready[1];
    std::string error;
    const bool started = process.start(argv, options, &error);
    ::close(ready[1]);
    std::string port;
    if (started) port = zentrel::testing::readLine(ready[0], std::chrono::seconds(20));
    ::close(ready[0]);
    return port.empty() ? 0 : std::stoi(port);
}

void LoopbackServers::serve(const std::string& name, const std::string& text) const {
    std::ofstream(m_folder / "www" / name, std::ios::binary) << text;
}

std::string LoopbackServers::requests() const {
    return readAll(m_folder / "trusted.log") + readAll(m_folder / "untrusted.log") +
           readAll(m_folder / "plain.log");
}

void LoopbackServers::clearRequests() const {
    for (const char* log : {"trusted.log", "untrusted.log", "plain.log"}) {
        std::ofstream(m_folder / log, std::ios::trunc);
    }
}

std::string LoopbackServers::trustedBase() const {
    return "https://127.0.0.1:" + std::to_string(trustedPort) + "/";
}
std::string LoopbackServers::untrustedBase() const {
    return "https://127.0.0.1:" + std::to_string(untrustedPort) + "/";
}
std::string LoopbackServers::plainBase() const {
    return "http://127.0.0.1:" + std::to_string(plainPort) + "/";
}

}  // namespace zentrel::versioncheck::test
