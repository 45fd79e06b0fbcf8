/*
 * Builds the About box from its generated form, fills its labels with the maker's fixed addresses
 * and the program's name and page link, and sends each link's click to the shell and the button's
 * click to the actions the box was given. The version label is filled on each show rather than at
 * construction, so every show reads the version anew. MakeAboutBox ties those actions to an update
 * check, which therefore has to outlive the box.
 */
#include "about_window.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QShowEvent>

#include "about_settings.h"
#include "text.h"
#include "ui_about_window.h"
#include "update_check.h"

namespace about {
namespace {

const QPoint kDesignedPosition(332, 205);

}  // namespace

// Paints into a white pixmap: a rounded band shading from dark to light blue left to right, a
// yellow dot with three arcs, and bold white text to their right.
QPixmap MakerLogo() {
    QPixmap logo(400, 43);
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient band(0, 0, 400, 0);
    band.setColorAt(0.0, QColor(0, 51, 153));
    band.setColorAt(1.0, QColor(102, 153, 255));
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawRoundedRect(QRectF(0, 4, 400, 35), 8, 8);

    // A counter's click: three arcs spreading from a dot.
    painter.setBrush(QColor(255, 204, 0));
    painter.drawEllipse(QPointF(24, 21.5), 4, 4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 204, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
    for (int ring = 1; ring <= 3; ++ring) {
        const double r = 4 + 5 * ring;
        // Radii run 9, 14, 19. Qt counts arc angles in sixteenths of a degree, so each arc starts
        // 50 degrees below the rightward axis and spans 100 degrees, opening to the right of the
        // dot. For ring 3, r = 19 gives a square from (5, 2.5) with side 38.
        painter.drawArc(QRectF(24 - r, 21.5 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }

    QFont font("Arial");
    font.setPixelSize(24);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text box starts at x = 56, clear of the outermost arc, which reaches x = 24 + 19 = 43.
    painter.drawText(QRectF(56, 4, 340, 35), Qt::AlignVCenter | Qt::AlignLeft,
                     "VELNOR TECHNOLOGIES");
    return logo;
}

TFormAbout::TFormAbout(const AboutProgram& program, AboutActions actions, os::Shell& shell,
                       QWidget* parent)
    : QWidget(parent, Qt::Window),
      form_(std::make_unique<Ui::TFormAbout>()),
      programWord_(program.word),
      actions_(std::move(actions)),
      shell_(shell) {
    // setupUi has to run first, because every widget used below is created by it.
    form_->setupUi(this);
    // The form description's place of the window itself is not applied by setupUi.
    move(kDesignedPosition);
    Ui::TFormAbout& f = *form_;
    f.Image1->setPixmap(MakerLogo());
    f.Website->setText(ui::toQString(kMakerWebServer));
    f.InfoEmail->setText(ui::toQString(kInfoMail));
    f.EmailSoftware->setText(ui::toQString(kSupportMail));
    f.Label3->setText(ui::toQString(program.word));
    // Each program's name gets its own label width, since the names differ in length.
    f.Label3->resize(program.nameWidth, f.Label3->height());
    f.SWWebsite->setText(ui::toQString(SoftwarePageUrl(kMakerWebServer, program.word)));
    f.SWWebsite->resize(program.pageLinkWidth, f.SWWebsite->height());

    // The logo and the host name label both open the home page.
    connect(f.Image1, &LinkLabel::clicked, this, &TFormAbout::WebsiteClick);
    connect(f.Website, &LinkLabel::clicked, this, &TFormAbout::WebsiteClick);
    connect(f.SWWebsite, &LinkLabel::clicked, this, &TFormAbout::SWWebsiteClick);
    connect(f.EmailSoftware, &LinkLabel::clicked, this, &TFormAbout::EmailSoftwareClick);
    connect(f.InfoEmail, &LinkLabel::clicked, this, &TFormAbout::InfoEmailClick);
    connect(f.ButtonCheckForUpdates, &QPushButton::clicked, this,
            &TFormAbout::ButtonCheckForUpdatesClick);
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::WebsiteClick() {
    shell_.open(HomePageUrl(kMakerWebServer));
}

void TFormAbout::EmailSoftwareClick() {
    shell_.open(std::string("mailto:") + kSupportMail);
}

void TFormAbout::SWWebsiteClick() {
    shell_.open(SoftwarePageUrl(kMakerWebServer, programWord_));
}

void TFormAbout::InfoEmailClick() {
    shell_.open(std::string("mailto:") + kInfoMail);
}

void TFormAbout::FormShow() {
    // With no action set, or an empty version, the label shows just "v".
    const rtl::AnsiString version = actions_.ownVersion ? actions_.ownVersion() : "";
    form_->Version->setText(ui::toQString("v" + version));
}

void TFormAbout::ButtonCheckForUpdatesClick() {
    if (actions_.checkForUpdates) actions_.checkForUpdates();
}

void TFormAbout::ShowModeless() {
    show();
    raise();
    activateWindow();
}

void TFormAbout::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system (a restore); only the program's own
    // show takes the box from hidden to shown.
    if (!event->spontaneous()) FormShow();
}

TFormAbout* MakeAboutBox(const AboutProgram& program, UpdateCheck& check, os::Shell& shell,
                         QWidget* owner) {
    // Both lambdas hold a reference to check, so check must outlive the box. The version is read
    // from the path in check's settings at each call, so a path changed later is the one shown.
    // The owner becomes the box's parent.
    return new TFormAbout(program,
                          {[&check] { return GetOwnVersion(check.settings().executablePath); },
                           [&check] { check.CheckForUpdatesClick(); }},
                          shell, owner);
}

}  // namespace about
