#pragma once

#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempFolder.h"

namespace zentrel::versioncheck::test {

// Three web servers on 127.0.0.1 for one test program, each a Python http.server started here
// and stopped by its process id: https with a certificate of a test authority made here with
// openssl (trusted only through its file, never the system's store), https with a certificate
// nobody vouches for, and plain http. All serve the files of one folder.
class LoopbackServers {
public:
    LoopbackServers();
    ~LoopbackServers();

    bool ok() const { return !m_error.empty() ? false : trustedPort != 0; }
    const std::string& error() const { return m_error; }

    // Puts a file in the served folder.
    void serve(const std::string& name, const std::string& text) const;
    // The lines the servers logged ("path cache-control"), all three together.
    std::string requests() const;
    void clearRequests() const;

    std::string trustedBase() const;  // "https://127.0.0.1:port/"
    std::string untrustedBase() const;
    std::string plainBase() const;  // "http://127.0.0.1:port/"
    std::string authorityFile() const { return (m_folder / "ca.pem").string(); }
    std::string cacheFolder() const { return (m_folder / "cache").string(); }
    const zentrel::test::TempFolder& folder() const { return m_folder; }

    int trustedPort = 0;
    int untrustedPort = 0;
    int plainPort = 0;

private:
    bool makeCertificates();
    int startServer(zentrel::testing::ChildProcess& process, const std::string& log,
                    const std::string& cert, const std::string& key);

    zentrel::test::TempFolder m_folder;
    zentrel::testing::ChildProcess m_trusted;
    zentrel::testing::ChildProcess m_untrusted;
    zentrel::testing::ChildProcess m_plain;
    std::string m_error;
};

}  // namespace zentrel::versioncheck::test
