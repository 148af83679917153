// SingleInstanceLock: keeps a second copy of the application from running for the same user.
//
// Why not juce::InterProcessLock: that one keeps its file in a folder shared by every user, so any
// other user can hold the lock (and every other user's instance then quits silently) or plant a
// link there. This lock is a per-user file in the application data folder, opened without
// following links, created with mode 0600 and held with an fcntl write lock on the whole file.
// The kernel drops the lock when the process ends, however it ends, so a crash never leaves a
// stale lock behind.
//
// Message thread only (the application takes it at start-up and gives it up last at exit).
// Failures (folder cannot be made, the name is a link or not a regular file of this user, the
// file is locked by another process) all read as "not taken"; the reason goes to the diagnostic
// output.
//
// Like every fcntl record lock it never conflicts with itself inside one process: testing it
// needs two processes.
#pragma once

#include <juce_core/juce_core.h>

class SingleInstanceLock
{
public:
    //==============================================================================
    // name: the lock's name ("appLock_" followed by the application name); it is also the file
    // name. folder: where the file lives; created (with its parents) when missing.
    SingleInstanceLock (const juce::String& name, const juce::File& folder);
    ~SingleInstanceLock();

    // Tries to take the lock. timeoutMs 0 tries once without waiting; a positive value retries
    // until that time has passed; a negative value waits until the lock is taken. Entering a lock
    // that this object already holds succeeds at once and counts, like juce::InterProcessLock.
    bool enter (int timeoutMs);

    // Gives one entry back; the file lock goes with the last one.
    void exit();

    bool isHeld() const noexcept { return m_fd >= 0; }
    const juce::File& getLockFile() const noexcept { return m_file; }

    //==============================================================================
    // The folder the application keeps its lock in: the application data folder
    // (the per-user application data folder, "VESKAR", then the application name).
    static juce::File defaultFolder (const juce::String& applicationName);

private:
    bool tryOnce();

    juce::File m_file;
    int m_fd = -1;
    int m_reentrancy = 0;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};
