// Renders an SVG icon into PNG files of the hicolor theme's layout:
//   render_icon ICON.svg OUTPUT_DIR NAME SIZE...
// writes OUTPUT_DIR/SIZExSIZE/apps/NAME.png for each size.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    // Sets the offscreen platform before the application object exists, so rendering needs no
    // display; it overrides any platform named in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Too few arguments exits with 2, the same code as a bad size; an unusable SVG or a failed
    // write exits with 1.
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s ICON.svg OUTPUT_DIR NAME SIZE...\n", argv[0]);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: not a usable SVG picture\n", argv[1]);
        return 1;
    }
    const QDir output(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        bool isNumber = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&isNumber);
        // A size that does not parse, or is zero or negative, stops the run at once; the sizes
        // before it are already written.
        if (!isNumber || size <= 0) {
            std::fprintf(stderr, "%s: not an icon size\n", argv[i]);
            return 2;
        }
        // Premultiplied ARGB filled with transparency, so whatever the SVG leaves unpainted stays
        // see-through in the PNG.
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The picture is drawn into the whole square, whatever its own proportions.
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();

        // e.g. size 48 gives the folder "48x48/apps" and the file OUTPUT_DIR/48x48/apps/NAME.png.
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = output.filePath(folder + QLatin1Char('/') + name + ".png");
        // mkpath creates any missing parent folders; either failure stops the run.
        if (!output.mkpath(folder) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "%s: cannot be written\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
