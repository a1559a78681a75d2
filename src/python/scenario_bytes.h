// Scenarios and time-series results as bytes, for sending them to the
// processes of a Dask cluster (Python's pickle calls these).  Every field is
// kept, so that a worker's run is the same as the client's would be.
#ifndef VORNEL_PYTHON_SCENARIO_BYTES_H
#define VORNEL_PYTHON_SCENARIO_BYTES_H

#include <string>
#include <string_view>

#include "vornel/study/time_series.h"
#include "vornel/study/study.h"

namespace vornel::python {

std::string scenario_bytes(const study::Scenario &scenario);
study::Scenario scenario_from_bytes(std::string_view bytes);

std::string time_series_result_bytes(const study::TimeSeriesResult &result);
study::TimeSeriesResult time_series_result_from_bytes(std::string_view bytes);

}  // namespace vornel::python

#endif
