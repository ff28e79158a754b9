// Signed releases. A publisher with a key signs the exact bytes of "updateV2.xml" with Ed25519
// (RFC 8032); the signature lies beside it as "updateV2.xml.sig", 128 lower-case hexadecimal
// characters (one trailing line end allowed). A signed file carries on its root the signing
// time ("Signed", UTC, YYYYMMDDhhmmss) and on every Pack and Patch the SHA-256 of the package
// ("PackSHA256"). The check keeps the verified pair beside the download, and the install run
// checks it again before it uses a package, since the data folder is writable by the user.
#pragma once
#include <map>
#include <string>

namespace quelo {

// Names of the kept pair in the download folder.
constexpr const wchar_t* kSignedVersionFile = L"updateV2.xml";
constexpr const wchar_t* kSignatureFile = L"updateV2.xml.sig";
// What a signature's URL adds to the version file's URL.
constexpr const wchar_t* kSignatureSuffix = L".sig";

// True when `text` is exactly `length` characters of 0-9 and a-f.
bool isLowerHex(const std::string& text, size_t length);
bool isLowerHex(const std::wstring& text, size_t length);

// True when `signature` (the text of a ".sig" file) is a well-formed signature of `message`
// by the Ed25519 public key `publicKeyHex`. A malformed key or signature is false.
bool verifyReleaseSignature(const std::string& message, const std::string& signature, const std::wstring& publicKeyHex);

// True when `value` is a signing time: 14 decimal digits.
bool isSigningTime(const std::wstring& value);

// The PackSHA256 of every Pack and Patch, by package name, of the Version whose UniVer is
// `uniVer` in the version file `text`; false when the file cannot be read or has no such
// version. Names compare exactly (a package is found by the name the state file gives it).
bool signedPackDigests(const std::wstring& text, const std::wstring& uniVer, std::map<std::wstring, std::string>& out);

} // namespace quelo
