#pragma once
/// @file
/// A blocking tone on the sound device.

namespace os {

class Tone {
  public:
    virtual ~Tone() = default;
    /// Plays a sine tone and returns when it has ended; without a sound device it waits the
    /// duration in silence.
    virtual void play(int frequencyHz, int durationMs) = 0;
};

/// The sound device's tone.
Tone& soundTone();

}  // namespace os
