#include "ftp_upload.h"

#include <ftplib.h>

namespace plotwick {

void PrepareFtp() {
    // The library echoes every command, PASS with the password among them, when its debug
    // level is raised; keep it silent whatever set it.
    ftplib_debug = 0;
    FtpInit();
}

FtpUploadResult UploadFile(const FtpTarget& target, const rtl::AnsiString& localPath,
                           const std::function<void()>& loggedIn) {
    netbuf* connection = nullptr;
    if (!FtpConnect(target.host.c_str(), &connection)) return FtpUploadResult::ConnectFailed;

    FtpUploadResult result = FtpUploadResult::Stored;
    if (!FtpLogin(target.user.c_str(), target.password.c_str(), connection)) {
        result = FtpUploadResult::LoginRefused;
    } else {
        if (loggedIn) loggedIn();
        if (!FtpChdir(target.directory.c_str(), connection)) {
            result = FtpUploadResult::DirectoryFailed;
        } else if (!FtpPut(localPath.c_str(), target.remoteName.c_str(), FTPLIB_IMAGE,
                           connection)) {
            result = FtpUploadResult::TransferFailed;
        }
    }
    FtpQuit(connection);
    return result;
}

}  // namespace plotwick
