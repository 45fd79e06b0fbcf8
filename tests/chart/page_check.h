#pragma once
// Reading a printed page back: what its pixels show and what text its PDF holds.

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace page_check {

// Black or dark grey: lines thinner than a pixel come out grey.
inline bool IsBlack(QRgb pixel) {
    const int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    const int low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    return high < 140 && high - low < 40;
}

// The colour, or the colour faded toward white by as much as a line thinner than a pixel is.
inline bool IsColour(QRgb pixel, const QColor& colour) {
    const int wanted[3] = {colour.red(), colour.green(), colour.blue()};
    const int seen[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    const int darkest = static_cast<int>(std::min_element(wanted, wanted + 3) - wanted);
    const double fade =
        double(seen[darkest] - wanted[darkest]) / std::max(1, 255 - wanted[darkest]);
    if (fade < -0.1 || fade > 0.6) return false;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(seen[i] - (wanted[i] + fade * (255 - wanted[i]))) > 24) return false;
    }
    return true;
}

/// The box around every pixel that is not @p paper; an empty rectangle when there is none.
inline QRect InkBox(const QImage& page, QRgb paper) {
    const QImage image = page.convertToFormat(QImage::Format_RGB32);
    const QRgb bare = paper | 0xFF000000u;
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] | 0xFF000000u) == bare) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

/// The plot's frame: its left side is the value axis line, the longest run of black pixels down
/// a column; its bottom the time axis line, the longest run along a row. Its top is where the
/// value axis line ends.
inline QRect PlotFrame(const QImage& page) {
    const QImage image = page.convertToFormat(QImage::Format_RGB32);
    std::vector<int> down(static_cast<std::size_t>(image.width()), 0);
    int longestDown = 0, axisX = -1, axisEnd = -1;
    int longestAlong = 0, axisY = -1, axisRight = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int along = 0;
        for (int x = 0; x < image.width(); ++x) {
            const bool black = IsBlack(line[x]);
            int& run = down[static_cast<std::size_t>(x)];
            run = black ? run + 1 : 0;
            along = black ? along + 1 : 0;
            if (run > longestDown) {
                longestDown = run;
                axisX = x;
                axisEnd = y;
            }
            if (along > longestAlong) {
                longestAlong = along;
                axisY = y;
                axisRight = x;
            }
        }
    }
    if (axisX < 0 || axisY < 0) return {};
    return QRect(QPoint(axisX, axisEnd - longestDown + 1), QPoint(axisRight, axisY));
}

/// How many columns of @p within hold a pixel of @p colour.
inline int ColumnsWith(const QImage& page, const QRect& within, const QColor& colour) {
    const QImage image = page.convertToFormat(QImage::Format_RGB32);
    const QRect area = within.intersected(image.rect());
    std::vector<bool> seen(static_cast<std::size_t>(image.width()), false);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (IsColour(line[x], colour)) seen[static_cast<std::size_t>(x)] = true;
        }
    }
    return static_cast<int>(std::count(seen.begin(), seen.end(), true));
}

struct Finished {
    int exitCode = -1;
    QByteArray output;
};

inline Finished Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), process.readAllStandardOutput()};
}

/// The text of @p pdf as pdftotext reads it.
inline QString PdfText(const QString& pdf) {
    return QString::fromUtf8(Run("pdftotext", {"-enc", "UTF-8", pdf, "-"}).output);
}

struct Word {
    QString text;
    QRectF box;  ///< in points from the page's top left corner
};

/// Every word of the first page of @p pdf with its box, as pdftotext places them.
inline std::vector<Word> PdfWords(const QString& pdf) {
    const QString html =
        QString::fromUtf8(Run("pdftotext", {"-bbox", "-enc", "UTF-8", "-l", "1", pdf, "-"}).output);
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<Word> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        words.push_back(
            {m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                   QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

/// The texts of the words of @p words that reach outside @p area (points, with half a point of
/// leeway for rounding); none when every word lies inside.
inline std::vector<std::string> WordsOutside(const std::vector<Word>& words, const QRectF& area) {
    const QRectF leeway = area.adjusted(-0.5, -0.5, 0.5, 0.5);
    std::vector<std::string> outside;
    for (const Word& word : words) {
        if (!leeway.contains(word.box)) outside.push_back(word.text.toStdString());
    }
    return outside;
}

/// The box of the first word @p text among @p words; an empty box when there is none.
inline QRectF BoxOf(const std::vector<Word>& words, const QString& text) {
    const auto found = std::find_if(words.begin(), words.end(),
                                    [&](const Word& word) { return word.text == text; });
    return found == words.end() ? QRectF() : found->box;
}

/// The box around the first run of consecutive words among @p words that reads @p phrase (words
/// parted by single blanks); an empty box when there is none.
inline QRectF BoxOfPhrase(const std::vector<Word>& words, const QString& phrase) {
    const QStringList wanted = phrase.split(QLatin1Char(' '));
    const auto count = static_cast<std::size_t>(wanted.size());
    for (std::size_t first = 0; first + count <= words.size(); ++first) {
        QRectF box;
        std::size_t matched = 0;
        while (matched < count &&
               words[first + matched].text == wanted[static_cast<qsizetype>(matched)]) {
            box = box.united(words[first + matched].box);
            ++matched;
        }
        if (matched == count) return box;
    }
    return {};
}

/// The first page of @p pdf in pixels at @p dpi, drawn without smoothing so that colours stay
/// as they were written.
inline QImage PdfPage(const QString& pdf, int dpi) {
    const Finished page = Run("pdftoppm", {"-r", QString::number(dpi), "-aa", "no", "-aaVector",
                                           "no", "-f", "1", "-l", "1", pdf});
    return QImage::fromData(page.output, "PPM");
}

}  // namespace page_check
