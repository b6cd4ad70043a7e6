#pragma once

#include "platform/linux/speech/whisper/utterance_decoder.h"

namespace platform::linux_backend {

// whisper.cpp's decoders: each loads its model file once and decodes utterance after
// utterance with it, on the calling thread and a few of ggml's.
UtteranceDecoderFactory whisperDecoders();

}  // namespace platform::linux_backend
