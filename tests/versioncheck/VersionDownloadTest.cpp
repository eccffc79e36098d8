// The download against servers on this machine: a fresh copy over https with the test's own
// authority, and every way a download fails, each changing nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QThread>
#include <filesystem>
#include <memory>

#include "FakeProfile.h"
#include "LoopbackServers.h"
#include "OffscreenApplication.h"
#include "app/SettingsPersistence.h"
#include "versioncheck/PersistenceProfileValues.h"
#include "versioncheck/VersionCheck.h"
#include "versioncheck/VersionCheckController.h"
#include "versioncheck/VersionDownloader.h"

namespace zentrel::versioncheck {
namespace {

using test::FakeProfile;
using test::LoopbackServers;

const char* const NewerFile =
    "Version: 2 10 5\r\n"
    "AdEngine: none\r\n"
    "NewVerMsg: Version 2.10.5 records faster.\r\n"
    "NewVerURL: https://morvanix.example.com/zentrel/2.10.5\r\n"
    "Message: Nothing new.\r\n"
    "MessageURL: https://morvanix.example.com/zentrel/news\r\n";

class Download : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zentrel::test::offscreenApplication();
        servers = new LoopbackServers();
    }
    static void TearDownTestSuite() {
        delete servers;
        servers = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(servers->ok()) << servers->error();
        ASSERT_TRUE(VersionDownloader::tlsAvailable());
        servers->serve("version.txt", NewerFile);
        servers->clearRequests();
    }

    VersionDownloader::Request request(const std::string& address) const {
        VersionDownloader::Request r;
        r.address = QString::fromStdString(address);
        r.trustedCertificatesFile = QString::fromStdString(servers->authorityFile());
        r.cacheFolder = QString::fromStdString(servers->cacheFolder());
        r.timeoutMs = 10000;
        return r;
    }

    static bool cacheEmpty() {
        const std::filesystem::path folder = servers->cacheFolder();
        return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
    }

    static LoopbackServers* servers;
};

LoopbackServers* Download::servers = nullptr;

TEST_F(Download, FetchesAFreshCopyOverHttpsThroughTheCacheFolder) {
    const FetchOutcome outcome =
        VersionDownloader::fetch(request(servers->trustedBase() + "version.txt"));
    ASSERT_EQ(outcome.kind, FetchOutcome::Kind::Fetched) << outcome.reason;
    EXPECT_EQ(outcome.text, NewerFile);
    // Asked for a fresh copy, and the cached file is gone once read.
    EXPECT_EQ(servers->requests(), "/version.txt no-cache\n");
    EXPECT_TRUE(cacheEmpty());

    FakeProfile profile;
    VersionState state;
    state.running = {2, 9, 30};
    EXPECT_TRUE(CheckForNewVersion(state, profile, outcome, 1'800'000'000));
    EXPECT_TRUE(state.newerAvailable());
    EXPECT_EQ(profile.intValue("lvMinor"), 10u);
    EXPECT_EQ(profile.stringValue("MessageURL"), "https://morvanix.example.com/zentrel/news");
}

TEST_F(Download, PlainHttpOnlyFromThisMachine) {
    const FetchOutcome outcome =
        VersionDownloader::fetch(request(servers->plainBase() + "version.txt"));
    EXPECT_EQ(outcome.kind, FetchOutcome::Kind::Fetched) << outcome.reason;
}

struct FailureCase {
    const char* name;
    // The address, from the servers' bases.
    std::string (*address)(const LoopbackServers&);
    bool trustOwnAuthority;
    // Whether a request reaches one of the servers.
    bool reachesServer;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class DownloadFailure : public Download, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailure, ReturnsFalseAndChangesNothing) {
    VersionDownloader::Request r = request(GetParam().address(*servers));
    if (!GetParam().trustOwnAuthority) r.trustedCertificatesFile.clear();
    const FetchOutcome outcome = VersionDownloader::fetch(r);
    EXPECT_EQ(outcome.kind, FetchOutcome::Kind::NotFetched) << GetParam().name;
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_EQ(!servers->requests().empty(), GetParam().reachesServer)
        << GetParam().name << ": " << servers->requests();
    EXPECT_TRUE(cacheEmpty());

    FakeProfile profile;
    VersionState state;
    state.lastVerCheckSec = 1234;
    state.asked = true;
    EXPECT_FALSE(CheckForNewVersion(state, profile, outcome, 1'800'000'000));
    EXPECT_EQ(profile.writes, 0);
    EXPECT_EQ(state.lastVerCheckSec, 1234);
    EXPECT_TRUE(state.asked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailure,
    ::testing::Values(
        FailureCase{
            "no server",
            [](const LoopbackServers&) { return std::string("https://127.0.0.1:1/version.txt"); },
            true, false},
        FailureCase{"not found",
                    [](const LoopbackServers& s) { return s.trustedBase() + "missing.txt"; }, true,
                    true},
        FailureCase{"certificate of nobody",
                    [](const LoopbackServers& s) { return s.untrustedBase() + "version.txt"; },
                    true, false},
        // The system's store knows nothing of the test's authority.
        FailureCase{"authority not in the system store",
                    [](const LoopbackServers& s) { return s.trustedBase() + "version.txt"; }, false,
                    false},
        FailureCase{"ten megabytes",
                    [](const LoopbackServers& s) { return s.trustedBase() + "big.txt"; }, true,
                    true},
        FailureCase{"plain http to another machine",
                    [](const LoopbackServers& s) {
                        return "http://morvanix.example.com:" + std::to_string(s.plainPort) +
                               "/version.txt";
                    },
                    true, false},
        // https may not hand over to plain http, not even on this machine.
        FailureCase{"redirect to plain http",
                    [](const LoopbackServers& s) {
                        return s.trustedBase() + "to-http/" + std::to_string(s.plainPort) +
                               "/version.txt";
                    },
                    true, true},
        FailureCase{"a local file",
                    [](const LoopbackServers&) { return std::string("file:///etc/passwd"); }, true,
                    false}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST_F(Download, RedirectToPlainHttpNeverReachesThePlainServer) {
    const FetchOutcome outcome = VersionDownloader::fetch(request(
        servers->trustedBase() + "to-http/" + std::to_string(servers->plainPort) + "/version.txt"));
    EXPECT_EQ(outcome.kind, FetchOutcome::Kind::NotFetched);
    // One request, to the https server; none to the plain one.
    EXPECT_EQ(servers->requests(),
              "/to-http/" + std::to_string(servers->plainPort) + "/version.txt no-cache\n");
}

TEST_F(Download, TheLimitIs64KilobytesExactly) {
    servers->serve("limit.txt", std::string(VersionDownloader::SizeLimitBytes, 'x'));
    servers->serve("over.txt", std::string(VersionDownloader::SizeLimitBytes + 1, 'x'));
    EXPECT_EQ(VersionDownloader::fetch(request(servers->trustedBase() + "limit.txt")).kind,
              FetchOutcome::Kind::Fetched);
    EXPECT_EQ(VersionDownloader::fetch(request(servers->trustedBase() + "over.txt")).kind,
              FetchOutcome::Kind::NotFetched);
}

// The whole check as the main window runs it, through the settings storage.
class BackgroundCheck : public Download {
protected:
    BackgroundCheck()
        : store(RegistryStore::filesBelow(registry.path())), persistence(settings, store) {}

    std::unique_ptr<VersionCheckController> controller(bool offline) {
        VersionCheckController::Services services;
        services.nowSec = [this] { return nowSec; };
        services.offline = [offline] { return offline; };
        services.cacheFolder = QString::fromStdString(servers->cacheFolder());
        services.openLink = [this](const std::string& link) { opened.push_back(link); };
        auto made = std::make_unique<VersionCheckController>(host, resourcesStub, profile,
                                                             VersionNumber{2, 9, 30}, services);
        made->setCheckFinishedHook([this](bool checked) { finished.push_back(checked); });
        return made;
    }

    void storeAddress(const std::string& base) {
        profile.writeString("Vcheck", "VersionInfoURL", base + "version");
        profile.writeString("Vcheck", "TrustedCertificates", servers->authorityFile());
        profile.writeInt("Vcheck", "VerCheckDays", 7);
    }

    bool waitFinished(size_t count) {
        for (int i = 0; i < 1000 && finished.size() < count; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        return finished.size() >= count;
    }

    zentrel::test::TempFolder registry;
    RecordingSettings settings;
    RegistryStore store;
    SettingsPersistence persistence;
    PersistenceProfileValues profile{persistence};
    DialogResources resourcesStub;
    QWidget host;
    int64_t nowSec = 1'800'000'000;
    std::vector<bool> finished;
    std::vector<std::string> opened;
};

TEST_F(BackgroundCheck, DeactivationChecksOnAWorkerAndStoresTheValues) {
    storeAddress(servers->trustedBase());
    auto check = controller(false);
    check->onActivationChanged(false, false);
    ASSERT_TRUE(check->backgroundCheckRunning());
    ASSERT_TRUE(waitFinished(1));
    EXPECT_TRUE(finished[0]);
    EXPECT_FALSE(check->backgroundCheckRunning());
    EXPECT_EQ(servers->requests(), "/version.txt no-cache\n");
    EXPECT_EQ(persistence.GetProfileInt("Vcheck", "lvMinor", 0), 10u);
    EXPECT_EQ(persistence.GetProfileInt("Vcheck", "LastVerCheck", 0),
              static_cast<uint32_t>(nowSec));
    EXPECT_EQ(persistence.GetProfileString("Vcheck", "NewVerURL", ""),
              "https://morvanix.example.com/zentrel/2.10.5");

    // Within 600 s nothing more; later, the check of a moment ago is not due for 7 days.
    nowSec += 600;
    check->onActivationChanged(false, false);
    nowSec += 1;
    check->onActivationChanged(false, false);
    EXPECT_FALSE(check->backgroundCheckRunning());
    EXPECT_EQ(servers->requests(), "/version.txt no-cache\n");
}

TEST_F(BackgroundCheck, OfflineOrWhileRecordingNoRequestIsMade) {
    storeAddress(servers->trustedBase());
    auto offline = controller(true);
    offline->onActivationChanged(false, false);
    EXPECT_FALSE(offline->backgroundCheckRunning());
    auto online = controller(false);
    online->onActivationChanged(false, true);
    EXPECT_FALSE(online->backgroundCheckRunning());
    EXPECT_EQ(servers->requests(), "");
    EXPECT_EQ(persistence.GetProfileInt("Vcheck", "LastVerCheck", 0), 0u);
}

TEST_F(BackgroundCheck, AFailedCheckChangesNothingStored) {
    storeAddress(servers->untrustedBase());
    auto check = controller(false);
    check->onActivationChanged(false, false);
    ASSERT_TRUE(waitFinished(1));
    EXPECT_FALSE(finished[0]);
    EXPECT_EQ(persistence.GetProfileInt("Vcheck", "LastVerCheck", 0), 0u);
    EXPECT_EQ(persistence.GetProfileInt("Vcheck", "lvMajor", 99), 99u);
}

TEST_F(BackgroundCheck, EndingDuringACheckWaitsForTheWorkerAndDropsItsResult) {
    storeAddress(servers->trustedBase());
    // The server answers only after the 10 MB it sends are refused: the worker is busy.
    profile.writeString("Vcheck", "VersionInfoURL", servers->trustedBase() + "big");
    {
        auto check = controller(false);
        check->onActivationChanged(false, false);
        ASSERT_TRUE(check->backgroundCheckRunning());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished.empty());
}

}  // namespace
}  // namespace zentrel::versioncheck
