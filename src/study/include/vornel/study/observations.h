// vornel/study/observations.h - hourly weather from routine observations.
//
// When [weather] has an [weather.observations] table, the stability class
// of every hour of the weather file is derived from what was observed:
// by Turner's method (wind speed, total cloud cover, ceiling height and the
// sun's altitude at the station) or by the solar radiation / delta-T
// (SRDT) method (wind speed, global solar radiation by day, a vertical
// temperature difference by night).  load_scenario() derives the classes
// and keeps, in Scenario::observed_weather, every hour with its inputs and
// the intermediate values, for weather_used.csv and the run notes.
#ifndef VORNEL_STUDY_OBSERVATIONS_H
#define VORNEL_STUDY_OBSERVATIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "vornel/study/study.h"

namespace vornel::study {

struct ObservedWeather {
  std::vector<std::string> notes;  // how the classes were derived, for run.txt
  std::vector<std::string>
      summary;  // the classes found, per day and night, and the hours without one
  std::vector<std::string> columns;  // the header of weather_used.csv
  struct Hour {
    std::vector<std::string> cells;  // one per column but the last, the hour's state
    std::string state;               // "computed", "calm", "no class: no cloud cover", ...
  };
  std::vector<Hour> hours;  // one per row of the weather file, in time order
};

// weather_used.csv in the scenario's output folder, to be staged with the
// other outputs; none when the scenario's classes were not derived.
std::vector<StagedFile> observed_weather_files(const Scenario &scenario);

// The lines of weather_used.csv: its header, and the row of an hour.
std::string weather_used_header(const ObservedWeather &weather);
std::string weather_used_row(const ObservedWeather::Hour &hour);

}  // namespace vornel::study

#endif
