// The signature check and the digests of signed releases, against published test vectors.
#include "updater/base/ReleaseSignature.h"
#include "updater/base/Sha256.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>

using namespace quelo;

namespace {

// RFC 8032, section 7.1, TEST 2: a one-byte message.
const std::wstring kPublic = L"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
const std::string kMessage = "\x72";
// The 64 signature bytes as 128 lower-case digits, in two literals that the compiler joins.
const std::string kSignature = "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                               "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";

// Every row after the first changes one thing in the valid vector, so a failure points at a single
// rule. One LF or CRLF after the signature is accepted; a second line end or a blank before it is
// not.
TEST(ReleaseSignature, OnlyTheExactMessageSignatureAndKeyVerify)
{
    struct Case {
        const char* what;
        std::string message;
        std::string signature;
        std::wstring key;
        bool verifies;
    };
    // Digit 10 is "d" in the vector and becomes "0"; the conditional makes sure that the digit
    // changes whatever stands there.
    std::string flipped = kSignature;
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    // Still 64 hexadecimal digits, so this row tests the key's value and not its form.
    std::wstring otherKey = kPublic;
    otherKey[0] = L'4';
    // The same bytes in the other letter case: the written form counts as well as the value.
    std::string upper = kSignature;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Case cases[] = {
        {"the vector", kMessage, kSignature, kPublic, true},
        {"with a line end", kMessage, kSignature + "\n", kPublic, true},
        {"with a CRLF", kMessage, kSignature + "\r\n", kPublic, true},
        {"with two line ends", kMessage, kSignature + "\n\n", kPublic, false},
        {"with a blank before the line end", kMessage, kSignature + " \n", kPublic, false},
        {"another message", "\x73", kSignature, kPublic, false},
        {"the message and a byte more", kMessage + "\n", kSignature, kPublic, false},
        {"one digit of the signature changed", kMessage, flipped, kPublic, false},
        {"upper-case hexadecimal", kMessage, upper, kPublic, false},
        {"a signature one digit short", kMessage, kSignature.substr(1), kPublic, false},
        {"no signature", kMessage, "", kPublic, false},
        {"another key", kMessage, kSignature, otherKey, false},
        {"a key one digit short", kMessage, kSignature, kPublic.substr(1), false},
        {"no key", kMessage, kSignature, L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(verifyReleaseSignature(c.message, c.signature, c.key), c.verifies) << c.what;
}

// One-shot, streamed and file digests must agree however the input is divided.
TEST(ReleaseSignature, Sha256OfBytesAndOfAFileReadInPieces)
{
    // FIPS 180-2 examples.
    EXPECT_EQ(sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A file of more than one read piece: a million "a".
    test::TempFolder work{L"sha"};
    ASSERT_TRUE(test::writeFile(work / L"a.bin", std::string(1000000, 'a') + std::string(1 << 20, 'a')));
    Sha256 streamed;
    const std::string piece(1000, 'a');
    // 1000 + 1048 pieces make 2,048,000 bytes, and the update after the loop adds the remaining
    // 576, which gives the file's 2,048,576. A piece of 1000 bytes is no multiple of the 64-byte
    // hash block, so blocks span the update calls.
    for (int i = 0; i < 1000 + (1 << 20) / 1000; ++i) streamed.update(piece.data(), piece.size());
    streamed.update(piece.data(), (1 << 20) % 1000);
    EXPECT_EQ(sha256OfFile(work / L"a.bin"), streamed.finishHex());
    EXPECT_EQ(sha256Hex(std::string(1000000, 'a').data(), 1000000),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // A missing file gives an empty text, which cannot be mistaken for a digest of 64 digits.
    EXPECT_EQ(sha256OfFile(work / L"missing.bin"), "");
}

TEST(ReleaseSignature, SigningTimesAndHexTexts)
{
    EXPECT_TRUE(isSigningTime(L"20270104093000"));
    EXPECT_FALSE(isSigningTime(L"2027010409300"));
    // Fourteen characters like the valid time, so it is refused for its characters and not for its
    // length.
    EXPECT_FALSE(isSigningTime(L"2027-01-04 093"));
    EXPECT_FALSE(isSigningTime(L""));
    EXPECT_TRUE(isLowerHex(std::string(64, 'f'), 64));
    EXPECT_FALSE(isLowerHex(std::string(64, 'F'), 64));
    EXPECT_FALSE(isLowerHex(std::string(63, 'a'), 64));
    // The length is right here; the last character alone makes it fail.
    EXPECT_FALSE(isLowerHex(std::string(63, 'a') + "g", 64));
}

// "x.cab" stands in both versions with different digests, so taking the first match in the
// document would give c where a is expected.
TEST(ReleaseSignature, PackageDigestsComeFromTheVersionWithTheTargetUniqueVersion)
{
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    const std::wstring text = L"<?xml version=\"1.0\"?><Product Signed=\"20270104093000\">"
                              L"<Version UniVer=\"04000000\"><Pack Name=\"x.cab\" PackSHA256=\"" +
                              std::wstring(c.begin(), c.end()) +
                              L"\"/></Version>"
                              L"<Version UniVer=\"05010000\"><Pack Name=\"x.cab\" PackSHA256=\"" +
                              std::wstring(a.begin(), a.end()) +
                              L"\"/><Pack Name=\"y.cab\"/><Patch Name=\"p.pkt\" PackSHA256=\"" +
                              std::wstring(b.begin(), b.end()) + L"\"/></Version></Product>";
    std::map<std::wstring, std::string> digests;
    ASSERT_TRUE(signedPackDigests(text, L"05010000", digests));
    // A package without PackSHA256 is still listed, with an empty digest, which tells it apart
    // from a package the version does not have. The Patch element counts like a Pack.
    EXPECT_EQ(digests, (std::map<std::wstring, std::string>{{L"x.cab", a}, {L"y.cab", ""}, {L"p.pkt", b}}));
    EXPECT_FALSE(signedPackDigests(text, L"06000000", digests));
    // Text that is not well-formed XML fails in the same way as a version that is not there.
    EXPECT_FALSE(signedPackDigests(L"<Product><Version", L"05010000", digests));
}

} // namespace
