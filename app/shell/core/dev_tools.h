#pragma once
// The developer tool's generator of synthetic tracking results: hour after
// hour from the send start, a random number of events, each a random
// recipient, a random tracked link and a random position row.
#include <QDateTime>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct TSyntheticInput {
    std::vector<std::string> Emails;                   // by recipient row
    std::vector<int32_t> LinkIds;                      // the tracked links
    std::vector<std::array<std::string, 5>> Positions; // columns 0 to 4 of the position file
    QDateTime StartUtc;
    int Days = 30;
    int MaxInHour = 10;
    int MinInHour = 0;
};

struct TSyntheticResult {
    std::vector<std::string> Lines;
    // Recipient row and the digest of its address, for the digest column.
    std::vector<std::pair<int, std::string>> Digests;
    int Rounds = 0;
};

// Empty on success; otherwise the dictionary key of the refusal (no
// recipient, no tracked link, no position).
std::string GenerateSyntheticResults(const TSyntheticInput& in, std::mt19937& rng, TSyntheticResult& out);
