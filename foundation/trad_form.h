#pragma once
// TTradForm: a window that takes its texts from the dictionary rows named
// after it: "<form>.<Property>" for the window itself and
// "<form>.<component>.<Property>" for the widgets, actions and menus inside it
// (found by objectName without regard to case; a dialog or translated window
// parented to this one counts, the widgets inside it do not), or
// "<form>.<component>.<List>.text" for the whole text of a list property.
//
// It is a mixin beside the Qt window class:
//     class TMainForm : public QMainWindow, public TTradForm {
//         TMainForm() : TTradForm(this) { ui.setupUi(this); TranslateForm(); }
//     };
// TTradForm comes after the Qt class among the bases, so the widget exists
// when it is built and still exists when it goes. A form that does not call
// TranslateForm itself is translated when it is
// first polished (before it is shown), and again after every language switch.
#include <QObject>
#include <QString>
#include <initializer_list>
#include <memory>

class QTableWidget;
class QWidget;

class TTradForm {
public:
    explicit TTradForm(QWidget* form);
    virtual ~TTradForm();
    TTradForm(const TTradForm&) = delete;
    TTradForm& operator=(const TTradForm&) = delete;

    // Applies every dictionary row of this window (its objectName + ".").
    void TranslateForm();
    QWidget* Form() const { return FForm; }

protected:
    // After the rows were applied (the main window sizes a panel to its texts).
    virtual void AfterTranslate() {}

private:
    QWidget* FForm;
    int FRetranslator = 0;
    bool FTranslated = false;
    std::unique_ptr<QObject> FPolishWatch;
};

// Sets one dictionary property ("Caption", "Hint", "Text", "Lines.text", ...)
// of `target` to `value` through the mapping onto Qt properties. False when
// the object has no such text property (the caller complains). A dotted name
// other than "<list>.text" is ignored and answers true.
bool SetDictionaryProperty(QObject* target, const QString& property, const QString& value);

// The row translation of any widget tree (what TranslateForm does).
void TranslateWidgetTree(QWidget* form);

// A text that code sets from the dictionary (not a window row) keeps its key
// beside it: a language switch sets it again from that key, and never changes
// a text because it reads like a dictionary text (user data may).
// The text is a caption, a menu's or group's title, a line edit's
// placeholder, or a window's title; the tip is the tool tip. A table's
// headers are keyed by SetKeyedHeaders.
void SetKeyedText(QObject* target, const char* key);
void SetKeyedHeaders(QTableWidget* table, std::initializer_list<const char*> keys);
void SetKeyedToolTip(QObject* target, const char* key);
// Sets again every keyed text of `root` and of the objects inside it.
void RetranslateKeyedTexts(QObject* root);
