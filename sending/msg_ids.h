#pragma once
// Message-IDs and multipart boundaries. A Message-ID is
// "<yyyymmddhhnnss.tail@host>" with a tail of 10 to 12 lower-case hex digits;
// a boundary is "----=_Part_" + 2-6 digits + "_" + 5-10 digits + "." + the
// build's Unix time + 3 digits. Only the forms matter, not the random
// sequence, so the generator is seeded from the clock unless a test fixes it.
#include <QDateTime>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

class TMsgRandom {
public:
    TMsgRandom();  // seeded from the clock
    explicit TMsgRandom(std::uint32_t seed) : FEngine(seed) {}
    void Seed(std::uint32_t seed) { FEngine.seed(seed); }
    int Next(int range);  // uniform in 0 .. range - 1

private:
    std::mt19937 FEngine;
};

// The computer's host name, followed by "." and its domain when the network
// settings name one; the lower-cased computer name when that gives nothing.
std::string GetMessageIdHost();

// An empty host asks GetMessageIdHost; an invalid time means now (UTC).
std::string MakeMessageId(std::string_view host, const QDateTime& utc, TMsgRandom& random);

// A run of `count` random decimal digits.
std::string RandomDigits(int count, TMsgRandom& random);
