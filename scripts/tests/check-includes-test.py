#!/usr/bin/env python3
"""Runs check-includes.py on small trees and checks which includes it refuses."""
import os
import sys

import treecheck

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-includes.py")

# (name, files of the tree, the include lines the check must refuse; empty when the tree is clean)
CASES = [
    ("clean", {
        "common/Path.h": "",
        "updater/base/UpdateLog.h": '#include "common/Path.h"\n',
        "updater/state/Core.cpp": '#include "updater/base/UpdateLog.h"\n',
        "updater/install/internal/Step.h": "",
        "updater/install/CabExtract.h": "",
        "updater/install/CInstaller.cpp": '#include "updater/install/internal/Step.h"\n#include "updater/install/CabExtract.h"\n',
        "updater/install/tests/StepTest.cpp": '#include "updater/install/internal/Step.h"\n',
    }, []),
    ("state and base point at each other", {
        "updater/base/UpdateLog.h": '#include "updater/state/Core.h"\n',
        "updater/state/Core.h": '#include "updater/base/UpdateLog.h"\n',
    }, ["updater/base/UpdateLog.h:1"]),
    ("the controller reaches the workers and the dialogs only through the core", {
        "updater/base/UserInterface.h": "",
        "updater/state/CUpdateCore.h": '#include "updater/install/CInstaller.h"\n',
        "updater/install/CInstaller.h": "",
        "updater/dialogs/UpdateUI.h": '#include "updater/base/UserInterface.h"\n',
        "updater/control/CUpdateCtrl.h": '#include "updater/state/CUpdateCore.h"\n'
                                         '#include "updater/base/UserInterface.h"\n'
                                         '#include "updater/dialogs/UpdateUI.h"\n',
        "updater/control/CUpdateCtrl.cpp": '#include "updater/install/CInstaller.h"\n',
        "updater/control/tests/RunTest.cpp": '#include "updater/dialogs/UpdateUI.h"\n',
    }, ["updater/control/CUpdateCtrl.h:3", "updater/control/CUpdateCtrl.cpp:1", "updater/control/tests/RunTest.cpp:1"]),
    ("workers speak HTTP through the room below them, not through the downloader", {
        "updater/base/UpdateLog.h": "",
        "updater/http/HttpSocket.h": '#include "updater/http/internal/HttpFetch.h"\n',
        "updater/http/HttpSocket.cpp": '#include "updater/base/UpdateLog.h"\n',
        "updater/http/internal/HttpFetch.h": '#include "updater/download/CDownloader.h"\n',
        "updater/download/CDownloader.h": '#include "updater/http/HttpSocket.h"\n',
        "updater/download/PackageFile.h": '#include "updater/http/internal/HttpFetch.h"\n',
        "updater/check/CUpdateChecker.h": '#include "updater/http/HttpSocket.h"\n'
                                          '#include "updater/download/CDownloader.h"\n',
        "updater/report/ReportRequest.cpp": '#include "updater/http/HttpSocket.h"\n',
    }, ["updater/http/internal/HttpFetch.h:1", "updater/download/PackageFile.h:1",
        "updater/check/CUpdateChecker.h:2"]),
    ("a private header from another room", {
        "updater/install/CabExtract.h": "",
        "updater/install/detail/Table.h": "",
        "updater/install/internal/deeper/Step.h": "",
        "updater/state/Core.cpp": '#include "updater/install/CabExtract.h"\n'
                                  '#include "updater/install/detail/Table.h"\n'
                                  '#include "updater/install/internal/deeper/Step.h"\n',
        "updater/state/tests/CoreTest.cpp": '#include "updater/install/CabExtract.h"\n',
    }, ["updater/state/Core.cpp:1", "updater/state/Core.cpp:2", "updater/state/Core.cpp:3",
        "updater/state/tests/CoreTest.cpp:1"]),
    ("the state files' room below its users", {
        "common/Path.h": "",
        "xml/XML.h": "",
        "updater/base/UpdateLog.h": "",
        "installstate/DownloadState.h": '#include "common/Path.h"\n#include "xml/XML.h"\n',
        "installstate/LauncherConfig.cpp": '#include "updater/base/UpdateLog.h"\n'
                                           '#include "productlauncher/VersionChoice.h"\n',
        "productlauncher/VersionChoice.h": '#include "installstate/DownloadState.h"\n',
        "updater/install/CInstaller.cpp": '#include "installstate/DownloadState.h"\n',
        "uninstaller/Core.cpp": '#include "installstate/DownloadState.h"\n',
    }, ["installstate/LauncherConfig.cpp:1", "installstate/LauncherConfig.cpp:2", "uninstaller/Core.cpp:1"]),
    # The toolkit's rooms in their order: each one includes the rooms below it, tests and
    # benchmarks the test canvases as well.
    ("toolkit layers in order", {
        "uitoolkit/core/LuRtti.h": '#include "common/Path.h"\n',
        "common/Path.h": "",
        "uitoolkit/scene/LuGraphicsItem.h": '#include "uitoolkit/core/LuRtti.h"\n',
        "uitoolkit/scene/LuEvents.cpp": '#include "uitoolkit/scene/LuGraphicsItem.h"\n',
        "uitoolkit/layout/LuAnchors.h": '#include "uitoolkit/scene/LuGraphicsItem.h"\n',
        "uitoolkit/animation/LuTimer.h": '#include "uitoolkit/core/LuRtti.h"\n',
        "uitoolkit/resources/LuImageAnimator.h": '#include "uitoolkit/animation/LuTimer.h"\n',
        "uitoolkit/widgets/LuWidgetItem.h": '#include "uitoolkit/resources/LuImageAnimator.h"\n'
                                            '#include "uitoolkit/layout/LuAnchors.h"\n',
        "uitoolkit/host/LuFrameWindow.h": '#include "uitoolkit/widgets/LuWidgetItem.h"\n',
        "uitoolkit/testing/LuTestCanvas.h": '#include "uitoolkit/scene/LuGraphicsItem.h"\n',
        "uitoolkit/widgets/tests/WidgetsTest.cpp": '#include "uitoolkit/testing/LuTestCanvas.h"\n',
        "uitoolkit/bench/ToolkitBench.cpp": '#include "uitoolkit/testing/LuTestCanvas.h"\n'
                                            '#include "uitoolkit/host/LuFrameWindow.h"\n',
        "uitoolkit/demo/LuWidgetDemo.cpp": '#include "uitoolkit/host/LuFrameWindow.h"\n',
        "uninstaller/windows/Window.cpp": '#include "uitoolkit/host/LuFrameWindow.h"\n',
    }, []),
    # Each include below points up or sideways: a scene file that knows the widgets, a circle
    # of animation and resources, layout and animation that know each other, the test canvases
    # in product code and in the demo, a toolkit room reaching the uninstaller.
    ("toolkit includes against the order", {
        "uitoolkit/core/LuVariant.h": '#include "uitoolkit/scene/LuGraphicsItem.h"\n',
        "uitoolkit/scene/LuGraphicsItem.h": '#include "uitoolkit/widgets/LuWidgetItem.h"\n',
        "uitoolkit/animation/LuTimer.h": '#include "uitoolkit/resources/LuImage.h"\n'
                                         '#include "uitoolkit/layout/LuAnchors.h"\n',
        "uitoolkit/resources/LuImage.h": '#include "uitoolkit/animation/LuTimer.h"\n',
        "uitoolkit/layout/LuAnchors.h": '#include "uitoolkit/animation/LuTimer.h"\n',
        "uitoolkit/widgets/LuWidgetItem.h": '#include "uitoolkit/host/LuFrameWindow.h"\n'
                                            '#include "uitoolkit/testing/LuTestCanvas.h"\n',
        "uitoolkit/host/LuFrameWindow.h": '#include "uninstaller/windows/Window.h"\n',
        "uitoolkit/testing/LuTestCanvas.h": '#include "uitoolkit/widgets/LuWidgetItem.h"\n',
        "uitoolkit/demo/LuWidgetDemo.cpp": '#include "uitoolkit/testing/LuTestCanvas.h"\n',
        "uninstaller/windows/Window.h": '#include "uitoolkit/demo/LuDemoPage.h"\n',
        "uitoolkit/demo/LuDemoPage.h": "",
    }, ["uitoolkit/core/LuVariant.h:1", "uitoolkit/scene/LuGraphicsItem.h:1", "uitoolkit/animation/LuTimer.h:1",
        "uitoolkit/animation/LuTimer.h:2", "uitoolkit/layout/LuAnchors.h:1", "uitoolkit/widgets/LuWidgetItem.h:1",
        "uitoolkit/widgets/LuWidgetItem.h:2", "uitoolkit/host/LuFrameWindow.h:1",
        "uitoolkit/testing/LuTestCanvas.h:1", "uitoolkit/demo/LuWidgetDemo.cpp:1", "uninstaller/windows/Window.h:1"]),
    # A toolkit folder that no row names (as events/ once was, beside scene/) is refused as a
    # whole, whatever its files include.
    ("a toolkit folder without a row", {
        "uitoolkit/scene/LuGraphicsScene.cpp": '#include "uitoolkit/events/LuEvents.h"\n',
        "uitoolkit/events/LuEvents.h": '#include "uitoolkit/scene/LuGraphicsScene.h"\n',
        "uitoolkit/scene/LuGraphicsScene.h": "",
    }, ["uitoolkit/events/"]),
]


if __name__ == "__main__":
    sys.exit(treecheck.main(SCRIPT, CASES))
