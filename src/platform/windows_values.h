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

}  // namespace platform::windows_values
