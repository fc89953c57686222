#pragma once
// A recipient's fields as the send loop and the message builder use them:
// one value per column of the recipient list, in column order, padded with
// empty values to the column count, and looked up by the columns' captions
// without regard to case. The one road from a recipient row or line to the
// values a message is personalised with.
#include <string>
#include <string_view>
#include <vector>

class TCustomDataList;
class TRow;

// Splits a recipient line at the list's separator (double quotes honoured)
// into `fields`, padded to the column count. Returns the e-mail column's
// value, or the whole line when the list has no e-mail column.
std::string SplitRecipientLine(const TCustomDataList& list, std::string_view line, std::vector<std::string>& fields);
// The same for a row of the list: its fields as the list split them (the
// values the grid shows).
std::string SplitRecipientLine(const TCustomDataList& list, TRow& row, std::vector<std::string>& fields);

// The index of the column captioned `name` (case ignored, accents kept), -1
// when none; `captions` are the list's column captions in column order.
int FieldIndexOfCaption(const std::vector<std::string>& captions, std::string_view name);
// The value of the column captioned `name`; empty when no column has that
// caption or the fields stop short of it.
std::string GetFieldValue(const std::vector<std::string>& captions, const std::vector<std::string>& fields,
                          std::string_view name);
std::string GetFieldValue(const TCustomDataList& list, const std::vector<std::string>& fields, std::string_view name);

// Puts `address` in the e-mail column's place, when the list has one and the
// fields reach it.
void SetRowEmail(const TCustomDataList& list, std::vector<std::string>& fields, const std::string& address);
