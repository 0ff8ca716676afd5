#pragma once

// A rectangle in canvas pixels from the top left.
struct TGui_Area {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const TGui_Area&) const = default;
};
