// The publisher's public signing key, a build setting (QUELO_PUBLISHER_KEY: 64 lower-case
// hexadecimal characters of an Ed25519 public key). Empty, the default, is unsigned mode: the
// updater accepts the version description file and its packages as the update server gives
// them. With a key, only releases signed by the publisher's secret key are used. The key is
// compiled in: no build reads it from the environment or from a file.
#pragma once
#include <string>

namespace quelo {

// The built-in key text, as configured (not checked here: a malformed key makes every
// signature check fail, never unsigned mode).
const std::wstring& publisherKey();

} // namespace quelo
