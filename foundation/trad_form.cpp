/*
 * Puts dictionary texts onto Qt objects in two ways. TranslateWidgetTree walks the loaded rows,
 * keeps those whose key starts with the form's object name, finds the component and passes the
 * remaining name to SetDictionaryProperty, which picks a setter from one table or falls back to
 * the meta-object. Texts set from code instead leave their key in a dynamic property of the
 * object, from which RetranslateKeyedTexts can set them again. TTradForm ties the first way to a
 * window's life: its constructor registers a retranslator and a polish filter, and its destructor
 * withdraws both while the widget still exists.
 */
#include "foundation/trad_form.h"

#include "foundation/text_kernel.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolBox>

namespace {

template <class T>
T* As(QObject* o)
{
    return qobject_cast<T*>(o);
}

// QTabWidget puts its pages inside an inner stacked widget, so the tab widget is the page's
// grandparent. The indexOf test turns away other widgets that happen to sit at the same depth.
QTabWidget* TabOwner(QObject* o)
{
    auto* page = As<QWidget>(o);
    if (!page || !page->parentWidget())
        return nullptr;
    auto* tabs = As<QTabWidget>(page->parentWidget()->parentWidget());
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

// A tool box wraps its pages in scroll areas, so the depth is not fixed and the walk goes up to
// the nearest box. A label inside a page also reaches that box, but indexOf gives -1 for it and
// the answer is null.
QToolBox* ToolBoxOwner(QObject* o)
{
    auto* page = As<QWidget>(o);
    for (QWidget* p = page ? page->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* box = As<QToolBox>(p))
            return box->indexOf(page) >= 0 ? box : nullptr;
    return nullptr;
}

// "a\nb\n" gives two items, "a\n\n" gives "a" and an empty item, and an empty value gives no
// items.
QStringList Lines(const QString& value)
{
    QStringList lines = value.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();  // a final line break adds no item
    // Splitting an empty string yields one empty item, so emptiness is judged on the value and not
    // on the list.
    return value.isEmpty() ? QStringList() : lines;
}

// Replaces the items but keeps the user's choice by position, since the translated items stand in
// the same order and their texts can no longer be compared.
void SetItems(QObject* o, const QString& value)
{
    const QStringList items = Lines(value);
    if (auto* combo = As<QComboBox>(o)) {
        const int current = combo->currentIndex();
        combo->clear();
        combo->addItems(items);
        // Filling an empty combo box can select its first item, so the old index is put back. No
        // choice (-1) stays -1; index 5 in a list that now has 3 items falls back to 0, or to -1
        // when the list is empty.
        combo->setCurrentIndex(current < combo->count() ? current : (combo->count() ? 0 : -1));
    } else if (auto* list = As<QListWidget>(o)) {
        const int current = list->currentRow();
        list->clear();
        list->addItems(items);
        if (current >= 0 && current < list->count())
            list->setCurrentRow(current);
    } else if (auto* group = As<QGroupBox>(o)) {
        // A group of radio buttons: one caption per button, in order.
        const auto radios = group->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
        // Stops at the shorter side: surplus captions are dropped, and surplus buttons keep their
        // present text.
        for (int i = 0; i < radios.size() && i < items.size(); ++i)
            radios[i]->setText(items[i]);
    }
}

// Renames existing tabs in order without adding or removing one, because tabs go with pages that
// the dictionary knows nothing about.
void SetTabs(QObject* o, const QString& value)
{
    const QStringList items = Lines(value);
    if (auto* tabs = As<QTabWidget>(o)) {
        for (int i = 0; i < tabs->count() && i < items.size(); ++i)
            tabs->setTabText(i, items[i]);
    } else if (auto* bar = As<QTabBar>(o)) {
        for (int i = 0; i < bar->count() && i < items.size(); ++i)
            bar->setTabText(i, items[i]);
    }
}

// The one table from the dictionary's property names to Qt. The first row
// whose name and class match is used; a name no row knows is looked up among
// the object's own QString properties (windowTitle, placeholderText...).
struct TPropertyRow {
    // Set casts without testing for null, so it may be called on an object only after Applies has
    // accepted that object.
    const char* Name;
    bool (*Applies)(QObject*);
    void (*Set)(QObject*, const QString&);
};

// Order matters among rows of one name. A QMenu is itself a top-level widget, so its row must
// precede the window row or the caption would land in the window title. Likewise a group box used
// as a tab page passes its "Caption" to the tab, while "Title" still reaches the box.
const TPropertyRow kPropertyTable[] = {
    {"Caption", [](QObject* o) { return As<QMenu>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QMenu>(o)->setTitle(v); }},
    {"Caption", [](QObject* o) { auto* w = As<QWidget>(o); return w && w->isWindow(); },
     [](QObject* o, const QString& v) { As<QWidget>(o)->setWindowTitle(v); }},
    {"Caption", [](QObject* o) { return TabOwner(o) != nullptr; },
     [](QObject* o, const QString& v) { auto* t = TabOwner(o); t->setTabText(t->indexOf(As<QWidget>(o)), v); }},
    {"Caption", [](QObject* o) { return ToolBoxOwner(o) != nullptr; },
     [](QObject* o, const QString& v) { auto* t = ToolBoxOwner(o); t->setItemText(t->indexOf(As<QWidget>(o)), v); }},
    {"Caption", [](QObject* o) { return As<QAbstractButton>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QAbstractButton>(o)->setText(v); }},
    {"Caption", [](QObject* o) { return As<QLabel>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QLabel>(o)->setText(v); }},
    {"Caption", [](QObject* o) { return As<QGroupBox>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QGroupBox>(o)->setTitle(v); }},
    {"Caption", [](QObject* o) { return As<QAction>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QAction>(o)->setText(v); }},
    {"Caption", [](QObject* o) { return As<QDockWidget>(o) != nullptr || As<QToolBar>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QWidget>(o)->setWindowTitle(v); }},
    {"Title", [](QObject* o) { return As<QGroupBox>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QGroupBox>(o)->setTitle(v); }},
    {"Title", [](QObject* o) { return As<QMenu>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QMenu>(o)->setTitle(v); }},
    {"Title", [](QObject* o) { return As<QWidget>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QWidget>(o)->setWindowTitle(v); }},
    {"Hint", [](QObject* o) { return As<QWidget>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QWidget>(o)->setToolTip(v); }},
    {"Hint", [](QObject* o) { return As<QAction>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QAction>(o)->setToolTip(v); }},
    {"Text", [](QObject* o) { return As<QLineEdit>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QLineEdit>(o)->setText(v); }},
    {"Text", [](QObject* o) { return As<QLabel>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QLabel>(o)->setText(v); }},
    {"Text", [](QObject* o) { return As<QAbstractButton>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QAbstractButton>(o)->setText(v); }},
    {"Text", [](QObject* o) { return As<QPlainTextEdit>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QPlainTextEdit>(o)->setPlainText(v); }},
    {"Text", [](QObject* o) { return As<QTextEdit>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QTextEdit>(o)->setPlainText(v); }},
    {"Text", [](QObject* o) { auto* c = As<QComboBox>(o); return c && c->isEditable(); },
     [](QObject* o, const QString& v) { As<QComboBox>(o)->setEditText(v); }},
    {"Text", [](QObject* o) { return As<QAction>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QAction>(o)->setText(v); }},
    {"Lines.text", [](QObject* o) { return As<QPlainTextEdit>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QPlainTextEdit>(o)->setPlainText(v); }},
    {"Lines.text", [](QObject* o) { return As<QTextEdit>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QTextEdit>(o)->setPlainText(v); }},
    {"Lines.text", [](QObject* o) { return As<QLabel>(o) != nullptr; },
     [](QObject* o, const QString& v) { As<QLabel>(o)->setText(v); }},
    {"Items.text",
     [](QObject* o) { return As<QComboBox>(o) != nullptr || As<QListWidget>(o) != nullptr || As<QGroupBox>(o) != nullptr; },
     SetItems},
    {"Tabs.text", [](QObject* o) { return As<QTabWidget>(o) != nullptr || As<QTabBar>(o) != nullptr; }, SetTabs},
};

// Qt's own property lookup is case-sensitive, so the names are compared one by one. The first
// match decides: when it is not a writable QString the answer is false, and no number or flag is
// converted from text.
bool SetByMetaProperty(QObject* target, const QString& property, const QString& value)
{
    const QMetaObject* meta = target->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (QString::fromLatin1(p.name()).compare(property, Qt::CaseInsensitive) == 0)
            return p.metaType().id() == QMetaType::QString && p.isWritable() && p.write(target, value);
    }
    return false;
}

// Translates a form at its first polish when nothing has done so before. The TTradForm owns this
// filter, so the plain back pointer stays valid as long as the filter does.
class TPolishWatch : public QObject {
public:
    explicit TPolishWatch(TTradForm* form) : FTradForm(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // TranslateForm removes this filter from the form, so this happens at most once.
        if (event->type() == QEvent::Polish && watched == FTradForm->Form())
            FTradForm->TranslateForm();
        // The event is passed on, as the widget still has to polish itself.
        return false;
    }

private:
    TTradForm* FTradForm;
};

// Translated windows alive now: a window parented to another one (a dialog
// over the main window) holds its own components, not its parent's.
QSet<const QWidget*>& TradForms()
{
    static QSet<const QWidget*> forms;
    return forms;
}

// A top-level widget that is neither a dialog nor registered, such as a menu or a floating dock,
// still counts as part of the form and is searched.
bool IsOtherWindow(const QObject* o, const QWidget* form)
{
    const auto* w = qobject_cast<const QWidget*>(o);
    return w && w != form && w->isWindow() && (qobject_cast<const QDialog*>(w) || TradForms().contains(w));
}

// Goes depth first and records an object before its children, so of two equal names the outer or
// earlier one is kept. Names are stored in lower case; a lookup must lower its name too.
void CollectComponents(const QObject* parent, const QWidget* form, QHash<QString, QObject*>& byName)
{
    for (QObject* o : parent->children()) {
        const QString name = o->objectName().toLower();
        if (!name.isEmpty() && !byName.contains(name))
            byName.insert(name, o);
        // A dialog the window owns is its component ("OpenDialog1.Title"),
        // but what that dialog holds is not.
        if (!IsOtherWindow(o, form))
            CollectComponents(o, form, byName);
    }
}

// The window's components by name without regard to case (the first of a name wins).
QHash<QString, QObject*> ComponentsByName(QWidget* form)
{
    QHash<QString, QObject*> byName;
    CollectComponents(form, form, byName);
    return byName;
}

}  // namespace

// A dotted name is checked first: "Items.foo" is ignored and answers true, while "Items.text" goes
// on to the table and answers false when no row accepts the object.
bool SetDictionaryProperty(QObject* target, const QString& property, const QString& value)
{
    const qsizetype dot = property.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // "<list>.text" replaces a list's whole text; other sub-properties are not translated.
        if (property.mid(dot + 1).compare(QLatin1String("text"), Qt::CaseInsensitive) != 0)
            return true;
    }
    for (const TPropertyRow& row : kPropertyTable)
        if (property.compare(QLatin1String(row.Name), Qt::CaseInsensitive) == 0 && row.Applies(target)) {
            row.Set(target, value);
            return true;
        }
    // Dotted names stop at the table, since a Qt property name holds no dot.
    return dot < 0 && SetByMetaProperty(target, property, value);
}

// For a form named "Main", the row "Main.List1.Items.text" leaves "List1.Items.text"; the first
// dot splits that into the component "List1" and the property "Items.text". Without a dot, as in
// "Main.Caption", the target is the form itself.
void TranslateWidgetTree(QWidget* form)
{
    if (!form || !LanguageFilesLoaded())
        return;
    // The dot belongs to the prefix, so that "Main" does not pick up the rows of "MainOptions".
    const std::string prefix = cp1252::FromQString(form->objectName()) + '.';
    // A lone dot means the form has no object name and therefore no rows of its own.
    if (prefix.size() < 2)
        return;
    const bool french = IsFrenchUI();
    QHash<QString, QObject*> components;
    bool componentsListed = false;
    for (const TLangRow& row : LanguageRows()) {
        if (row.Key.size() < prefix.size() ||
            CompareFoldBuf(row.Key.data(), int(prefix.size()), prefix.data(), int(prefix.size())) != 0)
            continue;
        const std::string rest = row.Key.substr(prefix.size());
        std::string value = french ? row.French : row.Other;
        if (value.empty()) {
            if (!row.Alias.empty())
                value = Translate(row.Alias, true);
            else
                ComplainMissingKey(row.Key);
        }
        // The row's text is read directly and not through Translate, so its bars still have to
        // become line breaks here.
        const QString text = UiText(value).replace(QLatin1Char('|'), QLatin1Char('\n'));
        QObject* target = form;
        QString property = cp1252::ToQString(rest);
        if (const auto dot = rest.find('.'); dot != std::string::npos) {
            // The object tree is walked once at most, and not at all when the rows concern the
            // window alone.
            if (!componentsListed) {
                components = ComponentsByName(form);
                componentsListed = true;
            }
            target = components.value(cp1252::ToQString(rest.substr(0, dot)).toLower());
            property = cp1252::ToQString(rest.substr(dot + 1));
        }
        // An unknown component and a property the component does not take are both reported under
        // the full key.
        if (!target || !SetDictionaryProperty(target, property, text))
            ComplainMissingKey(row.Key);
    }
}

// The form is used at once, so it must be non-null and already built as a widget. The callback
// captures this object's address, which is why the destructor has to withdraw it.
TTradForm::TTradForm(QWidget* form) : FForm(form), FPolishWatch(std::make_unique<TPolishWatch>(this))
{
    TradForms().insert(FForm);
    FForm->installEventFilter(FPolishWatch.get());
    FRetranslator = AddRetranslator([this] { TranslateForm(); });
}

TTradForm::~TTradForm()
{
    // From here on a language switch can no longer call into the object being destroyed.
    RemoveRetranslator(FRetranslator);
    TradForms().remove(FForm);
    FForm->removeEventFilter(FPolishWatch.get());
}

void TTradForm::TranslateForm()
{
    FTranslated = true;
    // Removed before translating, so a form translated from its constructor is not done again at
    // polish. Removing a filter that is no longer installed does nothing.
    FForm->removeEventFilter(FPolishWatch.get());
    TranslateWidgetTree(FForm);
    AfterTranslate();
}

namespace {

// Names of the dynamic properties that hold the keys. Storing and retranslating must use the same
// names, or keyed texts would keep the old language.
const char* const kTextKey = "lngText";
const char* const kTipKey = "lngTip";

// Several of these classes derive from QWidget, so the window title must be the last choice;
// tested earlier, it would catch labels and buttons too.
void ApplyText(QObject* o, const QString& text)
{
    if (auto* a = As<QAction>(o))
        a->setText(text);
    else if (auto* m = As<QMenu>(o))
        m->setTitle(text);
    else if (auto* b = As<QAbstractButton>(o))
        b->setText(text);
    else if (auto* l = As<QLabel>(o))
        l->setText(text);
    else if (auto* g = As<QGroupBox>(o))
        g->setTitle(text);
    else if (auto* e = As<QLineEdit>(o))
        e->setPlaceholderText(text);  // what a user types there is no caption
    else if (auto* w = As<QWidget>(o))
        w->setWindowTitle(text);
}

void ApplyTip(QObject* o, const QString& text)
{
    if (auto* a = As<QAction>(o))
        a->setToolTip(text);
    else if (auto* w = As<QWidget>(o))
        w->setToolTip(text);
}

// A table's key names its columns' headers, separated by "|".
void ApplyTextKey(QObject* o, const QByteArray& key)
{
    if (auto* table = As<QTableWidget>(o)) {
        QStringList labels;
        // Labels follow column order, so "a|b" names columns 0 and 1.
        for (const QByteArray& k : key.split('|'))
            labels << TranslateQ(k.toStdString());
        table->setHorizontalHeaderLabels(labels);
    } else {
        ApplyText(o, TranslateQ(key.toStdString()));
    }
}

// An object without a stored key yields an empty array and is left alone, so this can be run over
// any object.
void ApplyKeyed(QObject* o)
{
    if (const QByteArray key = o->property(kTextKey).toByteArray(); !key.isEmpty())
        ApplyTextKey(o, key);
    if (const QByteArray key = o->property(kTipKey).toByteArray(); !key.isEmpty())
        ApplyTip(o, TranslateQ(key.toStdString()));
}

}  // namespace

// QByteArray copies the characters, so the key's buffer need not outlive the call.
void SetKeyedText(QObject* target, const char* key)
{
    target->setProperty(kTextKey, QByteArray(key));
    ApplyTextKey(target, QByteArray(key));
}

void SetKeyedHeaders(QTableWidget* table, std::initializer_list<const char*> keys)
{
    QByteArray joined;
    // Keys "a", "b" and "c" become "a|b|c"; the single joined key is what is stored and split
    // again on a language switch.
    for (const char* key : keys)
        joined += (joined.isEmpty() ? "" : "|") + QByteArray(key);
    SetKeyedText(table, joined.constData());
}

void SetKeyedToolTip(QObject* target, const char* key)
{
    target->setProperty(kTipKey, QByteArray(key));
    ApplyTip(target, TranslateQ(key));
}

void RetranslateKeyedTexts(QObject* root)
{
    if (!root)
        return;
    // findChildren does not return the root itself, so it is handled apart.
    ApplyKeyed(root);
    // This search is recursive and also enters dialogs owned by the root, unlike the row
    // translation, which stops at them.
    for (QObject* o : root->findChildren<QObject*>())
        ApplyKeyed(o);
}
