#pragma once
// An ini file that saves and restores the values of a form's input controls.
// A control takes part when its dynamic property "Hint" holds "$": the text
// before the first "$" is the section, the text after it the key. Only the
// exact classes QCheckBox, QRadioButton, QSpinBox, QLineEdit, QListWidget,
// QPlainTextEdit and QTextEdit are handled (subclasses are not).
#include "platform/profile_ini.h"

#include <QString>

class QWidget;

class TControlIni : public ProfileIni {
public:
    explicit TControlIni(QString fileName);

    // Sets each control for which the file holds a value.
    void RestoreControls(QWidget* form);
    // Writes every control's value; the file is written by UpdateFile.
    void SaveControls(QWidget* form);
};

// Remembers the process's current folder; with a file name (relative names
// are taken from the program folder, whose missing folders are made), opens
// it as the TControlIni in use and restores the form's controls from it.
void RestoreFormControls(QWidget* form, const QString& fileName);
// Puts the remembered current folder back; when a TControlIni is in use,
// saves the form's controls into it, writes it and lets it go. Raises
// EIniFileError when the file cannot be written.
void SaveFormControls(QWidget* form);
