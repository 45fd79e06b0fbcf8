// Typesets a Markdown document as an A4 PDF with page numbers:
//   make_pdf SOURCE.md OUTPUT.pdf TITLE [PICTURE.png...]
// The source names its pictures by file name alone; each must be one of the pictures given, and
// each is fitted to the width of the text. A heading never stands alone at the foot of a page.

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int kResolution = 300;  // dots per inch of the PDF's drawing
constexpr qreal kScreenDpi = 96;  // picture sizes are taken at this resolution
constexpr qreal kFooterMm = 10;

int Fail(const QString& message) {
    std::fprintf(stderr, "make_pdf: %s\n", qPrintable(message));
    return 1;
}

struct Page {
    qreal width = 0;   ///< of the text, in device pixels
    qreal height = 0;  ///< of the text, without the footer
};

// Makes every picture at most the page's width, keeping its proportions; false when the source
// names a picture that was not given.
bool FitPictures(QTextDocument& document, const QMap<QString, QImage>& pictures, qreal width,
                 QString& missing) {
    struct Picture {
        int position;
        QTextImageFormat format;
    };
    QList<Picture> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) continue;
            for (int i = 0; i < fragment.length(); ++i)
                found.append({fragment.position() + i, fragment.charFormat().toImageFormat()});
        }
    }
    const qreal widest = width * kScreenDpi / kResolution;
    for (Picture& picture : found) {
        const auto image = pictures.find(picture.format.name());
        if (image == pictures.end()) {
            missing = picture.format.name();
            return false;
        }
        const qreal scale = image->width() > widest ? widest / image->width() : 1.0;
        picture.format.setWidth(std::floor(image->width() * scale));
        picture.format.setHeight(std::floor(image->height() * scale));
        QTextCursor cursor(&document);
        cursor.setPosition(picture.position);
        cursor.setPosition(picture.position + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(picture.format);
    }
    return true;
}

// The document laid out on pages of the writer, each heading whose block number is in
// `newPage` at the top of a page. The changes come before the layout: Qt's text layout does not
// always lay out again in full what follows a table once the document has changed.
std::unique_ptr<QTextDocument> Typeset(const QString& markdown,
                                       const QMap<QString, QImage>& pictures,
                                       const QSet<int>& newPage, QPdfWriter& writer,
                                       const Page& page, QString& missing) {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 10));
    for (auto it = pictures.begin(); it != pictures.end(); ++it)
        document->addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
    document->setMarkdown(markdown);
    if (!FitPictures(*document, pictures, page.width, missing)) return nullptr;
    for (const int number : newPage) {
        const QTextBlock block = document->findBlockByNumber(number);
        QTextBlockFormat format = block.blockFormat();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(block).setBlockFormat(format);
    }
    document->documentLayout()->setPaintDevice(&writer);
    document->setPageSize(QSizeF(page.width, page.height));
    return document;
}

int PageOfFirstLine(QAbstractTextDocumentLayout& layout, const QTextBlock& block,
                    qreal pageHeight) {
    qreal top = layout.blockBoundingRect(block).top();
    if (block.layout() && block.layout()->lineCount() > 0) top += block.layout()->lineAt(0).y();
    return int(top / pageHeight);
}

// The block number of the first heading whose page ends before the text after it begins, or -1.
int FirstStrandedHeading(QTextDocument& document) {
    const qreal pageHeight = document.pageSize().height();
    QAbstractTextDocumentLayout& layout = *document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlock next = block.next();
        if (block.blockFormat().headingLevel() == 0 || !next.isValid()) continue;
        if (PageOfFirstLine(layout, block, pageHeight) != PageOfFirstLine(layout, next, pageHeight))
            return block.blockNumber();
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE.md OUTPUT.pdf TITLE [PICTURE.png...]\n", argv[0]);
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) return Fail(source.fileName() + " cannot be read");
    const QString markdown = QString::fromUtf8(source.readAll());

    QMap<QString, QImage> pictures;
    for (int i = 4; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QImage image(path);
        if (image.isNull()) return Fail(path + " is not a picture");
        pictures.insert(QFileInfo(path).fileName(), image);
    }

    const QString output = QString::fromLocal8Bit(argv[2]);
    QPdfWriter writer(output);
    writer.setTitle(QString::fromUtf8(argv[3]));
    writer.setCreator(QStringLiteral("Plotwick"));
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 18, 20, 12), QPageLayout::Millimeter);
    const QRectF body = writer.pageLayout().paintRectPixels(kResolution);
    const qreal footer = kFooterMm / 25.4 * kResolution;
    const Page page{body.width(), body.height() - footer};

    // Each pass moves one more stranded heading to the next page; moving one only ever pushes
    // the text after it down, so this ends.
    QSet<int> newPage;
    std::unique_ptr<QTextDocument> document;
    for (;;) {
        QString missing;
        document = Typeset(markdown, pictures, newPage, writer, page, missing);
        if (!document) return Fail("the source names a picture that was not given: " + missing);
        const int stranded = FirstStrandedHeading(*document);
        if (stranded < 0 || newPage.contains(stranded)) break;
        newPage.insert(stranded);
    }

    QPainter painter;
    if (!painter.begin(&writer)) return Fail(output + " cannot be written");
    const int pages = document->pageCount();
    const QFont footerFont(QStringLiteral("Liberation Sans"), 8);
    for (int number = 0; number < pages; ++number) {
        if (number > 0) writer.newPage();
        painter.save();
        painter.translate(0, -number * page.height);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, number * page.height, page.width, page.height);
        painter.setClipRect(context.clip);
        document->documentLayout()->draw(&painter, context);
        painter.restore();

        painter.setFont(footerFont);
        painter.setPen(Qt::darkGray);
        painter.drawText(
            QRectF(0, page.height, page.width, footer), Qt::AlignCenter,
            QStringLiteral("%1 — page %2 of %3").arg(writer.title()).arg(number + 1).arg(pages));
    }
    if (!painter.end()) return Fail(output + " cannot be written");
    return 0;
}
