#pragma once
/// @file
/// A label that answers a click of the left mouse button, for links and pictures.

#include <QLabel>

namespace about {

class LinkLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace about
