/*
 * Routes key queries to one installed source, held in an atomic pointer, or to a fallback that
 * reports every key as up. The scripted source keeps one atomic flag per key, indexed by the
 * enum's value.
 */
#include "platform/KeyStates.h"

namespace platform {

namespace {

class AllKeysUp : public KeyStateSource {
public:
    bool IsDown(Key) const override { return false; }
};

AllKeysUp g_allUp;
std::atomic<KeyStateSource*> g_source{nullptr};

int KeyIndex(Key key)
{
    return static_cast<int>(key);
}

} // namespace

KeyStateSource::~KeyStateSource()
{
    KeyStateSource* self = this;
    // Clears the pointer only if it still names this object, so a source installed later stays in
    // place.
    g_source.compare_exchange_strong(self, nullptr);
}

void SetKeyStateSource(KeyStateSource* source)
{
    g_source.store(source);
}

bool IsKeyDown(Key key)
{
    const KeyStateSource* source = g_source.load();
    return (source ? source : &g_allUp)->IsDown(key);
}

ScriptedKeyStates::ScriptedKeyStates()
{
    for (auto& d : down_) d.store(false);
}

bool ScriptedKeyStates::IsDown(Key key) const
{
    int i = KeyIndex(key);
    // The range check keeps a value cast from outside the enum from indexing past the array.
    return i >= 0 && i < KeyCount && down_[i].load();
}

void ScriptedKeyStates::Press(Key key)
{
    int i = KeyIndex(key);
    if (i >= 0 && i < KeyCount) down_[i].store(true);
}

void ScriptedKeyStates::Release(Key key)
{
    int i = KeyIndex(key);
    if (i >= 0 && i < KeyCount) down_[i].store(false);
}

void ScriptedKeyStates::ReleaseAll()
{
    for (auto& d : down_) d.store(false);
}

} // namespace platform
