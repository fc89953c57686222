// The editing control with a real browser engine: documents read back as
// written, command states, tables and their undo.
#include "foundation/testing/page_testing.h"
#include "content/editor/html_editor.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

// This is done in a hook and not in SetUp, because SetUp runs again for each test.
void KestrapTestBeforeApplication()
{
    RegisterEditorScheme();
}

namespace {

// Googletest builds a new fixture object for each test, so every test has its own Editor: the
// loaded document, the dirty flag and a changed CallTimeoutMs do not reach the next one.
class HtmlEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Editor.resize(800, 600);
        Editor.show();
    }
    // ASSERT_TRUE needs a void function, and on failure it returns from Load alone, so the calling
    // test goes on to its next line.
    void Load(const QString& html)
    {
        Editor.LoadHtml(html);
        ASSERT_TRUE(Editor.WaitReady());
        // Asks the page for a trivial value until a non-null answer comes back, so that the
        // scripts used by Select, Count and Spans find a page that responds.
        WaitFor([&] { return !Editor.Call(QStringLiteral("1")).isNull(); });
    }
    // Puts the caret in (or selects the contents of) the element `selector`.
    void Select(const QString& selector, bool contents = false)
    {
        // %2 is either the call that collapses the range to its start, giving a caret, or nothing,
        // which leaves the contents selected. The selector lands between single quotes in the
        // script, so it must not hold one itself. querySelector takes the first match: "td" means
        // the first cell of the document.
        Editor.Call(QStringLiteral("(function(){var e=document.querySelector('%1');var r=document.createRange();"
                                   "r.selectNodeContents(e);%2document.getSelection().removeAllRanges();"
                                   "document.getSelection().addRange(r);document.body.focus();K.push();return 1})()")
                        .arg(selector, contents ? QString() : QStringLiteral("r.collapse(true);")));
        // This handles events already pending but does not wait for new ones, so tests that depend
        // on the new selection poll with WaitFor afterwards.
        QCoreApplication::processEvents();
    }
    int Count(const QString& selector)
    {
        // A call without a usable answer converts to 0, the same result as no match.
        return Editor.Call(QStringLiteral("document.querySelectorAll('%1').length").arg(selector)).toInt();
    }
    QString Spans()
    {
        // Writes each cell as colspan, "x", rowspan, with commas between cells and semicolons
        // between rows: "2x1,1x1;1x1,1x1,1x1" is a first row whose first cell covers two columns,
        // above a row of three. It reads every row in the document, so the test pages hold a
        // single table.
        return Editor.Call(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('tr'),function(tr){"
                                          "return Array.prototype.map.call(tr.cells,function(c){return c.colSpan+'x'+c.rowSpan}).join(',')}).join(';')"))
            .toString();
    }
    // The undo runs in the page: waits until the table is `expected` again (or a time-out).
    void Undo(const QString& expected)
    {
        // Neither result is checked here. After a time-out the caller compares Spans() again, and
        // that comparison reports the failure with both values.
        Editor.Exec(DECMD_UNDO);
        WaitFor([&] { return Spans() == expected; }, 10000);
    }
    THtmlEditor Editor;
};
}  // namespace

TEST_F(HtmlEditorTest, ReadsBackTextAndPicturesAndRunsNoScript)
{
    const QString picture = test_env::WriteFile(test_env::Home() + QStringLiteral("/p.png"), "png");
    Load(QStringLiteral("<html><head><title>Spring</title></head><body><p>Bonjour <b>été</b></p>"
                        "<img src=\"file://%1\" alt=\"logo\"><script>document.title='ran'</script></body></html>")
             .arg(picture));
    const QString html = Editor.Html();
    EXPECT_TRUE(html.contains(QStringLiteral("Bonjour <b>été</b>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"file://%1\"").arg(picture))) << html.toStdString();
    // The title is the witness for the script, which would have set it to "ran".
    EXPECT_TRUE(WaitFor([&] { return Editor.Title() == QStringLiteral("Spring"); }));
    // Loading a document and reading it back must not count as an edit.
    EXPECT_FALSE(Editor.IsDirty());
    EXPECT_FALSE(Editor.Busy());
}

TEST_F(HtmlEditorTest, BoldStateFollowsTheSelection)
{
    Load(QStringLiteral("<html><body><p id=a>plain <b id=b>strong</b></p></body></html>"));
    Select(QStringLiteral("#b"), true);
    EXPECT_TRUE(WaitFor([&] { return Editor.State(DECMD_BOLD); }));
    // The caret goes to the start of the paragraph, in the plain text before the bold element, so
    // the state has to drop again.
    Select(QStringLiteral("#a"));
    EXPECT_TRUE(WaitFor([&] { return !Editor.State(DECMD_BOLD); }));
    EXPECT_TRUE(Editor.CanExec(DECMD_BOLD));
    // The whole paragraph is selected so that the italic command changes existing text, which is
    // what has to make the document dirty.
    Select(QStringLiteral("#a"), true);
    EXPECT_TRUE(Editor.Exec(DECMD_ITALIC));
    EXPECT_TRUE(WaitFor([&] { return Editor.State(DECMD_ITALIC) && Editor.IsDirty(); }));
    Editor.ClearDirty();
    EXPECT_FALSE(Editor.IsDirty());
}

// A document just loaded, before the user puts the caret in it: the format
// commands are ready, those that need selected text are not, and the
// document and its selection are left as they were.
TEST_F(HtmlEditorTest, FormatCommandsAreReadyOnceTheDocumentIsLoaded)
{
    Load(QStringLiteral("<html><body><p>Bonjour <i>tout</i> le monde</p></body></html>"));
    EXPECT_TRUE(WaitFor([&] { return Editor.CanExec(DECMD_BOLD) && Editor.CanExec(DECMD_SETFONTNAME); }));
    EXPECT_TRUE(Editor.CanExec(DECMD_ORDERLIST));
    EXPECT_FALSE(Editor.CanExec(DECMD_COPY));
    EXPECT_FALSE(Editor.CanExec(DECMD_UNLINK));
    // No range may have been planted in the page to make the commands ready. These checks come
    // before the list command below, which changes the document.
    EXPECT_EQ(Editor.Call(QStringLiteral("document.getSelection().rangeCount")).toInt(), 0);
    EXPECT_FALSE(Editor.IsDirty());
    EXPECT_TRUE(Editor.Html().contains(QStringLiteral("<p>Bonjour <i>tout</i> le monde</p>"))) << Editor.Html().toStdString();
    // A command given then starts where the caret would be: at the top.
    EXPECT_TRUE(Editor.Exec(DECMD_ORDERLIST));
    EXPECT_TRUE(WaitFor([&] { return Editor.Html().contains(QStringLiteral("<ol><li>Bonjour <i>tout</i> le monde</li></ol>")); }))
        << Editor.Html().toStdString();
}

TEST_F(HtmlEditorTest, TableStructureAndUndo)
{
    Load(QStringLiteral("<html><body><p id=p>x</p></body></html>"));
    Select(QStringLiteral("#p"));
    ASSERT_TRUE(Editor.InsertTable(2, 5, editor::TTableAttrs(), editor::TTableCellAttrs()));
    // Two rows of five columns make ten cells.
    EXPECT_EQ(Count(QStringLiteral("td")), 10);
    const QString table = Editor.Html();
    // The width comes from a default-constructed TTableAttrs, as the test sets none.
    EXPECT_TRUE(table.contains(QStringLiteral("width=\"75%\""))) << table.toStdString();

    Select(QStringLiteral("td"));
    ASSERT_TRUE(WaitFor([&] { return Editor.InCell(); }));
    // Each entry starts from the result of the one before, so their order matters. The table goes
    // from 2 rows by 5 to 3 by 5, then 3 by 6; the merge leaves five cells in the first row, the
    // split restores six, and the two deletions lead back to 2 by 5.
    struct Step {
        int command;
        const char* spans;
    } steps[] = {
        {DECMD_INSERTROW, "1x1,1x1,1x1,1x1,1x1;1x1,1x1,1x1,1x1,1x1;1x1,1x1,1x1,1x1,1x1"},
        {DECMD_INSERTCOL, "1x1,1x1,1x1,1x1,1x1,1x1;1x1,1x1,1x1,1x1,1x1,1x1;1x1,1x1,1x1,1x1,1x1,1x1"},
        {DECMD_MERGECELLS, "2x1,1x1,1x1,1x1,1x1;1x1,1x1,1x1,1x1,1x1,1x1;1x1,1x1,1x1,1x1,1x1,1x1"},
        {DECMD_SPLITCELL, "1x1,1x1,1x1,1x1,1x1,1x1;1x1,1x1,1x1,1x1,1x1,1x1;1x1,1x1,1x1,1x1,1x1,1x1"},
        {DECMD_DELETECOLS, "1x1,1x1,1x1,1x1,1x1;1x1,1x1,1x1,1x1,1x1;1x1,1x1,1x1,1x1,1x1"},
        {DECMD_DELETEROWS, "1x1,1x1,1x1,1x1,1x1;1x1,1x1,1x1,1x1,1x1"},
    };
    for (const Step& s : steps)
    {
        const QString before = Spans();
        // The caret is placed again for each step, since the previous undo and redo may have moved
        // it.
        Select(QStringLiteral("td"));
        WaitFor([&] { return Editor.CanExec(s.command); }, 2000);
        ASSERT_TRUE(Editor.Exec(s.command)) << s.command;
        // Read without waiting: the command must have changed the table by the time Exec returns.
        EXPECT_EQ(Spans(), QString::fromLatin1(s.spans)) << s.command;
        Undo(before);
        EXPECT_EQ(Spans(), before) << "undo of " << s.command;
        // The redo also puts the command's result back, which the next step needs as its starting
        // point.
        Editor.Call(QStringLiteral("document.execCommand('redo')"));
        EXPECT_EQ(Spans(), QString::fromLatin1(s.spans)) << "redo of " << s.command;
    }
    // A row-spanning cell: deleting its first row moves it down.
    Load(QStringLiteral("<html><body><table><tr><td id=a rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr>"
                        "<tr><td>d</td><td>e</td></tr></table></body></html>"));
    Select(QStringLiteral("#a"));
    ASSERT_TRUE(WaitFor([&] { return Editor.InCell(); }));
    ASSERT_TRUE(Editor.Exec(DECMD_DELETEROWS));
    // Cell b goes with the first row, and a joins c in the second with its row span cut from 2 to
    // 1. Had a been deleted too, the first row would read "1x1" alone.
    EXPECT_EQ(Spans(), QStringLiteral("1x1,1x1;1x1,1x1"));
}

// A request that outlives its wait: its answer, when it comes, is dropped and
// never taken for the answer of the next request.
TEST_F(HtmlEditorTest, LateAnswerIsDroppedAfterItsWaitEnded)
{
    Load(QStringLiteral("<html><body><p>x</p></body></html>"));
    Editor.CallTimeoutMs = 50;
    bool ok = true;
    // The loop keeps the page busy for 400 ms, so its answer of 1 cannot arrive within the 50 ms
    // wait.
    const QVariant slow =
        Editor.Call(QStringLiteral("(function(){var t=Date.now();while(Date.now()-t<400){}return 1;})()"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(slow.isValid());
    // The longer wait is set before the next call, which has to sit out the rest of the loop.
    Editor.CallTimeoutMs = 10000;
    const QVariant next = Editor.Call(QStringLiteral("2"), &ok);
    EXPECT_TRUE(ok);
    // A 1 here would be the late answer taken for this one.
    EXPECT_EQ(next.toInt(), 2);
    // The late answer has come and gone.
    QDeadlineTimer settle(300);
    // Events must be processed while waiting, or a late answer could not be delivered and the last
    // check would prove nothing.
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(Editor.Call(QStringLiteral("3")).toInt(), 3);
}
