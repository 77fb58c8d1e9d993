#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace cvc::foundation {

// The program's folder, ending in "/".
std::string GetAppPath();

// Version texts of the running program.
std::string GetVersion();        // "4.22"
std::string GetFullVersion();    // "4.22.87"
std::string GetReleaseText();    // "Release A"
std::string GetReleaseSuffix();  // "a"
// "Corvid Cratemax v" + version + suffix: the start of every window caption.
std::string ProductCaption();

// The same rules over explicit version data, for other builds' descriptions.
std::string ComposeVersion(int major, int minor, int revision, const std::string& description);
std::string ComposeFullVersion(int major, int minor, int revision);
std::string ReleaseTextOf(const std::string& description);
std::string ReleaseSuffixOf(const std::string& releaseText);

std::int64_t CountString(const std::string& text, const std::string& pattern);
// 1-based position of the last occurrence, 0 when none.
std::int64_t FindLast(const std::string& text, const std::string& pattern);

std::string GetRandomHex();
std::string ReverseString(const std::string& text);
std::string MakeEntryName(const std::string& name);
std::string SlashToBackslash(const std::string& text);

// The system's temporary folder ($TMPDIR, else /tmp), ending in "/".
std::string GetWinTempPath();
// Readable system name and version: the distribution's pretty name and the kernel version.
std::string GetWindowsVersion();

// Upper-casing of single-byte names (ASCII and the Windows-1252 letters).
char UpperByte(char c);
std::string UpperBytes(const std::string& text);

// The part of a path or an entry name after its last "/" or "\" (the whole
// text when it holds neither).
std::string FileNameOf(std::string_view pathOrName);

}  // namespace cvc::foundation
