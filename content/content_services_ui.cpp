/*
 * Connects the content model to the running program. Writing and copying go through the shell when
 * its services are there and fall back to the base class otherwise, so the model also works
 * without a shell. Questions and notices are message boxes over FParent.
 */
#include "content/content_services_ui.h"

#include "foundation/shell_services.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"

#include <QInputDialog>
#include <QMessageBox>

using cp1252::FromQString;
using cp1252::ToQString;

namespace {
// Message texts mark a line break with "|".
QString Lines(std::string_view text) { return ToQString(text).replace(QLatin1Char('|'), QLatin1Char('\n')); }
}  // namespace

bool TShellContentServices::SaveBytes(const std::string& data, const std::string& path) {
    if (!HasShellServices()) return TContentServices::SaveBytes(data, path);
    return Shell().SaveStreamToFile(QByteArray(data.data(), static_cast<qsizetype>(data.size())),
                                    cp1252::PathToQString(path));
}

bool TShellContentServices::CopyFile(const std::string& source, const std::string& target) {
    if (!HasShellServices()) return TContentServices::CopyFile(source, target);
    return Shell().CopyFileWithRetry(cp1252::PathToQString(source), cp1252::PathToQString(target));
}

bool TShellContentServices::AskYesNo(std::string_view text, std::string_view caption) {
    return QMessageBox::question(FParent, Lines(caption), Lines(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool TShellContentServices::AskFileName(std::string_view text, std::string& value) {
    bool ok = false;
    const QString answer = QInputDialog::getText(FParent, TranslateQ("qsDialogCaptionAttention", false), Lines(text),
                                                 QLineEdit::Normal, ToQString(value), &ok);
    if (!ok) return false;
    // `value` is replaced before the check, so after a refused name it holds what was typed; after
    // Cancel it is unchanged.
    value = FromQString(answer);
    // File-name mode: none of the characters a file name cannot hold.
    return value.find_first_of("\"*/:<>?\\|") == std::string::npos;
}

void TShellContentServices::TellOutsideFiles(const std::vector<std::string>& files) {
    QString list;
    for (const std::string& f : files) list += ToQString(f) + QLatin1Char('\n');
    // The breaks are made before the list is inserted, so a "|" inside a file name survives.
    QMessageBox::information(FParent, TranslateQ("qsDialogCaptionAttention", false),
                             Lines(Translate("qsOutsideFilesIncluded", false)).arg(list));
}

void TShellContentServices::CampaignModified() {
    if (HasShellServices()) Shell().Campaign().SetCampaignModified(true);
}
