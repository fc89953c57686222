#pragma once
// The content model's services in the running program: the shell's writers
// (which ask "qsWriteToDiskError" until done or refused), the campaign's
// modified flag, message boxes and the file-name input dialog, and a
// coalesced rebuild of the message after every content change.
#include "content/content_model.h"

#include <functional>

class QWidget;

class TShellContentServices : public TContentServices {
public:
    explicit TShellContentServices(QWidget* parent) : FParent(parent) {}
    std::function<void()> OnContentChanged;
    // The window its questions are asked over.
    void SetParent(QWidget* parent) { FParent = parent; }

    bool SaveBytes(const std::string& data, const std::string& path) override;
    bool CopyFile(const std::string& source, const std::string& target) override;
    bool AskYesNo(std::string_view text, std::string_view caption) override;
    bool AskFileName(std::string_view text, std::string& value) override;
    void TellOutsideFiles(const std::vector<std::string>& files) override;
    void CampaignModified() override;
    void ContentChanged() override {
        if (OnContentChanged) OnContentChanged();
    }

private:
    QWidget* FParent;
};
