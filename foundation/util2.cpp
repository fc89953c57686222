/*
 * Checks, cuts up and rewrites texts, mostly by calling the general routines with other settings,
 * and makes temporary files. Both replacement routines go through ReplaceRestarting, which chooses
 * between searching again after each change and a single pass; the one ignoring case is also what
 * the file name routines hand to FileNameWithoutExtUsing. TempFileName falls back on
 * PrivateTempFolder, whose folder lives in a static, the one state kept here between calls.
 */
#include "foundation/util2.h"

#include "foundation/text_kernel.h"

#include "platform/cp1252.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>

// The e-mail syntax check shared with the main module (util.cpp).
bool CheckEmailSyntax(std::string_view text, bool allowTab);

namespace {

std::size_t Find(std::string_view text, std::string_view find, std::size_t from, bool ignoreCase)
{
    if (!ignoreCase)
        return text.find(find, from);
    // Adding to `i` instead of subtracting the lengths keeps the test right when `find` is longer
    // than `text`: the unsigned difference would wrap round.
    for (std::size_t i = from; i + find.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < find.size() && CharLowerAscii(text[i + k]) == CharLowerAscii(find[k]))
            ++k;
        if (k == find.size())
            return i;
    }
    return std::string_view::npos;
}

std::string ReplaceRestarting(std::string_view text, std::string_view find, std::string_view replacement, bool ignoreCase)
{
    if (find.empty())
        return std::string(text);
    // This test follows the case rule of the search: ignoring case, "A" replaced by "a" counts as
    // holding the searched text and takes the single pass.
    if (Find(replacement, find, 0, ignoreCase) != std::string_view::npos)
        return ignoreCase ? ReplaceAllIgnoreCase(text, find, replacement) : StringReplaceAll(text, find, replacement);
    std::string s(text);
    // Searching again from the beginning finds nothing before the last
    // replacement less the searched text's length: that part is unchanged and
    // held no match. Starting there gives the same result without rescanning.
    std::size_t from = 0;
    for (std::size_t at = Find(s, find, 0, ignoreCase); at != std::string::npos; at = Find(s, find, from, ignoreCase)) {
        s.replace(at, find.size(), replacement);
        // A new match has to reach the changed place, so it starts at most find.size() - 1
        // characters before it. Removing "ab" from "aabb" matches at 1 and leaves "ab"; `from`
        // becomes 0, where the next match has just formed.
        from = at >= find.size() - 1 ? at - (find.size() - 1) : 0;
    }
    return s;
}

}  // namespace

bool UtilIsValidEmail(std::string_view text) { return CheckEmailSyntax(text, true); }

std::string ExtractDomain(std::string_view text)
{
    // Only the first "@" cuts: "a@b@c" gives "b@c".
    std::size_t at = text.find('@');
    return at == std::string_view::npos ? std::string() : std::string(text.substr(at + 1));
}

std::string ReplaceAllText(std::string_view text, std::string_view find, std::string_view replacement)
{
    return ReplaceRestarting(text, find, replacement, false);
}

std::string ReplaceIgnoreCase(std::string_view text, std::string_view find, std::string_view replacement)
{
    return ReplaceRestarting(text, find, replacement, true);
}

std::string UtilFileNameWithoutExt(std::string_view path)
{
    return FileNameWithoutExtUsing(path, ReplaceIgnoreCase);
}

QString UtilFileNameWithoutExt(const QString& path)
{
    return cp1252::ToQString(UtilFileNameWithoutExt(cp1252::FromQString(path)));
}

void SplitQuotedText(std::string_view separators, std::string_view skip, std::string_view text,
                     std::vector<std::string>& list)
{
    if (text.empty())
        return;
    std::string piece;
    bool started = false;  // past the skipped characters of this piece
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Separators are tested first, so a character that is also in `skip` still ends the piece.
        if (separators.find(c) != std::string_view::npos) {
            list.push_back(piece);
            piece.clear();
            started = false;
        } else if (!started && skip.find(c) != std::string_view::npos) {
            continue;
        } else if (c == '"') {
            // An opening quote ends the skipping, so with a blank in `skip`, "a" b (quotes
            // included) gives a b with its blank kept.
            started = true;
            // The inner loop shares `i` with the outer one, which steps over the closing quote
            // after the break. Without a closing quote, the rest of the text, separators included,
            // joins the piece.
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        piece += '"';
                        ++i;
                        continue;
                    }
                    break;
                }
                piece += text[i];
            }
        } else {
            started = true;
            piece += c;
        }
    }
    // The last piece has no separator to push it, so "a," gives "a" and an empty piece.
    list.push_back(piece);
}

void SplitDelimited(std::string_view text, std::vector<std::string>& list, std::string_view separators)
{
    SplitQuotedFields(text, list, separators, false);
}

QString PrivateTempFolder()
{
    // One folder for the whole run, readable by this user only, so no other
    // user can guess, pre-create or read our temporary files.
    static std::unique_ptr<QTemporaryDir> dir;
    // A failed attempt is not final: the next call replaces the invalid object and tries again.
    if (!dir || !dir->isValid())
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestrap-XXXXXX"));
    if (!dir->isValid())
        return QString();
    return special_folders::WithSlash(dir->path());
}

QString TempFileName(const QString& folder)
{
    QString dir = folder.isEmpty() ? PrivateTempFolder()
                                   : special_folders::WithSlash(special_folders::ToNative(ForceFolder(folder)));
    if (dir.isEmpty())
        return QString();
    QString prefix = QStringLiteral("Brenlow").left(3);
    QTemporaryFile file(dir + prefix + QStringLiteral("XXXXXX.tmp"));
    // Otherwise the destructor of `file` would delete the file on return, and its name would be
    // free again.
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    return file.fileName();
}

std::string WithDecimalComma(std::string number)
{
    for (char& c : number)
        if (c == '.')
            c = ',';
    return number;
}

std::string WithUserDecimalSeparator(std::string number)
{
    const QString point = QLocale().decimalPoint();
    // Only a single ASCII character can stand in for the "." byte; with any other separator the
    // number keeps its point.
    const char separator = point.size() == 1 && point[0].unicode() < 0x80 ? char(point[0].unicode()) : '.';
    for (char& c : number)
        if (c == '.')
            c = separator;
    return number;
}
