#include "platform/linux/audio/pulse_audio_engine.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace platform::linux_backend {

namespace {

// Short fragments keep the delay to captured audio low.
constexpr pa_usec_t kFragmentDuration = 20 * PA_USEC_PER_MSEC;
constexpr std::size_t kBytesPerSample = sizeof(float);

AudioFormat deviceFormat(const pa_sample_spec& spec) {
  return AudioFormat{CommonFormat::pcmFloat32, static_cast<double>(spec.rate), spec.channels,
                     false};
}

// A tap format that fails these limits makes `recordingSpec` fall back to the source's own. They
// also keep its casts of the rate and channel count in range.
bool recordable(const AudioFormat& format) {
  return format.commonFormat == CommonFormat::pcmFloat32 && !format.interleaved &&
         format.channelCount > 0 && format.channelCount <= PA_CHANNELS_MAX &&
         std::isfinite(format.sampleRate) && format.sampleRate >= 1 &&
         format.sampleRate <= PA_RATE_MAX;
}

}  // namespace

PulseAudioEngine::~PulseAudioEngine() {
  // The connection is made on first use, so without one there is no stream to close either.
  if (!connection_) return;
  PulseConnection::Lock lock(*connection_);
  connection_->setLostHandler(nullptr);
  {
    std::lock_guard recording(recordingMutex_);
    recording_.running = false;
  }
  closeStream();
}

PulseConnection& PulseAudioEngine::connection() {
  // Made once, even when several threads get here together. The handler captures `this`, which is
  // why the destructor clears it.
  std::call_once(connectionMade_, [this] {
    connection_ = std::make_unique<PulseConnection>();
    PulseConnection::Lock lock(*connection_);
    connection_->setLostHandler([this] { lost(); });
  });
  return *connection_;
}

AudioFormat PulseAudioEngine::outputFormatForBus(int bus) {
  if (bus != 0) return AudioFormat{};
  PulseConnection& pulse = connection();
  PulseConnection::Lock lock(pulse);
  const auto source = pulse.defaultSource();
  if (!source) return AudioFormat{CommonFormat::pcmFloat32, 0, 0, false};
  return deviceFormat(source->sampleSpec);
}

void PulseAudioEngine::installTapOnBus(int bus, std::uint32_t bufferSize, const AudioFormat& format,
                                       AudioTapBlock block) {
  if (bus != 0) return;
  // The block goes in before `tapInstalled` is set, because `push` discards buffers while there is
  // no block.
  delivery_.setBlock(std::move(block));
  std::lock_guard recording(recordingMutex_);
  recording_.tapInstalled = true;
  recording_.tapFrames = bufferSize;
  recording_.tapFormat = format;
  // A partly filled buffer may have an earlier tap's size, so it isn't carried over.
  recording_.filling.reset();
}

void PulseAudioEngine::removeTapOnBus(int bus) {
  if (bus != 0) return;
  {
    std::lock_guard recording(recordingMutex_);
    recording_.tapInstalled = false;
    recording_.filling.reset();
  }
  // Called with `recordingMutex_` released: this can wait for a running block, and that block may
  // call an engine method that needs the mutex.
  delivery_.removeBlock();
}

void PulseAudioEngine::setInterruptionHandler(std::function<void(const PlatformError&)> handler) {
  delivery_.setInterruptionHandler(std::move(handler));
}

void PulseAudioEngine::prepare() {
  // Connecting now makes start quicker; start reports any failure itself.
  PulseConnection& pulse = connection();
  PulseConnection::Lock lock(pulse);
  pulse.ensureConnected();
}

void PulseAudioEngine::start() {
  PulseConnection& pulse = connection();
  // Started ahead of the stream, so a thread is there for its first buffers. A repeated call
  // leaves the running thread alone.
  delivery_.start();
  PulseConnection::Lock lock(pulse);
  if (isRunning()) return;
  if (!pulse.ensureConnected())
    throw PlatformError("The sound server isn't running, so the microphone can't be used.");
  const auto source = pulse.defaultSource();
  if (!source) throw PlatformError("No microphone is connected.");
  closeStream();  // what is left of a stream the server dropped
  openStream(*source);
  // The state is read before each wait, so a change that has already happened isn't waited for;
  // `onStreamState` signals later ones.
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      // Read before `closeStream`, whose own calls could change the context's error.
      const std::string reason = pa_strerror(pa_context_errno(pulse.context()));
      closeStream();
      throw PlatformError("Recording from the microphone couldn't start (" + reason + ").");
    }
    pulse.wait();
  }
  std::lock_guard recording(recordingMutex_);
  // Until this is set, `onRead` drops what arrives and `lost` stays silent, so a failed start is
  // reported by the exception alone.
  recording_.running = true;
}

void PulseAudioEngine::stop() {
  if (!connection_) return;
  {
    PulseConnection::Lock lock(*connection_);
    {
      std::lock_guard recording(recordingMutex_);
      // Cleared before the stream closes, so `lost` has nothing to report about a deliberate stop.
      recording_.running = false;
    }
    closeStream();
  }
  // `closeStream` dropped the partial buffer and this drops the full ones still queued, so the
  // tail of a recording isn't delivered. A block call in progress isn't waited for.
  delivery_.discardQueued();
}

bool PulseAudioEngine::isRunning() {
  std::lock_guard recording(recordingMutex_);
  return recording_.running;
}

pa_sample_spec PulseAudioEngine::recordingSpec(const PulseSource& source) {
  // The tap's format when it names one the server can record (the server converts),
  // otherwise the source's own.
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, source.sampleSpec.rate, source.sampleSpec.channels};
  std::lock_guard recording(recordingMutex_);
  if (recording_.tapInstalled && recordable(recording_.tapFormat)) {
    // The cast cuts off a fraction: 22050.5 records at 22050.
    spec.rate = static_cast<std::uint32_t>(recording_.tapFormat.sampleRate);
    spec.channels = static_cast<std::uint8_t>(recording_.tapFormat.channelCount);
  }
  return spec;
}

void PulseAudioEngine::openStream(const PulseSource& source) {
  const pa_sample_spec spec = recordingSpec(source);
  pa_channel_map map = source.channelMap;
  // The map must have as many channels as the spec, so a one-channel tap on a two-channel source
  // gets a default map instead of the source's.
  if (map.channels != spec.channels)
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  stream_ = pa_stream_new(connection_->context(), "Dictation", &spec, &map);
  if (stream_ == nullptr) {
    throw PlatformError(std::string("Recording from the microphone couldn't start (") +
                        pa_strerror(pa_context_errno(connection_->context())) + ").");
  }
  {
    std::lock_guard recording(recordingMutex_);
    // Buffers are described by what the stream records, so when the tap's format was passed over
    // they carry the source's rate and channel count.
    recording_.streamFormat = deviceFormat(spec);
    recording_.filling.reset();
  }
  pa_stream_set_state_callback(stream_, &PulseAudioEngine::onStreamState, this);
  pa_stream_set_read_callback(stream_, &PulseAudioEngine::onRead, this);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  // Stereo float at 48000 Hz gives 2400 frames of 8 bytes in 50 ms, so 19200 bytes.
  attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentDuration, &spec));
  // A refusal shows in the stream's state, which `start` checks next: a stream still unconnected
  // doesn't count as good.
  pa_stream_connect_record(stream_, source.name.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY);
}

void PulseAudioEngine::closeStream() {
  {
    std::lock_guard recording(recordingMutex_);
    recording_.filling.reset();
  }
  if (stream_ == nullptr) return;
  // The callbacks go before the disconnect, so closing the stream can't come back through
  // `onStreamState` as a loss.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseAudioEngine::onStreamState(pa_stream* stream, void* self) {
  auto* engine = static_cast<PulseAudioEngine*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) engine->lost();
  // Signalled for good and bad states alike, so `start` also wakes when the stream fails.
  engine->connection_->signal();
}

void PulseAudioEngine::lost() {
  {
    std::lock_guard recording(recordingMutex_);
    // The connection's handler and the stream's callback can both report one breakdown; the first
    // clears `running` and the second stops here.
    if (!recording_.running) return;
    recording_.running = false;
    recording_.filling.reset();
  }
  delivery_.interrupt(
      PlatformError("The connection to the sound server was lost, so recording stopped."));
}

void PulseAudioEngine::onRead(pa_stream* stream, std::size_t, void* self) {
  auto* engine = static_cast<PulseAudioEngine*>(self);
  std::lock_guard lock(engine->recordingMutex_);
  Recording& recording = engine->recording_;
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
    // No data with a length is a hole in the recording: it counts as silence.
    if (recording.running && recording.tapInstalled) engine->gather(recording, data, bytes);
    pa_stream_drop(stream);
  }
  // The buffer size is a most: what the server sent is delivered now rather than held for
  // more, so no audio waits longer than a fragment before the tap sees it.
  if (recording.filling && recording.filling->frameLength() > 0) {
    engine->delivery_.push(std::move(recording.filling));
    recording.filling.reset();
  }
}

// Sorts interleaved samples into one array per channel, spreading a fragment over as many buffers
// as it needs. With 4096-frame buffers and 2400-frame fragments, the second fragment completes the
// first buffer with 1696 frames and leaves 704 in the next. The caller holds `recordingMutex_`.
void PulseAudioEngine::gather(Recording& recording, const void* data, std::size_t bytes) {
  const AudioFormat& streamFormat = recording.streamFormat;
  std::shared_ptr<PcmBuffer>& filling = recording.filling;
  const std::uint32_t channels = streamFormat.channelCount;
  const std::size_t frameBytes = kBytesPerSample * channels;
  // A zero request gets one fragment's worth.
  const std::uint32_t bufferFrames =
      recording.tapFrames > 0 ? recording.tapFrames
                              : static_cast<std::uint32_t>(streamFormat.sampleRate *
                                                           static_cast<double>(kFragmentDuration) /
                                                           static_cast<double>(PA_USEC_PER_SEC));
  const auto* samples = static_cast<const float*>(data);
  std::size_t frames = bytes / frameBytes;
  std::size_t read = 0;
  while (frames > 0) {
    if (!filling) {
      // At least one frame, because with a capacity of 0 the loop would take no frames and never
      // end.
      filling = PcmBuffer::make(streamFormat, std::max<std::uint32_t>(bufferFrames, 1));
      if (!filling) return;
    }
    const std::uint32_t at = filling->frameLength();
    const std::size_t count = std::min<std::size_t>(frames, filling->frameCapacity() - at);
    float* const* out = filling->floatChannelData();
    for (std::uint32_t c = 0; c < channels; ++c) {
      float* channel = out[c] + at;
      if (samples == nullptr) {
        std::fill(channel, channel + count, 0.0f);
      } else {
        const float* in = samples + read * channels + c;
        // Channel c of frame i sits at i * channels + c, so the second stereo channel reads
        // samples 1, 3, 5.
        for (std::size_t i = 0; i < count; ++i) channel[i] = in[i * channels];
      }
    }
    filling->setFrameLength(static_cast<std::uint32_t>(at + count));
    read += count;
    frames -= count;
    // Only full buffers are pushed; a partial one stays in `filling` for the next fragment.
    if (filling->frameLength() == filling->frameCapacity()) {
      delivery_.push(std::move(filling));
      filling.reset();
    }
  }
}

}  // namespace platform::linux_backend
