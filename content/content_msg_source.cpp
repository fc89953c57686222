/*
 * Hands the open message to the builder and rebuilds it after edits. Text, attachments and object
 * data are read from the content model on each call, so a build sees the content as it stands at
 * that moment. The rebuilder folds a run of requests into one timed build, which calls back into
 * its source for the parts.
 */
#include "content/content_msg_source.h"

#include "content/content_refs.h"
#include "platform/cp1252.h"

#include "sending/msg_builder.h"

#include <QFile>
#include <QTimer>

TContentMsgSource::TContentMsgSource(TContentModel& model, THeaderPage& header, const THeaderDom* page)
    : FModel(model), FHeader(header), FPage(page) {}

void TContentMsgSource::SyncHeaderFromForm() {
    if (FPage) FHeader.SyncHeaderFromForm(*FPage);
}

std::vector<std::string> TContentMsgSource::TextLines() const {
    // One line with a visible character is enough: all lines then go out unchanged, blank ones
    // included.
    for (const std::string& line : FModel.TextLines)
        if (line.find_first_not_of(" \t\r\n") != std::string::npos) return FModel.TextLines;
    if (!FModel.HtmlHasContent()) return FModel.TextLines;
    return TContentModel::TextLinesOf(TContentModel::HtmlToText(FModel.GetHtmlBody()));
}

std::vector<std::string> TContentMsgSource::Attachments() const {
    std::vector<std::string> paths;
    for (const auto& a : FModel.Attachments) paths.push_back(a.Path);
    return paths;
}

// With a campaign folder an object's data is its cache copy or its local
// file; without one, the stream kept in the store.
bool TContentMsgSource::GetObjectStream(std::string_view ref, std::string& data) const {
    if (FModel.CampaignFolder().empty()) {
        const std::string* stream = FModel.GetObjectStream(ref);
        if (!stream) return false;
        data = *stream;
        return true;
    }
    const std::string file = FModel.ObjectDataFile(ref);
    QFile f(cp1252::PathToQString(file));
    // An empty name or a file that will not open returns false and leaves data as the caller
    // passed it.
    if (file.empty() || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    data.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

std::string TContentMsgSource::ObjectFileName(std::string_view ref) const { return ::ObjectFileName(ref); }

std::string TContentMsgSource::SafeFileName(std::string_view ref) const { return ::SafeFileName(ref); }

TMessageRebuilder::TMessageRebuilder(TMsgSource& source, int delayMs) : FSource(source), FTimer(new QTimer) {
    FTimer->setSingleShot(true);
    FTimer->setInterval(delayMs);
    QObject::connect(FTimer, &QTimer::timeout, [this] { RebuildNow(); });
}

// Deleting the timer also ends its connection, whose lambda holds this; no timeout can reach a
// destroyed rebuilder.
TMessageRebuilder::~TMessageRebuilder() { delete FTimer; }

void TMessageRebuilder::Request() { FTimer->start(); }

void TMessageRebuilder::RebuildNow() {
    // Drops a pending request, so that a direct call is not followed by a second build.
    FTimer->stop();
    try {
        if (BuildAsSent) {
            BuildAsSent();
        } else {
            TMsgBuilder builder(FSource);
            builder.Build(true, false);
        }
    } catch (const EKestrapError&) {
        // A message that cannot be built now shows no size; the send reports why.
    }
    // A build that threw EKestrapError counts too, and OnRebuilt still runs.
    ++FBuilds;
    if (OnRebuilt) OnRebuilt();
}
