#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dictation/engine_selection.h"

namespace dictation {

using EngineMaker = std::function<std::shared_ptr<DictationEngine>(
    DictationEngineKind, const platform::Locale&, TextCallback, TextCallback)>;

// The whole life of one helper process, from its arguments (the program path first) to
// its explicit end. Runs on the main event loop and never returns normally. Engines come
// from `maker` (the engines of this system unless a test scripts its own).
asio::awaitable<void> runDictation(std::vector<std::string> arguments, EngineMaker maker = make);

}  // namespace dictation
