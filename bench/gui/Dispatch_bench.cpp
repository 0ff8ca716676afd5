// The dispatcher's own cost: a command run by name against the same handler called as a
// member, and registering the whole table. No display: the command chosen touches no
// window.
#include "gui/EventDispatch.h"

#include <benchmark/benchmark.h>

namespace {

using KVX::GUI::EventDispatch;

void BM_ExecuteCommandByName(benchmark::State& state)
{
    EventDispatch dispatch;
    const std::string name = "GeneralOptions";
    for (auto _ : state) benchmark::DoNotOptimize(dispatch.ExecuteCommand(name, -1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExecuteCommandByName);

// Baseline: the handler called directly with a ready event.
void BM_DirectMemberCall(benchmark::State& state)
{
    EventDispatch dispatch;
    void (EventDispatch::*handler)(wxCommandEvent&) = &EventDispatch::DummyEvent;
    benchmark::DoNotOptimize(handler);
    for (auto _ : state) {
        wxCommandEvent event(wxEVT_NULL, -1);
        (dispatch.*handler)(event);
        benchmark::DoNotOptimize(event);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectMemberCall);

void BM_RegisterTable(benchmark::State& state)
{
    for (auto _ : state) {
        EventDispatch dispatch;
        benchmark::DoNotOptimize(&dispatch);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(KVX::GUI::CommandTableSize()));
}
BENCHMARK(BM_RegisterTable)->Unit(benchmark::kMicrosecond);

} // namespace
