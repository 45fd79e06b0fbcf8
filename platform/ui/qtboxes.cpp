/*
 * Implements the boxes and file dialogs on Qt's QMessageBox and QFileDialog, each built on the
 * stack and run modally with exec(). Every box text passes through setShownText, which shows it as
 * plain text unless tabColumnsHtml turns its tabbed lines into an escaped HTML table. The file
 * dialogs turn the pipe-separated filter into Qt name filters, convert the 1-based filter index in
 * both directions, and write the chosen path, with the default extension added as
 * chosenWithExtension decides, back into the options.
 */
#include "qtboxes.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "application.h"
#include "text.h"

namespace ui {
namespace {

// A box's text is the program's own or quotes what a user typed or a server sent: markup in it
// is shown as it is, never interpreted.
void setShownText(QMessageBox& box, const rtl::AnsiString& text) {
    // Only a text with tabs becomes rich text, and its cells are HTML-escaped before use.
    const QString columns = tabColumnsHtml(toQString(text));
    if (columns.isEmpty()) {
        box.setTextFormat(Qt::PlainText);
        box.setText(toQString(text));
    } else {
        box.setTextFormat(Qt::RichText);
        box.setText(columns);
    }
}

void showOkBox(QMessageBox::Icon icon, const rtl::AnsiString& text) {
    QMessageBox box(icon, toQString(applicationTitle()), QString(), QMessageBox::NoButton);
    setShownText(box, text);
    // One button serves as both default and escape, so Return and Escape both close the box.
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

bool runFileDialog(FileDialogOptions& options, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(nullptr, toQString(options.title), toQString(options.initialDir));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = qtNameFilters(options.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // An index out of range, such as 0 or 3 with two filters, falls back to the first filter.
        const int index = options.filterIndex >= 1 && options.filterIndex <= filters.size()
                              ? options.filterIndex - 1
                              : 0;
        dialog.selectNameFilter(filters.at(index));
    }
    // The dialog's own suffix rule would turn an existing name without one into another file;
    // the open dialog leaves the extension to chosenWithExtension().
    if (!options.defaultExt.empty() && mode == QFileDialog::AcceptSave) {
        dialog.setDefaultSuffix(toQString(options.defaultExt));
    }
    if (!options.fileName.empty()) dialog.selectFile(toQString(options.fileName));
    // A cancelled dialog, or one with nothing chosen, leaves the options as they were.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    options.fileName = fromQString(chosenWithExtension(dialog.selectedFiles().constFirst(),
                                                       toQString(options.defaultExt),
                                                       mode == QFileDialog::AcceptOpen));
    if (!filters.isEmpty()) {
        const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
        // Stored back 1-based; a filter not found in the list leaves the previous index.
        if (chosen >= 0) options.filterIndex = static_cast<int>(chosen) + 1;
    }
    return true;
}

}  // namespace

void QtBoxes::showMessage(const rtl::AnsiString& text) {
    showOkBox(QMessageBox::NoIcon, text);
}

bool QtBoxes::confirm(const rtl::AnsiString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QString(),
                    QMessageBox::NoButton);
    setShownText(box, text);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Escape counts as No; only a click on Yes makes the result true.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void QtBoxes::showError(const rtl::AnsiString& text) {
    showOkBox(QMessageBox::Critical, text);
}

bool QtFileDialogs::openFile(FileDialogOptions& options) {
    return runFileDialog(options, QFileDialog::AcceptOpen);
}

bool QtFileDialogs::saveFile(FileDialogOptions& options) {
    return runFileDialog(options, QFileDialog::AcceptSave);
}

QString tabColumnsHtml(const QString& text) {
    // Empty is the sign that the text has no tabs and stays plain.
    if (!text.contains(QLatin1Char('\t'))) return {};
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\">");
    const auto cell = [](const QString& content, const char* style) {
        return QStringLiteral("<td style=\"white-space:pre;%1\">%2</td>")
            .arg(QLatin1String(style), content.toHtmlEscaped());
    };
    // Lines split at LF only, so a CR stays in the cell text.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        html += QStringLiteral("<tr>");
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0) {
            html += QStringLiteral("<td colspan=\"2\" style=\"white-space:pre\">") +
                    line.toHtmlEscaped() + QStringLiteral("</td>");
        } else {
            qsizetype value = tab;
            while (value < line.size() && line[value] == QLatin1Char('\t')) ++value;
            // white-space:pre keeps spaces as typed, and the padding keeps the two columns apart.
            html += cell(line.left(tab), "padding-right:16px") + cell(line.mid(value), "");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

QString chosenWithExtension(const QString& chosen, const QString& defaultExt, bool opening) {
    const QFileInfo info(chosen);
    // With defaultExt "csv", "report" becomes "report.csv", while "report.txt", a folder or an
    // empty choice come back unchanged.
    if (defaultExt.isEmpty() || chosen.isEmpty() || !info.suffix().isEmpty() || info.isDir()) {
        return chosen;
    }
    // An open dialog takes an existing file without an extension as it stands.
    if (opening && info.exists()) return chosen;
    return chosen + QLatin1Char('.') + defaultExt;
}

QStringList qtNameFilters(const rtl::AnsiString& filter) {
    QStringList result;
    if (filter.empty()) return result;
    const QStringList parts = toQString(filter).split(QLatin1Char('|'));
    // Reads the parts in description and pattern pairs; an odd description at the end is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString& rawPatterns = parts[i + 1];
        QStringList patterns = rawPatterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // "*.*" becomes "*" so that names without a dot match as well.
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        }
        const QString shown = QLatin1Char('(') + rawPatterns + QLatin1Char(')');
        // "All (*.*)" with "*.*" ends with "(*.*)", is cut to "All " and becomes "All (*)"; "CSV"
        // with "*.csv" becomes "CSV (*.csv)".
        const QString base = description.endsWith(shown) ? description.chopped(shown.size())
                                                         : description + QLatin1Char(' ');
        result.append(base + QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return result;
}

}  // namespace ui
