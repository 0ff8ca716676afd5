#pragma once
// One headless engine for every benchmark of this program: a second one made while the
// first lives would take its application's place.
#include "tests/support/TestEngine.h"

inline TestEngine& BenchEngine()
{
    static TestEngine engine;
    return engine;
}
