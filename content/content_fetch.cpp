#include "content/content_fetch.h"

#include "content/sources/fetch_run.h"
#include "platform/cp1252.h"

#include <QEventLoop>

bool TNetFetcher::Fetch(std::vector<TFetchItem>& items, bool bypassCache) {
    TFetchRun run;
    run.TimeoutMs = TimeoutMs;
    run.SkipCache = bypassCache;
    bool all = true;
    FError.clear();
    // Each address on its own: a failed one does not keep the others from being asked.
    for (TFetchItem& item : items) {
        item.Data.clear();
        item.Ok = false;
        QByteArray body;
        QEventLoop loop;
        bool done = false;
        run.OnComplete = [&] {
            done = true;
            loop.quit();
        };
        ++RequestCount;
        if (run.FetchUrl(cp1252::ToQString(item.Url), &body) && !done) loop.exec();
        const int status = run.Status();
        if (done && status >= 200 && status < 300) {
            item.Data.assign(body.constData(), static_cast<std::size_t>(body.size()));
            item.Ok = true;
        } else {
            all = false;
            FError = cp1252::FromQString(run.ErrorText());
        }
    }
    return all;
}
