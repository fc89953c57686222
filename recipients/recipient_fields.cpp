#include "recipients/recipient_fields.h"

#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "foundation/text_kernel.h"
#include "foundation/util.h"

std::string SplitRecipientLine(const TCustomDataList& list, std::string_view line, std::vector<std::string>& fields)
{
    fields.clear();
    ParseDelimited(line, fields, std::string(1, list.GetSplitChar()));
    if (int(fields.size()) < list.GetFieldCount()) fields.resize(size_t(list.GetFieldCount()));
    const int e = list.FindContentField(ckEmail);
    if (e < 0) return std::string(line);
    return size_t(e) < fields.size() ? fields[size_t(e)] : std::string();
}

std::string SplitRecipientLine(const TCustomDataList& list, TRow& row, std::vector<std::string>& fields)
{
    // The strings of the last recipient are refilled, not made again.
    const int count = list.GetFieldCount();
    fields.resize(size_t(count));
    for (int f = 0; f < count; ++f) fields[size_t(f)].assign(row.GetFieldView(f));
    const int e = list.FindContentField(ckEmail);
    if (e < 0) return std::string(row.GetTextView());
    return fields[size_t(e)];
}

int FieldIndexOfCaption(const std::vector<std::string>& captions, std::string_view name)
{
    if (name.empty()) return -1;
    for (size_t i = 0; i < captions.size(); ++i)
        if (SameTextNoCase(captions[i], name)) return int(i);
    return -1;
}

namespace {
std::string ValueAt(const std::vector<std::string>& fields, int index)
{
    return index >= 0 && size_t(index) < fields.size() ? fields[size_t(index)] : std::string();
}
}  // namespace

std::string GetFieldValue(const std::vector<std::string>& captions, const std::vector<std::string>& fields,
                          std::string_view name)
{
    return ValueAt(fields, FieldIndexOfCaption(captions, name));
}

std::string GetFieldValue(const TCustomDataList& list, const std::vector<std::string>& fields, std::string_view name)
{
    return ValueAt(fields, list.Fields().IndexOfCaption(name));
}

void SetRowEmail(const TCustomDataList& list, std::vector<std::string>& fields, const std::string& address)
{
    const int e = list.FindContentField(ckEmail);
    if (e >= 0 && size_t(e) < fields.size()) fields[size_t(e)] = address;
}
