#pragma once
// Small counting containers that format detection and content recognition
// use to tally what they find, and the comma text of string lists.
// Reads and writes out of range raise EListError.
#include "platform/error.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Texts, each with an integer value; Total() is always the sum of the values.
class TValueList {
public:
    TValueList() = default;

    int Count() const { return int(FItems.size()); }
    const std::string& Strings(int index) const;
    int Total() const { return FTotal; }

    // Appends without looking the text up (so texts may repeat).
    int Add(std::string_view text, int value = 0);
    // Index of the text ignoring case (Windows-1252 letters, accents kept), -1.
    int IndexOf(std::string_view text) const;
    void Delete(int index);
    void Clear();

    int GetValue(int index) const;
    void SetValue(int index, int value);
    // Adds `amount` to the text's value, appending the text when absent.
    // Returns the text's index.
    int AddValue(std::string_view text, int amount);
    // Decreasing values; equal values keep their order.
    void SortByValue();

private:
    std::vector<std::pair<std::string, int>> FItems;
    int FTotal = 0;
};

class TIntegerList {
public:
    explicit TIntegerList(int count = 0);
    int Count() const { return int(FItems.size()); }
    int Add(int value);
    int GetValue(int index) const;
    void SetValue(int index, int value);
    void Clear() { FItems.clear(); }

private:
    std::vector<int> FItems;
};

// Counters with a rank order (rank 0: the largest counter), rebuilt on the
// first ranked read after a change.
class TCountList {
public:
    explicit TCountList(int count = 0);
    int Count() const { return int(FCounts.size()); }
    void Increment(int index, int amount = 1);
    int GetValue(int index) const;
    int GetRankedIndex(int rank);
    int GetRankedValue(int rank);

private:
    void BuildRank();
    void SortRank(int l, int r);

    std::vector<int> FCounts;
    std::unique_ptr<std::vector<int>> FRank;  // counter indexes, made on first need
    bool FRankCurrent = false;
};

// Items joined by ","; an item holding a blank (or any byte up to blank), a ","
// or a double quote, and an empty item, is written between double quotes with
// inner quotes doubled. Reading splits the text back the same way.
std::string ToCommaText(const std::vector<std::string>& items);
std::vector<std::string> FromCommaText(std::string_view text);

// The run-time library's message for an index out of range.
[[noreturn]] void RaiseListIndexError(int index);
