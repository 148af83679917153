// A second process for the single-instance lock tests (record locks never conflict inside one
// process).
//   app_lock_probe try  <folder> <name>   exit 0 when the lock was taken, 1 when not
//   app_lock_probe hold <folder> <name>   take it, create <folder>/held, keep it until
//   <folder>/release
//                                         exists (at most 30 s); exit 1 when it was not taken
#include "app/SingleInstanceLock.h"

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;

    const juce::String mode (argv[1]);
    const juce::File folder{juce::String (juce::CharPointer_UTF8 (argv[2]))};
    SingleInstanceLock lock (juce::String (juce::CharPointer_UTF8 (argv[3])), folder);

    if (!lock.enter (0))
        return 1;

    if (mode == "hold")
    {
        folder.getChildFile ("held").create();
        const auto release = folder.getChildFile ("release");
        for (int i = 0; i < 3000 && !release.exists(); ++i)
            juce::Thread::sleep (10);
    }
    lock.exit();
    return 0;
}
