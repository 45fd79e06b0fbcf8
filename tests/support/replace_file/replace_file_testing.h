#pragma once
/// @file
/// A hook called between the steps of replacing a file (os::ReplaceFile, os::CreateFileOnce), so
/// a test can end the process at any of them and check what the file holds afterwards. It
/// watches the system calls of the write (the test program links them wrapped), so the programs
/// carry no test code.

namespace os::testing {

/// The steps of writing a file, each reported to the hook once done.
enum class WriteStep {
    TempCreated,  ///< the empty file exists beside the target
    TempWritten,  ///< the bytes are in it, not yet synced
    TempSynced,   ///< it is synced and closed
    Renamed,      ///< it has replaced the target (or taken its name); the folder is not synced
};

using WriteHook = void (*)(WriteStep step);

/// Installs a hook called between the steps (nullptr removes it).
void SetWriteHook(WriteHook hook);

}  // namespace os::testing
