// The files that an installation of the older single-folder layout kept directly in its
// install root: the product's programs and modules, the libraries it shipped and its data
// files. Once the installation has version folders, these names no longer belong in the root
// and are removed from it after an install. The three programs that stay in the root
// ("quelolauncher.exe", "Quelo.exe", "Uninstall.exe") and "Launcher.xml" are not listed.
//
// This list is a build setting: it is kept here and nowhere else.
#pragma once
#include <cstddef>

namespace quelo {

inline constexpr const wchar_t* kLegacyLayoutFiles[] = {
    // The product's own programs and modules.
    L"quelomainframe.dll", L"queloversion.dll", L"quelorun.exe", L"installstat.exe", L"quelouec.exe",
    L"quelocore.dll", L"quelonet.dll", L"queloaudio.dll", L"quelovideo.dll", L"queloui.dll",
    L"queloskin.dll", L"quelochat.dll", L"quelocontacts.dll", L"queloroom.dll", L"quelosettings.dll",
    L"quelohistory.dll", L"quelofiletransfer.dll", L"quelonotify.dll", L"queloplugin.dll", L"quelocrash.dll",
    L"quelocrashreport.exe", L"quelobrowser.dll", L"quelomedia.dll", L"quelostat.dll", L"queloutil.dll",
    L"quelores.dll", L"quelolang.dll", L"quelologin.dll", L"queloprofile.dll", L"quelogame.dll",
    L"queloim.dll", L"quelovoice.dll", L"quelocodec.dll", L"quelohook.dll", L"quelohelper.exe",
    L"queloupdate.dll", L"queloreg.exe", L"quelotray.dll", L"quelotheme.dll", L"quelosound.dll",
    // Runtime and third-party libraries shipped beside them.
    L"msvcr90.dll", L"msvcp90.dll", L"msvcm90.dll", L"Microsoft.VC90.CRT.manifest", L"msvcr100.dll",
    L"msvcp100.dll", L"mfc90u.dll", L"mfcm90u.dll", L"Microsoft.VC90.MFC.manifest", L"atl90.dll",
    L"gdiplus.dll", L"dbghelp.dll", L"zlib1.dll", L"libpng15.dll", L"jpeg62.dll",
    L"libcurl.dll", L"libeay32.dll", L"ssleay32.dll", L"sqlite3.dll", L"expat.dll",
    L"libxml2.dll", L"iconv.dll", L"speex.dll", L"libspeexdsp.dll", L"libogg.dll",
    L"libvorbis.dll", L"opus.dll", L"celt.dll", L"portaudio.dll", L"avcodec-53.dll",
    L"avformat-53.dll", L"avutil-51.dll", L"swscale-2.dll", L"libx264.dll", L"d3dx9_43.dll",
    L"xinput1_3.dll", L"lua51.dll", L"tinyxml.dll", L"freetype6.dll", L"skia.dll",
    L"libcef.dll", L"icudt.dll", L"ffmpegsumo.dll", L"cef.pak", L"devtools_resources.pak",
    L"flashhelper.dll", L"qchelper.dll", L"vcomp90.dll",
    // Data files.
    L"quelo.ini", L"config.xml", L"skin.zip", L"default.skin", L"lang_zh-CN.dat",
    L"lang_en-US.dat", L"emotion.dat", L"sound.dat", L"filter.dat", L"ipdata.dat",
    L"servers.xml", L"readme.txt", L"license.txt", L"quelo.chm", L"crashreport.ini",
};

inline constexpr std::size_t kLegacyLayoutFileCount = sizeof(kLegacyLayoutFiles) / sizeof(kLegacyLayoutFiles[0]);
static_assert(kLegacyLayoutFileCount == 103, "the old layout listed 103 files");

} // namespace quelo
