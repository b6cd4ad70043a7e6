#pragma once

namespace platform {

class SystemInfo;
class LocaleService;
class ProcessIo;
class AudioServices;
class SpeechRecognizerService;
class SpeechAnalyzerService;

// The process-wide set of platform services the helper's logic reaches. Installed once at
// process entry; tests replace it for their own scope.
struct Services {
  SystemInfo* system = nullptr;
  LocaleService* locales = nullptr;
  ProcessIo* process = nullptr;
  AudioServices* audio = nullptr;
  SpeechRecognizerService* recognizers = nullptr;
  SpeechAnalyzerService* analyzers = nullptr;
};

inline Services& services() {
  static Services current;
  return current;
}

// Installs this system's own services for the life of the process.
void installPlatformServices();

// Puts a set of services in place and restores the previous set when it goes away.
class ScopedServices {
 public:
  explicit ScopedServices(const Services& replacement) : previous_(services()) {
    services() = replacement;
  }
  ~ScopedServices() { services() = previous_; }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
};

}  // namespace platform
