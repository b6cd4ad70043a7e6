#include "platform/linux/linux_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include "platform/linux/audio/audio_services.h"
#include "platform/linux/process/process_io.h"
#include "platform/linux/process/system_info.h"
#include "platform/linux/speech/analyzer/analyzer_service.h"
#include "platform/linux/speech/pocketsphinx/decoder.h"
#include "platform/linux/speech/pocketsphinx/locales.h"
#include "platform/linux/speech/pocketsphinx/speech_models.h"
#include "platform/linux/speech/recognizer/recognizer_service.h"
#include "platform/linux/speech/whisper/model_choice.h"
#include "platform/linux/speech/whisper/model_store.h"
#include "platform/linux/speech/whisper/whisper_decoder.h"
#include "platform/services.h"

namespace platform::linux_backend {

namespace {

// A host may start the helper with a standard stream closed; anything opened later would
// then take its number and receive events or be read as commands.
void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

// Nothing of the helper writes to standard error, and no library may either: some print
// there directly, past any logging setting.
void silenceStandardError() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, STDERR_FILENO);
  ::close(null);
}

}  // namespace

void installLinuxServices(const std::string& modelDirectory) {
  openClosedStandardStreams();
  silenceStandardError();
  // A host that closes its end of the pipe must not kill the helper mid-run.
  std::signal(SIGPIPE, SIG_IGN);

  auto models = std::make_shared<const SpeechModelRegistry>(modelDirectory);
  // They live as long as the process, which never tears anything down.
  static LinuxSystemInfo system;
  static LinuxLocaleService locales;
  static LinuxProcessIo process;
  static LinuxAudioServices audio;
  static LinuxSpeechRecognizerService recognizers(models, pocketsphinxDecoders(), audio);
  static const WhisperModelStore store(modelFoldersFromEnvironment(), hubOptionsFromEnvironment());
  static LinuxSpeechAnalyzerService analyzers(
      {[](const WhisperModelSpec& model) { return store.installed(model); },
       [](const WhisperModelSpec& model) { return store.install(model); }},
      whisperDecoders(), modelSizeFromEnvironment());
  services() = {&system, &locales, &process, &audio, &recognizers, &analyzers};
  LinuxProcessIo::guardUnplannedEnds();
}

}  // namespace platform::linux_backend
