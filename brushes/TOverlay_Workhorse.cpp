#include "brushes/TOverlay_Workhorse.h"

#include "platform/Sync.h"

#include <deque>
#include <utility>

TOverlay_Workhorse* OverlayPainter = nullptr;

struct TOverlay_Workhorse::Shared {
    platform::CriticalSection Section;  // guards the fields below
    platform::Event Wake{false, false}; // a job came or a stop was asked
    std::deque<Job> Jobs;
    bool StopRequested = false;
    std::exception_ptr FirstError;
};

TOverlay_Workhorse::TOverlay_Workhorse() : State(std::make_shared<Shared>())
{
    std::shared_ptr<Shared> state = State;
    // Without a thread nothing would ever take a job: refuse them from the start.
    if (!Worker.Start([state] { Run(state); })) State->StopRequested = true;
}

TOverlay_Workhorse::~TOverlay_Workhorse()
{
    RequestStop();
    Worker.Join(); // nothing on the painter's own thread; the Thread then detaches
}

bool TOverlay_Workhorse::Post(Job job)
{
    if (!job) return false;
    {
        platform::CriticalSectionLock lock(State->Section);
        if (State->StopRequested) return false;
        State->Jobs.push_back(std::move(job));
    }
    State->Wake.Set();
    return true;
}

void TOverlay_Workhorse::RequestStop()
{
    std::deque<Job> dropped;
    {
        platform::CriticalSectionLock lock(State->Section);
        State->StopRequested = true;
        dropped.swap(State->Jobs);
    }
    State->Wake.Set();
    // What the dropped jobs captured goes outside the lock.
}

std::exception_ptr TOverlay_Workhorse::TakeJobError()
{
    platform::CriticalSectionLock lock(State->Section);
    return std::exchange(State->FirstError, nullptr);
}

void TOverlay_Workhorse::Run(const std::shared_ptr<Shared>& state)
{
    for (;;) {
        TOverlay_Workhorse::Job job;
        {
            platform::CriticalSectionLock lock(state->Section);
            if (state->StopRequested) return;
            if (!state->Jobs.empty()) {
                job = std::move(state->Jobs.front());
                state->Jobs.pop_front();
            }
        }
        if (!job) {
            state->Wake.Wait();
            continue;
        }
        try {
            job();
        } catch (...) {
            platform::CriticalSectionLock lock(state->Section);
            if (!state->FirstError) state->FirstError = std::current_exception();
        }
    }
}

namespace {

// Start and stop may come from the GUI thread and from a job on the painter's thread.
platform::CriticalSection& PainterLock()
{
    static auto* section = new platform::CriticalSection;
    return *section;
}

} // namespace

void StartOverlayPainter()
{
    platform::CriticalSectionLock lock(PainterLock());
    if (!OverlayPainter) OverlayPainter = new TOverlay_Workhorse;
}

void StopOverlayPainter()
{
    TOverlay_Workhorse* painter = nullptr;
    {
        platform::CriticalSectionLock lock(PainterLock());
        painter = std::exchange(OverlayPainter, nullptr);
    }
    // Joined outside the lock: a job on the thread may be waiting for it in its own stop.
    delete painter;
}
