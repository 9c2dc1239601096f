#pragma once
// The frame of every page: a header line with the title on the left and the actions on the right,
// then the optional toolbar, then the body filling the rest.
#include <QList>
#include <QString>
#include <QWidget>

namespace vellumar {

class PageFrame : public QWidget {
  Q_OBJECT
 public:
  PageFrame(const QString& title, const QList<QWidget*>& actions, QWidget* toolbar, QWidget* body,
            QWidget* parent = nullptr);
  QWidget* body() const { return body_; }

 private:
  QWidget* body_;
};

}  // namespace vellumar
