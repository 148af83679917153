#include "sequencer/DuckerCurve.h"

#include <algorithm>

namespace sequencer
{
DuckerLevel duckerCurveLevel (int curve, float e, float M, float A, float C, float d) noexcept
{
    bool full = false;
    float y = 1.0f;
    switch (curve)
    {
    case 0:
        if (e >= A)
            full = true;
        else
            y = (1.0f - d) + d * (e / A) * (e / A);
        break;
    case 1:
        if (e >= A)
            full = true;
        else
            y = 1.0f - d * ((e - A) / A) * ((e - A) / A);
        break;
    case 2:
        if (e < M - A - C)
            full = true;
        else
        {
            const float tt = (M - A - C > 0.0f) ? e + C - (M - A) : e + C;
            y = 1.0f - d * (tt / A) * (tt / A);
            if (e > M)
                y = 1.0f - d;
        }
        break;
    case 3:
        if (e < M - A - C)
            full = true;
        else if (e > M)
            y = 1.0f - d;
        else if (M - A - C > 0.0f)
            y = (e > M - C) ? 1.0f - d : (1.0f - d) + d * ((e + C - M) / A) * ((e + C - M) / A);
        else
            y = (1.0f - d) + d * ((e + C - A) / A) * ((e + C - A) / A);
        break;
    default:
        full = true;
        break;
    }

    if (full)
        return {127, true};
    y = std::clamp (y, 0.0f, 1.0f);
    return {curve <= 1 ? (int)(127.0f * y + 0.5f) : (int)std::max (127.0f * y - 0.5f, 0.0f), false};
}
} // namespace sequencer
