/*
 * Writes a message out as a template page with a folder of its objects, either in the user's
 * gallery or at a page file the user picks. ToGallery and ToFile settle the name and paths, then
 * share WriteTemplate, which copies the objects first and writes the rewritten page last. The
 * objects folder and the prefix handed to WriteTemplate must name the same place, or the page's
 * references miss their files. Questions and messages go through FUi, and FPage is set only once
 * the export has succeeded.
 */
#include "content/templates/template_export.h"
#include "platform/safe_file.h"

#include "content/content_model.h"
#include "content/content_refs.h"
#include "content/templates/template_folders.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool IsWeb(const std::string& ref)
{
    const QString low = QString::fromStdString(ref).trimmed().toLower();
    return low.startsWith(QLatin1String("http://")) || low.startsWith(QLatin1String("https://"));
}

// A cache copy is named after the whole address, not just its last part as in the template. The
// campaign folder must end with "/", because the name is appended directly; an empty one means
// there is no cache to look in.
QString CacheFileOf(const std::string& ref, const QString& campaignFolder)
{
    if (campaignFolder.isEmpty())
        return QString();
    return campaignFolder + QStringLiteral("Html/Cache/") + cp1252::PathToQString(SafeFileName(ref));
}

// The file whose bytes the object's copy takes. A local object is named as
// the program keeps paths: a folder in another alphabet by its "&#N;" form.
QString SourceOf(const std::string& ref, const QString& campaignFolder)
{
    const QString file = IsWeb(ref) ? CacheFileOf(ref, campaignFolder) : cp1252::PathToQString(RefToPath(ref));
    // A folder or a missing file gives an empty result, which the callers take as "nothing to
    // copy".
    return !file.isEmpty() && QFileInfo(file).isFile() ? file : QString();
}

// Adds nothing to TContentServices; it lets RewriteForTemplate construct a TContentModel.
struct TNoServices : TContentServices {};

}  // namespace

std::string TemplateObjectName(const std::string& ref, const QString& campaignFolder)
{
    if (SourceOf(ref, campaignFolder).isEmpty())
        return std::string();
    return SafeFileName(LastPathPart(ref));
}

// The text comes from `body`; of `message` only the campaign folder is used. The model lives for
// this one call, so nothing carries over between exports.
std::string RewriteForTemplate(const std::string& body, const TTemplateMessage& message, const std::string& prefix)
{
    TNoServices services;
    TNetFetcher fetcher;
    TContentModel model(services, fetcher);
    model.SetCampaignFolder(cp1252::PathFromQString(message.CampaignFolder));
    model.TargetFolder = prefix;
    return model.Rewrite(body, TContentModel::rmTemplate);
}

bool TTemplateExport::WriteTemplate(const QString& page, const QString& objectsFolder, const std::string& prefix)
{
    // An existing objects folder is emptied only after a Yes, so files of an earlier export don't
    // mix with the new ones. Any other answer leaves it and the page untouched.
    if (QFileInfo::exists(objectsFolder)) {
        if (FUi.Ask("qsDatasExistsInFolder", std::string(), mbYes | mbNo) != mrYes)
            return false;
        QDir(objectsFolder).removeRecursively();
    }
    // After one failed copy the rest of the pass copies nothing more, and a Yes starts the whole
    // list again.
    for (;;) {
        bool ok = true;
        for (const std::string& ref : FMessage.Objects) {
            const QString source = SourceOf(ref, FMessage.CampaignFolder);
            if (source.isEmpty())
                continue;  // an Internet object never cached, a local file gone
            // Named as the page names it: a character of another alphabet
            // the page writes "&#N;" is that character on disk.
            const QString target = objectsFolder + cp1252::PathToQString(SafeFileName(LastPathPart(ref)));
            // Made only when there is a file to copy, so a message without objects gets no empty
            // folder.
            QDir().mkpath(objectsFolder);
            QFile::remove(target);
            ok = ok && QFile::copy(source, target);
        }
        if (ok)
            break;
        if (FUi.Ask("qsWriteToDiskError", std::string(), mbYes | mbNo) != mrYes)
            return false;
    }
    const std::string text = RewriteForTemplate(FMessage.Body, FMessage, prefix);
    for (;;) {
        QDir().mkpath(QFileInfo(page).absolutePath());
        QSaveFile file(page);
        // QSaveFile keeps the bytes in a temporary file until the commit, so a failed or short
        // write leaves an earlier page as it was. Each retry opens a new one with the same text.
        if (file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
            safe_file::Commit(file))
            return true;
        if (FUi.Ask("qsWriteToDiskError", std::string(), mbYes | mbNo) != mrYes)
            return false;
    }
}

bool TTemplateExport::ToGallery(const QString& userFolderIn)
{
    const QString userFolder = special_folders::WithSlash(userFolderIn);
    QDir().mkpath(userFolder);
    templates::EnsureThemeIcon(userFolder);
    std::string nameBytes;
    QString name;
    bool replace = false;
    for (;;) {
        if (!FUi.AskName(nameBytes))
            return false;
        name = cp1252::PathToQString(nameBytes);
        if (!templates::IsValidTemplateName(name)) {
            FUi.Ask("qsTemplateNameInvalid", nameBytes, mbOk);
            continue;
        }
        if (!QFileInfo::exists(userFolder + name))
            break;
        // Yes asks for another name, No replaces the existing template, and Cancel ends the
        // export.
        const int answer = FUi.Ask("qsTemplateSameNameExists", nameBytes, mbYes | mbNo | mbCancel);
        if (answer == mrNo) {
            replace = true;
            break;
        }
        if (answer != mrYes)
            return false;
    }
    const QString target = userFolder + name;
    // A replaced template is written aside first: a failure leaves the old one.
    const QString work = replace ? userFolder + QLatin1Char('.') + name + QStringLiteral(".new") : target;
    // Clears what an interrupted replacement may have left, which would otherwise make
    // WriteTemplate ask about an existing folder. For "News" the work folder is ".News.new"; a
    // template can't have that name, since IsValidTemplateName refuses a leading dot.
    QDir(work).removeRecursively();
    if (!WriteTemplate(work + QLatin1Char('/') + name + QStringLiteral(".html"), work + QStringLiteral("/Files/"), "Files/")) {
        QDir(work).removeRecursively();
        return false;
    }
    if (replace) {
        const QString old = userFolder + QLatin1Char('.') + name + QStringLiteral(".old");
        QDir(old).removeRecursively();
        // A folder can't be renamed onto an existing one, so the old template steps aside first.
        // If the target is missing after a failure, the first rename worked and the second did
        // not, and the old folder is moved back.
        if (!QDir().rename(target, old) || !QDir().rename(work, target)) {
            if (!QFileInfo::exists(target))
                QDir().rename(old, target);
            QDir(work).removeRecursively();
            FUi.Ask("qsWriteToDiskError", std::string(), mbOk);
            return false;
        }
        QDir(old).removeRecursively();
        // The gallery makes a new thumbnail.
        QFile thumb(userFolder + QLatin1String(templates::kThumbnails) + QLatin1Char('/') + name + QStringLiteral(".png"));
        // Windows won't delete a read-only file, so write permission is added before the removal.
        thumb.setPermissions(thumb.permissions() | QFileDevice::WriteOwner);
        thumb.remove();
    }
    FPage = target + QLatin1Char('/') + name + QStringLiteral(".html");
    FUi.Tell(FormatTexts("qsTemplateExportGallery", {Translate("qsMyTemplates"), nameBytes}));
    return true;
}

bool TTemplateExport::ToFile()
{
    QString page;
    for (;;) {
        page = FUi.AskPageFile();
        if (page.isEmpty())
            return false;
        // Refusing to overwrite brings the file question back; only an empty answer to that one
        // ends the export.
        if (!QFileInfo::exists(page) || FUi.Ask("qsFileAlreadyExists", std::string(), mbYes | mbNo) == mrYes)
            break;
    }
    const QFileInfo info(page);
    // A page named in another alphabet: its folder's name keeps the
    // characters, which the page's references write "&#N;".
    const std::string folderName = Translate("qsFilesOf") + " " + cp1252::PathFromQString(info.completeBaseName());
    // For "C:/Out/Mail.html" with "Files of" as the translation, the objects go to "C:/Out/Files
    // of Mail/" and the references start with "Files of Mail/".
    const QString objects = special_folders::WithSlash(info.absolutePath()) + cp1252::PathToQString(folderName) + QLatin1Char('/');
    if (!WriteTemplate(page, objects, folderName + "/"))
        return false;
    FPage = page;
    FUi.Tell(FormatTexts("qsTemplateExportFile", {cp1252::FromQString(page)}));
    return true;
}
