#pragma once
// Downloads for the content area. One interface, TContentFetcher, fetches a
// queue of addresses into byte buffers; the fetch window implements it over
// the network with its progress display, and TNetFetcher is the plain
// Qt Network version that runs a nested event loop. Certificate errors fail
// the download: nothing is fetched from a server whose identity is not proven.
#include <string>
#include <vector>

struct TFetchItem {
    std::string Url;
    std::string Data;
    bool Ok = false;
};

class TContentFetcher {
public:
    virtual ~TContentFetcher() = default;
    // Fills each item's data; true only when every item was fetched.
    // `bypassCache` asks for a fresh copy.
    virtual bool Fetch(std::vector<TFetchItem>& items, bool bypassCache) = 0;
};

class TNetFetcher : public TContentFetcher {
public:
    int TimeoutMs = 15000;
    // Requests made so far (for the status line).
    int RequestCount = 0;
    bool Fetch(std::vector<TFetchItem>& items, bool bypassCache) override;
};
