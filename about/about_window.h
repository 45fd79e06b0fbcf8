#pragma once
/// @file
/// The About box both programs carry: the maker's logo, the program's name and version, links to
/// the maker's home page, the program's software page and the two mail addresses, and a button
/// that runs the update check. Shown modeless; closing it only hides it.

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>

#include "rtl.h"
#include "shell.h"

namespace Ui {
class TFormAbout;
}

namespace about {

/// What differs between the programs' About boxes.
struct AboutProgram {
    rtl::AnsiString word;  ///< the program's name, also a segment of its software page path
    int nameWidth;         ///< width of the program name label
    int pageLinkWidth;     ///< width of the software page link
};

inline const AboutProgram kPlotwickAbout{"Plotwick", 78, 331};
inline const AboutProgram kDialwickAbout{"Dialwick", 73, 328};

/// What the About box asks of its program's main window.
struct AboutActions {
    /// The running executable's file version, empty when it cannot be read.
    std::function<rtl::AnsiString()> ownVersion;
    /// The program's update check.
    std::function<void()> checkForUpdates;
};

class TFormAbout : public QWidget {
    Q_OBJECT

  public:
    /// A hidden About box that opens its links through @p shell. With a parent it is a window of
    /// its own that belongs to the parent.
    TFormAbout(const AboutProgram& program, AboutActions actions, os::Shell& shell,
               QWidget* parent = nullptr);
    ~TFormAbout() override;

    /// The box's controls, as the form designs them.
    Ui::TFormAbout& form() { return *form_; }

    void WebsiteClick();
    void EmailSoftwareClick();
    void SWWebsiteClick();
    void InfoEmailClick();
    /// Fills the version label; runs each time the box goes from hidden to shown.
    void FormShow();
    void ButtonCheckForUpdatesClick();

    /// Shows the box without making it modal and brings it to the front.
    void ShowModeless();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::unique_ptr<Ui::TFormAbout> form_;
    rtl::AnsiString programWord_;
    AboutActions actions_;
    os::Shell& shell_;
};

class UpdateCheck;

/// A program's About box, owned by @p owner: it shows the version of the file @p check compares,
/// runs @p check from its button and opens its links through @p shell.
TFormAbout* MakeAboutBox(const AboutProgram& program, UpdateCheck& check, os::Shell& shell,
                         QWidget* owner);

/// The maker's logo, 400 x 43 pixels.
QPixmap MakerLogo();

}  // namespace about
