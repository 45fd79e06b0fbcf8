#pragma once
/// @file
/// Controls with the event rules the windows' handlers are written for. Forms promote their
/// widgets to these classes (header "controls.h").

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <vector>

#include "rtl.h"

namespace ui {

/// A check box whose click handler also runs when the program changes its state.
class CheckBox : public QCheckBox {
    Q_OBJECT
  public:
    explicit CheckBox(QWidget* parent = nullptr);
    explicit CheckBox(const QString& text, QWidget* parent = nullptr);

  signals:
    /// The checked state changed, by the user or by setChecked(); not emitted when setChecked()
    /// leaves the state as it was.
    void stateClicked();
};

/// A combo box whose change handler runs for the user only: on the user's pick from the list
/// and, when editable, on every edit of its text by the user. Setting the item index from the
/// program runs no handler. An editable box adds no typed text to its items and does not
/// complete what is typed.
class ComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit ComboBox(QWidget* parent = nullptr);

    /// Hides QComboBox::setEditable so that the line edit made for an editable box reports edits.
    void setEditable(bool editable);

    /// The selected item: -1 when no item is selected, and for an editable box whenever its text
    /// is not exactly the text of an item.
    int itemIndex() const;
    /// Selects the item and shows its text; -1 or a position outside the list selects none and
    /// empties the text. Runs no change handler.
    void setItemIndex(int index);

    /// The text shown (the edit text of an editable box).
    rtl::AnsiString text() const;
    /// Sets the text shown without running the change handler.
    void setText(const rtl::AnsiString& text);

    /// Appends an item.
    void add(const rtl::AnsiString& item);

  signals:
    void changed();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void watchLineEdit();
    QLineEdit* watched_ = nullptr;
};

/// A line edit that reports leaving: exited() runs when the focus goes from it to another
/// control of the same window, not when another window or a menu takes the focus. It never
/// holds a line break: one that is pasted, dropped or set becomes a blank (CR LF one blank).
class Edit : public QLineEdit {
    Q_OBJECT
  public:
    explicit Edit(QWidget* parent = nullptr);

    /// The text as code page 1252 bytes. (QLineEdit's own text()/setText() stay in reach for
    /// the generated form code.)
    rtl::AnsiString ansiText() const;
    /// Shows the text whole: the edit's length limit holds back typing only, not the program.
    void setAnsiText(const rtl::AnsiString& text);

  signals:
    void exited();

  protected:
    void focusOutEvent(QFocusEvent* event) override;
};

/// A read-only memo of lines. Its text holds each line followed by CR LF ("a\r\nb\r\n").
class Memo : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit Memo(QWidget* parent = nullptr);

    /// Removes every line.
    void clear();
    /// Appends one line.
    void add(const rtl::AnsiString& line);
    /// Replaces all lines; leaves the memo untouched when they are the lines it shows already,
    /// so that redrawing the same statistics costs nothing.
    void setLines(std::vector<rtl::AnsiString> lines);

    const std::vector<rtl::AnsiString>& lines() const { return lines_; }
    /// Every line followed by CR LF.
    rtl::AnsiString text() const;

    /// Selects the whole text and puts it on the clipboard as plain text, CR LF line ends kept.
    void copyAllToClipboard();

  private:
    std::vector<rtl::AnsiString> lines_;
};

}  // namespace ui
