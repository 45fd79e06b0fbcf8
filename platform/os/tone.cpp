#include "tone.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <numbers>
#include <thread>
#include <vector>

namespace os {
namespace {

constexpr unsigned kSampleRate = 44100;
constexpr unsigned kLatencyUs = 100000;
constexpr double kAmplitude = 0.5 * 32767.0;

// ALSA reports a missing card on stderr; a missing sound device is an expected condition here.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

std::vector<std::int16_t> sineSamples(int frequencyHz, int durationMs) {
    const auto count = static_cast<std::size_t>(std::int64_t{durationMs} * kSampleRate / 1000);
    std::vector<std::int16_t> samples(count);
    const double step = 2.0 * std::numbers::pi * frequencyHz / kSampleRate;
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(std::lround(kAmplitude * std::sin(step * i)));
    }
    return samples;
}

void playSamples(const std::vector<std::int16_t>& samples) {
    snd_lib_error_set_handler(quietAlsaErrors);
    snd_pcm_t* pcm = nullptr;
    // A device held by another program must not hold the window up: open without waiting, then
    // write in blocking mode.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
    if (snd_pcm_nonblock(pcm, 0) < 0) {
        snd_pcm_close(pcm);
        return;
    }
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                           kSampleRate, 1, kLatencyUs) < 0) {
        snd_pcm_close(pcm);
        return;
    }
    std::size_t written = 0;
    while (written < samples.size()) {
        const snd_pcm_sframes_t n =
            snd_pcm_writei(pcm, samples.data() + written, samples.size() - written);
        if (n < 0) {
            if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) break;
            continue;
        }
        written += static_cast<std::size_t>(n);
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
}

class SoundTone : public Tone {
  public:
    void play(int frequencyHz, int durationMs) override {
        if (durationMs <= 0) return;
        const auto start = std::chrono::steady_clock::now();
        if (frequencyHz > 0) playSamples(sineSamples(frequencyHz, durationMs));
        // No device, one that failed part-way or one that takes samples faster than it plays
        // them: the caller still waits the tone's whole duration.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(durationMs));
    }
};

}  // namespace

Tone& soundTone() {
    static SoundTone tone;
    return tone;
}

}  // namespace os
