#pragma once
// How a page asks to go to another destination without knowing the router: the shell installs a
// handler on itself, and navigateTo finds the nearest ancestor (the widget itself included) that
// has one. Tests install their own handler on the page to see where it wanted to go.
//
//   setNavigationHandler(shell, [&router](const QString& path) { router.go(path); });
//   navigateTo(button, QStringLiteral("/settings"));   // false: nobody listens
#include <QString>
#include <QWidget>

#include <functional>

namespace vellumar {

void setNavigationHandler(QWidget* host, std::function<void(const QString& path)> go);
bool navigateTo(QWidget* from, const QString& path);

}  // namespace vellumar
