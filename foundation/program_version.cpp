#include "foundation/program_version.h"

namespace {
// The version of the program file: the build's project version, "a.b.c[.d]".
void VersionParts(unsigned parts[4])
{
    const std::string text = KESTRAP_PROJECT_VERSION;
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        parts[i] = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            parts[i] = parts[i] * 10 + unsigned(text[at++] - '0');
        if (at < text.size() && text[at] == '.')
            ++at;
    }
}
}  // namespace

bool GetExeVersion(unsigned& high, unsigned& low)
{
    unsigned p[4];
    VersionParts(p);
    high = (p[0] & 0xFFFF) << 16 | (p[1] & 0xFFFF);
    low = (p[2] & 0xFFFF) << 16 | (p[3] & 0xFFFF);
    return true;
}

std::string GetProgramVersionText()
{
    unsigned high = 0, low = 0;
    GetExeVersion(high, low);
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16);
}

std::string GetProgramBuildText()
{
    unsigned high = 0, low = 0;
    GetExeVersion(high, low);
    return "(Build " + std::to_string(low & 0xFFFF) + ")";
}

std::string GetVersionTag()
{
    return "P" + GetProgramVersionText();
}
