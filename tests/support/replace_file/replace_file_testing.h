#pragma once
/// @file
/// A hook called between the steps of replacing a file (os::ReplaceFile, os::CreateFileOnce), so
/// a test can end the process at any of them and check what the file holds afterwards, and a
/// failure a test can put in place of a step. Both work at the system calls of the write (the
/// test program links them wrapped), so the programs carry no test code.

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

/// Makes the system call that would reach @p step fail with errno @p error, at every write until
/// it is called with error 0: for TempCreated the making of the file beside, for TempSynced the
/// sync of the file, for Renamed the rename or the link. TempWritten cannot fail this way.
void SetFailingStep(WriteStep step, int error);

}  // namespace os::testing
