#include "content/content_header_view.h"

#include "foundation/page_host.h"
#include "foundation/shell_services.h"
#include "platform/cp1252.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>

using cp1252::FromQString;
using cp1252::ToQString;

namespace {

const char* const kInputIds[] = {"EditFromName", "EditFromMail", "EditDestinataireName", "EditDestinataireMail",
                                 "EditAnswerName", "EditAnswerMail", "EditObject", "EditCCName", "EditCCMail",
                                 "EditBCCName", "EditBCCMail", "EditOrganization", "EditConfirmationName",
                                 "EditConfirmationMail"};
const char* const kSelectIds[] = {"ComboMailer", "ComboXPriority", "ComboEncoding"};

// A JavaScript string literal.
QString Js(const std::string& text) {
    const QByteArray json = QJsonDocument(QJsonArray{ToQString(text)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

std::string ArgText(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? "true" : "false";
    return FromQString(v.toString());
}

}  // namespace

THeaderView::THeaderView(THeaderPage& page, QWidget* parent) : QWidget(parent), FPage(page), FHost(new TPageHost(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FHost);
    Init();
}

THeaderView::THeaderView(THeaderPage& page, TPageHost* host, QWidget* parent) : QWidget(parent), FPage(page), FHost(host) {
    hide();
    // Whoever watched the page's loads before still hears of them.
    FPreviousComplete = FHost->OnDocumentComplete;
    Init();
    FHost->OnDocumentComplete = [this](TPageHost* h) {
        ReadOptionsFromPage();
        if (FPreviousComplete) FPreviousComplete(h);
    };
}

THeaderView::~THeaderView() {
    // Nothing of the page reaches the view once it goes: pending script
    // answers find it gone, and the host (the view's own, taken down after
    // this, or a shared one that stays) no longer calls into it.
    FAlive.reset();
    if (FHost) {
        FHost->OnExternalQuery = nullptr;
        FHost->OnDocumentComplete = FPreviousComplete;
    }
}

TPageHost* THeaderView::Host() const { return FHost; }

void THeaderView::Init() {
    FHost->SetExternalMethods(ExternalMethods());
    FHost->SetKnownPages({QStringLiteral("Header")});
    FHost->OnExternalQuery = [this](int index, const QVariantList& args) -> QVariant {
        std::vector<std::string> texts;
        for (const QVariant& v : args) texts.push_back(ArgText(v));
        if (index == 10 || index == 11) FTextFocused = true;
        const std::string answer = FPage.ExternalCall(*this, index, texts);
        if (index == 10 || index == 11) {
            if (OnEditItems) OnEditItems();
        }
        if (index == 9) return answer == "true";
        return ToQString(answer);
    };
    FHost->OnDocumentComplete = [this](TPageHost*) { ReadOptionsFromPage(); };
    // However the page comes to load again (a language switch loads the
    // host itself), its fields are empty until it is ready and filled: the
    // header is the model's meanwhile, never the empty fields'.
    connect(FHost, &QWebEngineView::loadStarted, this, [this] {
        FReady = false;
        ++FReadGeneration;
    });
    // Only pages of the library load here; links of the page go nowhere.
    FHost->OnBeforeNavigate = [](const QUrl& url) {
        const QString text = url.toString();
        // A help link of the page: "...CHM?topic" opens that help topic.
        if (const int at = text.indexOf(QLatin1String("CHM?")); at >= 0) {
            if (HasShellServices()) Shell().ShowHelpTopic(FromQString(text.mid(text.indexOf('?') + 1, 256)));
            return false;
        }
        return url.scheme() == QLatin1String("res") && !text.contains(QLatin1String("tooltip.htm")) &&
               !text.contains(QLatin1String("blanc.htm"));
    };
}

QStringList THeaderView::ExternalMethods() {
    return {"SelectChange", "GetValue", "GetOptionsNb", "GetOptionsText", "GetOptionsSelected", "EditChanged",
            "CheckClick", "WbToolTipInit", "WbToolTipClose", "SelectStart", "EditFocus", "EditSelect"};
}

void THeaderView::LoadPage(const std::string& language) {
    FReady = false;
    ++FReadGeneration;  // an answer of the page that goes is not this one's
    FHost->LoadPage(language, QStringLiteral("Header"));
}

void THeaderView::ReadOptionsFromPage() {
    const QString script = QStringLiteral(
        "(function(){var r={};['ComboMailer','ComboXPriority','ComboEncoding'].forEach(function(id){"
        "var s=document.getElementById(id);if(!s)return;r[id]=[];for(var i=0;i<s.options.length;i++){"
        "var o=s.options[i];r[id].push([o.text,o.value,o.selected]);}});return JSON.stringify(r);})()");
    // The answer may come after the view went or the page was loaded again:
    // only the view that asked, for the page it asked, takes it.
    const int generation = ++FReadGeneration;
    const std::weak_ptr<int> alive = FAlive;
    FHost->page()->runJavaScript(script, [this, alive, generation](const QVariant& result) {
        if (alive.expired() || generation != FReadGeneration) return;
        // A page that goes away answers its scripts with nothing, while its
        // host is being taken down: nothing is filled then.
        if (!result.isValid()) return;
        const QJsonObject all = QJsonDocument::fromJson(result.toString().toUtf8()).object();
        FOptions.clear();
        for (const char* id : kSelectIds) {
            std::vector<TSelectOption> options;
            int selected = -1;
            for (const QJsonValue& v : all.value(QLatin1String(id)).toArray()) {
                const QJsonArray o = v.toArray();
                if (o.at(2).toBool()) selected = static_cast<int>(options.size());
                options.push_back({FromQString(o.at(0).toString()), FromQString(o.at(1).toString()), o.at(2).toBool()});
            }
            FOptions.insert(QLatin1String(id), options);
            if (selected >= 0) FHost->SetElementIndex(QLatin1String(id), selected);
        }
        FReady = true;
        if (OnReady) OnReady();
    });
}

std::vector<std::pair<std::string, std::string>> THeaderView::Inputs() const {
    std::vector<std::pair<std::string, std::string>> inputs;
    if (!FReady) return inputs;
    for (const char* id : kInputIds) inputs.emplace_back(id, FromQString(FHost->ElementValue(QLatin1String(id))));
    return inputs;
}

void THeaderView::SetValue(const std::string& id, const std::string& value) {
    FHost->SetElementValue(ToQString(id), ToQString(value));
}

void THeaderView::SetDisabled(const std::string& id, bool disabled) { FHost->SetElementEnabled(ToQString(id), !disabled); }

void THeaderView::SetClass(const std::string& id, const std::string& cls) {
    FHost->RunScript(QStringLiteral("(function(){var e=document.getElementById(%1);if(e)e.className=%2;})()")
                         .arg(Js(id), Js(cls)));
}

void THeaderView::SetChecked(const std::string& id, bool checked) { FHost->SetElementChecked(ToQString(id), checked); }

std::vector<TSelectOption> THeaderView::Options(const std::string& id) const {
    std::vector<TSelectOption> options = FOptions.value(ToQString(id));
    // The user's own choice, as the page last reported it.
    const int index = FHost->ElementIndex(ToQString(id));
    if (index >= 0 && index < static_cast<int>(options.size()))
        for (int i = 0; i < static_cast<int>(options.size()); ++i) options[static_cast<std::size_t>(i)].Selected = i == index;
    return options;
}

void THeaderView::SetOptions(const std::string& id, const std::vector<TSelectOption>& options) {
    FOptions.insert(ToQString(id), options);
    QString adds;
    int selected = -1;
    for (std::size_t i = 0; i < options.size(); ++i) {
        adds += QStringLiteral("s.add(new Option(%1,%2));").arg(Js(options[i].Text), Js(options[i].Value));
        if (options[i].Selected && selected < 0) selected = static_cast<int>(i);
    }
    FHost->RunScript(QStringLiteral("(function(){var s=document.getElementById(%1);if(!s)return;s.options.length=0;%2"
                                    "s.selectedIndex=%3;})()")
                         .arg(Js(id), adds)
                         .arg(selected));
    FHost->SetElementIndex(ToQString(id), selected);
}
