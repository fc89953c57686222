#pragma once
// The header page on the page host: the "Header" page of the page library,
// its `window.external` calls handed to THeaderPage, and the element
// operations of THeaderDom done on the page. Option lists are read from the
// page once it has loaded and then kept here, so reads are synchronous.
#include "content/content_header.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class TPageHost;

class THeaderView : public QWidget, public THeaderDom {
    Q_OBJECT
public:
    THeaderView(THeaderPage& page, QWidget* parent = nullptr);
    // Drives a page host that the caller placed in its own layout (the main
    // window's header tab); the view itself stays hidden.
    THeaderView(THeaderPage& page, TPageHost* host, QWidget* parent);
    ~THeaderView() override;

    void LoadPage(const std::string& language);
    TPageHost* Host() const;
    // The page has loaded and its option lists are known.
    bool Ready() const { return FReady; }
    std::function<void()> OnReady;
    // A text field of the page took the focus or its selection changed: the
    // header's edit commands follow.
    std::function<void()> OnEditItems;

    bool HasDocument() const override { return FReady; }
    std::vector<std::pair<std::string, std::string>> Inputs() const override;
    void SetValue(const std::string& id, const std::string& value) override;
    void SetDisabled(const std::string& id, bool disabled) override;
    void SetClass(const std::string& id, const std::string& cls) override;
    void SetChecked(const std::string& id, bool checked) override;
    std::vector<TSelectOption> Options(const std::string& id) const override;
    void SetOptions(const std::string& id, const std::vector<TSelectOption>& options) override;
    bool TextInputFocused() const override { return FTextFocused; }

    // The names of the page's external methods, by index.
    static QStringList ExternalMethods();

private:
    void Init();
    void ReadOptionsFromPage();

    THeaderPage& FPage;
    QPointer<TPageHost> FHost;
    // Whoever heard of the page's loads before a shared host was driven.
    std::function<void(TPageHost*)> FPreviousComplete;
    // Held while the view lives: a page script's late answer checks it, so
    // that an answer given while the page is taken down finds no view.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
    bool FReady = false;
    int FReadGeneration = 0;  // the option read in force
    bool FTextFocused = false;
    QHash<QString, std::vector<TSelectOption>> FOptions;
};
