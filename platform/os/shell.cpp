#include "shell.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace os {
namespace {

class DesktopShell : public Shell {
  public:
    void open(const std::string& target) override {
        // The target travels as the single argument of xdg-open; no command shell reads it.
        QProcess::startDetached(QStringLiteral("xdg-open"),
                                QStringList{QFile::decodeName(QByteArray::fromStdString(target))});
    }
};

}  // namespace

Shell& desktopShell() {
    static DesktopShell shell;
    return shell;
}

}  // namespace os
