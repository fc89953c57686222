#include "content/content_fetch.h"

#include "platform/cp1252.h"

using cp1252::ToQString;
using cp1252::FromQString;

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

bool TNetFetcher::Fetch(std::vector<TFetchItem>& items, bool bypassCache) {
    QNetworkAccessManager manager;
    bool all = true;
    for (TFetchItem& item : items) {
        item.Data.clear();
        item.Ok = false;
        const QUrl url(ToQString(item.Url));
        if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
            all = false;
            continue;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        if (bypassCache)
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(TimeoutMs);
        ++RequestCount;
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            const QByteArray body = reply->readAll();
            item.Data.assign(body.constData(), static_cast<std::size_t>(body.size()));
            item.Ok = true;
        } else {
            all = false;
        }
        reply->deleteLater();
    }
    return all;
}
