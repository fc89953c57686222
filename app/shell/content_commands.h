#pragma once
// The message commands of content import, templates and link check in the
// main window's Message menu: import a content (local page, web page or the
// template gallery), the template gallery itself, export to the gallery or
// to a page file, and the check of the message's links.
class TMainForm;

void InstallContentCommands(TMainForm& form);
