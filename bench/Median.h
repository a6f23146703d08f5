#pragma once

#include <QList>
#include <algorithm>

namespace tw::bench {

// The middle of several runs (the mean of the two middle ones for an even count): one run can
// land on a busy moment of the machine.
inline double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace tw::bench
