/*
 * Drives one dictation run as a single coroutine: it reads the options, picks an engine, passes
 * the permission gates, starts the engine and reports the text. Engine and permission work goes
 * through `onPool`, while the steps between run on the caller's executor. A file source ends when
 * the engine finishes; a microphone source ends on the stop command or the end of standard input.
 * Each path ends the process explicitly, so the order of the steps decides which message is
 * reported first.
 */
#include "dictation/run_sequence.h"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "dictation/dictation_failure.h"
#include "dictation/engine_selection.h"
#include "dictation/events.h"
#include "dictation/one_shot.h"
#include "dictation/permission_gates.h"
#include "dictation/run_options.h"
#include "dictation/runtime.h"
#include "dictation/stop_command.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "platform/services.h"

namespace dictation {

namespace {

constexpr const char* kUnknownEngine = "Unknown engine.";
constexpr const char* kNoLanguage = "Dictation isn't available for your language on this Mac.";
constexpr const char* kMicrophoneDenied =
    "Larkspire needs microphone access to dictate. You can allow it in System Settings → "
    "Privacy & Security → Microphone.";
constexpr const char* kSpeechDenied =
    "Larkspire needs speech recognition access to dictate. You can allow it in System Settings → "
    "Privacy & Security → Speech Recognition.";
constexpr const char* kCannotRunEngine = "This Mac can't run that engine.";
constexpr const char* kUnplannedEnd = "The dictation failed unexpectedly.";

// Runs `work` on the pool while the caller is suspended. An exception thrown by `work` is rethrown
// at the caller's co_await, which the try block around `start` depends on.
template <typename T>
asio::awaitable<T> onPool(asio::awaitable<T> work) {
  return asio::co_spawn(runtime().pool, std::move(work), asio::use_awaitable);
}

asio::awaitable<std::optional<std::string>> nextInputLine() {
  return awaitOnce<std::optional<std::string>>(
      [](std::function<void(std::optional<std::string>)> done) {
        platform::services().process->readStandardInputLine(std::move(done));
      });
}

// Reads standard input until the stop command (true) or its end (false).
asio::awaitable<bool> waitForStopCommand() {
  // Tests whether there is a line, not whether it has text: a blank line keeps the loop going.
  while (auto line = co_await nextInputLine()) {
    if (isStopCommand(*line)) co_return true;
  }
  co_return false;
}

void textCallback(const std::string& text) {
  onText(text);
}
void failureCallback(const std::string& message) {
  onFailure(message);
}

}  // namespace

asio::awaitable<void> runDictation(std::vector<std::string> arguments, EngineMaker maker) {
  const RunOptions options = readOptions(arguments);
  const auto& locales = *platform::services().locales;
  const platform::Locale locale =
      options.locale ? locales.localeWithIdentifier(*options.locale) : locales.currentLocale();
  // Comes before the check branch, so an unknown name fails under --check too.
  if (options.engineGiven && !options.forced) fail(DictationErrorCode::failed, kUnknownEngine);
  const AudioSource& source = options.source;

  std::optional<DictationEngineKind> kind = co_await onPool(best(locale));
  // A forced kind wins even when `best` found nothing, so --check then reports it as available.
  if (options.forced) kind = options.forced;

  // Answered ahead of both permission gates, so a check never prompts the user.
  if (options.check) {
    emitAndExit({{"available", kind.has_value()},
                 {"engine", kind ? nlohmann::json(rawValue(*kind)) : nlohmann::json(nullptr)}},
                0);
  }

  // From here on libraries run inside the helper, and some end the process on their own.
  failOnUnplannedEnd(DictationErrorCode::failed, kUnplannedEnd);
  // The dereferences of `kind` below rely on `fail` not returning.
  if (!kind) fail(DictationErrorCode::unsupported, kNoLanguage);
  // A file source skips this gate and needs no microphone access.
  if (isMicrophone(source) && !co_await onPool(microphoneGranted())) {
    fail(DictationErrorCode::denied, kMicrophoneDenied);
  }
  if (*kind == DictationEngineKind::speechRecognizer &&
      !co_await onPool(speechRecognitionGranted())) {
    fail(DictationErrorCode::denied, kSpeechDenied);
  }

  // Held for the rest of the process: the engine ends with it.
  const std::shared_ptr<DictationEngine> engine =
      maker(*kind, locale, textCallback, failureCallback);
  if (!engine) fail(DictationErrorCode::unsupported, kCannotRunEngine);

  std::optional<std::string> startFailure;
  try {
    co_await onPool(engine->start(source));
  } catch (const std::exception& error) {
    // The message is copied because `error` ends with the handler; the engine is then cancelled
    // before the failure is reported.
    startFailure = error.what();
  }
  if (startFailure) {
    engine->cancel();
    fail(DictationErrorCode::failed, *startFailure);
  }

  // Sent only once `start` has succeeded, and before standard input is read.
  emit({{"type", "ready"}, {"engine", rawValue(*kind)}});

  // Standard input is never read for a file, so a stop command has no effect there.
  if (!isMicrophone(source)) {
    const std::string text = co_await onPool(engine->finished());
    emitAndExit({{"type", "final"}, {"text", text}}, 0);
  }

  const bool stopped = co_await waitForStopCommand();
  if (stopped) {
    const std::string text = co_await onPool(engine->stop());
    emitAndExit({{"type", "final"}, {"text", text}}, 0);
  }
  // Input ended without a stop command: the engine is cancelled and no final event is emitted.
  engine->cancel();
  platform::services().process->endProcess(std::nullopt, 0);
}

}  // namespace dictation
