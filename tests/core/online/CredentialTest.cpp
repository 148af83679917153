// The stored credential byte for byte: the cipher's word order, the plaintext and its padding, a
// file written by an independent implementation of the layout, the files' modes, and every way a
// file can fail to verify without touching the record.
#include "common/TestSupport.h"
#include "online/service/StoredCredential.h"
#include "usagelog/UserInfo.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

using online::StoredCredential;

namespace
{
constexpr const char* kMachineId = "0123456789abcdef0123456789abcdef";
constexpr const char* kSecret = "Ab3dEf6hIj9K";

// Made outside this code base from the documented layout (standard big-endian Blowfish with
// every 32-bit word byte-swapped): uid "uid-42", e-mail "user@example.invalid", key
// kMachineId + kSecret.
constexpr const char* kGoldenAscii =
    "RW2rPKDiyuhFg39ruM4cwiNBHmcpHSZ7w/6beO404LC/nqEpXdxu/cabYrG9t01FXwVoGuiZSV4PA1/CiXEVxBS2tHAZ"
    "cJ3Ls5PsY+4sq7/QrMemU7ci4gki0YK9grqL";
// The same for uid "ユーザ" and e-mail "tést@example.invalid".
constexpr const char* kGoldenUtf8 =
    "mHTklPNI9//m6kcYtplJ2+5cz3lAipBpmGjVs59DShMTefhSs4xOSGZrNQSjzoU3kOGgDDXqQ+vU6VoINrEuPdCEPlmb"
    "LwZPXY2AJfgFazGFGbNG4aZlWEwrzZ8vDijYotDsZYo5Rik=";

int modeOf (const juce::File& f)
{
    struct stat st
    {
    };
    return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
}

class Credential : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.get().getChildFile (".machineID.bin").replaceWithText (kMachineId));
    }

    void writeSecret (const juce::String& secret)
    {
        ASSERT_TRUE (store.folder().createDirectory());
        ASSERT_TRUE (store.secretFile().replaceWithText (secret));
    }

    morlaine::test::ScopedTempFolder folder;
    StoredCredential store{folder.get()};
};
} // namespace

TEST (CredentialFormat, BlowfishBlocksAreTwoLittleEndianWords)
{
    // The published all-zero vector 4EF99745 6198DD78, each word stored least significant first.
    const char zeros[8] = {};
    juce::MemoryBlock block (zeros, 8);
    juce::BlowFish (zeros, 8).encrypt (block);
    ASSERT_EQ (block.getSize(), 16u); // a whole block of padding follows
    const unsigned char expected[8] = {0x45, 0x97, 0xF9, 0x4E, 0x78, 0xDD, 0x98, 0x61};
    EXPECT_EQ (memcmp (block.getData(), expected, 8), 0);
}

TEST (CredentialFormat, PlaintextIsUidEmailAndLowerCaseDigestPaddedOneToEight)
{
    const auto plain = StoredCredential::plaintext ("a", "b");
    EXPECT_EQ (plain.toString(),
               "a|b|0eab8a0a3380abf4c7d1fb0b43b66aafbb64a4b953e4eb2dccca579461912d0c");
    ASSERT_EQ (plain.getSize(), 68u);

    struct Case
    {
        const char* uid;
        size_t plainLength;
        size_t cipherLength;
        size_t base64Length;
    };
    const Case cases[] = {
        {"a", 68, 72, 96}, // four bytes 0x04
        {"", 67, 72, 96},
        {"abcdefghijklmnopqrstuvwxyz", 93, 96, 128},
    };
    const auto key = StoredCredential::makeKey (kMachineId, kSecret);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.uid);
        EXPECT_EQ (StoredCredential::plaintext (c.uid, "b").getSize(), c.plainLength);
        const auto text = StoredCredential::encode (key, c.uid, "b");
        EXPECT_EQ ((size_t)text.length(), c.base64Length);
        juce::MemoryOutputStream decoded;
        ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, text));
        ASSERT_EQ (decoded.getDataSize(), c.cipherLength);

        // Decrypted without removing the padding: the plaintext, then P bytes of P.
        juce::MemoryBlock raw = decoded.getMemoryBlock();
        juce::BlowFish bf (key.getData(), (int)key.getSize());
        auto* words = static_cast<juce::uint32*> (raw.getData());
        for (size_t i = 0; i < raw.getSize() / 4; i += 2)
            bf.decrypt (words[i], words[i + 1]);
        const auto* bytes = static_cast<const unsigned char*> (raw.getData());
        const auto pad = c.cipherLength - c.plainLength;
        EXPECT_EQ (
            memcmp (bytes, StoredCredential::plaintext (c.uid, "b").getData(), c.plainLength), 0);
        for (size_t i = c.plainLength; i < c.cipherLength; ++i)
            EXPECT_EQ (bytes[i], pad);
    }

    // A plaintext that fills whole blocks gets a whole block of 0x08.
    EXPECT_EQ (StoredCredential::plaintext ("123456", "").getSize(), 72u);
    EXPECT_EQ (StoredCredential::encode (key, "123456", "").length(), 108); // 80 bytes: 8 of 0x08
}

TEST (CredentialFormat, FilesMadeElsewhereFromTheLayoutKeepDecoding)
{
    const auto key = StoredCredential::makeKey (kMachineId, kSecret);
    struct Case
    {
        const char* file;
        juce::String uid;
        juce::String email;
    };
    const Case cases[] = {
        {kGoldenAscii, "uid-42", "user@example.invalid"},
        {kGoldenUtf8,
         juce::String (juce::CharPointer_UTF8 ("\xe3\x83\xa6\xe3\x83\xbc\xe3\x82\xb6")),
         juce::String (juce::CharPointer_UTF8 ("t\xc3\xa9st@example.invalid"))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.uid);
        EXPECT_EQ (StoredCredential::encode (key, c.uid, c.email), c.file);
        juce::String uid, email;
        ASSERT_TRUE (StoredCredential::decode (key, c.file, uid, email));
        EXPECT_EQ (uid, c.uid);
        EXPECT_EQ (email, c.email);
    }
}

TEST_F (Credential, WriteThenReadSignsInWithPrivateFilesAndASecretOfItsOwn)
{
    store.write ("uid-1", "user@example.invalid");

    EXPECT_EQ (modeOf (store.folder()), 0700);
    EXPECT_EQ (modeOf (store.credentialFile()), 0600);
    EXPECT_EQ (modeOf (store.secretFile()), 0600);
    const auto secret = store.secretFile().loadFileAsString();
    EXPECT_TRUE (StoredCredential::isValidSecret (secret)) << secret;

    // The file is one Base64 line without a line end, made with machine id + that secret.
    const auto text = store.credentialFile().loadFileAsString();
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_EQ (text, StoredCredential::encode (StoredCredential::makeKey (kMachineId, secret),
                                               "uid-1", "user@example.invalid"));

    UserInfo user;
    ASSERT_TRUE (store.read (user));
    EXPECT_EQ (user.getUid(), "uid-1");
    EXPECT_EQ (user.getEmail(), "user@example.invalid");
    EXPECT_FALSE (user.isLoggedIn()); // reading signs nobody in by itself

    // A shorter credential replaces the longer one whole and reuses the secret.
    store.write ("u", "e");
    EXPECT_EQ (store.secretFile().loadFileAsString(), secret);
    EXPECT_EQ (store.credentialFile().getSize(), 96);
    ASSERT_TRUE (store.read (user));
    EXPECT_EQ (user.getUid(), "u");

    store.remove();
    EXPECT_FALSE (store.credentialFile().exists());
    EXPECT_TRUE (store.folder().isDirectory());
    EXPECT_FALSE (store.read (user));
}

TEST_F (Credential, SecretsAreRandomLettersAndDigits)
{
    juce::StringArray seen;
    for (int i = 0; i < 20; ++i)
    {
        const auto s = StoredCredential::makeSecret();
        EXPECT_TRUE (StoredCredential::isValidSecret (s)) << s;
        seen.addIfNotAlreadyThere (s);
    }
    EXPECT_EQ (seen.size(), 20);
}

TEST_F (Credential, NothingIsWrittenWithoutAMachineIdFile)
{
    folder.get().getChildFile (".machineID.bin").deleteFile();
    store.write ("uid-1", "user@example.invalid");
    EXPECT_FALSE (store.credentialFile().exists());
    EXPECT_FALSE (store.secretFile().exists());
}

TEST_F (Credential, QuotesProtectABarAndAnUnpairedQuoteBreaksTheRecord)
{
    struct Case
    {
        const char* email;
        bool verifies;
    };
    const Case cases[] = {
        {"\"a|b\"@example.invalid", true},
        {"a|b@example.invalid", false},
        {"a\"b@example.invalid", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.email);
        store.write ("uid-1", c.email);
        juce::String uid = "before", email = "before";
        EXPECT_EQ (store.read (uid, email), c.verifies);
        if (c.verifies)
            EXPECT_EQ (email, c.email);
        else
            EXPECT_EQ (email, "before");
    }
}

TEST_F (Credential, AFileThatDoesNotVerifyLeavesTheRecordUnchanged)
{
    writeSecret (kSecret);
    const auto key = StoredCredential::makeKey (kMachineId, kSecret);
    const auto good = StoredCredential::encode (key, "uid-1", "user@example.invalid");

    // A file from chosen plaintext, sealed with the right key; padValue -1 pads correctly,
    // anything else fills the padding with that value.
    auto sealed = [&] (const juce::String& content, int padValue)
    {
        juce::MemoryBlock plain (content.toRawUTF8(), content.getNumBytesAsUTF8());
        const int count = 8 - (int)(plain.getSize() % 8);
        const char value = (char)(padValue < 0 ? count : padValue);
        for (int i = 0; i < count; ++i)
            plain.append (&value, 1);
        juce::BlowFish bf (key.getData(), (int)key.getSize());
        auto* words = static_cast<juce::uint32*> (plain.getData());
        for (size_t i = 0; i < plain.getSize() / 4; i += 2)
            bf.encrypt (words[i], words[i + 1]);
        return juce::Base64::toBase64 (plain.getData(), plain.getSize());
    };
    const auto digest = StoredCredential::digest ("uid-1", "user@example.invalid");
    const juce::String record = "uid-1|user@example.invalid|" + digest;

    juce::String oneDigitChanged = record;
    oneDigitChanged = oneDigitChanged.replaceSection (oneDigitChanged.length() - 1, 1,
                                                      digest.getLastCharacter() == '0' ? "1" : "0");

    struct Case
    {
        const char* what;
        juce::String fileText;
    };
    const Case cases[] = {
        {"trailing newline", good + "\n"},
        {"bad Base64", good.replaceCharacter ('A', '*') + "*"},
        {"length not a multiple of 8", juce::Base64::toBase64 ("0123456789", 10)},
        {"empty", {}},
        {"padding 0", sealed (record, 0)},
        {"padding 9", sealed (record, 9)},
        {"2 tokens", sealed ("uid-1|" + StoredCredential::digest ("uid-1", ""), -1)},
        {"4 tokens", sealed (record + "|x", -1)},
        {"one hex digit changed", sealed (oneDigitChanged, -1)},
        {"upper-case digest", sealed ("uid-1|user@example.invalid|" + digest.toUpperCase(), -1)},
        {"another machine's key",
         StoredCredential::encode (
             StoredCredential::makeKey ("ffffffffffffffffffffffffffffffff", kSecret), "uid-1",
             "user@example.invalid")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (store.credentialFile().replaceWithData (c.fileText.toRawUTF8(),
                                                             c.fileText.getNumBytesAsUTF8()));
        UserInfo user;
        user.signIn ("kept-uid", "kept@example.invalid");
        EXPECT_FALSE (store.read (user));
        EXPECT_EQ (user.getUid(), "kept-uid");
        EXPECT_EQ (user.getEmail(), "kept@example.invalid");
        EXPECT_TRUE (user.isLoggedIn());
        EXPECT_EQ (store.credentialFile().loadFileAsString(),
                   c.fileText); // neither repaired nor deleted
    }

    // The same sealing with correct padding verifies: the failures above are the cases', not
    // the set-up's.
    for (const auto& file : {good, sealed (record, -1)})
    {
        ASSERT_TRUE (store.credentialFile().replaceWithText (file));
        juce::String uid, email;
        EXPECT_TRUE (store.read (uid, email));
    }
}

TEST_F (Credential, AByteOutsideTheAlphabetFailsWhereverItStandsANulIncluded)
{
    writeSecret (kSecret);
    const auto key = StoredCredential::makeKey (kMachineId, kSecret);
    const auto good = StoredCredential::encode (key, "uid-1", "user@example.invalid");
    const auto text = good.toStdString();
    auto bytes = [] (const std::string& content)
    { return juce::MemoryBlock (content.data(), content.size()); };
    using namespace std::string_literals;

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
    };
    const Case cases[] = {
        {"a NUL and text after the credential", bytes (text + "\0garbage"s)},
        {"a NUL and a whole second credential", bytes (text + "\0"s + text)},
        {"a NUL at the end", bytes (text + "\0"s)},
        {"a NUL first", bytes ("\0"s + text)},
        {"a byte above 0x7F at the end", bytes (text + "\xff")},
        {"UTF-8 text at the end", bytes (text + "\xc3\xa9")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (store.credentialFile().replaceWithData (c.file.getData(), c.file.getSize()));
        UserInfo user;
        user.signIn ("kept-uid", "kept@example.invalid");
        EXPECT_FALSE (store.read (user));
        EXPECT_EQ (user.getUid(), "kept-uid");
        juce::String uid, email;
        EXPECT_FALSE (StoredCredential::decode (key, c.file, uid, email));

        juce::MemoryBlock kept;
        ASSERT_TRUE (store.credentialFile().loadFileAsData (kept));
        EXPECT_EQ (kept, c.file); // neither repaired nor deleted
    }

    // The same credential without the extra bytes verifies, from the file and from its bytes.
    ASSERT_TRUE (store.credentialFile().replaceWithText (good));
    juce::String uid, email;
    EXPECT_TRUE (store.read (uid, email));
    EXPECT_TRUE (StoredCredential::decode (key, bytes (text), uid, email));
    EXPECT_EQ (uid, "uid-1");
}

TEST_F (Credential, MissingPiecesLeaveTheRecordUnchanged)
{
    store.write ("uid-1", "user@example.invalid");
    struct Case
    {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"machine id changed",
         [&]
         {
             (void)folder.get()
                 .getChildFile (".machineID.bin")
                 .replaceWithText ("00000000000000000000000000000000");
         }},
        {"machine id deleted", [&] { folder.get().getChildFile (".machineID.bin").deleteFile(); }},
        {"secret deleted", [&] { store.secretFile().deleteFile(); }},
        {"secret replaced", [&] { (void)store.secretFile().replaceWithText ("Zz9Zz9Zz9Zz9"); }},
        {"secret followed by a NUL and more",
         [&]
         {
             juce::MemoryBlock secret;
             ASSERT_TRUE (store.secretFile().loadFileAsData (secret));
             secret.append ("\0x", 2);
             ASSERT_TRUE (store.secretFile().replaceWithData (secret.getData(), secret.getSize()));
         }},
        {"folder missing", [&] { store.folder().deleteRecursively(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (folder.get().getChildFile (".machineID.bin").replaceWithText (kMachineId));
        store.write ("uid-1", "user@example.invalid");
        juce::String uid, email;
        ASSERT_TRUE (store.read (uid, email));

        c.damage();
        UserInfo user;
        EXPECT_FALSE (store.read (user));
        EXPECT_TRUE (user.getUid().isEmpty());
        EXPECT_TRUE (user.getEmail().isEmpty());
    }
}
