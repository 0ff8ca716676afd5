#pragma once
// Program time in seconds since the clock was first asked, with stopwatches and a short
// rolling history of intervals. Kept in double so long sessions do not lose resolution.
#include <vector>

double GetTimeSeconds();
// Tests replace the clock; null restores the real one.
using TimeSourceFn = double (*)();
void SetTimeSource(TimeSourceFn source);

struct TWEMStopwatch {
    unsigned char Running = 0;
    double StartTime = 0.0;
    double StopTime = 0.0;

    void Reset();
    bool IsRunning() const { return Running != 0; }
    void Start();
    void Stop();
    void Resume();
    void StartAt(double seconds);
    double Elapsed() const;
};

struct TWEMIntervalHistory {
    double Reference = 0.0;
    int Capacity = 20;
    int Count = 0;
    std::vector<double> Items = std::vector<double>(20);

    void Push();
    void Resize(int capacity);
    void Free();
};
