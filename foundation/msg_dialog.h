#pragma once
// The program's message box and its two small input windows. Each call builds
// its window, shows it modally over the active window, reads the answer and
// frees it. Texts are Windows-1252; "|" is a line break.
#include <QPixmap>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

// Buttons (bits) and their modal results.
enum : int { mbYes = 1, mbNo = 2, mbOk = 4, mbCancel = 8, mbAbort = 16 };
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrYes = 6, mrNo = 7 };

// Icons: 0 none, 1 information, 2 exclamation, 3 explosion, 4 error,
// 5 first aid, 6 no entry, 7 warning, 8 help, 9 the shared picture below.
QPixmap DialogIcon(int icon);
// The picture of icon 9, set by the caller just before the call.
void SetSharedMessagePicture(const QPixmap& picture);

// Centred: in the middle of the screen, else over the active window.
int MsgDialog(std::string_view text, std::string_view caption, int buttons, int icon, bool centred = false);
// With a "do not show this again" check box, unchecked at first.
int MsgDialogNoMore(bool& noMore, std::string_view text, std::string_view caption, int buttons, int icon);
// "Error:|<message>" under the caption "qsDialogCaptionAttention", Ok alone.
void ShowErrorMessage(std::string_view message, int icon);
// The question after a failed write ("qsWriteToDiskError", naming `file`):
// true when the user asks to try again (Yes); No or Escape give up.
bool AskWriteRetry(const QString& file);

// The 0-based index of the chosen option when the window ends with Ok, else
// -1. Buttons: mbOk and/or mbCancel; without Cancel only Ok closes it.
int ShowRadioChoice(std::string_view caption, std::string_view text, const std::vector<std::string>& options,
                    const QPixmap& image, int buttons = mbOk | mbCancel);

// Input options: bit 0 modal (always), bit 1 no Cancel button, bit 2 file-name
// characters only.
enum : int { ioModal = 1, ioNoCancel = 2, ioFileName = 4 };
// Returns mrOk or mrCancel; `value` gives the initial text and receives the
// edit line's text whatever the result. Ok needs a text that is not blank.
int ShowInputDialog(std::string_view text, std::string& value, std::string_view caption, int options,
                    const QPixmap& image);

// The plain message window (text and an Ok button) for the few fixed texts,
// the dictionary's own complaint among them.
void ShowMessage(const QString& text);
// Makes the dictionary report a missing key with ShowMessage (the key on the
// clipboard). Called once at start-up.
void InstallLocalizationMessage();
