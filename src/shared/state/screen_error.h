#pragma once
// The words a screen's own catch point shows for a failure (a page, a tab, a watch, a dialog's
// save): the same as the providers and the server's tool guard give (core/error_text), so SQLite's
// English never reaches the screen. The original text, when it differs, goes to standard error.
#include <QString>

#include <exception>

namespace vellumar {

QString screenErrorText(const std::exception& error);

}  // namespace vellumar
