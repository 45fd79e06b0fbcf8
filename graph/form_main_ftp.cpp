// The FTP upload of the graph image or data file.

#include <QLabel>

#include "clock.h"
#include "controls.h"
#include "form_main.h"
#include "ftp_upload.h"
#include "tempfile.h"
#include "text.h"
#include "ui_form_main.h"

namespace plotwick {
namespace {

// The temporary folder's path, with its closing separator and terminating zero, must fit in
// this many characters.
constexpr std::size_t kTempPathBuffer = 255;

}  // namespace

void TFormMain::FTPEditSettings() {
    Ui::TFormMain& f = *formUi;
    options.ftpHost = f.FTPHost->ansiText();
    options.ftpUsername = f.FTPUsername->ansiText();
    const rtl::AnsiString password = f.FTPPassword->ansiText();
    // A password the user changes takes the place of a stored one that could not be unsealed.
    if (password != options.ftpPassword) unopenedPassword.clear();
    // The comparison above has to see the old stored password, so it is overwritten only after
    // that check.
    options.ftpPassword = password;
    options.ftpDirectory = f.FTPDirectory->ansiText();
    options.ftpFilename = f.FTPFilename->ansiText();
    options.ftpEnabled = f.FTPEnabled->isChecked();
    // The file type is kept as the list's item index; FTPSendNowClick adds one to it to get the
    // save format.
    options.ftpFiletype = f.FTPFiletype->itemIndex();
}

void TFormMain::FTPSendNowClick() {
    QLabel& status = *formUi->FTPStatusLbl;
    const auto show = [&status](const rtl::AnsiString& text) {
        status.setText(ui::toQString(text));
    };

    // PrepareFtp runs before any check, so it runs even when the temporary folder or file cannot
    // be had.
    PrepareFtp();

    const std::string folder = os::TempDirectory();
    // The path needs two more characters: the closing separator and the terminating zero. A
    // 253-character folder gives 255 and passes, while 254 gives 256 and is refused.
    if (folder.empty() || folder.size() + 2 > kTempPathBuffer) {
        show("ERROR GETTING TEMP FILE PATH!");
        return;
    }
    os::TempFileRemover tempFile(os::MakeTempFile("vln"));
    if (tempFile.path().empty()) {
        show("ERROR GETTING TEMP FILE NAME!");
        return;
    }
    // Kept in the member ftpTempFile as well as in the local remover.
    ftpTempFile = tempFile.path();

    // For example, item 0 of the file type list becomes format 1.
    if (!SaveChartAs(ftpTempFile, formUi->FTPFiletype->itemIndex() + 1)) {
        show("Error saving file locally!");
        return;
    }

    show("Connecting to host.");
    const FtpTarget target{options.ftpHost, options.ftpUsername, options.ftpPassword,
                           options.ftpDirectory, options.ftpFilename};
    // The callback updates the status while UploadFile is still running. Each result then leaves
    // its own text in the status label, and a success is stamped with the current time.
    switch (UploadFile(target, ftpTempFile, [&show] { show("Logged in OK"); })) {
        case FtpUploadResult::Stored:
            show(rtl::DateTimeToStr(services.clock.now()) + ": Upload success!");
            break;
        case FtpUploadResult::ConnectFailed:
            show("UNABLE TO CONNECT!");
            break;
        case FtpUploadResult::LoginRefused:
            show("LOGIN FAILURE");
            break;
        case FtpUploadResult::DirectoryFailed:
            show("Error switching directories!");
            break;
        case FtpUploadResult::TransferFailed:
            show("Error uploading file");
            break;
    }
}

}  // namespace plotwick
