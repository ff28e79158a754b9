/*
 * Verifies detached Ed25519 signatures and reads package digests out of a version file.
 * verifyReleaseSignature checks the form of signature and key before converting either, so the hex
 * conversion sees only digits it can handle. signedPackDigests checks no signature itself, so its
 * result is worth only as much as the text passed in.
 */
#include "updater/base/ReleaseSignature.h"
#include <sodium.h>
#include "common/TextConvert.h"
#include "xml/XML.h"

namespace quelo {

namespace {

template <typename Text>
bool lowerHex(const Text& text, size_t length)
{
    if (text.size() != length) return false;
    for (auto c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

int nibble(char c)
{
    // Holds only for characters lowerHex accepts: 'b' gives 11, while an upper-case 'B' would give
    // a negative number.
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

void bytesOfHex(const std::string& hex, unsigned char* out)
{
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out[i / 2] = static_cast<unsigned char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
}

} // namespace

bool isLowerHex(const std::string& text, size_t length)
{
    return lowerHex(text, length);
}

bool isLowerHex(const std::wstring& text, size_t length)
{
    return lowerHex(text, length);
}

bool verifyReleaseSignature(const std::string& message, const std::string& signature, const std::wstring& publicKeyHex)
{
    std::string sig = signature;
    // "\r\n" is tested first, since removing only the '\n' would leave a '\r' that fails the hex
    // test.
    if (sig.size() >= 2 && sig.compare(sig.size() - 2, 2, "\r\n") == 0)
        sig.resize(sig.size() - 2);
    else if (!sig.empty() && sig.back() == '\n')
        sig.pop_back();
    // The exact lengths also keep bytesOfHex within the two arrays below: 128 characters fill 64
    // bytes, 64 fill 32.
    if (!isLowerHex(sig, 2 * crypto_sign_BYTES) || !isLowerHex(publicKeyHex, 2 * crypto_sign_PUBLICKEYBYTES))
        return false;
    if (sodium_init() < 0) return false;
    unsigned char sigBytes[crypto_sign_BYTES];
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    bytesOfHex(sig, sigBytes);
    bytesOfHex(WideToAnsi(publicKeyHex), key);
    return crypto_sign_verify_detached(sigBytes, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       key) == 0;
}

bool isSigningTime(const std::wstring& value)
{
    if (value.size() != 14) return false;
    for (wchar_t c : value)
        if (c < L'0' || c > L'9') return false;
    return true;
}

bool signedPackDigests(const std::wstring& text, const std::wstring& uniVer, std::map<std::wstring, std::string>& out)
{
    out.clear();
    XML x;
    if (!x.SetDoc(text) || !x.FindElement(L"Product")) return false;
    while (x.FindChildElement(L"Version")) {
        if (x.GetChildAttribute(L"UniVer") != uniVer) continue;
        for (const wchar_t* tag : {L"Pack", L"Patch"}) {
            x.IntoElement(); // from the version's first child for each kind
            // Packs and patches share one map, so a repeated name keeps the digest read last.
            while (x.FindChildElement(tag))
                out[x.GetChildAttribute(L"Name")] = WideToAnsi(x.GetChildAttribute(L"PackSHA256"));
            x.OutOfElement();
        }
        // Only the first matching version is read, and it counts as found even without packages.
        return true;
    }
    return false;
}

} // namespace quelo
