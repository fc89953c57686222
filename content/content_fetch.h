#pragma once
// Downloads for the content area. One interface, TContentFetcher, fetches a
// queue of addresses into byte buffers; the fetch window implements it with
// its progress display, and TNetFetcher, without a window, asks each address
// on its own and waits in a nested event loop. Both go through the program's
// HTTP layer (only while the machine is connected); certificate errors fail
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
    // Why the last item of the last Fetch that failed did (the Internet code
    // and its text, or the missing connection), in the interface language
    // (Windows-1252); empty when it did not fail or nothing can be said.
    virtual std::string LastError() const { return {}; }
};

class TNetFetcher : public TContentFetcher {
public:
    int TimeoutMs = 15000;
    // Requests made so far (for the status line).
    int RequestCount = 0;
    bool Fetch(std::vector<TFetchItem>& items, bool bypassCache) override;
    std::string LastError() const override { return FError; }

private:
    std::string FError;
};
