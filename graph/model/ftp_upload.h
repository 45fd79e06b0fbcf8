#pragma once
/// @file
/// One upload of a local file to an FTP server, through ftplib in its default passive mode.

#include <functional>

#include "rtl.h"

namespace plotwick {

/// How an upload ended.
enum class FtpUploadResult {
    Stored,           ///< the whole file was stored under the remote name
    ConnectFailed,    ///< no connection to the server, or no greeting from it
    LoginRefused,     ///< the server refused the user name or the password
    DirectoryFailed,  ///< the server refused the change of directory
    TransferFailed,   ///< the file was not stored
};

/// Prepares the FTP library's network layer; called at the start of every attempt.
void PrepareFtp();

/// Where an upload goes and as whom. Every text is sent as it stands, an empty one included.
struct FtpTarget {
    rtl::AnsiString host;  ///< a host name or address, optionally followed by ":" and a port
    rtl::AnsiString user;
    rtl::AnsiString password;
    rtl::AnsiString directory;   ///< changed into after the login
    rtl::AnsiString remoteName;  ///< the name the file is stored under
};

/// Connects to @p target's host, logs in, changes into its directory and stores the file at
/// @p localPath in binary (image) mode under the remote name; closes the connection before it
/// returns. Blocks until done. @p loggedIn runs once the server has accepted the login. The
/// password is sent to the server only: it is never logged.
FtpUploadResult UploadFile(const FtpTarget& target, const rtl::AnsiString& localPath,
                           const std::function<void()>& loggedIn = {});

}  // namespace plotwick
