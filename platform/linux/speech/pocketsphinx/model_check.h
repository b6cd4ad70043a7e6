#pragma once

#include "platform/linux/speech/pocketsphinx/speech_models.h"

struct ps_decoder_s;

namespace platform::linux_backend {

// Whether every file of the model is a regular file that can be read now and whose structure
// holds together: the headers, counts, sizes and checksums that the binary files carry about
// themselves. PocketSphinx ends the process, crashes or waits for ever on files that fail
// these checks, so nothing may load a model that fails them. Reads the acoustic model (a few
// megabytes) and only the start of the dictionary and the language model; never blocks on a
// FIFO.
bool modelFilesAreSound(const SpeechModel& model);

// Whether a loaded decoder can recognise speech: most words of its language model have a
// pronunciation in its dictionary. A dictionary whose entries mostly failed to load, or one
// made for another language model, decodes every sound as nothing.
bool decoderIsUsable(ps_decoder_s* decoder);

}  // namespace platform::linux_backend
