/*
 * Turns a Qt key press into the 16-bit word that holds a map shortcut, and such a word into French
 * text. ShortcutOfEvent takes the low byte from VirtualKeyOf and adds the modifier bits;
 * ShortcutText takes the word apart again. The key numbers on both sides must stay in step, since
 * a code that ShortcutText does not know is shown as a bare number such as "#200". Nothing is kept
 * between calls.
 */
#include "map/map_keys.h"

#include <QKeyEvent>

int VirtualKeyOf(int k, bool keypad) {
    if (keypad) {
        // The keypad comes first because Qt gives the same key value for both blocks: Key_5
        // becomes 96 + 5 = 101 here, but 53 below.
        if (k >= Qt::Key_0 && k <= Qt::Key_9) return 96 + (k - Qt::Key_0);
        switch (k) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: return 110;
        case Qt::Key_Slash: return 111;
        case Qt::Key_Enter: return 13;
        // Other keypad keys, such as the arrows with Num Lock off, get the general codes below.
        default: break;
        }
    }
    // Qt numbers digits and capital letters as ASCII does, and so do the virtual-key codes: Key_A
    // is 65 in both.
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return k;
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 112 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Plus: return 187;
    case Qt::Key_Minus: return 189;
    case Qt::Key_Comma: return 188;
    case Qt::Key_Period: return 190;
    default: return 0;
    }
}

uint16_t ShortcutOfEvent(const QKeyEvent* e) {
    const Qt::KeyboardModifiers m = e->modifiers();
    // The mask keeps the code out of the modifier bits. When the key has no code only those bits
    // remain: 0x2000 for Shift, shown as "Maj".
    int word = VirtualKeyOf(e->key(), m & Qt::KeypadModifier) & 0xFF;
    if (m & Qt::ShiftModifier) word |= 0x2000;
    if (m & Qt::ControlModifier) word |= 0x4000;
    if (m & Qt::AltModifier) word |= 0x8000;
    return uint16_t(word);
}

QString ShortcutText(uint16_t sc) {
    QStringList parts;
    if (sc & 0x2000) parts << QStringLiteral("Maj");
    if (sc & 0x4000) parts << QStringLiteral("Ctrl");
    if (sc & 0x8000) parts << QStringLiteral("Alt");
    const int key = sc & 0xFF;
    QString name;
    switch (key) {
    // The name stays empty, so no " + " is left hanging after the modifiers.
    case 0: break;
    case 8: name = QStringLiteral("RetArr"); break;
    case 9: name = QStringLiteral("Tab"); break;
    case 13: name = QStringLiteral("Entrée"); break;
    case 27: name = QStringLiteral("Echap"); break;
    case 32: name = QStringLiteral("Espace"); break;
    case 33: name = QStringLiteral("PagePréc"); break;
    case 34: name = QStringLiteral("PageSuiv"); break;
    case 35: name = QStringLiteral("Fin"); break;
    case 36: name = QStringLiteral("Origine"); break;
    case 37: name = QStringLiteral("Gauche"); break;
    case 38: name = QStringLiteral("Haut"); break;
    case 39: name = QStringLiteral("Droite"); break;
    case 40: name = QStringLiteral("Bas"); break;
    case 45: name = QStringLiteral("Ins"); break;
    case 46: name = QStringLiteral("Suppr"); break;
    case 106: name = QStringLiteral("* (PAVE NUM.)"); break;
    case 107: name = QStringLiteral("Plus (PAVE NUM.)"); break;
    case 109: name = QStringLiteral("Moins (PAVE NUM.)"); break;
    case 110: name = QStringLiteral(". (PAVE NUM.)"); break;
    case 111: name = QStringLiteral("/ (PAVE NUM.)"); break;
    case 187: name = QStringLiteral("+"); break;
    case 188: name = QStringLiteral(","); break;
    case 189: name = QStringLiteral("-"); break;
    case 190: name = QStringLiteral("."); break;
    default:
        // Keypad digits read like the main row: 101 and 53 both give "5". For function keys 116 -
        // 111 gives "F5".
        if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) name = QChar(key);
        else if (key >= 96 && key <= 105) name = QChar('0' + key - 96);
        else if (key >= 112 && key <= 135) name = QStringLiteral("F%1").arg(key - 111);
        else name = QStringLiteral("#%1").arg(key);
    }
    if (!name.isEmpty()) parts << name;
    return parts.join(QStringLiteral(" + "));
}
