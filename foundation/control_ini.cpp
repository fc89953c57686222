#include "foundation/control_ini.h"

#include "foundation/util.h"
#include "foundation/value_lists.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>

#include <memory>
#include <typeinfo>

namespace {

struct HintKey {
    std::string section, key;
};

bool HintOf(const QWidget* w, HintKey& out)
{
    std::string hint = cp1252::FromQString(w->property("Hint").toString());
    std::size_t dollar = hint.find('$');
    if (dollar == std::string::npos)
        return false;
    out.section = hint.substr(0, dollar);
    out.key = hint.substr(dollar + 1);
    return true;
}

// The exact class, as the settings were meant for: a subclass may hold its
// value elsewhere (and one without its own meta-object looks the same to Qt).
template <class T>
bool Is(const QWidget* w)
{
    return typeid(*w) == typeid(T);
}

std::vector<std::string> LinesOf(const QString& text)
{
    std::vector<std::string> lines;
    if (text.isEmpty())
        return lines;
    QStringList parts = text.split(u'\n');
    if (parts.size() > 1 && parts.back().isEmpty())
        parts.removeLast();  // a final line end opens no further line
    for (const QString& p : parts)
        lines.push_back(cp1252::FromQString(p));
    return lines;
}

QString JoinLines(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& l : lines)
        out << cp1252::ToQString(l);
    return out.join(u'\n');
}

QString& RememberedFolder()
{
    static QString folder;
    return folder;
}

std::unique_ptr<TControlIni>& IniInUse()
{
    static std::unique_ptr<TControlIni> ini;
    return ini;
}

}  // namespace

TControlIni::TControlIni(QString fileName) : ProfileIni(std::move(fileName))
{
    SetAutoSave(false);
}

void TControlIni::RestoreControls(QWidget* form)
{
    if (!form)
        return;
    const QList<QWidget*> controls = form->findChildren<QWidget*>();
    for (QWidget* w : controls) {
        HintKey h;
        if (!HintOf(w, h) || !ValueExists(h.section, h.key))
            continue;
        if (Is<QCheckBox>(w))
            static_cast<QCheckBox*>(w)->setChecked(ReadBool(h.section, h.key, false));
        else if (Is<QRadioButton>(w))
            static_cast<QRadioButton*>(w)->setChecked(ReadBool(h.section, h.key, false));
        else if (Is<QSpinBox>(w))
            static_cast<QSpinBox*>(w)->setValue(ReadInteger(h.section, h.key, 0));
        else if (Is<QLineEdit>(w))
            static_cast<QLineEdit*>(w)->setText(cp1252::ToQString(ReadString(h.section, h.key, "")));
        else if (Is<QListWidget>(w)) {
            auto* list = static_cast<QListWidget*>(w);
            list->clear();
            for (const std::string& item : FromCommaText(ReadString(h.section, h.key, "")))
                list->addItem(cp1252::ToQString(item));
        } else if (Is<QPlainTextEdit>(w))
            static_cast<QPlainTextEdit*>(w)->setPlainText(JoinLines(FromCommaText(ReadString(h.section, h.key, ""))));
        else if (Is<QTextEdit>(w))
            static_cast<QTextEdit*>(w)->setPlainText(JoinLines(FromCommaText(ReadString(h.section, h.key, ""))));
    }
}

void TControlIni::SaveControls(QWidget* form)
{
    if (!form)
        return;
    const QList<QWidget*> controls = form->findChildren<QWidget*>();
    for (QWidget* w : controls) {
        HintKey h;
        if (!HintOf(w, h))
            continue;
        if (Is<QCheckBox>(w))
            WriteBool(h.section, h.key, static_cast<QCheckBox*>(w)->isChecked());
        else if (Is<QRadioButton>(w))
            WriteBool(h.section, h.key, static_cast<QRadioButton*>(w)->isChecked());
        else if (Is<QSpinBox>(w))
            WriteInteger(h.section, h.key, static_cast<QSpinBox*>(w)->value());
        else if (Is<QListWidget>(w)) {
            auto* list = static_cast<QListWidget*>(w);
            std::vector<std::string> items;
            for (int i = 0; i < list->count(); ++i)
                items.push_back(cp1252::FromQString(list->item(i)->text()));
            WriteString(h.section, h.key, ToCommaText(items));
        } else if (Is<QPlainTextEdit>(w))
            WriteString(h.section, h.key, ToCommaText(LinesOf(static_cast<QPlainTextEdit*>(w)->toPlainText())));
        else if (Is<QTextEdit>(w))
            WriteString(h.section, h.key, ToCommaText(LinesOf(static_cast<QTextEdit*>(w)->toPlainText())));
        else if (Is<QLineEdit>(w)) {
            auto* edit = static_cast<QLineEdit*>(w);
            std::string text = cp1252::FromQString(edit->text());
            if (LowerAscii(cp1252::FromQString(w->objectName())).find("path") == std::string::npos) {
                WriteString(h.section, h.key, text);
                continue;
            }
            // A folder: written with its final separator, and made to exist.
            WriteString(h.section, h.key, IncludeBackslash(text));
            std::string back = IncludeBackslash(ReadString(h.section, h.key, ""));
            ForceFolder(cp1252::ToQString(back));
            edit->setText(cp1252::ToQString(back));
        }
    }
}

void RestoreFormControls(QWidget* form, const QString& fileName)
{
    RememberedFolder() = QDir::currentPath();
    if (fileName.isEmpty())
        return;
    QString full = ExpandFileNameFrom(fileName, special_folders::ProgramFolder());
    IniInUse() = std::make_unique<TControlIni>(full);
    IniInUse()->RestoreControls(form);
}

void SaveFormControls(QWidget* form)
{
    if (!RememberedFolder().isEmpty())
        QDir::setCurrent(RememberedFolder());
    std::unique_ptr<TControlIni> ini = std::move(IniInUse());
    if (!ini)
        return;
    ini->SaveControls(form);
    ini->UpdateFile();
}
