// The stored credential. The first byte chooses the mode:
//   even: the rest is the credential file as found on the disk: read() accepts it only when it
//         verifies, and what it then gives back is UTF-8 text that writes and reads back as
//         the same account;
//   odd:  the rest is an account id and an e-mail (split at the first NUL) and, after a second
//         NUL, a position and a byte: the account's credential must read back as it was written
//         (an e-mail holding "|" or a double quote, which the format splits on, at least as no
//         other),
//         and the credential with that one byte changed must either be refused or still give the
//         same account (never another one).
#include "FuzzSupport.h"

#include "infra/TextTools.h"
#include "online/service/StoredCredential.h"

#include <algorithm>
#include <cstring>

using namespace morlaine::fuzz;
using online::StoredCredential;

namespace
{
juce::String text (const std::uint8_t* p, size_t n)
{
    return infra::TextTools::fromUtf8Lossy (reinterpret_cast<const char*> (p), n);
}

const StoredCredential& credential()
{
    static const auto folder = []
    {
        const auto f = scratch().getParentDirectory().getChildFile ("credential");
        f.createDirectory();
        f.getChildFile (".machineID.bin").replaceWithText ("0123456789abcdef0123456789abcdef");
        return f;
    }();
    static const StoredCredential c (folder);
    static const bool secretMade = []
    {
        c.write ("seed", "seed@example.invalid");
        return true;
    }();
    (void)secretMade;
    return c;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    if (size < 1)
        return 0;
    const auto& c = credential();

    if ((data[0] & 1) == 0)
    {
        c.credentialFile().replaceWithData (data + 1, size - 1);
        juce::String uid = "untouched", email = "untouched";
        if (!c.read (uid, email))
        {
            require (uid == "untouched" && email == "untouched",
                     "a refused file changed the account");
            return 0;
        }
        require (isWellFormedUtf8 (uid) && isWellFormedUtf8 (email),
                 "an account that is not UTF-8");
        c.write (uid, email);
        juce::String uid2, email2;
        require (c.read (uid2, email2) && uid2 == uid && email2 == email,
                 "an accepted account does not write and read back");
        return 0;
    }

    const auto* begin = data + 1;
    const auto* end = data + size;
    const auto* nul1 = std::find (begin, end, 0);
    const auto* nul2 = nul1 == end ? end : std::find (nul1 + 1, end, 0);
    const auto uid = text (begin, (size_t)(nul1 - begin));
    const auto email = nul1 == end ? juce::String() : text (nul1 + 1, (size_t)(nul2 - nul1 - 1));

    c.write (uid, email);
    juce::String readUid, readEmail;
    const bool ok = c.read (readUid, readEmail);
    // The file's fields are split at "|" with double quotes grouping: an e-mail holding them
    // either verifies as itself or not at all (the next start shows the login form). The format
    // cannot carry an account id holding them (such an id can read back as another one), and
    // the identity service's ids hold neither, so those are not checked here.
    if (uid.containsAnyOf ("|\""))
        return 0;
    if (email.containsAnyOf ("|\""))
    {
        require (!ok || (readUid == uid && readEmail == email),
                 "a stored account reads as another");
        return 0;
    }
    require (ok, "a written credential does not verify");
    require (readUid == uid && readEmail == email, "a written credential reads as another account");

    if (nul2 != end && end - nul2 >= 3)
    {
        juce::MemoryBlock file;
        c.credentialFile().loadFileAsData (file);
        if (file.getSize() > 0)
        {
            auto* bytes = static_cast<std::uint8_t*> (file.getData());
            const auto at = (((size_t)nul2[1] << 8) | nul2[2]) % file.getSize();
            bytes[at] ^= (std::uint8_t) (nul2[2] | 1);
            c.credentialFile().replaceWithData (file.getData(), file.getSize());
            juce::String u2, e2;
            if (c.read (u2, e2))
                require (u2 == uid && e2 == email, "a changed credential gives another account");
        }
    }
    return 0;
}
