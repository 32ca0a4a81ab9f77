#pragma once
// The update-signature public key, a build setting: Base64 of a minisign
// public-key file. Defined in a source generated at build time, one per
// executable, so the end-to-end tests' program can carry the tests' own key
// without a second build of everything else.

const char* built_in_update_public_key();
