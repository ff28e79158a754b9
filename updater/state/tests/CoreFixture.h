// A core set up on private folders: a base version folder (the running version), a data
// folder and a new version folder, all below one temporary folder.
#pragma once
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "updater/base/tests/LogCapture.h"
#include "updater/state/CUpdateCore.h"
#include <gtest/gtest.h>
#include <memory>

namespace quelo::test {

class CoreTest : public ::testing::Test {
protected:
    TempFolder root{L"core"};
    std::wstring base = root / L"5.0\\";
    std::wstring data = root / L"data\\";
    std::wstring next = root / L"5.1\\";
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<CUpdateCore> core;

    void SetUp() override
    {
        ::CreateDirectoryW(base.c_str(), nullptr);
        ::CreateDirectoryW(data.c_str(), nullptr);
        log = std::make_unique<LogCapture>();
        core = std::make_unique<CUpdateCore>(root.path());
    }

    UpdateParam param() const
    {
        UpdateParam p;
        p.strBaseVersionPath = base;
        p.strDataPath = data;
        p.strNewVersionPath = next;
        return p;
    }
    void setUp(const UpdateParam& p) { core->SetParam(p); }
    void setUp() { core->SetParam(param()); }
};

} // namespace quelo::test
