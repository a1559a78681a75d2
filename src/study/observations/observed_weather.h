// Deriving each hour's stability class and mixing height from the
// observations in a weather file, as [weather.observations] declares them.
// The hourly readers of plain and time-series studies read the file and its
// other quantities as always and hand each row to an Observer, which reads
// the observations, derives the class (Turner's method or SRDT), checks
// every cell and keeps the hour for weather_used.csv.
#ifndef VORNEL_STUDY_OBSERVATIONS_OBSERVED_WEATHER_H
#define VORNEL_STUDY_OBSERVATIONS_OBSERVED_WEATHER_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "study/gis.h"
#include "study/time_series/time_series_time.h"
#include "study/toml_section.h"
#include "study/weather_table.h"
#include "vornel/study/observations.h"

namespace vornel::study::observations {

// Columns of the observations, renamed like the others in [weather.columns].
inline constexpr const char *observation_columns[] = {"cloud_cover", "ceiling", "solar_radiation",
                                                      "temperature_difference"};

// Where the station is, when [weather.observations] does not say: the
// centre of the roads in longitude and latitude, or why it is not known.
struct Site {
  std::optional<double> latitude, longitude;
  std::string unknown;  // why there is none
};
Site roads_centre(const Scenario &scenario);

class Observer {
 public:
  // None when [weather] has no observations table.  Problems in the table go
  // to the section's context.  `mixing_constant`: [weather] mixing_height.
  static std::unique_ptr<Observer> read(Section &weather, const ColumnNames &columns,
                                        const std::string &time_column,
                                        std::optional<double> mixing_constant,
                                        const Scenario &scenario);
  virtual ~Observer() = default;

  // How the weather file's times name their hours (its hour_label).
  time_series::HourLabel label = time_series::HourLabel::start;
  // [weather] missing_values: in a column of the observations, a missing value.
  std::vector<double> missing_values;

  // Whether the quantity k of weather_quantities comes from here (the class
  // and the mixing height) rather than from its own column or default.
  static bool derives(std::size_t k) { return k == class_quantity || k == mixing_quantity; }

  // Finds the columns in the file; false when one is missing (reported).
  virtual bool bind(const gis::Table &table, const std::string &file, Context &context) = 0;

  // The wind speed in m/s from a speed in the declared unit.
  virtual double speed_m_s(double as_given) const = 0;

  struct Hour {
    bool ok = true;  // false: a bad cell, reported
    std::optional<int32_t>
        stability_class;  // as passed to the library, 1 to 6; none: not derivable
    float mixing_height = 0;
    std::size_t record = 0;  // the hour in weather_used.csv
  };
  // Derives row `row` of the table; `speed` is the row's wind speed in the
  // declared unit (none when empty).
  virtual Hour derive(const gis::Table &table, std::size_t row, std::optional<double> speed,
                      const std::string &place, Context &context) = 0;

  // The state the reader gave the hour: "computed", "calm", ...
  virtual void set_state(std::size_t record, std::string state) = 0;

  // The hours in time order, the notes and the summary; call once.
  virtual std::shared_ptr<const ObservedWeather> finish() = 0;
};

}  // namespace vornel::study::observations

#endif
