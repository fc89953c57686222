#pragma once
// Guessing the line format of delimited text of unknown shape: which
// character separates the fields, whether the first line holds column names
// and how many columns there are. The engine's TDataFormat::Detect runs the
// detector installed here (InstallFormatDetector, done by InstallDataListFiles).
#include <string>
#include <string_view>
#include <vector>

#include "datalist/field_list.h"

// Candidate separators; their order breaks ties.
inline constexpr char FormatCandidates[] = {'\t', ';', ',', '/', '$', '=', '|', '\xA4'};
inline constexpr int FormatCandidateCount = 8;

// What detection concludes from a sample, before it is applied to a format.
struct TDetectResult {
    bool Found = false;              // a separator was found (else TAB)
    char Separator = '\t';
    bool NamesLine = false;          // the first line holds names
    int FieldCount = 0;
    std::vector<std::string> Names;  // field names from the names line
};

// The rules of detection over a sample. `namesLine` tells whether the caller
// already knows that the first line holds names; `hint` is a separator or 0.
TDetectResult DetectLines(const std::vector<std::string>& lines, char hint, bool namesLine);

// Detects and applies the result to the format (separator, names-line flag,
// fields). An empty sample clears the names-line flag and leaves the fields.
bool DetectDataFormat(TDataFormat& format, const std::vector<std::string>& lines, char hint);

// True for a web server log field name ("s-ip", "cs-uri-stem", ...).
bool IsLogFieldName(std::string_view word);
// True when a word of the first line equals a known column name.
bool IsKnownColumnName(std::string_view word);

void InstallFormatDetector();
