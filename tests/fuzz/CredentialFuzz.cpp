// The stored credential across several installations. Each installation is a data folder with a
// machine id file and a secret of its own; their keys all differ, some only in the last
// character of the machine id or of the secret (the last key byte that Blowfish uses), one id
// has white space around it in its file, one is not hexadecimal.
//
// The rule, for every file that any installation is given: it verifies in at most one
// installation, and only when it is the file that the writer makes for that installation and
// the account it reads as (the same ciphertext; Base64 may spell it another way, which the
// format allows). What it reads as is UTF-8 and writes and reads back as the same account.
//
// The first byte chooses the mode and, in bits 1 to 3, the installation:
//   even: the rest is the credential file as found on the disk;
//   odd:  the rest is an account id and an e-mail (split at the first NUL) and, after a second
//         NUL, a list of changes made to the written file: a byte flipped, bytes appended,
//         a stretch of the text moved, cipher blocks moved or repeated, a block taken from
//         the file of another installation or another account, or that whole file put in
//         its place. The written file itself must verify as the account in its installation
//         (an e-mail holding "|" or a double quote, which the format splits on, at least as no
//         other); the changed one is judged by the rule above.
#include "FuzzSupport.h"

#include "infra/TextTools.h"
#include "online/service/StoredCredential.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

using namespace morlaine::fuzz;
using online::StoredCredential;

namespace
{
struct Installation
{
    const char* machineIdFile; // as the file holds it
    const char* machineId;     // the id it gives
    const char* secret;
};

const Installation kInstallations[] = {
    {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef", "Ab3dEf6hIj9K"},
    {"0123456789abcdef0123456789abcdee", "0123456789abcdef0123456789abcdee", "Ab3dEf6hIj9K"},
    {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef", "Ab3dEf6hIj9L"},
    {" my machine #1\n", "my machine #1", "Zz9Zz9Zz9Zz9"},
    {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzy",
     "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzy", "Qq1Qq1Qq1Qq1"},
    {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
     "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "Qq1Qq1Qq1Qq1"},
    {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
     "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "Qq1Qq1Qq1Qq2"},
    {"ffffffffffffffffffffffffffffffff\r\n", "ffffffffffffffffffffffffffffffff", "Ab3dEf6hIj9K"},
};
constexpr int kNumInstallations = (int)std::size (kInstallations);
constexpr int kMaxChanges = 8;

juce::String text (const std::uint8_t* p, size_t n)
{
    return infra::TextTools::fromUtf8Lossy (reinterpret_cast<const char*> (p), n);
}

struct Place
{
    StoredCredential store;
    juce::MemoryBlock key;
};

// The installations, made once: machine id file and secret written as they would be found.
const std::vector<Place>& places()
{
    static const auto made = []
    {
        const auto root = scratch().getParentDirectory().getChildFile ("credential");
        std::vector<Place> list;
        for (int i = 0; i < kNumInstallations; ++i)
        {
            const auto& in = kInstallations[i];
            const auto folder = root.getChildFile (juce::String (i));
            folder.createDirectory();
            const juce::String idText (in.machineIdFile);
            require (folder.getChildFile (".machineID.bin")
                         .replaceWithData (idText.toRawUTF8(), idText.getNumBytesAsUTF8()),
                     "cannot write a machine id");
            StoredCredential store (folder);
            store.folder().createDirectory();
            require (store.secretFile().replaceWithText (in.secret), "cannot write a secret");
            list.push_back ({store, StoredCredential::makeKey (in.machineId, in.secret)});
        }
        return list;
    }();
    return made;
}

// The stored form is Base64 text through and through: letters, digits, "+", "/" and "=".
bool isBase64Text (const juce::MemoryBlock& bytes)
{
    const auto* p = static_cast<const unsigned char*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (!(std::isalnum (p[i]) || p[i] == '+' || p[i] == '/' || p[i] == '='))
            return false;
    return true;
}

// The ciphertext that Base64 text decodes to (text read safely, whatever the bytes are).
std::optional<juce::MemoryBlock> cipherOf (const juce::MemoryBlock& fileBytes)
{
    juce::MemoryOutputStream out;
    if (!juce::Base64::convertFromBase64 (
            out, infra::TextTools::fromUtf8Lossy (static_cast<const char*> (fileBytes.getData()),
                                                  fileBytes.getSize())))
        return std::nullopt;
    return out.getMemoryBlock();
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::MemoryBlock fileOf (const juce::MemoryBlock& cipher)
{
    return bytesOf (juce::Base64::toBase64 (cipher.getData(), cipher.getSize()));
}

// The rule for a file placed in installation `home`: read there through the files, judged in
// every other installation by its key. With writeBack, an account it reads as is written again
// and must read back.
void judge (int home, const juce::MemoryBlock& fileBytes, bool writeBack)
{
    const auto& all = places();
    const auto& place = all[(size_t)home];
    require (
        place.store.credentialFile().replaceWithData (fileBytes.getData(), fileBytes.getSize()),
        "cannot write the credential");

    int verifiedIn = -1;
    juce::String uid = "untouched", email = "untouched";
    if (place.store.read (uid, email))
        verifiedIn = home;
    else
        require (uid == "untouched" && email == "untouched", "a refused file changed the account");

    for (int i = 0; i < kNumInstallations; ++i)
    {
        if (i == home)
            continue;
        juce::String u, e;
        if (StoredCredential::decode (all[(size_t)i].key, fileBytes, u, e))
        {
            require (verifiedIn < 0, "a file verifies in two installations");
            verifiedIn = i;
            uid = u;
            email = e;
        }
    }
    if (verifiedIn < 0)
        return;

    require (isWellFormedUtf8 (uid) && isWellFormedUtf8 (email), "an account that is not UTF-8");
    const auto written = fileOf (
        *cipherOf (bytesOf (StoredCredential::encode (all[(size_t)verifiedIn].key, uid, email))));
    require (isBase64Text (fileBytes), "a file with bytes outside the Base64 alphabet verifies");
    const auto cipher = cipherOf (fileBytes);
    require (cipher.has_value() && fileOf (*cipher) == written,
             "a file verifies that the writer did not make for its installation");

    if (writeBack && verifiedIn == home)
    {
        place.store.write (uid, email);
        juce::String uid2, email2;
        require (place.store.read (uid2, email2) && uid2 == uid && email2 == email,
                 "an accepted account does not write and read back");
    }
}

// The next n bytes of the change list as a number (0 past the end).
struct Reader
{
    const std::uint8_t* p;
    const std::uint8_t* end;
    bool more() const { return p < end; }
    size_t next (int n = 1)
    {
        size_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | (p < end ? *p++ : 0u);
        return v;
    }
};

std::vector<std::uint8_t> toVector (const juce::MemoryBlock& b)
{
    const auto* p = static_cast<const std::uint8_t*> (b.getData());
    return std::vector<std::uint8_t> (p, p + b.getSize());
}

juce::MemoryBlock toBlock (const std::vector<std::uint8_t>& v)
{
    return juce::MemoryBlock (v.data(), v.size());
}

// Applies one change to the file (its Base64 bytes); some changes work on the cipher blocks.
void change (Reader& in, std::vector<std::uint8_t>& file, int home, const juce::String& uid,
             const juce::String& email)
{
    const auto& all = places();
    switch (in.next() % 6)
    {
    case 0: // a byte flipped
        if (!file.empty())
        {
            const auto at = in.next (2) % file.size();
            file[at] ^= (std::uint8_t) (in.next() | 1);
        }
        break;
    case 1: // bytes appended (a NUL, a line end, more Base64, anything)
    {
        const auto n = std::min<size_t> (in.next(), (size_t)(in.end - in.p));
        file.insert (file.end(), in.p, in.p + n);
        in.p += n;
        break;
    }
    case 2: // a stretch of the text moved elsewhere
        if (!file.empty())
        {
            const auto from = in.next (2) % file.size();
            const auto length = std::min (in.next(), file.size() - from);
            std::vector<std::uint8_t> cut (file.begin() + (long)from,
                                           file.begin() + (long)(from + length));
            file.erase (file.begin() + (long)from, file.begin() + (long)(from + length));
            const auto to = file.empty() ? 0 : in.next (2) % (file.size() + 1);
            file.insert (file.begin() + (long)to, cut.begin(), cut.end());
        }
        break;
    case 3: // cipher blocks moved, or repeated at another place
    {
        auto cipher = cipherOf (toBlock (file));
        const auto blocks = cipher ? cipher->getSize() / 8 : 0;
        const auto from = in.next(), count = in.next(), to = in.next();
        const bool repeat = (count & 0x80) != 0;
        if (blocks == 0 || cipher->getSize() % 8 != 0)
            break;
        auto v = toVector (*cipher);
        const auto first = from % blocks;
        const auto n = std::min<size_t> ((count & 0x7F) % blocks + 1, blocks - first);
        std::vector<std::uint8_t> moved (v.begin() + (long)(first * 8),
                                         v.begin() + (long)((first + n) * 8));
        if (!repeat)
            v.erase (v.begin() + (long)(first * 8), v.begin() + (long)((first + n) * 8));
        const auto at = (to % (v.size() / 8 + 1)) * 8;
        v.insert (v.begin() + (long)at, moved.begin(), moved.end());
        file = toVector (fileOf (toBlock (v)));
        break;
    }
    case 4: // a block of the file that another installation or another account has
    {
        const auto other = in.next() % (size_t)kNumInstallations;
        const bool otherAccount = (in.next() & 1) != 0;
        const auto donorText =
            StoredCredential::encode (all[other].key, otherAccount ? uid + "x" : uid, email);
        const auto donor = toVector (*cipherOf (bytesOf (donorText)));
        auto cipher = cipherOf (toBlock (file));
        const auto from = in.next(), to = in.next();
        if (!cipher || cipher->getSize() % 8 != 0 || cipher->isEmpty() || donor.empty())
            break;
        auto v = toVector (*cipher);
        const auto src = (from % (donor.size() / 8)) * 8;
        const auto dst = (to % (v.size() / 8)) * 8;
        std::copy (donor.begin() + (long)src, donor.begin() + (long)(src + 8),
                   v.begin() + (long)dst);
        file = toVector (fileOf (toBlock (v)));
        break;
    }
    case 5: // the file that another installation writes for the account, in this one's place
    {
        const auto other = in.next() % (size_t)kNumInstallations;
        if ((int)other != home)
            file = toVector (bytesOf (StoredCredential::encode (all[other].key, uid, email)));
        break;
    }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    if (size < 1)
        return 0;
    const int home = (data[0] >> 1) % kNumInstallations;
    const auto& place = places()[(size_t)home];

    if ((data[0] & 1) == 0)
    {
        judge (home, block (data + 1, size - 1), true);
        return 0;
    }

    const auto* begin = data + 1;
    const auto* end = data + size;
    const auto* nul1 = std::find (begin, end, 0);
    const auto* nul2 = nul1 == end ? end : std::find (nul1 + 1, end, 0);
    const auto uid = text (begin, (size_t)(nul1 - begin));
    const auto email = nul1 == end ? juce::String() : text (nul1 + 1, (size_t)(nul2 - nul1 - 1));

    place.store.write (uid, email);
    juce::String readUid, readEmail;
    const bool ok = place.store.read (readUid, readEmail);
    // The file's fields are split at "|" with double quotes grouping: an e-mail holding them
    // either verifies as itself or not at all (the next start shows the login form). The format
    // cannot carry an account id holding them (such an id can read back as another one), and
    // the identity service's ids hold neither, so those are not checked here.
    if (uid.containsAnyOf ("|\""))
        return 0;
    if (email.containsAnyOf ("|\""))
        require (!ok || (readUid == uid && readEmail == email),
                 "a stored account reads as another");
    else
        require (ok && readUid == uid && readEmail == email,
                 "a written credential does not read back as its account");

    juce::MemoryBlock written;
    require (place.store.credentialFile().loadFileAsData (written), "the credential went");
    judge (home, written, false); // it has just been written and read back

    if (nul2 == end)
        return 0;
    Reader changes{nul2 + 1, end};
    auto file = toVector (written);
    for (int i = 0; i < kMaxChanges && changes.more(); ++i)
        change (changes, file, home, uid, email);
    judge (home, toBlock (file), true);
    return 0;
}
