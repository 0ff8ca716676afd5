#pragma once
// One application at a time in a process: a second one ends the program, as a second copy
// of the program would. Benchmarks keep their long-lived scene here; asking for a scene of
// another kind first ends the one held.
#include <cstdlib>
#include <memory>

namespace held_scene {

struct Slot {
    std::shared_ptr<void> Scene;
    const void* Kind = nullptr;
};

inline Slot& TheSlot()
{
    static Slot slot;
    return slot;
}

inline void Release()
{
    TheSlot().Scene.reset();
    TheSlot().Kind = nullptr;
}

// make() returns a std::shared_ptr<Scene>; it runs only once the held scene has ended.
template <class Scene, class Make>
Scene& Held(Make make)
{
    static const char kind = 0; // one per call site: Make is the site's own lambda
    Slot& slot = TheSlot();
    if (slot.Kind != &kind || !slot.Scene) {
        Release();
        std::shared_ptr<Scene> scene = make();
        slot.Scene = scene;
        slot.Kind = &kind;
        // The scene ends at exit before the statics its engine made while it was made
        // (the system object among them), which a scene's teardown still writes to.
        static const bool releasedAtExit = std::atexit(Release) == 0;
        (void)releasedAtExit;
    }
    return *static_cast<Scene*>(slot.Scene.get());
}

// One engine for all the files of a benchmark program whose scenes live in it.
template <class Engine>
Engine& SharedEngine()
{
    static Engine engine;
    return engine;
}

} // namespace held_scene
