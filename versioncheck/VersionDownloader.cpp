/*
 * Downloads the version file and reports one of three outcomes. The address is checked first, then
 * the request is sent and a local event loop runs until the reply finishes, grows too large, times
 * out or is cancelled. Anything that goes wrong up to the status check is NotFetched; once the
 * whole body has arrived with status 200, trouble with the cache folder is Unreadable, which the
 * caller records as a check made. The body is written to a temporary file and read back before it
 * is returned as Fetched.
 */
#include "versioncheck/VersionDownloader.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "versioncheck/VersionAddress.h"

namespace zentrel::versioncheck {

namespace {

FetchOutcome notFetched(const QString& reason) {
    return FetchOutcome{FetchOutcome::Kind::NotFetched, {}, reason.toStdString()};
}

QString cacheFolderFor(const QString& given) {
    if (!given.isEmpty()) return given;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/Zentrel";
}

}  // namespace

bool VersionDownloader::tlsAvailable() {
    static const bool available = QSslSocket::supportsSsl();
    return available;
}

bool VersionDownloader::systemOffline() {
    // Loaded once; without a backend the state is unknown, and unknown is not offline.
    static const bool loaded =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    // No backend means no answer, so the fetch is left to find out for itself.
    if (!loaded || !QNetworkInformation::instance()) return false;
    return QNetworkInformation::instance()->reachability() ==
           QNetworkInformation::Reachability::Disconnected;
}

FetchOutcome VersionDownloader::fetch(const Request& request) {
    if (!tlsAvailable()) return notFetched("Qt Network has no TLS backend");
    const std::string address = request.address.toStdString();
    if (!VersionAddress::isDownloadAllowed(address)) {
        return notFetched("refused address " + request.address +
                          " (https only; http only from this machine)");
    }
    // Strict mode makes QUrl reject a malformed address rather than repair it into a different
    // one.
    const QUrl url(request.address, QUrl::StrictMode);
    if (!url.isValid()) return notFetched("not an address: " + request.address);
    // Qt must see the same scheme and host as the rule above.
    const bool https = url.scheme() == "https";
    const bool loopbackHttp =
        url.scheme() == "http" && VersionAddress::isLoopbackHost(url.host().toStdString());
    if (!https && !loopbackHttp) return notFetched("refused address " + request.address);

    QNetworkRequest networkRequest(url);
    // Never a copy from a cache on the way: the file says what is newest now.
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setRawHeader("Cache-Control", "no-cache");
    networkRequest.setRawHeader("Pragma", "no-cache");
    // Redirects may not leave https.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::NoLessSafeRedirectPolicy);
    // Counts the time without any data moving, not the whole download, so a slow but steady
    // transfer is not cut off.
    networkRequest.setTransferTimeout(request.timeoutMs);
    if (!request.trustedCertificatesFile.isEmpty()) {
        const auto authorities = QSslCertificate::fromPath(request.trustedCertificatesFile);
        // An empty list ends the fetch here instead of going on with the system's authorities,
        // which the setting is meant to replace.
        if (authorities.isEmpty()) {
            return notFetched("no certificates in " + request.trustedCertificatesFile);
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(authorities);
        networkRequest.setSslConfiguration(tls);
    }

    QNetworkAccessManager manager;
    manager.setCache(nullptr);
    // Declared after the manager, so the reply is destroyed before it.
    std::unique_ptr<QNetworkReply> reply(manager.get(networkRequest));
    QByteArray body;
    QString failure;
    QEventLoop loop;
    auto fail = [&](const QString& why) {
        // Only the first reason is kept. abort() makes the reply finish, which quits the loop, and
        // the reason noted here is reported in place of Qt's own error text.
        if (failure.isEmpty()) failure = why;
        reply->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over 65536 stops the transfer early. The header may be absent or
        // wrong, so the bytes that arrive are counted as well.
        if (length.isValid() && length.toLongLong() > SizeLimitBytes) {
            fail("the file is larger than " + QString::number(SizeLimitBytes) + " bytes");
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > SizeLimitBytes) {
            fail("the file is larger than " + QString::number(SizeLimitBytes) + " bytes");
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancelPoll;
    if (request.cancel) {
        // Setting the atomic flag sends no signal, so it is polled every 50 ms for as long as the
        // loop runs.
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (request.cancel->load()) fail("cancelled");
        });
        cancelPoll.start(50);
    }
    // A reply that has already finished would never emit the signal that quits the loop, so the
    // loop is entered only when it is still running. On the UI thread, clicks and keys are held
    // back meanwhile.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    cancelPoll.stop();
    if (failure.isEmpty() && body.size() <= SizeLimitBytes) body += reply->readAll();
    if (!failure.isEmpty()) return notFetched(failure);
    // Checked again because the last readAll() may have added bytes after the final readyRead.
    if (body.size() > SizeLimitBytes) return notFetched("the file is too large");
    if (reply->error() != QNetworkReply::NoError) return notFetched(reply->errorString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Other successful answers, such as 204 or 206, do not carry the whole file and are refused
    // too.
    if (status != 200) return notFetched("status " + QString::number(status));

    // The file goes through the cache folder under a name of its own, so that the dialog's check
    // and one in the background never read each other's copy.
    const QString folder = cacheFolderFor(request.cacheFolder);
    FetchOutcome unreadable{FetchOutcome::Kind::Unreadable, {}, {}};
    if (!QDir().mkpath(folder)) {
        unreadable.reason = "cannot make the cache folder " + folder.toStdString();
        return unreadable;
    }
    // Qt replaces the X's with a unique name and deletes the file when `cached` goes out of scope,
    // on the failing paths as well.
    QTemporaryFile cached(folder + "/version-XXXXXX.txt");
    if (!cached.open() || cached.write(body) != body.size() || !cached.flush()) {
        unreadable.reason = "cannot write the file into " + folder.toStdString();
        return unreadable;
    }
    cached.seek(0);
    // The body has at most 65536 bytes, so reading one more is enough for a longer file to show up
    // as a different size.
    const QByteArray kept = cached.read(SizeLimitBytes + 1);
    if (kept.size() != body.size()) {
        unreadable.reason = "cannot read the file back from " + folder.toStdString();
        return unreadable;
    }
    return FetchOutcome{FetchOutcome::Kind::Fetched, kept.toStdString(), {}};
}

}  // namespace zentrel::versioncheck
