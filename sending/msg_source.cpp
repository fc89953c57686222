#include "sending/msg_source.h"

#include "foundation/url.h"
#include "foundation/util.h"

#include <cctype>

namespace {

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool IsCidUrl(std::string_view ref) { return StartsNoCase(ref, "cid:"); }

bool IsLocalFilePath(std::string_view ref) {
    if (StartsNoCase(ref, "file://") || ref.substr(0, 2) == "\\\\") return true;
    if (ref.size() >= 3 && ref[1] == ':' && (ref[2] == '\\' || ref[2] == '/')) return true;
    return ref.size() >= 2 && ref[0] == '/' && ref[1] != '/';
}

std::string LocalRefToPath(std::string_view ref) {
    if (!StartsNoCase(ref, "file://")) return std::string(ref);
    std::string_view rest = ref.substr(7);
    // "file:///C:/x" names "C:/x"; "file:///home/x" keeps its leading "/".
    if (rest.size() >= 3 && rest[0] == '/' && std::isalpha(static_cast<unsigned char>(rest[1])) && rest[2] == ':')
        rest.remove_prefix(1);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::string RefFileName(std::string_view ref) {
    std::string_view path = ref;
    if (IsInternetUrl(ref)) path = path.substr(0, path.find_first_of("?#"));
    const std::size_t sep = path.find_last_of("/\\");
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string TMsgSource::ObjectFileName(std::string_view ref) const {
    if (IsCidUrl(ref)) return std::string(ref.substr(4));
    return RefFileName(ref);
}

std::string TMsgSource::SafeFileName(std::string_view ref) const {
    std::string name = RefFileName(ref);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    return name;
}

bool TMsgSourceData::GetObjectStream(std::string_view ref, std::string& data) const {
    const auto it = ObjectStreams.find(std::string(ref));
    if (it == ObjectStreams.end()) return false;
    data = it->second;
    return true;
}

std::string TMsgSourceData::GetGlobalVar(std::string_view name) {
    return GlobalVars[LowerAscii(name)];  // registers an unknown name
}

std::string TMsgSourceData::ResolveObjectRef(std::string_view ref) const {
    std::string value = TrimText(ref);
    if (value.empty() || value[0] == '#' || BasePath.empty() || IsInternetUrl(value) || IsLocalFilePath(value) ||
        IsCidUrl(value))
        return value;
    if (IsInternetUrl(BasePath)) return ResolveUrl(value, BasePath);
    return IncludeBackslash(BasePath) + value;
}

int TMsgSourceData::FindTrackedLink(std::string_view address, bool& unsubscribe) const {
    for (const TTrackedLink& link : TrackedLinks)
        if (link.Address == address) {
            unsubscribe = link.Unsubscribe;
            return link.Id;
        }
    return -1;
}

void TMsgSourceData::ShowSizeStatus(int size, const std::string& text, std::uint32_t colour) {
    SizeShown = size;
    SizeText = text;
    SizeColour = colour;
}
