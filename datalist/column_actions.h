#pragma once
// Actions on one column of a data list, as the grids offer them: choose the
// column as key, change the case of its values, clean addresses, strip
// separators, normalise dates, tag duplicate, unique or empty values, order
// rows by how often their value occurs.
#include <string>

#include "datalist/data_list.h"

// Action codes.
enum : int {
    caKeyValue = 11, caLower = 13, caFold = 14, caUpper = 15, caCapitalise = 16, caCleanEmail = 17,
    caKeyLength = 19, caKeyEveryWord = 20, caKeyFirstLetter = 22, caTagDuplicates = 25,
    caRemoveSeparators = 26, caOrderByFrequency = 31, caNormaliseDate = 34, caTagUnique = 37, caTagEmpty = 38,
};

// Row tagging modes of TagRows.
enum : int { tmTag = 0, tmUntag = 1, tmInvert = 2, tmDelete = 3 };

// `rows` null means the list's own rows. Per-row codes change the given rows
// (all rows when none are given); field -1 is the first e-mail field for
// code 17 and nothing for the others.
void ColAction(TCustomDataList& list, int code, int field, TRowList* rows = nullptr);
void TagRows(TCustomDataList& list, int mode, const TRowList* rows = nullptr);
void TagDuplicates(TCustomDataList& list, int i);
void TagUnique(TCustomDataList& list, int i);
void TagEmpty(TCustomDataList& list, int i);
// The per-row part of codes 13 to 17, 26 and 34. Changes go through
// SetField, so a key on the column stays in step.
void ApplyAction(TRow& row, int code, int i);

// The short date format that code 34 writes (Qt date format syntax).
std::string& ShortDateFormat();
