// FormABOUT: what the program is, its version, and the disclaimer.
#pragma once

#include <QDialog>

namespace velcarn {

class Session;

class FormAbout : public QDialog {
    Q_OBJECT
  public:
    FormAbout(Session& session, QWidget* parent);
};

}  // namespace velcarn
