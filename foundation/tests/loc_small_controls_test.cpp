// Keys held down, the owner-drawn panel, the hint window, ShellOpen and the
// decimal separator.
#include "foundation/small_controls.h"
#include "foundation/translate.h"
#include "foundation/testing/window_watch.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Checks small helpers by what they leave behind: the set of held keys, the pixels of a rendered
// widget, the addresses caught or boxes shown by ShellOpen, and a printed number. The key tests
// send events through the application and read the set back as a sorted list, while the drawing
// tests render into an image and probe single pixels. Several helpers act on state of the whole
// process, such as URL handlers, environment variables, dictionary rows and the locale, so the
// order in which a test sets and undoes it matters.
std::vector<int> Members(const TKeysDown& keys)
{
    std::vector<int> out;
    // Goes upwards through the whole range 0 to 127, so an expected list has to be in ascending
    // order of member.
    for (int m = 0; m < 128; ++m)
        if (KeyIsDown(keys, m))
            out.push_back(m);
    return out;
}

void SendKey(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
             quint32 nativeKey = 0)
{
    // The two zeros are the scan code and the native modifiers; nativeKey goes in as the native
    // virtual key.
    QKeyEvent e(type, key, mods, 0, nativeKey, 0);
    QApplication::sendEvent(target, &e);
}

class KeysDownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallKeysDownTracking();
        // The set of held keys outlives a test, and a key left down by an earlier one would show
        // up as an extra member.
        ResetKeysDown();
    }
    void TearDown() override { ResetKeysDown(); }
    QWidget FTarget;
};

TEST_F(KeysDownTest, LeftAndRightControl)
{
    // Qt reports both keys as Key_Control, so the side has to come from these X11 key symbols.
    // Each press yields two members, the general one and the one for its side.
    constexpr quint32 kControlL = 0xffe3, kControlR = 0xffe4;
    TKeysDown keys;
    SendKey(&FTarget, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, kControlL);
    GetKeysDown(keys);
    EXPECT_EQ(Members(keys), (std::vector<int>{kdCtrl, kdLeftCtrl}));
    SendKey(&FTarget, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, kControlL);
    SendKey(&FTarget, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, kControlR);
    // Asks through the other function this time, which has to report held keys in the same way.
    GetPressedKeys(keys);
    EXPECT_EQ(Members(keys), (std::vector<int>{kdCtrl, kdRightCtrl}));
    SendKey(&FTarget, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, kControlR);
    GetKeysDown(keys);
    EXPECT_TRUE(Members(keys).empty());
}

TEST_F(KeysDownTest, KeysByMember)
{
    // Runs of members can be checked by counting: F1 is 50, so F8 is 57 and F24 is 73; N is 13
    // letters after A, so 92 + 13 = 105; the digit 1 is 118 and 0 comes last at 127. The keypad
    // modifier leads to other members, such as 39 for the 5.
    const std::pair<std::pair<int, Qt::KeyboardModifiers>, int> cases[] = {
        {{Qt::Key_Escape, Qt::NoModifier}, 14},  {{Qt::Key_Home, Qt::NoModifier}, 19},
        {{Qt::Key_Down, Qt::NoModifier}, 23},    {{Qt::Key_Delete, Qt::NoModifier}, 29},
        {{Qt::Key_5, Qt::KeypadModifier}, 39},   {{Qt::Key_Slash, Qt::KeypadModifier}, 49},
        {{Qt::Key_F1, Qt::NoModifier}, 50},      {{Qt::Key_F8, Qt::NoModifier}, 57},
        {{Qt::Key_F24, Qt::NoModifier}, 73},     {{Qt::Key_ScrollLock, Qt::NoModifier}, 75},
        {{Qt::Key_N, Qt::NoModifier}, 92 + 13},  {{Qt::Key_1, Qt::NoModifier}, 118},
        {{Qt::Key_0, Qt::NoModifier}, 127},      {{Qt::Key_Enter, Qt::KeypadModifier}, 11},
    };
    for (const auto& [key, member] : cases) {
        SendKey(&FTarget, QEvent::KeyPress, key.first, key.second);
        TKeysDown keys;
        GetKeysDown(keys);
        EXPECT_EQ(Members(keys), std::vector<int>{member}) << key.first;
        // Released before the next case, which expects a single member.
        SendKey(&FTarget, QEvent::KeyRelease, key.first, key.second);
    }
}

TEST_F(KeysDownTest, BothMouseButtons)
{
    // held is the state after the event, as Qt defines it: a press includes its own button, a
    // release no longer does.
    auto mouse = [this](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(1, 1), QPointF(1, 1), button, held, Qt::NoModifier);
        QApplication::sendEvent(&FTarget, &e);
    };
    TKeysDown keys;
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    GetKeysDown(keys);
    EXPECT_EQ(Members(keys), std::vector<int>{kdLeftButton});
    mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    GetKeysDown(keys);
    // Both buttons together add a third member to the two single ones; it goes as soon as one of
    // them is released.
    EXPECT_EQ(Members(keys), (std::vector<int>{kdLeftButton, kdRightButton, kdBothButtons}));
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::RightButton);
    GetKeysDown(keys);
    EXPECT_EQ(Members(keys), std::vector<int>{kdRightButton});
}

// Renders only what the panel paints, over a blue ground.
QImage Render(TDrawPanel& panel)
{
    QImage image(panel.size(), QImage::Format_ARGB32);
    image.fill(Qt::blue);
    // Empty flags switch off the default drawing of window background and children, so a pixel the
    // panel leaves alone stays blue.
    panel.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

TEST(DrawPanel, FramesThenOnPaint)
{
    QWidget owner;
    TDrawPanel panel(&owner);
    // On 20 by 20 pixels the border of 2 takes columns 0, 1, 18 and 19, and the inner bevel, one
    // pixel wide, then lies at 2 and 17. Columns 3 to 16 are left to OnPaint, which draws nothing
    // here.
    panel.resize(20, 20);
    panel.BevelInner = TDrawPanel::bvRaised;
    panel.BorderWidth = 2;
    panel.Color = Qt::red;
    TDrawPanel* painted = nullptr;
    panel.OnPaint = [&painted](TDrawPanel* sender, QPainter&) { painted = sender; };
    const QRgb light = panel.palette().color(QPalette::Light).rgb();
    const QRgb dark = panel.palette().color(QPalette::Dark).rgb();
    // With equal shades the checks could not tell a raised frame from a lowered one.
    ASSERT_NE(light, dark);

    QImage img = Render(panel);
    EXPECT_EQ(painted, &panel);
    for (QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(19, 19), QPoint(18, 10)})
        EXPECT_EQ(img.pixelColor(p), QColor(Qt::red)) << p.x() << "," << p.y();
    EXPECT_EQ(img.pixel(2, 2), light);    // raised: light at the top left
    EXPECT_EQ(img.pixel(2, 10), light);
    EXPECT_EQ(img.pixel(17, 17), dark);  // and dark at the bottom right
    EXPECT_EQ(img.pixel(10, 17), dark);
    EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::blue));  // the rest is OnPaint's

    // Now the outer bevel alone. It lies on the very edge, columns 0 and 19; lowered swaps the
    // shades, dark at the left and light at the right, and column 1 is already left unpainted.
    panel.BevelInner = TDrawPanel::bvNone;
    panel.BevelOuter = TDrawPanel::bvLowered;
    panel.BorderWidth = 0;
    img = Render(panel);
    EXPECT_EQ(img.pixel(0, 5), dark);
    EXPECT_EQ(img.pixel(19, 5), light);
    EXPECT_EQ(img.pixelColor(1, 5), QColor(Qt::blue));
}

TEST(HintWindow, SizeAndLook)
{
    TMyHintWindow hint;
    // The band is 4 pixels wider than its arrow. With an arrow of 16, an empty hint is 6 + 20 = 26
    // wide and a wrapped one at most 150 + 26 = 176, as the limit of 150 applies to the text
    // alone.
    const int band = hint.Arrow().width() + 4;
    EXPECT_EQ(hint.CalcHintRect(150, QString()).width(), 6 + band);
    const QRect one = hint.CalcHintRect(150, QStringLiteral("Short"));
    const QRect wrapped = hint.CalcHintRect(150, QStringLiteral("A much longer hint text that has to wrap in the window"));
    EXPECT_GT(one.width(), 6 + band);
    EXPECT_LE(wrapped.width(), 150 + 6 + band);
    EXPECT_GT(wrapped.height(), one.height());
    EXPECT_EQ(one.height(), hint.fontMetrics().height() + 2);

    hint.ActivateHint(QPoint(10, 10), QStringLiteral("Short"));
    // Made after ActivateHint, as the size of the window depends on its text.
    QImage img(hint.size(), QImage::Format_ARGB32);
    hint.render(&img);
    hint.hide();
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(img.width() - 1, img.height() - 1), QColor(Qt::black));
    // These two probes lie one pixel inside the black frame: the coloured band at the left, the
    // white ground at the right.
    EXPECT_EQ(img.pixelColor(1, img.height() - 2), QColor::fromRgb(TMyHintWindow::kBandColor));
    EXPECT_EQ(img.pixelColor(img.width() - 2, img.height() - 2), QColor(Qt::white));
}

// QDesktopServices calls the slot by its name at run time, so Open has to remain a slot that takes
// one QUrl. Q_OBJECT in a .cpp file is also why the moc file is included at the end.
class TUrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void Open(const QUrl& url) { Urls << url; }

public:
    QList<QUrl> Urls;
};

TEST(ShellOpen, HandsAddressesAndFilesToTheDesktop)
{
    TUrlCatcher catcher;
    // While these handlers are set, addresses of the four schemes go to the catcher and start no
    // program on the machine.
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "Open");
    EXPECT_TRUE(ShellOpen(QStringLiteral("https://www.kestrap.example/help?a=1&b=2")));
    EXPECT_TRUE(ShellOpen(std::string_view("mailto:someone@kestrap.example")));
    EXPECT_TRUE(ShellOpen(QStringLiteral("www.kestrap.example")));
    EXPECT_TRUE(ShellOpen(QStringLiteral("/tmp/Journal de l'envoi; rm -rf.log")));
    EXPECT_TRUE(ShellOpen(QStringLiteral("Datas/Journal.log")));  // from the current folder
    // Comes before the first ASSERT, which may leave the test early and destroy the catcher that
    // the handlers refer to.
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    ASSERT_EQ(catcher.Urls.size(), 5);
    EXPECT_EQ(catcher.Urls[0].toString(), QStringLiteral("https://www.kestrap.example/help?a=1&b=2"));
    EXPECT_EQ(catcher.Urls[1].scheme(), QStringLiteral("mailto"));
    // An address that starts with www and has no scheme gets http in front.
    EXPECT_EQ(catcher.Urls[2].toString(), QStringLiteral("http://www.kestrap.example"));
    // The blanks, the apostrophe and the semicolon arrive as parts of one file name; the path is
    // not cut at them.
    EXPECT_EQ(catcher.Urls[3].toLocalFile(), QStringLiteral("/tmp/Journal de l'envoi; rm -rf.log"));
    EXPECT_EQ(catcher.Urls[4].toLocalFile(), QDir::current().absoluteFilePath(QStringLiteral("Datas/Journal.log")));
}

// A system where no program opens anything (no opener on the PATH): the
// answer is false and the user reads which file or address could not open,
// in the interface language. With an opener, it takes the address and
// nothing is said.
TEST(ShellOpen, SaysWhenNoProgramCouldOpen)
{
    TWindowWatch watch;
    SetLanguageRows({{"qsNoProgramToOpen", "Aucun programme n'a pu ouvrir ce fichier :|%s", "No program could open this file:|%s", ""},
                     {"qsNoProgramToOpenAddress", "Aucun programme n'a pu ouvrir cette adresse :|%s", "No program could open this address:|%s", ""},
                     {"qsDialogCaptionAttention", "Attention", "Warning", ""}});
    // The member initialisers keep PATH and BROWSER before the lines below change them. The
    // destructor puts them back on each way out, including the early return and a failed ASSERT.
    struct TEnvironment {
        QByteArray Path = qgetenv("PATH"), Browser = qgetenv("BROWSER");
        ~TEnvironment()
        {
            qputenv("PATH", Path);
            if (!Browser.isEmpty())
                qputenv("BROWSER", Browser);
            SetLanguage("fr");
            SetLanguageRows({});
        }
    } environment;
    // The folder nothing gets no program, so a PATH made of it alone finds no opener; the folder
    // opener receives its script further down.
    QTemporaryDir nothing, opener;
    qputenv("PATH", nothing.path().toLocal8Bit());
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    QString shown;
    auto answer = [&] {
        // Cleared each time, or the text of the previous box could satisfy the next check. The
        // Escape below closes the box, as ShellOpen waits for it.
        shown.clear();
        watch.OnNext([&](QWidget* box, int) {
            if (QLabel* label = box->findChild<QLabel*>(QStringLiteral("LabelMessage")))
                shown = label->text();
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &escape);
        });
    };
    const QString file = nothing.filePath(QStringLiteral("Rapport.html"));
    // Creates an empty file, which the temporary QFile closes at the end of the statement, so the
    // refusal cannot come from a missing file.
    QFile(file).open(QIODevice::WriteOnly);
    for (const char* language : {"fr", "us"}) {
        SetLanguage(language);
        answer();
        EXPECT_FALSE(ShellOpen(QStringLiteral("https://www.kestrap.example/aide")));
        EXPECT_TRUE(shown.contains(QStringLiteral("https://www.kestrap.example/aide"))) << shown.toStdString();
        // Addresses and files have sentences of their own, each in the current language. Two
        // languages by two targets make the four boxes counted below.
        EXPECT_TRUE(shown.startsWith(language == std::string("fr") ? "Aucun programme n'a pu ouvrir cette adresse" : "No program could open this address"))
            << shown.toStdString();
        answer();
        EXPECT_FALSE(ShellOpen(file));
        EXPECT_TRUE(shown.contains(file)) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(language == std::string("fr") ? "Aucun programme n'a pu ouvrir ce fichier" : "No program could open this file"))
            << shown.toStdString();
    }
    // Nothing to open: nothing said.
    EXPECT_FALSE(ShellOpen(QStringLiteral("  ")));
    EXPECT_EQ(watch.Count(), 4);  // the four boxes above, and no other

    // An opener on the PATH takes the address (the offscreen platform hands
    // nothing to the desktop: this half runs on a display).
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    const QString log = opener.filePath(QStringLiteral("opened.txt"));
    QFile script(opener.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // echo is built into the shell and /bin/sh is named by its full path, so the script runs
    // although PATH then holds nothing but its own folder.
    script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(log).toLocal8Bit());
    script.close();
    // Without the right to execute, the search along PATH would pass the script over.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    qputenv("PATH", opener.path().toLocal8Bit());
    shown.clear();
    EXPECT_TRUE(ShellOpenQuiet(QStringLiteral("https://www.kestrap.example/aide")));
    // The log is written by another process, perhaps after the call has returned. The wait is at
    // most 100 * 20 ms = 2 seconds.
    for (int i = 0; i < 100 && !QFile::exists(log); ++i)
        QThread::msleep(20);
    QFile opened(log);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll().trimmed(), QByteArray("https://www.kestrap.example/aide"));
    // Still the four from before: an opening that succeeds shows no box.
    EXPECT_EQ(watch.Count(), 4);
}

TEST(DecimalSeparator, IsADotAfterTheCall)
{
    const char* other = nullptr;
    // Tries locales that write a decimal comma, with two spellings of the encoding, as systems
    // differ. For a locale that is not installed setlocale returns null and changes nothing.
    for (const char* name : {"fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR.utf8", "de_DE.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            other = name;
            break;
        }
    UseDotDecimalSeparator();
    char buf[16];
    // Under a comma locale this would print 1,5. On failure the message names the locale set
    // before the call, or says that none was found and the one already in force was used.
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1.5") << (other ? other : "no comma locale installed");
}

}  // namespace

#include "loc_small_controls_test.moc"
