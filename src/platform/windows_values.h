#pragma once
// Values that only a Windows backend uses, or that name Windows facilities
// whose Linux counterparts take the same names. Kept in one place so that a
// Windows backend can be added beside the GTK one.

#include <cstdint>

namespace platform::windows_values {

// Single-instance guard: named mutex, hidden window class and title are the
// identifier followed by these. Here they name the lock file and the socket.
inline constexpr const char* kMutexSuffix = "-sim";
inline constexpr const char* kWindowClassSuffix = "-sic";
inline constexpr const char* kWindowTitleSuffix = "-siw";

// WM_COPYDATA tags of the hand-over message: current and legacy form.
inline constexpr uint32_t kHandOverTag = 1543;
inline constexpr uint32_t kLegacyHandOverTag = 1542;

// Looking for the running instance: attempts, pause between them, send time-out.
inline constexpr int kFindAttempts = 40;
inline constexpr int kFindPauseMs = 25;
inline constexpr int kSendTimeoutMs = 10000;

// Executable resources.
inline constexpr int kIconGroupId = 32512;
inline constexpr int kDefaultLargeIconSize = 32;  // when SM_CXICON/SM_CYICON report <= 0

// Start with Windows: HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// WebView2 install mode of the configuration: download the bootstrapper silently.
inline constexpr const char* kWebviewInstallMode = "downloadBootstrapper";

// Installer start through ShellExecuteW: a result of 32 or less is a failure,
// reported by code. Codes 2, 3, 5, 8 and 11 give the system's message with
// " (os error N)"; codes not listed give kShellExecuteOtherPrefix and the code.
struct ShellExecuteFailure {
    int code;
    const char* text;
};
inline constexpr int kShellExecuteLastFailure = 32;
inline constexpr ShellExecuteFailure kShellExecuteFailures[] = {
    {0, "the system is out of memory or resources"},
    {26, "a sharing violation occurred"},
    {27, "no application is associated with the installer"},
    {31, "no application is associated with the installer"},
    {28, "the DDE transaction failed"},
    {29, "the DDE transaction failed"},
    {30, "the DDE transaction failed"},
    {32, "the specified DLL was not found"},
};
inline constexpr int kShellExecuteOsErrors[] = {2, 3, 5, 8, 11};
inline constexpr const char* kShellExecuteOtherPrefix = "ShellExecuteW failed with code ";

}  // namespace platform::windows_values
