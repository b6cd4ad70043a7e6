#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "dictation/engine.h"
#include "dictation/engine_kind.h"
#include "platform/locale.h"

namespace dictation {

// The preferred engine for the locale on this machine, or nothing. Runs its queries on the
// background pool.
asio::awaitable<std::optional<DictationEngineKind>> best(platform::Locale locale);

// Whether the analyzer engine can serve the locale on this system.
asio::awaitable<bool> analyzerSupports(platform::Locale locale);

// A new engine of the kind, or nothing when this system cannot run it.
std::shared_ptr<DictationEngine> make(DictationEngineKind kind, const platform::Locale& locale,
                                      TextCallback onText, TextCallback onFailure);

}  // namespace dictation
