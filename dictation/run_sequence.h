#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <vector>

namespace dictation {

// The whole life of one helper process, from its arguments (the program path first) to
// its explicit end. Runs on the main event loop and never returns normally.
asio::awaitable<void> runDictation(std::vector<std::string> arguments);

}  // namespace dictation
