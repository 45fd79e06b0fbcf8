/*
 * Implements the promoted controls by turning Qt's signals into the events the windows expect.
 * CheckBox forwards toggled, so program changes count too; ComboBox forwards only the user's pick
 * and the user's edits of its line edit; Edit reports leaving for another control of its window
 * and keeps one line through a validator; Memo keeps its lines in a vector beside the text it
 * shows. ComboBox must look for its line edit whenever one may have been made, as Qt creates it
 * only for an editable box. Edit's setAnsiText and its validator share the last shown size, which
 * lets a long text set by the program be shortened.
 */
#include "controls.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QValidator>

#include "text.h"

namespace ui {

CheckBox::CheckBox(QWidget* parent) : CheckBox(QString(), parent) {}

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    // toggled fires for setChecked() as well as for clicks, which is what lets program changes run
    // the click handler.
    connect(this, &QAbstractButton::toggled, this, &CheckBox::stateClicked);
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    // NoInsert keeps Return from adding typed text to the items.
    setInsertPolicy(QComboBox::NoInsert);
    // activated fires only on the user's pick, never on setCurrentIndex().
    connect(this, &QComboBox::activated, this, &ComboBox::changed);
}

void ComboBox::setEditable(bool editable) {
    QComboBox::setEditable(editable);
    watchLineEdit();
}

void ComboBox::showEvent(QShowEvent* event) {
    watchLineEdit();
    QComboBox::showEvent(event);
}

void ComboBox::watchLineEdit() {
    QLineEdit* edit = lineEdit();
    // The watched_ check keeps a line edit from being connected twice, which would emit changed
    // twice for each edit.
    if (edit == nullptr || edit == watched_) return;
    watched_ = edit;
    setCompleter(nullptr);
    // Return, or leaving the edit, would otherwise select the item the text names and report
    // that as a pick.
    disconnect(edit, &QLineEdit::returnPressed, this, nullptr);
    disconnect(edit, &QLineEdit::editingFinished, this, nullptr);
    // textEdited, unlike textChanged, is not emitted by setEditText(), so setText and setItemIndex
    // run no handler.
    connect(edit, &QLineEdit::textEdited, this, &ComboBox::changed);
}

int ComboBox::itemIndex() const {
    const int current = currentIndex();
    if (!isEditable() || current < 0) return current;
    const QString shown = currentText();
    if (itemText(current) == shown) return current;
    // The typed text no longer matches the current item: with items "a" and "b", current 0 and
    // text "b" this gives 1; with text "c" it gives -1.
    return findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void ComboBox::setItemIndex(int index) {
    // Any position outside the list becomes -1: index 5 with three items selects none.
    const int target = index >= 0 && index < count() ? index : -1;
    setCurrentIndex(target);
    if (isEditable()) setEditText(target >= 0 ? itemText(target) : QString());
}

rtl::AnsiString ComboBox::text() const {
    return fromQString(currentText());
}

void ComboBox::setText(const rtl::AnsiString& text) {
    if (isEditable()) {
        setEditText(toQString(text));
    } else {
        // A text naming no item gives -1, which clears the selection.
        setCurrentIndex(findText(toQString(text), Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
}

void ComboBox::add(const rtl::AnsiString& item) {
    addItem(toQString(item));
}

namespace {

// Keeps the text on one line: a line break that comes in (pasted, dropped or set by the
// program) becomes a blank, CR LF one blank. Once limited, refuses typing that would take the
// text beyond the limit, while a longer text that the program set can still be shortened.
class SingleLine : public QValidator {
  public:
    explicit SingleLine(QObject* parent) : QValidator(parent) {}
    void limitTyping(int limit) { limit_ = limit; }
    bool limited() const { return limit_ >= 0; }
    void setShownSize(qsizetype size) { shown_ = size; }
    State validate(QString& input, int& position) const override {
        for (qsizetype i = 0; i < input.size(); ++i) {
            if (input[i] != u'\r' && input[i] != u'\n') continue;
            // CR LF becomes one blank, and a cursor after the LF moves back one: "a\r\nb" with
            // position 4 becomes "a b" with position 3.
            if (input[i] == u'\r' && i + 1 < input.size() && input[i + 1] == u'\n') {
                input.remove(i + 1, 1);
                if (position > i + 1) --position;
            }
            input[i] = u' ';
        }
        // Refuses only an input longer than both the limit and the last accepted text: with limit
        // 5 and an 8-character text set by the program, deleting to 7 passes but typing to 9
        // fails.
        if (limit_ >= 0 && input.size() > limit_ && input.size() > shown_) return Invalid;
        // Tracks the last accepted size, so a text shortened to 4 may then grow only up to the
        // limit of 5.
        shown_ = input.size();
        return Acceptable;
    }

  private:
    int limit_ = -1;
    mutable qsizetype shown_ = 0;
};

}  // namespace

Edit::Edit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new SingleLine(this));
}

rtl::AnsiString Edit::ansiText() const {
    return fromQString(text());
}

void Edit::setAnsiText(const rtl::AnsiString& text) {
    const QString shown = toQString(text);
    auto* rules = dynamic_cast<SingleLine*>(const_cast<QValidator*>(validator()));
    if (rules != nullptr && !rules->limited() && shown.size() > maxLength()) {
        // QLineEdit would cut the text at its limit; let the validator hold back typing instead.
        rules->limitTyping(maxLength());
        // 32767 is Qt's default maximum length; raising the edit's own limit to it keeps setText
        // from cutting, and the validator now holds the real limit.
        setMaxLength(32767);
    }
    // The size of the text set by the program becomes the bound that later edits must stay within.
    if (rules != nullptr && rules->limited()) rules->setShownSize(shown.size());
    setText(shown);
}

void Edit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // These reasons mean another window, a popup or the menu bar took the focus, not another
    // control.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
        reason == Qt::MenuBarFocusReason) {
        return;
    }
    const QWidget* next = QApplication::focusWidget();
    // After the base handler, focusWidget() already names the control that took the focus; none,
    // or one in another window, emits nothing.
    if (next != nullptr && next != this && next->window() == window()) emit exited();
}

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent) {
    // Read-only so that only clear, add and setLines change what is shown, keeping lines_ equal to
    // it.
    setReadOnly(true);
}

void Memo::clear() {
    lines_.clear();
    QPlainTextEdit::clear();
}

void Memo::add(const rtl::AnsiString& line) {
    lines_.push_back(line);
    appendPlainText(toQString(line));
}

void Memo::setLines(std::vector<rtl::AnsiString> lines) {
    // Equal lines skip setPlainText, which would rebuild the whole document.
    if (lines == lines_) return;
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines.size()));
    for (const rtl::AnsiString& line : lines) texts.push_back(toQString(line));
    lines_ = std::move(lines);
    // Shown with LF line ends; text() gives CR LF from lines_.
    setPlainText(texts.join(u'\n'));
}

rtl::AnsiString Memo::text() const {
    rtl::AnsiString all;
    for (const rtl::AnsiString& line : lines_) all += line + "\r\n";
    return all;
}

void Memo::copyAllToClipboard() {
    selectAll();
    // The clipboard gets lines_ joined with CR LF, not the widget's own LF text.
    QApplication::clipboard()->setText(toQString(text()));
}

}  // namespace ui
