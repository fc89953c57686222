#include "content/sources/content_src_form.h"
#include "content/sources/get_form.h"
#include "content/sources/link_check_form.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

TEST(SourceFormsTest, ContentSourceEntriesAnswerTheirTags)
{
    for (int tag : {101, 102, 103, 2}) {
        TContentSrcForm form;
        QPushButton* entry = form.Entry(tag);
        ASSERT_NE(entry, nullptr) << tag;
        QTimer::singleShot(0, entry, &QPushButton::click);
        EXPECT_EQ(form.exec(), tag);
    }
}

TEST(SourceFormsTest, ImportFormTakesFileAddressAsPathAndHidesBrowserButton)
{
    TImportForm form;
    EXPECT_TRUE(form.BrowserButton()->isHidden());
    form.TakeBrowserAddress("file:///srv/pages/news%201.html");
    EXPECT_EQ(form.Address()->text(), "/srv/pages/news 1.html");
}

TEST(SourceFormsTest, GetFormEmptyQueueShowsNothing)
{
    TGetForm form;
    std::vector<TFetchQueueItem> queue;
    EXPECT_EQ(form.Execute(queue), 0);
    EXPECT_FALSE(form.isVisible());
}

TEST(SourceFormsTest, HtmlLinksAreDistinctAndSkipAnchors)
{
    const QString html = R"(<a href="http://a.org/x?a=1&amp;b=2">1</a><A HREF='http://A.org/x?a=1&b=2'>2</A>)"
                         R"(<a href=#top>3</a><area href=mailto:x@y.z><img src="http://no.org/p.gif">)";
    EXPECT_EQ(HtmlLinks(html), (QStringList{"http://a.org/x?a=1&b=2", "mailto:x@y.z"}));
}
