// Typesets a Markdown document as an A4 PDF with page numbers:
//   make_pdf SOURCE.md OUTPUT.pdf TITLE [PICTURE.png...]
// The source names its pictures by file name alone; each must be one of the pictures given, and
// each is fitted to the width of the text. A heading never stands alone at the foot of a page,
// and a paragraph that goes on on the next page goes on there as a paragraph of its own.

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
#include <QTextList>
#include <QTextTable>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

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

// What the pagination changes in the document as the source makes it, by positions in that
// document.
struct Split {
    int position;      ///< where the paragraph's text goes on on the next page
    bool atLineBreak;  ///< a line break there becomes the end of the paragraph
};
struct PageBreaks {
    QSet<int> headingsOnNewPage;  ///< the first position of each heading that starts a page
    QList<Split> splits;          ///< in ascending order of position
};

// The characters that the splits before `position` of the typeset document added to it.
int AddedBefore(const PageBreaks& breaks, int position) {
    int added = 0;
    for (const Split& split : breaks.splits) {
        if (split.position + added >= position) break;
        if (!split.atLineBreak) ++added;
    }
    return added;
}

// Ends the paragraph where its text goes on on the next page; the rest becomes a paragraph of
// its own that starts that page, so no paragraph has lines on two pages. Qt draws a page by drawing
// every paragraph that reaches into it, and of one that straddles the page's top also the last line
// before it; clipped, that line stays invisible on paper but is in the PDF's text a second time.
void SplitParagraph(QTextDocument& document, const Split& split) {
    QTextCursor cursor(&document);
    cursor.setPosition(split.position);
    if (split.atLineBreak) cursor.setPosition(split.position + 1, QTextCursor::KeepAnchor);
    const QTextBlock before = cursor.block();

    QTextBlockFormat ending = before.blockFormat();
    ending.setBottomMargin(0);
    QTextCursor(before).setBlockFormat(ending);

    QTextBlockFormat goingOn = before.blockFormat();
    goingOn.setTopMargin(0);
    goingOn.setTextIndent(0);
    goingOn.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
    cursor.insertBlock(goingOn, cursor.charFormat());  // in place of a selected line break
    // The rest of a list item carries no second bullet or number; taken out of the list, it
    // keeps the list's indent.
    if (QTextList* list = cursor.block().textList()) list->remove(cursor.block());
}

// The document laid out on pages of the writer with the given page breaks. The changes come
// before the layout: Qt's text layout does not always lay out again in full what follows a
// table once the document has changed.
std::unique_ptr<QTextDocument> Typeset(const QString& markdown,
                                       const QMap<QString, QImage>& pictures,
                                       const PageBreaks& breaks, QPdfWriter& writer,
                                       const Page& page, QString& missing) {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 10));
    for (auto it = pictures.begin(); it != pictures.end(); ++it)
        document->addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
    document->setMarkdown(markdown);
    if (!FitPictures(*document, pictures, page.width, missing)) return nullptr;
    for (const int position : breaks.headingsOnNewPage) {
        const QTextBlock block = document->findBlock(position);
        QTextBlockFormat format = block.blockFormat();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(block).setBlockFormat(format);
    }
    // From the end, so that each split leaves the positions before it as they were.
    for (auto it = breaks.splits.crbegin(); it != breaks.splits.crend(); ++it)
        SplitParagraph(*document, *it);
    document->documentLayout()->setPaintDevice(&writer);
    document->setPageSize(QSizeF(page.width, page.height));
    // Qt lays a document out in steps as it is asked for places in it, and places asked for
    // early may still move; the page breaks are looked for in the finished layout.
    document->pageCount();
    return document;
}

int PageOfLine(QAbstractTextDocumentLayout& layout, const QTextBlock& block, int line,
               qreal pageHeight) {
    qreal top = layout.blockBoundingRect(block).top();
    if (block.layout() && block.layout()->lineCount() > line)
        top += block.layout()->lineAt(line).y();
    return int(top / pageHeight);
}

// Where, in the typeset document, the paragraph goes on on a later page than it begins, if it
// does. A table row that crosses a page is moved whole by Qt.
std::optional<Split> FirstStraddle(const QTextBlock& block, QAbstractTextDocumentLayout& layout,
                                   qreal pageHeight) {
    const QTextLayout* lines = block.layout();
    if (!lines || lines->lineCount() < 2 || QTextCursor(block).currentTable()) return {};
    const int firstPage = PageOfLine(layout, block, 0, pageHeight);
    for (int line = 1; line < lines->lineCount(); ++line) {
        if (PageOfLine(layout, block, line, pageHeight) == firstPage) continue;
        const int start = lines->lineAt(line).textStart();
        if (block.text().at(start - 1) == QChar::LineSeparator)
            return Split{block.position() + start - 1, true};
        return Split{block.position() + start, false};
    }
    return {};
}

// Adds the first page break the typeset document still lacks, in reading order: before a
// heading whose page ends before the text after it begins, or inside a paragraph that goes on
// on the next page. False when it lacks none. Each break only moves what follows it, so the
// breaks found so far stay where they are.
bool AddFirstMissingBreak(QTextDocument& document, PageBreaks& breaks) {
    const qreal pageHeight = document.pageSize().height();
    QAbstractTextDocumentLayout& layout = *document.documentLayout();
    const auto inSource = [&](int position) { return position - AddedBefore(breaks, position); };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlock next = block.next();
        // A heading that starts a page already and still stands alone heads a paragraph longer
        // than a page.
        if (block.blockFormat().headingLevel() > 0 && next.isValid() &&
            PageOfLine(layout, block, 0, pageHeight) != PageOfLine(layout, next, 0, pageHeight) &&
            !breaks.headingsOnNewPage.contains(inSource(block.position()))) {
            breaks.headingsOnNewPage.insert(inSource(block.position()));
            return true;
        }
        if (std::optional<Split> split = FirstStraddle(block, layout, pageHeight)) {
            split->position = inSource(split->position);
            breaks.splits.append(*split);
            return true;
        }
    }
    return false;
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

    // Each pass adds one more page break; a break only ever pushes the text after it down, so
    // this ends.
    PageBreaks breaks;
    std::unique_ptr<QTextDocument> document;
    do {
        QString missing;
        document = Typeset(markdown, pictures, breaks, writer, page, missing);
        if (!document) return Fail("the source names a picture that was not given: " + missing);
        // Each break stands at the start of a line of its own.
        if (breaks.splits.size() + breaks.headingsOnNewPage.size() > document->lineCount())
            return Fail("the page breaks do not settle");
    } while (AddFirstMissingBreak(*document, breaks));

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
