#pragma once
/// @file
/// A hook called between the steps of writing a key's file, so a test can end the process at
/// any of them and check what the file holds afterwards. It watches the system calls of the
/// save (the test program links them wrapped), so the key store itself carries no test code.

namespace registry::testing {

/// The steps of an atomic save, each reported once it is done.
enum class SaveStep {
    TempCreated,  ///< the empty temporary file exists beside the key's file
    TempWritten,  ///< the new text is in the temporary file, not yet synced
    TempSynced,   ///< the temporary file is synced and closed
    Renamed,      ///< the temporary file has replaced the key's file; the folder is not synced
};

using SaveHook = void (*)(SaveStep step);

/// Installs the hook (nullptr removes it).
void SetSaveHook(SaveHook hook);

}  // namespace registry::testing
