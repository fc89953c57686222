#pragma once
// The message commands of content import, templates and link check in the
// main window's Message menu: import a content (local page, web page or the
// template gallery), the template gallery itself, export to the gallery or
// to a page file, and the check of the message's links.
#include <string>

class TMainForm;
class QString;
struct TCampaignSettings;
class TTrackedLinks;

void InstallContentCommands(TMainForm& form);
// Replaces the message by the page at `ref` (a path or an Internet address):
// its objects are brought into the campaign (a campaign is created when none
// is open; the user is asked before a message is replaced). False when
// nothing changed.
bool ImportMessagePage(TMainForm& form, const std::string& ref);

// The e-mail address of the recipient the recipient grid's focus is on; ""
// when there is none.
std::string FocusedRecipientEmail(TMainForm& form);

// The address a link check asks for a link of the message: with tracking on
// and an unsubscribe kind chosen, the unsubscribe placeholder (or a tracked
// unsubscribe link) becomes the service's hosted unsubscribe page for
// `email`; "" for `wwwRoot` (the service does not know the campaign) keeps
// the address as it is. The language code is taken in any case.
QString LinkCheckAddress(const QString& address, const TCampaignSettings& settings, const TTrackedLinks& links,
                         const std::string& wwwRoot, const std::string& language, const std::string& email);
// The same for a link known to be, or not to be, the unsubscribe link.
QString LinkCheckAddress(const QString& address, const TCampaignSettings& settings, bool unsubscribeLink,
                         const std::string& wwwRoot, const std::string& language, const std::string& email);
