#pragma once
/// @file
/// A hook called between the steps of writing a file (os::ReplaceFile, os::CreateFileOnce,
/// os::WriteInPlace), so a test can end the process at any of them and check what the file holds
/// afterwards, and a failure a test can put in place of a step. Both work at the system calls of
/// the write (the test program links them wrapped), so the programs carry no test code.

namespace os::testing {

/// The steps of writing a file, each reported to the hook once done.
enum class WriteStep {
    TempCreated,   ///< the empty file exists beside the target
    TempWritten,   ///< the bytes are in it (or, written in place, in the target), not yet synced
    TempSynced,    ///< it is synced and closed
    Renamed,       ///< it has replaced the target (or taken its name); the folder is not synced
    FolderOpened,  ///< the folder is open to be synced
    FolderSynced,  ///< the folder is synced
    Reserved,      ///< written in place: the target has room for its new length, unchanged
};

using WriteHook = void (*)(WriteStep step);

/// Installs a hook called between the steps (nullptr removes it).
void SetWriteHook(WriteHook hook);

/// Makes the system call that would reach @p step fail with errno @p error, at every write until
/// it is called again for that step with error 0: for TempCreated the making of the file beside,
/// for TempSynced the sync of a file, for Renamed the rename or the link, for FolderOpened and
/// FolderSynced the open and the sync of a folder, for Reserved the reserve of room. TempWritten
/// cannot fail this way. Failures of several steps stand side by side.
void SetFailingStep(WriteStep step, int error);

/// Fails a step while it lives; at its end, however the test ends, the step succeeds again.
class FailingStep {
  public:
    FailingStep(WriteStep step, int error) : step_(step) { SetFailingStep(step, error); }
    ~FailingStep() { SetFailingStep(step_, 0); }
    FailingStep(const FailingStep&) = delete;
    FailingStep& operator=(const FailingStep&) = delete;

  private:
    WriteStep step_;
};

}  // namespace os::testing
