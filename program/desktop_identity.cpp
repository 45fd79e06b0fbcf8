/*
 * Gives the program its desktop file name and window icon: the theme's icon of that name when the
 * theme offers sizes for it, and otherwise one drawn from the program's SVG resource at a fixed
 * set of pixel sizes.
 */
#include "desktop_identity.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

static void initProgramIcons() {
    // Q_INIT_RESOURCE must be called outside any namespace, hence this global wrapper.
    Q_INIT_RESOURCE(program_icons);
}

namespace program {
namespace {

// Rendered here rather than through Qt's SVG icon plugin, which a system may lack.
QIcon BuiltInIcon(const QString& desktopName) {
    initProgramIcons();
    QSvgRenderer renderer(QStringLiteral(":/program/icons/%1.svg").arg(desktopName));
    QIcon icon;
    // A missing or unreadable resource gives a null icon.
    if (!renderer.isValid()) return icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QIcon ProgramIcon(const QString& desktopName) {
    const QIcon themed = QIcon::fromTheme(desktopName);
    // A theme entry with no sizes counts as absent and falls back to the built-in drawing.
    if (!themed.isNull() && !themed.availableSizes().isEmpty()) return themed;
    return BuiltInIcon(desktopName);
}

void SetDesktopIdentity(const ProgramIdentity& identity) {
    const QString desktopName = QString::fromLatin1(identity.desktopName);
    QGuiApplication::setDesktopFileName(desktopName);
    QApplication::setWindowIcon(ProgramIcon(desktopName));
}

}  // namespace program
