#pragma once
// One pass over a list's text before its rows are made: how many lines it
// has, its longest line and whether a quote appears anywhere, so that the
// loader reads the text once for all three; and the search for the next line
// break that splits it into rows. Both read blocks of bytes at a time: on a
// million short lines, a library search per line costs more than the search.
#include <cstddef>
#include <string_view>

struct TLineScan {
    std::size_t Breaks = 0;   // line feeds
    std::size_t Longest = 0;  // longest line between line feeds (see ScanLines)
    bool Quote = false;       // a '"' somewhere
};

// Lines are cut at line feeds; a line longer than `crSplitAbove` is measured
// by its pieces between carriage returns instead (a file whose lines end
// with carriage returns alone).
TLineScan ScanLines(std::string_view text, std::size_t crSplitAbove);

// The first CR or LF of text[from, length), or `length` when there is none.
std::size_t FindLineBreak(const char* text, std::size_t from, std::size_t length);
