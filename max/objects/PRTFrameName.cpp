#include "max/objects/PRTFrameName.h"

#include <cstdio>
#include <vector>

std::string PRTFrameName(const std::string& picked, int frame)
{
    const size_t leaf = picked.find_last_of("/\\");
    const size_t leafStart = leaf == std::string::npos ? 0 : leaf + 1;
    size_t dot = picked.rfind('.');
    if (dot == std::string::npos || dot < leafStart)
        dot = picked.size();
    size_t digits = dot;
    while (digits > leafStart && picked[digits - 1] >= '0' && picked[digits - 1] <= '9')
        --digits;
    // The width is an argument of the format, so a run of any length pads.
    const int width = int(dot - digits);
    // Room for the padded digits, a sign and the widest int.
    std::vector<char> number(size_t(width) + 16);
    const int length = std::snprintf(number.data(), number.size(), "%.*d", width, frame);
    if (length < 0)
        return picked;
    return picked.substr(0, digits) + std::string(number.data(), size_t(length)) + picked.substr(dot);
}
