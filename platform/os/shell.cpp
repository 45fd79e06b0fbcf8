/*
 * Starts an opener program detached, with the target as its only argument. When the start fails,
 * one line on the report stream (standard error when none was given) names the target, the opener
 * and the process's error text. desktopShell keeps one xdg-open instance for the whole program.
 */
#include "shell.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <iostream>
#include <utility>

namespace os {

OpenerShell::OpenerShell(std::string opener, std::ostream* report)
    : opener_(std::move(opener)), report_(report) {}

void OpenerShell::open(const std::string& target) {
    // The target travels as the single argument of the opener; no command shell reads it.
    QProcess opener;
    opener.setProgram(QFile::decodeName(QByteArray::fromStdString(opener_)));
    opener.setArguments({QFile::decodeName(QByteArray::fromStdString(target))});
    if (opener.startDetached()) return;

    std::ostream& report = report_ ? *report_ : std::cerr;
    report << "Cannot open \"" << target << "\": " << opener_ << " could not be started ("
           << opener.errorString().toStdString() << ")";
    // Only the file name is compared, so the package hint appears for a bare name and for a full
    // path alike.
    if (QFileInfo(opener.program()).fileName() == QStringLiteral("xdg-open"))
        report << "; it comes with the package xdg-utils";
    report << ".\n";
    report.flush();
}

Shell& desktopShell() {
    static OpenerShell shell("xdg-open");
    return shell;
}

}  // namespace os
