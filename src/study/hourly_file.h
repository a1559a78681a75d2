// The hourly weather file of plain and time-series studies alike: what
// [weather] says of it (the file, its time column, the column of each
// quantity, observations to derive classes from), the table as read, and
// the value of each quantity's cell in a row.  Each kind of study then
// makes its conditions or hours from the rows.
#ifndef VORNEL_STUDY_HOURLY_FILE_H
#define VORNEL_STUDY_HOURLY_FILE_H

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "study/gis.h"
#include "study/observations/observed_weather.h"
#include "study/toml_section.h"
#include "study/weather_table.h"

namespace vornel::study {

// One quantity's cell in a row.
struct WeatherCell {
  enum class State {
    none,     // no column, an empty cell, or a quantity the observations derive
    missing,  // a missing-value code
    number,   // `value`
    wrong,    // not a number, or outside its quantity's rule (reported)
  };
  State state = State::none;
  std::optional<double> value;
};

struct HourlyFile {
  std::optional<std::string> file;  // as [weather] names it
  std::string time_column = "time";
  bool time_named = false;                           // given as [weather] time_column
  ColumnNames columns;                               // of the quantities, then of the observations
  std::unique_ptr<observations::Observer> observer;  // when [weather.observations] is given
  std::optional<gis::Table> table;
  std::array<std::optional<std::size_t>, quantity_count> column;  // of each quantity, when there
  std::optional<std::size_t> time;                                // the time column, when there
  SpeedTreatment treatment;                                       // missing_values, calm_below, ...

  // Whether the observations give quantity k rather than its column or default.
  bool derived(std::size_t k) const { return observer && observations::Observer::derives(k); }

  // Reads the table and finds its columns; false when the file is missing
  // or cannot be read (reported).
  bool open(Section &weather);

  // Whether the open file has the columns of the quantities (reported when
  // not), by one rule for every kind of study: a column renamed in
  // [weather.columns] must be there; another may be missing when [weather]
  // gives the quantity's value (or a wrong one, reported already) or the
  // observations derive it.  The observations' own columns are checked too.
  bool check_quantity_columns(Context &context, const WeatherDefaults &fallback) const;

  // The cell of quantity k in row `row` (the wind speed accepts any finite
  // number: low and negative speeds are the readers' to treat); a wrong
  // cell is reported at `place`.
  WeatherCell cell(std::size_t row, std::size_t k, const std::string &place,
                   Context &context) const;
};

// What [weather] says of its file, before the file is read.  `mixing_constant`:
// [weather] mixing_height, for the observations.
HourlyFile declare_hourly_file(Section &weather, const SpeedTreatment &treatment,
                               std::optional<double> mixing_constant, const Scenario &scenario);

}  // namespace vornel::study

#endif
