/*
 * Tests the diff-based patch step and its two helpers, the progress adapter and the engine log.
 * The helper tests feed fixed values and compare what comes out; the folder tests share a fixture
 * that builds a real package from two small version folders and then applies it. Failures are
 * checked through the result code and text as well as through what is left on disk.
 */
#include "updater/install/BinaryPatch.h"
#include "common/Path.h"
#include "updater/install/tests/InstallFixture.h"
#include <gtest/gtest.h>

namespace quelo::test {
namespace {

TEST(PatchProgressAdapter, PassesEachIntegerPercentOnceAndOnlyRising)
{
    RecordingPatchSteps sink;
    PatchProgressAdapter adapter(&sink);
    // The fraction is cut off: 10.9 gives 10 again and is held back, 12.2 gives 12, and 11.0 is
    // dropped because it is lower than the 12 already passed. The second 100.0 is a repeat.
    for (float p : {0.0f, 10.0f, 10.9f, 12.2f, 11.0f, 22.0f, 22.5f, 60.3f, 99.0f, 100.0f, 100.0f})
        adapter.OnProgress(p, 0);
    EXPECT_EQ(sink.steps, (std::vector<int>{0, 10, 12, 22, 60, 99, 100}));
}

TEST(BinaryLog, CollectsOnlyErrorMessagesJoinedBySemicolons)
{
    BinaryLog log;
    log.log(0, L"digest step");
    log.log(2, L"package file x can't be opened");
    log.log(1, L"cleanup");
    // A null text at the error level must add neither a message nor a separator.
    log.log(2, nullptr);
    log.log(2, L"second");
    EXPECT_EQ(log.collected(), L"package file x can't be opened;second");
}

class BinaryPatchFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = temp / L"5.0\\";
        next = temp / L"5.1\\";
        staging = temp / L"updatefiles\\preInstall\\";
        ASSERT_TRUE(createFolderTree(base + L"bin"));
        ASSERT_TRUE(createFolderTree(next + L"bin"));
        ASSERT_TRUE(createFolderTree(staging));
        // The two versions of this file share 3000 bytes and differ at the end, in length too,
        // while the tool differs in one character.
        ASSERT_TRUE(writeFile(base + L"app.dll", std::string(3000, 'a') + "old"));
        ASSERT_TRUE(writeFile(base + L"bin\\tool.exe", "tool 1"));
        ASSERT_TRUE(writeFile(next + L"app.dll", std::string(3000, 'a') + "new version"));
        ASSERT_TRUE(writeFile(next + L"bin\\tool.exe", "tool 2"));
        // An empty text means that the package was made.
        ASSERT_EQ(makeDiffPackage(base, next, staging + L"patch.pkt"), L"");
        // The new folder served only as the source of the package; it is removed so that a test
        // finding its files knows the step built them.
        removeTree(next);
        context = PatchContext{base, next, staging};
    }
    bool createFolderTree(const std::wstring& f) { return quelo::createFolderTree(f); }

    TempFolder temp{L"bp"};
    std::wstring base, next, staging;
    PatchContext context;
    RecordingPatchSteps sink;
};

TEST_F(BinaryPatchFolders, BuildsTheNewFolderWithRisingSteps)
{
    BinaryPatch step(L"patch.pkt");
    ASSERT_TRUE(step.SetContext(&context, &sink));
    ASSERT_TRUE(step.Apply()) << narrow(step.GetResult().text);
    EXPECT_EQ(step.GetResult().code, kPatchStepOk);
    EXPECT_EQ(step.GetResult().text, L"");
    EXPECT_EQ(readFileOrEmpty(next + L"app.dll"), std::string(3000, 'a') + "new version");
    EXPECT_EQ(readFileOrEmpty(next + L"bin\\tool.exe"), "tool 2");
    ASSERT_FALSE(sink.steps.empty());
    EXPECT_EQ(sink.steps.back(), 100);
    // Each step must be greater than the one before, so a repeated percentage fails as well.
    for (size_t i = 1; i < sink.steps.size(); ++i) EXPECT_LT(sink.steps[i - 1], sink.steps[i]);
}

TEST_F(BinaryPatchFolders, WrongBodyDigestGivesTheEngineMessageAnd12)
{
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readFile(staging + L"patch.pkt", bytes));
    // XOR with a value other than 0 is sure to change the byte, while the package keeps its
    // length.
    bytes.back() ^= 0x5A;
    ASSERT_TRUE(writeFile(staging + L"patch.pkt", bytes));
    BinaryPatch step(L"patch.pkt");
    step.SetContext(&context, &sink);
    EXPECT_FALSE(step.Apply());
    const PatchResult r = step.GetResult();
    EXPECT_EQ(r.code, kBinaryApplyFailed);
    const std::wstring head = L"BinaryPatch::Apply, PatchDir Failed, strContext=[";
    const std::wstring tail = L"], nResultCode=12";
    // Checked before the cuts below, whose lengths are computed by subtraction; it also demands
    // some engine message between the brackets.
    ASSERT_GT(r.text.size(), head.size() + tail.size()) << narrow(r.text);
    EXPECT_EQ(r.text.substr(0, head.size()), head);
    EXPECT_EQ(r.text.substr(r.text.size() - tail.size()), tail);
    const std::wstring message = r.text.substr(head.size(), r.text.size() - head.size() - tail.size());
    // The log joins messages with semicolons, so the absence of one shows that a single error was
    // reported.
    EXPECT_EQ(message.find(L';'), std::wstring::npos) << "one engine message expected: " << narrow(message);
    // A refused package must not leave a new version folder behind.
    EXPECT_FALSE(exists(next));
}

TEST_F(BinaryPatchFolders, NewFolderEqualToBaseIsRefusedBy3)
{
    // The step holds a pointer to this context, so the change made here is what Apply sees.
    context.newVersionFolder = base;
    BinaryPatch step(L"patch.pkt");
    step.SetContext(&context, &sink);
    EXPECT_FALSE(step.Apply());
    EXPECT_EQ(step.GetResult().code, kBinaryApplyFailed);
    const std::wstring tail = L"], nResultCode=3";
    EXPECT_EQ(step.GetResult().text.substr(step.GetResult().text.size() - tail.size()), tail);
    // The refusal must come before anything is written, as the target here is the running version
    // itself.
    EXPECT_EQ(readFileOrEmpty(base + L"app.dll"), std::string(3000, 'a') + "old");
}

TEST_F(BinaryPatchFolders, MissingContextOrNameIsAParameterError)
{
    const std::wstring text = L"BinaryPatch::Apply, Parameter Error, m_pContext/m_strPathFileName invalid";
    BinaryPatch noName;
    noName.SetContext(&context, &sink);
    EXPECT_FALSE(noName.Apply());
    EXPECT_EQ(noName.GetResult().code, kBinaryApplyFailed);
    EXPECT_EQ(noName.GetResult().text, text);
    // SetContext is left out, so the context pointer keeps its null default; both cases share one
    // text.
    BinaryPatch noContext(L"patch.pkt");
    EXPECT_FALSE(noContext.Apply());
    EXPECT_EQ(noContext.GetResult().text, text);
}

} // namespace
} // namespace quelo::test
