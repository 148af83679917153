#include "online/service/StoredCredential.h"

#include "infra/AppConfig.h"
#include "infra/FileTools.h"
#include "infra/MachineId.h"
#include "infra/TextTools.h"
#include "online/service/OnlineIo.h"
#include "usagelog/UserInfo.h"

#include <juce_cryptography/juce_cryptography.h>

#include <fcntl.h>
#include <unistd.h>

namespace online
{
// Blowfish uses the first 72 key bytes only: the longest machine id and the secret must fit, or
// part of the secret would count for nothing.
static_assert (infra::MachineId::kMaxLength + StoredCredential::kSecretLength <= 72);

namespace
{
constexpr const char* kSecretAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr const char* kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// The largest credential file that is read: far above any real account id and e-mail.
constexpr juce::int64 kMaxFileBytes = 64 * 1024;

// Only a regular file is opened, without blocking, and never more than the cap is read.
bool readSmallFile (const juce::File& file, juce::MemoryBlock& data)
{
    return infra::FileTools::readRegularFile (file, data, (size_t)kMaxFileBytes).wasOk();
}

// True when every byte is one of the characters of the given ASCII alphabet: a NUL, a byte above
// 0x7F or anything else ends no check early, so nothing after it goes unseen.
bool consistsOf (const juce::MemoryBlock& bytes, const char* alphabet)
{
    const auto* p = static_cast<const unsigned char*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (p[i] == 0 || strchr (alphabet, p[i]) == nullptr)
            return false;
    return true;
}

juce::String asciiText (const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return {};
    return juce::String (juce::CharPointer_ASCII (static_cast<const char*> (bytes.getData())),
                         bytes.getSize());
}
} // namespace

//==============================================================================
StoredCredential::StoredCredential (juce::File applicationDataFolder)
    : m_dataFolder (applicationDataFolder == juce::File()
                        ? infra::AppConfig::applicationDataFolder()
                        : applicationDataFolder)
{
}

juce::File StoredCredential::folder() const
{
    return m_dataFolder.getChildFile (".UserData");
}
juce::File StoredCredential::credentialFile() const
{
    return folder().getChildFile (".userInfo.bin");
}
juce::File StoredCredential::secretFile() const
{
    return folder().getChildFile (".credentialKey.bin");
}
juce::File StoredCredential::machineIdFile() const
{
    return m_dataFolder.getChildFile (".machineID.bin");
}

//==============================================================================
juce::String StoredCredential::digest (const juce::String& uid, const juce::String& email)
{
    const auto text = uid + "|" + email;
    return juce::SHA256 (text.toUTF8()).toHexString();
}

juce::MemoryBlock StoredCredential::plaintext (const juce::String& uid, const juce::String& email)
{
    const auto text = uid + "|" + email + "|" + digest (uid, email);
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::MemoryBlock StoredCredential::makeKey (const juce::String& machineIdText,
                                             const juce::String& secret)
{
    const auto text = machineIdText + secret;
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String StoredCredential::encode (const juce::MemoryBlock& key, const juce::String& uid,
                                       const juce::String& email)
{
    if (key.isEmpty())
        return {};
    auto data = plaintext (uid, email);
    juce::BlowFish (key.getData(), (int)key.getSize()).encrypt (data); // pads with 1 to 8 bytes
    return juce::Base64::toBase64 (data.getData(), data.getSize());
}

bool StoredCredential::decode (const juce::MemoryBlock& key, const juce::MemoryBlock& fileBytes,
                               juce::String& uid, juce::String& email)
{
    // The file is looked at byte by byte before it becomes text: a text would end at a NUL and
    // hide whatever follows it from the Base64 check.
    if (!consistsOf (fileBytes, kBase64Alphabet))
        return false;
    return decode (key, asciiText (fileBytes), uid, email);
}

bool StoredCredential::decode (const juce::MemoryBlock& key, const juce::String& fileText,
                               juce::String& uid, juce::String& email)
{
    if (key.isEmpty())
        return false;

    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64 (decoded, fileText))
        return false;

    juce::MemoryBlock data = decoded.getMemoryBlock();
    if (data.isEmpty() || data.getSize() % 8 != 0)
        return false;

    // The form that reports bad padding as -1 instead of asserting.
    const int length =
        juce::BlowFish (key.getData(), (int)key.getSize()).decrypt (data.getData(), data.getSize());
    if (length < 0)
        return false;

    const auto text =
        infra::TextTools::fromUtf8Lossy (static_cast<const char*> (data.getData()), (size_t)length);

    juce::StringArray tokens;
    tokens.addTokens (text, "|", "\"");
    if (tokens.size() != 3)
        return false;

    if (digest (tokens[0], tokens[1]) != tokens[2])
        return false;

    uid = tokens[0];
    email = tokens[1];
    return true;
}

juce::String StoredCredential::makeSecret()
{
    // Bytes from the system's random source; rejection sampling keeps every character equally
    // likely. No secret (an empty text) when the source cannot be read.
    const int alphabetSize = (int)strlen (kSecretAlphabet);
    const int limit = 256 - (256 % alphabetSize);
    const int fd = ::open ("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};

    juce::String secret;
    unsigned char byte = 0;
    while (secret.length() < kSecretLength && ::read (fd, &byte, 1) == 1)
    {
        if (byte < limit)
            secret +=
                juce::String::charToString ((juce::juce_wchar)kSecretAlphabet[byte % alphabetSize]);
    }
    ::close (fd);
    return secret.length() == kSecretLength ? secret : juce::String();
}

bool StoredCredential::isValidSecret (const juce::String& secret)
{
    return secret.length() == kSecretLength && secret.containsOnly (kSecretAlphabet);
}

//==============================================================================
bool StoredCredential::loadKey (juce::MemoryBlock& key, bool createSecret) const
{
    // The key needs the installation's machine id, read by the same rule as the usage lines'
    // (infra::MachineId): a file without a usable id gives no key.
    const auto machineId = infra::MachineId::read (machineIdFile());
    if (machineId.isEmpty())
        return false;

    juce::MemoryBlock secretBytes;
    auto secret =
        readSmallFile (secretFile(), secretBytes) && consistsOf (secretBytes, kSecretAlphabet)
            ? asciiText (secretBytes)
            : juce::String();
    if (!isValidSecret (secret))
    {
        if (!createSecret)
            return false;
        secret = makeSecret();
        if (!isValidSecret (secret) || !writeWholeFile (secretFile(), secret, 0600))
            return false;
    }

    key = makeKey (machineId, secret);
    return true;
}

void StoredCredential::write (const juce::String& uid, const juce::String& email) const
{
    if (!machineIdFile().existsAsFile())
        return;
    if (!makePrivateFolder (folder()))
        return;

    juce::MemoryBlock key;
    if (!loadKey (key, true))
        return;

    (void)writeWholeFile (credentialFile(), encode (key, uid, email), 0600);
}

bool StoredCredential::read (juce::String& uid, juce::String& email) const
{
    if (!machineIdFile().existsAsFile() || !folder().isDirectory() ||
        !credentialFile().existsAsFile())
        return false;

    juce::MemoryBlock key;
    if (!loadKey (key, false))
        return false;

    juce::MemoryBlock fileBytes;
    juce::String newUid, newEmail;
    if (!readSmallFile (credentialFile(), fileBytes) || !decode (key, fileBytes, newUid, newEmail))
        return false;

    uid = newUid;
    email = newEmail;
    return true;
}

bool StoredCredential::read (UserInfo& user) const
{
    juce::String uid, email;
    if (!read (uid, email))
        return false;
    user.setUid (uid);
    user.setEmail (email);
    return true;
}

void StoredCredential::remove() const
{
    const auto file = credentialFile();
    if (file.existsAsFile())
        file.deleteFile();
}
} // namespace online
