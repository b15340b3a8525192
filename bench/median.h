#pragma once

#include <algorithm>
#include <vector>

/// The middle one of `values` once sorted (the upper middle of an even count); `values` must
/// not be empty.
template <typename T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
