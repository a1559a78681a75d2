// The solar radiation / delta-T (SRDT) method: the Pasquill-Gifford class
// from on-site measurements, after Bowen, Dewart and Chen (1983), as tabled
// in US EPA, "Meteorological Monitoring Guidance for Regulatory Modeling
// Applications", EPA-454/R-99-005 (2000), section 6.4.  Classes 1 (A) to
// 6 (F).  Each limit of the tables belongs to the interval above it: a
// radiation of 925 W/m2 is ">= 925", a speed of 2 m/s is "2-3".
#ifndef VORNEL_STUDY_OBSERVATIONS_SRDT_H
#define VORNEL_STUDY_OBSERVATIONS_SRDT_H

namespace vornel::study::observations {

// The day table's radiation band: 1 for 925 W/m2 and above, 2 for 675 to
// below 925, 3 for 175 to below 675, 4 below 175.
int radiation_band(double global_radiation);

// By day, from the wind speed (m/s) and the radiation band.
int srdt_day_class(double wind_speed, int band);

// By night, from the wind speed (m/s) and the vertical temperature
// difference (upper level minus lower, degrees C).
int srdt_night_class(double wind_speed, double temperature_difference);

}  // namespace vornel::study::observations

#endif
