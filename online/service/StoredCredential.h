// The stored credential: the signed-in account id and e-mail in ".UserData/.userInfo.bin" of the
// application data folder, so that a later start signs the user in without the network.
//
// File layout (kept as it has always been, so existing files stay readable by its rules):
// Base64 text, one line, no line end, of Blowfish-ECB ciphertext (each 8-byte block as two 32-bit
// words read least significant byte first, as juce::BlowFish does on this machine) of the
// plaintext "uid|email|" + 64 lower-case hex digits of SHA-256("uid|email"), padded with P bytes
// of value P (1 to 8).
//
// The key is the machine id (the machine id file's text by infra::MachineId's rule, the same id
// the usage lines carry; at most 60 characters, so id and secret stay within Blowfish's 72 key
// bytes) followed by a 12-character secret; without a usable id there is no key and nothing is
// read or written. The secret is random letters and digits made on the first write and kept in
// ".UserData/.credentialKey.bin" (mode 0600; exactly those 12 bytes); it is never logged or sent,
// so knowing the machine id (which travels in usage logs and links) is not enough to read or
// forge a credential. ".UserData" is made 0700 and the credential 0600; both files are replaced
// whole.
//
// read() sets the user record only when every check passes (every byte of the file, a NUL
// included, in the Base64 alphabet; Base64, block length, padding, exactly three "|"-separated
// tokens with double quotes protecting a "|", digest): a file that does not verify changes
// nothing, is not reported, repaired or deleted. Any failure of write() is silent too (the
// sign-in has already succeeded).
//
// Message thread in the application (start-up, sign-in, logout); the class has no state of its
// own, so tests call it from any thread with a folder of their own.
#pragma once

#include <juce_core/juce_core.h>

class UserInfo;

namespace online
{
class StoredCredential
{
public:
    static constexpr int kSecretLength = 12;

    // Where the files live: the application data folder unless given.
    explicit StoredCredential (juce::File applicationDataFolder = {});

    //==============================================================================
    // Writes the credential for the account id and e-mail. Nothing is written when the machine
    // id file does not exist.
    void write (const juce::String& uid, const juce::String& email) const;

    // When the stored credential verifies, sets the record's account id and e-mail from it and
    // returns true; otherwise leaves the record as it is and returns false.
    bool read (UserInfo& user) const;

    // The account id and e-mail of a credential that verifies (both untouched otherwise).
    bool read (juce::String& uid, juce::String& email) const;

    // Deletes the credential file (the folder and the secret stay).
    void remove() const;

    //==============================================================================
    juce::File folder() const;         // .UserData
    juce::File credentialFile() const; // .UserData/.userInfo.bin
    juce::File secretFile() const;     // .UserData/.credentialKey.bin
    juce::File machineIdFile() const;  // .machineID.bin

    //==============================================================================
    // The pure layers, for the format's own tests.
    static juce::MemoryBlock plaintext (const juce::String& uid, const juce::String& email);
    static juce::String encode (const juce::MemoryBlock& key, const juce::String& uid,
                                const juce::String& email);
    // The file's bytes as found: any byte outside the Base64 alphabet fails, wherever it stands.
    static bool decode (const juce::MemoryBlock& key, const juce::MemoryBlock& fileBytes,
                        juce::String& uid, juce::String& email);
    static bool decode (const juce::MemoryBlock& key, const juce::String& fileText,
                        juce::String& uid, juce::String& email);
    static juce::MemoryBlock makeKey (const juce::String& machineIdText,
                                      const juce::String& secret);
    // 64 lower-case hex digits of SHA-256 of the UTF-8 bytes of uid + "|" + email.
    static juce::String digest (const juce::String& uid, const juce::String& email);
    // A new secret: kSecretLength random letters and digits from the system's random source.
    static juce::String makeSecret();
    static bool isValidSecret (const juce::String& secret);

private:
    // The key from the machine id file and the secret file; false when either is missing or
    // broken. With createSecret, a missing secret is made first.
    bool loadKey (juce::MemoryBlock& key, bool createSecret) const;

    juce::File m_dataFolder;
};
} // namespace online
