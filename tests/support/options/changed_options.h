#pragma once
// Plotwick settings that differ from the defaults in every member, shared by the settings tests.

#include "options.h"

namespace plotwick::testing {

inline Options ChangedOptions() {
    Options options;
    options.UnitsIndex = 4;
    options.AveragingTimeIndex = 6;
    options.BeepEnabled = false;
    options.AlarmEnabled = true;
    options.AlarmLevel = 0.125;
    options.AlarmBuzzer = false;
    options.GraphTitle = "Cellar \xB5Sv/hr";
    options.GraphNotes = "near the window \xB1 2 m";
    options.YMaxAutoEnabled = false;
    options.YMaxValue = 3.5;
    options.MaxSpan = 24.0;
    options.ftpHost = "ftp.example.org:2121";
    options.ftpUsername = "counter";
    options.ftpPassword = "s3cr\xE9t";
    options.ftpDirectory = "graphs";
    options.ftpFilename = "radiation.csv";
    options.ftpFiletype = 2;
    options.ftpInterval = 15;
    options.ftpEnabled = true;
    return options;
}

}  // namespace plotwick::testing
