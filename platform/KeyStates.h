#pragma once
// Which modifier keys are held right now, as an installed live source tells; without
// one every key reads as up.
#include <atomic>

namespace platform {

enum class Key { Escape, Alt, Control, Shift };

class KeyStateSource {
public:
    // A source that is still installed uninstalls itself here; callers should
    // still uninstall it before other threads may stop reading it.
    virtual ~KeyStateSource();
    virtual bool IsDown(Key key) const = 0;
};

// Installs the source (not owned); null restores the default, all keys up.
void SetKeyStateSource(KeyStateSource* source);
bool IsKeyDown(Key key);

// Key states set by hand, for tests and scripted input. Safe to read from any thread.
class ScriptedKeyStates : public KeyStateSource {
public:
    ScriptedKeyStates();
    bool IsDown(Key key) const override;
    void Press(Key key);
    void Release(Key key);
    void ReleaseAll();

private:
    static constexpr int KeyCount = 4;
    std::atomic<bool> down_[KeyCount];
};

} // namespace platform
