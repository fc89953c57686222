#include "foundation/control_ini.h"

#include "platform/special_folders.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>

namespace {

// A form with one control of each handled class, and two that must be left
// alone (no "$" in the hint; a subclass of a handled class).
struct Form {
    class MyEdit : public QLineEdit {};

    QWidget form;
    QCheckBox* check = new QCheckBox(&form);
    QRadioButton* radio = new QRadioButton(&form);
    QSpinBox* spin = new QSpinBox(&form);
    QLineEdit* edit = new QLineEdit(&form);
    QLineEdit* pathEdit = new QLineEdit(&form);
    QListWidget* list = new QListWidget(&form);
    QPlainTextEdit* memo = new QPlainTextEdit(&form);
    QLineEdit* noHint = new QLineEdit(&form);
    MyEdit* derived = new MyEdit;

    Form()
    {
        derived->setParent(&form);
        spin->setRange(-1000, 1000);
        check->setProperty("Hint", "Options$ShowGrid");
        radio->setProperty("Hint", "Options$Radio");
        spin->setProperty("Hint", "Options$Count");
        edit->setProperty("Hint", "Text$Name");
        pathEdit->setObjectName("EditExportPath");
        pathEdit->setProperty("Hint", "Text$Folder");
        list->setProperty("Hint", "Lists$Items");
        memo->setProperty("Hint", "Lists$Memo");
        noHint->setProperty("Hint", "Text-Other");
        noHint->setToolTip("Text$Tip");  // the tool tip is not the hint
        derived->setProperty("Hint", "Text$Derived");
    }
};

}  // namespace

TEST(TextControlIni, SavesAndRestoresByHint)
{
    QString home = test_env::Home();
    special_folders::SetProgramFolder(home + "/prog");
    QString cwd = QDir::currentPath();

    {
        Form f;
        RestoreFormControls(&f.form, "conf\\Form.ini");  // nothing there yet
        EXPECT_TRUE(QDir(home + "/prog/conf").exists());
        QDir::setCurrent(home);
        f.check->setChecked(true);
        f.radio->setChecked(true);
        f.spin->setValue(-42);
        f.edit->setText(QString::fromUtf8("Caf\u00e9, \"bar\""));
        f.pathEdit->setText(home + "/export");
        f.list->addItems({"one", "two words", "three,four"});
        f.memo->setPlainText("line 1\nline, 2\n");
        f.noHint->setText("not saved");
        f.derived->setText("not saved either");
        SaveFormControls(&f.form);
        EXPECT_EQ(QDir::currentPath(), cwd);  // the remembered folder is back
        EXPECT_EQ(f.pathEdit->text(), home + "/export/");
        EXPECT_TRUE(QDir(home + "/export").exists());
    }

    QByteArray ini = test_env::ReadFile(home + "/prog/conf/Form.ini");
    EXPECT_TRUE(ini.contains("[Options]\r\n"));
    EXPECT_TRUE(ini.contains("ShowGrid=1\r\n"));
    EXPECT_TRUE(ini.contains("Name=Caf\xE9, \"bar\"\r\n"));  // Windows-1252 bytes
    EXPECT_TRUE(ini.contains("Items=one,\"two words\",\"three,four\"\r\n"));
    EXPECT_FALSE(ini.contains("not saved"));
    EXPECT_FALSE(ini.contains("Tip"));

    Form g;
    g.noHint->setText("keep");
    RestoreFormControls(&g.form, home + "/prog/conf/Form.ini");
    EXPECT_TRUE(g.check->isChecked());
    EXPECT_TRUE(g.radio->isChecked());
    EXPECT_EQ(g.spin->value(), -42);
    EXPECT_EQ(g.edit->text(), QString::fromUtf8("Caf\u00e9, \"bar\""));
    EXPECT_EQ(g.pathEdit->text(), home + "/export/");
    ASSERT_EQ(g.list->count(), 3);
    EXPECT_EQ(g.list->item(2)->text(), "three,four");
    EXPECT_EQ(g.memo->toPlainText(), "line 1\nline, 2");
    EXPECT_EQ(g.noHint->text(), "keep");
    EXPECT_EQ(g.derived->text(), "");
    SaveFormControls(&g.form);
    special_folders::SetProgramFolder(QString());
}

TEST(TextControlIni, AbsentKeysLeaveControlsAndEmptyNameOnlyRestoresFolder)
{
    QString home = test_env::Home();
    test_env::WriteFile(home + "/part.ini", "[Options]\r\nCount=7\r\n");
    Form f;
    f.check->setChecked(true);
    f.edit->setText("as is");
    RestoreFormControls(&f.form, home + "/part.ini");
    EXPECT_EQ(f.spin->value(), 7);
    EXPECT_TRUE(f.check->isChecked());
    EXPECT_EQ(f.edit->text(), "as is");
    SaveFormControls(&f.form);

    // As the main window uses the pair: only the current folder comes back.
    QString cwd = QDir::currentPath();
    Form g;
    RestoreFormControls(&g.form, QString());
    QDir::setCurrent(home);
    SaveFormControls(&g.form);
    EXPECT_EQ(QDir::currentPath(), cwd);
}
