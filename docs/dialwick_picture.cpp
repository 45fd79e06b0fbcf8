// The picture of Dialwick's window: connected, after a minute of background.

#include <QTimer>
#include <cstdio>

#include "meter_window.h"
#include "window_picture.h"

int main(int argc, char** argv) {
    return pictures::TakePicture(
        argc, argv, "Dialwick", [](pictures::Bench& bench) -> std::unique_ptr<QWidget> {
            auto window = std::make_unique<dialwick::TFormMain>(bench.driver, bench.services());
            // A sampling timer that is not running means no counter was connected, and the picture
            // is not taken.
            if (!window->countTimer().isActive()) {
                std::fprintf(stderr, "Dialwick did not connect to the counter\n");
                return nullptr;
            }
            // Twenty samples of kSampleMs, 3000 ms each, make 60000 ms, the minute of background;
            // the clock moves before each tick reads it.
            for (int sample = 0; sample < 20; ++sample) {
                bench.clock.advance(pictures::kSampleMs);
                window->CountTimerTimer();
            }
            return window;
        });
}
