// The picture of Plotwick's window: two hours of background, with a stronger source held to the
// counter for a quarter of an hour, in the default unit and averaging time; a second into the
// next sample.

#include <QTimer>
#include <cstdio>

#include "controls.h"
#include "form_main.h"
#include "ui_form_main.h"
#include "window_picture.h"

int main(int argc, char** argv) {
    return pictures::TakePicture(
        argc, argv, "Plotwick", [](pictures::Bench& bench) -> std::unique_ptr<QWidget> {
            auto window = std::make_unique<plotwick::TFormMain>(bench.driver, bench.services());
            if (!window->countTimer().isActive()) {
                std::fprintf(stderr, "Plotwick did not connect to the counter\n");
                return nullptr;
            }
            window->form().EditChartNotes->setAnsiText(
                "Background in the study; a granite sample at 10:30");
            window->ApplyGraphSettings();

            const int samples = 2 * 3600 * 1000 / pictures::kSampleMs;
            for (int sample = 0; sample < samples; ++sample) {
                const int minute = sample * static_cast<int>(pictures::kSampleMs) / 60000;
                bench.driver.bridge(0).ratePerMinute = (minute >= 60 && minute < 75) ? 95 : 30;
                bench.clock.advance(pictures::kSampleMs);
                window->CountTimerTimer();
            }
            for (int quarter = 0; quarter < 4; ++quarter) window->TimerProgressBarTimer();
            return window;
        });
}
