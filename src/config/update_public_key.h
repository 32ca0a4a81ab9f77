#pragma once
// The update-signature public key, a build setting: Base64 of a minisign
// public-key file. Defined in a source generated at build time, one per
// executable, so the end-to-end tests' program can carry the tests' own key
// without a second build of everything else.

#include <cstdint>

const char* built_in_update_public_key();

// The release's own time in whole Unix seconds, a build setting beside the
// key: a package signed at or before it is never installed.
uint64_t built_in_release_time();
