// Local date and time, and sleeping.
#pragma once

namespace platform {

struct LocalTime {
    int year, month, day, hour, minute, second;
};

LocalTime Now();
void SleepMs(int ms);

}  // namespace platform
